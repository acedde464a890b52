#pragma once

#include <QString>
#include <QStringView>

// A name or a one-line value from outside (a workspace, a file, a path, a field's title, a role) as
// the user reads it, wherever it is shown: alone in a view, or inside one of the hub's sentences
// ("Workspace changed to …", "The file “…” couldn’t be opened: …"). Such a value may hold invisible
// characters that change what is read around it: a right-to-left override (U+202E) before "gnp.yp"
// makes a file read as a ".png" and reverses the rest of a status line. Here they are shown, not obeyed.
namespace showntext
{
// What a name or a one-line text shows at most, in UTF-16 units: its start and its end.
inline constexpr qsizetype kLineUnits = 512;

// `text` on one line: each line break (CR LF, LF, CR, VT, FF, NEL, U+2028, U+2029) and each tab
// becomes a space, and every invisible control is shown as "<U+XXXX>" (its code point): the C0 and
// C1 controls and the direction controls (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F, U+061C). A
// text longer than kLineUnits keeps its first and last kLineUnits / 2 units (whole characters) with
// "…" between them, as a name elided in the middle shows.
QString line(QStringView text);

// `shown` wrapped in FIRST STRONG ISOLATE … POP DIRECTIONAL ISOLATE when it holds right-to-left text
// (right-to-left letters or Arabic digits), so that its own direction stays inside it and never
// reorders what stands around it; unchanged otherwise, since it has no direction to keep in.
QString isolated(QString shown);

// A name from outside as one of the hub's sentences holds it: `isolated(line(text))`. Every sentence
// that embeds a name, a path or a title from outside goes through this.
QString name(QStringView text);

// `text` with every invisible control shown as `line` shows it, but its tabs and line breaks kept: a
// text shown with its own lines (a terminal's transcript). Returned as it is when it holds none.
QString controlsShown(QString text);

// Whether `c` is one of the line breaks `line` turns into a space.
bool isLineBreak(char16_t c);
} // namespace showntext
