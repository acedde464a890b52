#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// A unified diff as a screen reader reads it: one text, a line of it for each line of the diff, where
// a changed line says what it is and where it stands ("added, line 12: render(view);", "removed,
// line 9: …", "line 10: …" for a line kept as context) and a hunk's header says the lines it covers
// ("Hunk, old lines 10 to 12, new lines 10 to 15"), rather than "+", "-" and "@@ -10,3 +10,6 @@".
// Lines outside a hunk (the file's own header) are read as they stand. The lines' invisible
// controls are shown as the diff's rows show them.
namespace diffreading
{
struct Line
{
    qsizetype source;    // where the line starts in the diff
    qsizetype sourceEnd; // and ends, before its line break
    qsizetype spoken;    // where its reading starts in the text
};

struct Reading
{
    QString text;
    std::vector<Line> lines;

    // The line whose reading holds the offset `spoken` of the text (a line's break belongs to it).
    int lineAt(qsizetype spoken) const;
    // Where the reading of line `line` ends, before its line break.
    qsizetype spokenEnd(int line) const;
};

Reading read(QStringView diff);
} // namespace diffreading
