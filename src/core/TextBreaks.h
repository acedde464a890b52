#pragma once

#include <QStringView>

// Where a long text from outside may be cut, or split into display rows. A text layout wraps a word
// it cannot break at a cost that grows with the square of the word's length, and lays out a whole
// line however little of it is on screen; the views cap what they lay out and show long lines as
// rows, and these rules say where such a cut or row end may fall: between whole characters, and
// where a reader would break a line when there is such a place.
namespace textbreaks
{
// The most a display row of a long line holds, in UTF-16 units: a view lays a row out in about a
// millisecond, where a line of a megabyte took a quarter of a second and more.
inline constexpr qsizetype kRowUnits = 2048;

// The code point that starts at unit `i` of `text` (a surrogate without its pair as itself).
char32_t codePointAt(QStringView text, qsizetype i);

// A place a line may break of its own: a space (not a no-break one), a tab, a line break, a
// zero-width space.
bool opensBreak(char16_t c);

// Whether `text` may be cut before its unit `i` without taking a character apart: never inside a
// surrogate pair, before a combining mark, a joiner, a variation selector, an emoji modifier or a
// tag, nor after a joiner. The start and the end of a text are always such places.
bool isCharacterBoundary(QStringView text, qsizetype i);

// The last character boundary at or before `at`, looking back no further than a few code points; a
// longer stack of marks is cut between code points.
qsizetype boundaryAtOrBefore(QStringView text, qsizetype at);

// Where a text whose start was let go (it begins inside a word) is best shown from: the start of
// the first word after a break opportunity among its first `within` units, the break's white space
// passed over; its first character boundary when there is none there (one long word).
qsizetype wordStart(QStringView text, qsizetype within);

// Where the display row of `line` that starts at `from` ends: the whole rest when it has at most
// `units` units, else after the last break opportunity in the row's last quarter, or, when there is
// none, at the last character boundary within `units`. Always past `from` when `from` is before
// the end.
qsizetype rowEnd(QStringView line, qsizetype from, qsizetype units);
} // namespace textbreaks
