#include "core/GraphemeText.h"

#include <unicode/ubrk.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace graphemes
{
namespace
{
struct BreakIteratorCloser
{
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// ICU's character break iterator, one per thread, opened once: opening one loads its rules.
// QTextBoundaryFinder is not used here: in Qt 6.4 its script tailoring after an Indic syllable
// reports boundaries inside surrogate pairs, and cutting there would corrupt the text.
UBreakIterator *characterBreaks()
{
    thread_local const std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            ubrk_close(opened);
            opened = nullptr;
        }
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(opened);
    }();
    return iterator.get();
}

// Calls `visit` with each cluster boundary of `window` after its start, up to `last` (an offset in
// the window).
template <typename Visit> void eachBoundary(QStringView window, qsizetype last, Visit visit)
{
    if (window.isEmpty())
        return;
    UBreakIterator *iterator = characterBreaks();
    bool ready = iterator && window.size() <= std::numeric_limits<int32_t>::max();
    if (ready) {
        UErrorCode status = U_ZERO_ERROR;
        ubrk_setText(iterator, window.utf16(), int32_t(window.size()), &status);
        ready = U_SUCCESS(status);
    }
    if (!ready) {
        // No break rules: every code point is a character of its own.
        for (qsizetype p = 1; p <= last; ++p)
            if (!(p < window.size() && window[p].isLowSurrogate() && window[p - 1].isHighSurrogate()))
                visit(p);
        return;
    }
    for (int32_t p = ubrk_next(iterator); p != UBRK_DONE && p <= last; p = ubrk_next(iterator))
        visit(qsizetype(p));
}

// Appends the cluster boundaries of `window` after its start, shifted by `offset`, to `out`. The
// window's end is reported only when `includeEnd` is set: the end of a cut-off window is no
// boundary of the text it was cut from.
void collect(QStringView window, qsizetype offset, std::vector<qsizetype> &out, bool includeEnd)
{
    eachBoundary(window, includeEnd ? window.size() : window.size() - 1, [&](qsizetype p) { out.push_back(offset + p); });
}

char32_t codePointBefore(QStringView text, qsizetype pos, qsizetype &start)
{
    const char16_t low = text[pos - 1].unicode();
    if (QChar::isLowSurrogate(low) && pos >= 2 && QChar::isHighSurrogate(text[pos - 2].unicode())) {
        start = pos - 2;
        return QChar::surrogateToUcs4(text[pos - 2].unicode(), low);
    }
    start = pos - 1;
    return low;
}

// Where to start segmenting so that every boundary at or after `end` comes out as in the whole
// text: before the run of joining characters that ends at `end`, its base, and a little more.
qsizetype contextStart(QStringView text, qsizetype end)
{
    qsizetype pos = end;
    qsizetype start = pos;
    while (pos > 0 && joinsBackwards(codePointBefore(text, pos, start)))
        pos = start;
    for (int extra = 0; extra < 4 && pos > 0; ++extra) {
        codePointBefore(text, pos, start);
        pos = start;
    }
    return pos;
}

// Offset of the `n`-th boundary (1-based) strictly inside `text`, found by segmenting growing
// prefixes: a boundary before a prefix's end does not depend on what follows the prefix.
qsizetype nthInnerBoundary(QStringView text, qsizetype n)
{
    qsizetype window = std::min(text.size(), 2 * n + 32);
    for (;;) {
        std::vector<qsizetype> found;
        found.reserve(size_t(std::min(window, 2 * n + 32)));
        collect(text.first(window), 0, found, window == text.size());
        if (qsizetype(found.size()) >= n)
            return found[size_t(n - 1)];
        if (window == text.size())
            return text.size();
        window = std::min(text.size(), window * 2);
    }
}
} // namespace

// Characters that a cluster boundary rule looks back across: extending marks and joiners (emoji
// sequences) and regional indicators (flags pair up from the start of their run).
bool joinsBackwards(char32_t c)
{
    if (c == 0x200C || c == 0x200D)
        return true;
    if (c >= 0x1F1E6 && c <= 0x1F1FF)
        return true; // regional indicators
    if (c >= 0x1F3FB && c <= 0x1F3FF)
        return true; // emoji modifiers
    if (c >= 0xE0020 && c <= 0xE007F)
        return true; // tags
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

std::vector<qsizetype> boundaries(QStringView text)
{
    std::vector<qsizetype> out;
    collect(text, 0, out, true);
    return out;
}

namespace
{
// The end of the run of ASCII code units that starts at `from`, and in `crlf` the line ends
// (CR LF) inside it.
qsizetype asciiRunEnd(QStringView text, qsizetype from, qsizetype &crlf)
{
    constexpr std::uint64_t pastAscii = 0xFF80FF80FF80FF80u;
    constexpr std::uint64_t ones = 0x0001000100010001u;
    constexpr std::uint64_t highs = 0x0080008000800080u;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
    for (;;) {
        // Eight code units at a time while none is past ASCII and none is a CR.
        while (i + 8 <= size) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, units + i, 8);
            std::memcpy(&b, units + i + 4, 8);
            if ((a | b) & pastAscii)
                break;
            // Every unit is below 0x80 here, so a unit xor CR is zero exactly where it was a CR.
            const std::uint64_t ca = a ^ (ones * 0x0D);
            const std::uint64_t cb = b ^ (ones * 0x0D);
            if (((ca - ones) & ~ca & highs) | ((cb - ones) & ~cb & highs))
                break;
            i += 8;
        }
        // Then one at a time through the block that stopped it.
        const qsizetype blockEnd = std::min(i + 8, size);
        for (; i < blockEnd; ++i) {
            if (units[i] >= 0x80)
                return i;
            if (units[i] == u'\r' && i + 1 < size && units[i + 1] == u'\n')
                ++crlf;
        }
        if (i == size)
            return i;
    }
}
} // namespace

