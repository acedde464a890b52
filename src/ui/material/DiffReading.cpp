#include "ui/material/DiffReading.h"

#include "core/ShownText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace
{
QString tr(const char *text)
{
    return QCoreApplication::translate("DiffReading", text);
}

// "old lines 10 to 12", "new line 4", "no old lines".
QString span(bool old, qsizetype start, qsizetype count)
{
    if (count <= 0)
        return old ? tr("no old lines") : tr("no new lines");
    if (count == 1)
        return (old ? tr("old line %1") : tr("new line %1")).arg(start);
    return (old ? tr("old lines %1 to %2") : tr("new lines %1 to %2")).arg(start).arg(start + count - 1);
}

// Where the diff stands: in a hunk, the next old and new line numbers and how many of each are left.
struct Hunk
{
    qsizetype oldLine = 0;
    qsizetype newLine = 0;
    qsizetype oldLeft = 0;
    qsizetype newLeft = 0;
    bool open() const { return oldLeft > 0 || newLeft > 0; }
};

// The reading of one line of the diff, which moves `hunk` on.
QString spoken(QStringView line, Hunk &hunk)
{
    static const QRegularExpression header(QStringLiteral(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@ ?(.*)$)"));
    const auto shown = [](QStringView text) { return showntext::controlsShown(text.toString()); };
    if (line.startsWith(u"@@")) {
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch()) {
            const auto number = [&](int group, qsizetype absent) {
                return match.capturedView(group).isEmpty() ? absent : match.capturedView(group).toLongLong();
            };
            hunk = {number(1, 0), number(3, 0), number(2, 1), number(4, 1)};
            QString reading = tr("Hunk, %1, %2").arg(span(true, hunk.oldLine, hunk.oldLeft),
                                                     span(false, hunk.newLine, hunk.newLeft));
            if (const QStringView rest = match.capturedView(5).trimmed(); !rest.isEmpty())
                reading += QStringLiteral(": ") + shown(rest);
            return reading;
        }
    }
    // "\ No newline at end of file", after the line it speaks of.
    if (line.startsWith(u"\\ "))
        return shown(line.sliced(2));
    if (!hunk.open())
        return shown(line);
    const QChar mark = line.isEmpty() ? QChar(u' ') : line.front();
    const QStringView content = line.isEmpty() ? line : line.sliced(1);
    if (mark == u'+') {
        --hunk.newLeft;
        return tr("added, line %1: %2").arg(hunk.newLine++).arg(shown(content));
    }
    if (mark == u'-') {
        --hunk.oldLeft;
        return tr("removed, line %1: %2").arg(hunk.oldLine++).arg(shown(content));
    }
    if (mark == u' ') {
        --hunk.oldLeft;
        --hunk.newLeft;
        ++hunk.oldLine;
        return tr("line %1: %2").arg(hunk.newLine++).arg(shown(content));
    }
    // Not a hunk's line: the hunk ended early.
    hunk = {};
    return shown(line);
}
} // namespace

namespace diffreading
{
int Reading::lineAt(qsizetype spoken) const
{
    const auto after = std::upper_bound(lines.cbegin(), lines.cend(), spoken,
                                        [](qsizetype at, const Line &line) { return at < line.spoken; });
    return after == lines.cbegin() ? 0 : int(after - lines.cbegin()) - 1;
}

qsizetype Reading::spokenEnd(int line) const
{
    if (line < 0 || size_t(line) >= lines.size())
        return 0;
    // Each line's reading but the last is followed by one line feed.
    return size_t(line) + 1 < lines.size() ? lines[size_t(line) + 1].spoken - 1 : text.size();
}

Reading read(QStringView diff)
{
    Reading reading;
    Hunk hunk;
    qsizetype start = 0;
    while (start < diff.size()) {
        const qsizetype feed = diff.indexOf(u'\n', start);
        qsizetype end = feed < 0 ? diff.size() : feed;
        if (end > start && diff[end - 1] == u'\r')
            --end;
        if (!reading.lines.empty())
            reading.text += u'\n';
        reading.lines.push_back({start, end, reading.text.size()});
        reading.text += spoken(diff.sliced(start, end - start), hunk);
        start = feed < 0 ? diff.size() : feed + 1;
    }
    return reading;
}
} // namespace diffreading
