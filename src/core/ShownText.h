#pragma once

#include <QString>
#include <QStringView>

// Text from outside (a name, a summary, a reason, a file's lines) as the user reads it, wherever it
// is shown: alone in a view, or inside one of the hub's sentences ("Workspace changed to …", "The
// file “…” couldn’t be opened: …"). Such a text may hold invisible characters that change what is
// read around it: a right-to-left override (U+202E) before "gnp.yp" makes a file read as a ".png",
// and in an approval's summary it turns everything after it around, on every later line, the hub's
// own "… (cut)" included. Here they are shown, not obeyed: each becomes a visible mark, "<U+202E>"
// (its code point, as editors show it), so its effect ends where it stands.
//
// The one rule, applied by every function here: the C0 and C1 controls and the explicit direction
// controls (embeddings and overrides U+202A–U+202E, isolates U+2066–U+2069, the marks U+200E,
// U+200F and U+061C) are shown. A right-to-left mark (U+200F) or an Arabic letter mark (U+061C)
// between two letters of a right-to-left script stays as it is: there it changes nothing, and right-
// to-left writing uses it. A left-to-right mark there splits the letters' run and can swap its
// parts, so it is shown. A right-to-left sentence without controls is left to the layout's own
// rules and still reads from right to left.
namespace showntext
{
// What a name or a one-line text shows at most, in UTF-16 units: its start and its end.
inline constexpr qsizetype kLineUnits = 512;

// `text` on one line: each line break (CR LF, LF, CR, VT, FF, NEL, U+2028, U+2029) and each tab
// becomes a space, and every invisible control is shown as "<U+XXXX>". A text longer than
// kLineUnits keeps its first and last kLineUnits / 2 units (whole characters) with "…" between
// them, as a name elided in the middle shows.
QString line(QStringView text);

// `shown` wrapped in FIRST STRONG ISOLATE … POP DIRECTIONAL ISOLATE when it holds right-to-left text
// (right-to-left letters or Arabic digits), so that its own direction stays inside it and never
// reorders what stands around it; unchanged otherwise, since it has no direction to keep in.
QString isolated(QString shown);

// A name from outside as one of the hub's sentences holds it: `isolated(line(text))`. Every sentence
// that embeds a name, a path or a title from outside goes through this.
QString name(QStringView text);

// `text` with every invisible control shown, its tabs and line breaks kept: a text shown with its
// own lines (a summary, a reason, a terminal's transcript, a file). Returned as it is when it holds
// none.
QString controlsShown(QString text);

// How many units of `text`, from its start and ending between whole characters, `controlsShown`
// shows in at most `units` units: all of it when it fits. Only that much of `text` is read.
qsizetype shownFits(QStringView text, qsizetype units);
// `controlsShown` of `text`'s first `end` units, each control judged by what stands around it in
// the whole of `text`.
QString controlsShown(QStringView text, qsizetype end);

// `shown` followed by one of the hub's own marks ("… (cut)", "…"). Where `shown` holds right-to-
// left text the mark is isolated (LEFT-TO-RIGHT ISOLATE … POP DIRECTIONAL ISOLATE), so that its
// parentheses keep their order whatever the text's direction; it stays at the text's end.
QString withOwnMark(QString shown, QStringView mark);

// What a copy of `shown[from, to)` gives, where `shown` is what `controlsShown` or `line` made of
// `source`, perhaps cut and followed by one of the hub's own marks: each visible mark the selection
// touches gives back its control, each space made of a line break or a tab gives that back, and
// the rest is copied as shown (the hub's own marks as they read, without the isolate around one).
QString sourceOf(QStringView source, QStringView shown, qsizetype from, qsizetype to);

// Whether `c` is one of the line breaks `line` turns into a space.
bool isLineBreak(char16_t c);
} // namespace showntext