// Between two ASCII characters there is a boundary unless they are CR and LF, and what precedes
// an ASCII character never changes the boundaries after it: only the stretches around characters
// past ASCII are segmented, each from the ASCII character before it to the one after it.
qsizetype count(QStringView text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return 0;
    qsizetype inner = 0; // boundaries strictly inside the text
    qsizetype at = 0;
    while (at < size) {
        qsizetype crlf = 0;
        const qsizetype runEnd = asciiRunEnd(text, at, crlf);
        if (runEnd > at)
            inner += runEnd - at - 1 - crlf;
        if (runEnd == size)
            break;
        qsizetype end = runEnd;
        while (end < size && text[end].unicode() >= 0x80)
            ++end;
        // The boundaries at runEnd through end (each beside a character past ASCII), the text's
        // edges left out: the window reaches one ASCII character past each side.
        const qsizetype from = runEnd > 0 ? runEnd - 1 : 0;
        const qsizetype to = std::min(end + 1, size);
        const qsizetype last = std::min(end, size - 1) - from;
        eachBoundary(text.sliced(from, to - from), last, [&](qsizetype) { ++inner; });
        at = end;
    }
    return inner + 1;
}

std::vector<qsizetype> firstBoundaries(QStringView text, qsizetype n)
{
    std::vector<qsizetype> found;
    if (n <= 0)
        return found;
    // A boundary before a prefix's end does not depend on what follows the prefix. Most clusters
    // are one code unit: the first prefix usually holds them all.
    qsizetype window = std::min(text.size(), n + 32);
    for (;;) {
        found.clear();
        collect(text.first(window), 0, found, window == text.size());
        if (qsizetype(found.size()) >= n || window == text.size()) {
            found.resize(std::min(found.size(), size_t(n)));
            return found;
        }
        window = std::min(text.size(), window * 2);
    }
}

std::vector<qsizetype> lastBoundaries(QStringView text, qsizetype n)
{
    n = std::max<qsizetype>(n, 0);
    qsizetype window = std::min(text.size(), n + 32);
    for (;;) {
        // Segmented from a little before the window, every boundary from its start on comes out as
        // in the whole text (as for an append to a Tail).
        qsizetype from = text.size() - window;
        // From a whole code point: the context is found by code points.
        if (from > 0 && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate())
            --from;
        const qsizetype context = from == 0 ? 0 : contextStart(text, from);
        std::vector<qsizetype> found;
        if (context == 0)
            found.push_back(0);
        collect(text.sliced(context), context, found, true);
        if (context > 0)
            std::erase_if(found, [from](qsizetype p) { return p < from; });
        if (qsizetype(found.size()) >= n + 1 || context == 0) {
            if (qsizetype(found.size()) > n + 1)
                found.erase(found.begin(), found.end() - (n + 1));
            return found;
        }
        window = std::min(text.size(), window * 2);
    }
}

QString first(QStringView text, qsizetype n)
{
    if (n <= 0)
        return {};
    const auto cuts = firstBoundaries(text, n);
    return text.first(cuts.empty() ? 0 : cuts.back()).toString();
}

QString last(QStringView text, qsizetype n)
{
    if (n <= 0)
        return {};
    return text.sliced(lastBoundaries(text, n).front()).toString();
}

qsizetype utf8Length(QStringView text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else if (QChar::isSurrogate(u)) {
            bytes += 1; // as QString::toUtf8 writes a lone surrogate: one replacement byte
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

qsizetype Tail::append(QString &stored, qsizetype clusters, QStringView added) const
{
    // An addition of more than `limit` clusters is all that is kept when the boundaries of its last
    // ones do not reach back to its start (a run of flags or joined marks may: then the text before
    // counts). Found from its end, a text of megabytes is neither copied nor segmented whole.
    if (added.size() > m_limit + 1) {
        const std::vector<qsizetype> ends = lastBoundaries(added, m_limit + 1);
        if (ends.front() > 0 && contextStart(added, ends.front()) > 0) {
            stored = added.sliced(ends[1]).toString();
            return m_limit;
        }
    }
    const qsizetype join = stored.size();
    if (clusters < 0)
        clusters = count(stored);
    const qsizetype context = contextStart(stored, join);
    QString whole = stored;
    whole.append(added);

    // Boundaries of the whole text at or after the join; those inside the old text are known by
    // count. The join itself stays a boundary unless the added text extends the last cluster.
    std::vector<qsizetype> tail;
    collect(QStringView(whole).sliced(context), context, tail, true);
    std::erase_if(tail, [join](qsizetype p) { return p < join || p == 0; });
    const qsizetype inner = std::max<qsizetype>(clusters - 1, 0); // boundaries strictly inside the old text
    const qsizetype total = inner + qsizetype(tail.size());

    if (total <= m_limit) {
        stored = std::move(whole);
        return total;
    }
    const qsizetype drop = total - m_limit;
    const qsizetype cut =
        drop <= inner ? nthInnerBoundary(QStringView(whole).first(join), drop) : tail[size_t(drop - inner - 1)];
    stored = whole.sliced(cut);
    return m_limit;
}
} // namespace graphemes
