#include "core/ShownText.h"

#include "core/TextBreaks.h"

#include <QChar>

#include <algorithm>

namespace
{
constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;
constexpr char16_t kRightToLeftMark = 0x200F;
constexpr char16_t kArabicLetterMark = 0x061C;
// "<U+XXXX>": every control shown is in the Basic Multilingual Plane.
constexpr qsizetype kMarkUnits = 8;

// Embeddings, overrides, isolates and the three marks: invisible, and each changes the order in
// which what surrounds it is drawn.
bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == kRightToLeftMark ||
           c == kArabicLetterMark;
}

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

using textbreaks::codePointAt;

bool isRightToLeftLetter(char32_t c)
{
    const QChar::Direction direction = QChar::direction(c);
    return direction == QChar::DirR || direction == QChar::DirAL;
}

// A right-to-left mark or an Arabic letter mark between two letters of a right-to-left script (the
// marks on the first, its vowel points, looked past): it has the letters' own direction and changes
// nothing there.
bool isQuietMark(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if ((c != kRightToLeftMark && c != kArabicLetterMark) || i + 1 >= text.size() ||
        !isRightToLeftLetter(codePointAt(text, i + 1)))
        return false;
    for (qsizetype at = i; at > 0;) {
        qsizetype start = at - 1;
        if (text[start].isLowSurrogate() && start > 0 && text[start - 1].isHighSurrogate())
            --start;
        const char32_t before = codePointAt(text, start);
        if (QChar::category(before) != QChar::Mark_NonSpacing)
            return isRightToLeftLetter(before);
        at = start;
    }
    return false;
}

// Whether the unit `i` of `text` is shown as a mark where tabs and line breaks keep their place.
bool showsAsMark(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    if (isControl(c))
        return c != u'\t' && !showntext::isLineBreak(c);
    return isDirectionControl(c) && !isQuietMark(text, i);
}

QString markOf(char16_t c)
{
    return QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
}

// Right-to-left letters, and Arabic digits, which are laid out right to left beside them.
bool holdsRightToLeft(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePointAt(text, i);
        if (QChar::requiresSurrogates(c))
            ++i;
        const QChar::Direction direction = QChar::direction(c);
        if (direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN)
            return true;
    }
    return false;
}

// The units [from, to) of `text` shown, its lines kept, each control judged in the whole `text`.
void appendShown(QString &out, QStringView text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (showsAsMark(text, i))
            out.append(markOf(text[i].unicode()));
        else
            out.append(text[i]);
    }
}

// The units [from, to) of `text` on one line, its controls shown (see `showntext::line`).
void appendOneLine(QString &out, QStringView text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < to && text[i + 1] == u'\n') {
            out.append(u' ');
            ++i;
        } else if (showntext::isLineBreak(c) || c == u'\t') {
            out.append(u' ');
        } else if (showsAsMark(text, i)) {
            out.append(markOf(c));
        } else {
            out.append(QChar(c));
        }
    }
}
} // namespace

namespace showntext
{
bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString line(QStringView text)
{
    QString out;
    out.reserve(std::min(text.size(), kLineUnits + 1));
    if (text.size() <= kLineUnits) {
        appendOneLine(out, text, 0, text.size());
    } else {
        // The start and the end, as a name elided in the middle shows them.
        appendOneLine(out, text, 0, textbreaks::boundaryAtOrBefore(text, kLineUnits / 2));
        out.append(u'\u2026');
        appendOneLine(out, text, textbreaks::boundaryAtOrBefore(text, text.size() - kLineUnits / 2), text.size());
    }
    return out;
}

QString controlsShown(QString text)
{
    const QStringView all(text);
    qsizetype first = 0;
    while (first < all.size() && !showsAsMark(all, first))
        ++first;
    if (first == all.size())
        return text;
    QString out = text.first(first);
    out.reserve(text.size() + 2 * kMarkUnits);
    appendShown(out, all, first, all.size());
    return out;
}

qsizetype shownFits(QStringView text, qsizetype units)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        size += showsAsMark(text, i) ? kMarkUnits : 1;
        if (size > units)
            return textbreaks::boundaryAtOrBefore(text, i);
    }
    return text.size();
}

QString controlsShown(QStringView text, qsizetype end)
{
    end = std::clamp<qsizetype>(end, 0, text.size());
    QString out;
    out.reserve(end);
    appendShown(out, text, 0, end);
    return out;
}

QString withOwnMark(QString shown, QStringView mark)
{
    const bool isolate = holdsRightToLeft(shown);
    shown.reserve(shown.size() + mark.size() + 2);
    if (isolate)
        shown.append(QChar(kLeftToRightIsolate));
    shown.append(mark);
    if (isolate)
        shown.append(QChar(kPopDirectionalIsolate));
    return shown;
}

QString sourceOf(QStringView source, QStringView shown, qsizetype from, qsizetype to)
{
    to = std::clamp<qsizetype>(to, 0, shown.size());
    from = std::clamp<qsizetype>(from, 0, to);
    QString out;
    qsizetype j = 0; // in `shown`
    // `length` units of `shown` from `j` that stand for `what`: copied when the range touches them.
    const auto take = [&](qsizetype length, QStringView what) {
        if (j + length > from)
            out.append(what);
        j += length;
    };
    for (qsizetype i = 0; j < to && i < source.size();) {
        const char16_t c = source[i].unicode();
        if (showsAsMark(source, i)) {
            if (shown.sliced(j).startsWith(markOf(c))) {
                take(kMarkUnits, source.sliced(i, 1));
                ++i;
                continue;
            }
        } else if (shown[j] == QChar(c)) {
            take(1, source.sliced(i, 1));
            ++i;
            continue;
        }
        if (shown[j] == u' ' && (c == u'\t' || isLineBreak(c))) {
            const qsizetype length = c == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n' ? 2 : 1;
            take(1, source.sliced(i, length));
            i += length;
            continue;
        }
        break;
    }
    // What `shown` holds beyond `source`: the hub's own, as it reads.
    for (; j < to; ++j) {
        const char16_t c = shown[j].unicode();
        if (j >= from && !(c >= kLeftToRightIsolate && c <= kPopDirectionalIsolate))
            out.append(QChar(c));
    }
    return out;
}

QString isolated(QString shown)
{
    if (!holdsRightToLeft(shown))
        return shown;
    shown.prepend(QChar(kFirstStrongIsolate));
    shown.append(QChar(kPopDirectionalIsolate));
    return shown;
}

QString name(QStringView text)
{
    return isolated(line(text));
}
} // namespace showntext
