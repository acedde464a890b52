#pragma once

#include "core/ShownText.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

// How text from outside (the platform, the specialists, the user's files, the user) is turned into
// what a view shows. Every view shows such text as plain text; these rules add what plain text
// alone does not give: one line where a line is all there is room for, no invisible character that
// changes what is seen around it, and a bound on what any view lays out of it. Nothing is put into
// a text for wrapping: what is shown, selected and copied is what came, and the bounds keep a long
// run of characters without a place to break (a hash, base64, a minified line), which a text layout
// wraps at a cost that grows with the square of the run's length, to a few milliseconds.
namespace displaytext
{
// What a tooltip or a label of a few lines shows at most: user-perceived characters, and lines.
inline constexpr qsizetype kExcerptCharacters = 400;
inline constexpr int kExcerptLines = 8;
// What a text shown whole in a card (a summary, a criterion, a reason) shows at most, in UTF-16
// units: a label lays this much out and draws it in a few milliseconds, even as one word. Where a
// text is longer, its card offers the whole of it in a full view of rows.
inline constexpr qsizetype kBodyUnits = 4096;
// What an opened specialist update shows at most: the projection keeps the last 4,096 characters of
// an update, which take at most this many units unless they are emoji or stacks of marks.
inline constexpr qsizetype kUpdateUnits = 2 * kBodyUnits;
// What a short value in a narrow cell (a confidence, a list of dependencies) shows at most.
inline constexpr qsizetype kCellUnits = 1000;
// A run of this many units without a place to break makes its text wrap anywhere rather than at
// words (`wrapsAnywhere`): a layout wraps such a run in a time that grows with its square (a run of
// 1,024 units about a millisecond, of 4,096 six), anywhere in a time that grows with its length.
inline constexpr qsizetype kAnywhereRunUnits = 1024;
// What a name or a one-line text shows at most, in UTF-16 units: its start and its end.
inline constexpr qsizetype kLineUnits = showntext::kLineUnits;
// What follows a text that `body` cut. A name or a line cut in the middle has "…" there.
inline constexpr QStringView kCutMark = u"\u2026 (cut)";

// Every cut these rules make falls between user-perceived characters.

// `text` on one line, its invisible controls shown ("<U+202E>gnp.yp", never "py.png") and a long one
// cut in the middle: `showntext::line`, the rule the hub's sentences use too.
QString line(QStringView text);

// A name or path from outside (a file, a project, a workspace, a document, an owner, a repository
// address), as a view shows it: `line(text)`, and when that holds right-to-left text, wrapped in
// FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, so that its own direction stays inside it and
// never reorders the rest of the line it stands in. A name without right-to-left text has no
// direction of its own to keep in and is returned as `line` gives it.
QString name(QStringView text);

// At most kExcerptCharacters user-perceived characters and kExcerptLines lines of `text` from outside,
// its controls shown (`showntext`), followed by "…" where it was cut. Only the start of the text is
// read, so a megabyte costs what a page does.
QString excerpt(QStringView text);

// A text from outside shown whole, with its own lines: its controls shown (`showntext`), at most
// `units` UTF-16 units of what that shows (cut between whole characters), followed by kCutMark where
// it was cut, kept at the text's end whatever the text's direction (`showntext::withOwnMark`). Only
// that much is read.
QString body(QStringView text, qsizetype units = kBodyUnits);

// Whether `excerpt` cuts `text`.
bool excerptCuts(QStringView text);

// `excerpt` and `body` of a text already as the window shows it: one of the hub's own sentences,
// whose names from outside were shown as the sentence was made (`showntext::name`), or what a
// presenter made (a tooltip's text). Cut only: the isolate around such a name is kept, not shown.
QString shownExcerpt(QStringView text);
QString shownBody(QStringView text, qsizetype units = kBodyUnits);

// Whether `text` holds a run of kAnywhereRunUnits units without a place to break, so that a view
// wraps it anywhere: the run then fills its lines, and the prose around it in the same text breaks
// where its lines end. A text with shorter runs wraps at words.
bool wrapsAnywhere(QStringView text);

// Whether `body` cuts `text`.
inline bool bodyCuts(QStringView text, qsizetype units = kBodyUnits)
{
    return showntext::shownFits(text, units) < text.size();
}
} // namespace displaytext

// The rules for QML, where a view binds a row's raw value: `text: DisplayText.name(row.path)`.
class DisplayText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int excerptLines READ excerptLines CONSTANT)

public:
    using QObject::QObject;

    static int excerptLines() { return displaytext::kExcerptLines; }
    Q_INVOKABLE static QString name(const QString &text);
    // A tooltip's text, which its presenter made: `shownExcerpt`.
    Q_INVOKABLE static QString shownExcerpt(const QString &text);
    // The wrap mode (Text.WrapMode) for `text` shown over several lines: anywhere for a text that
    // `displaytext::wrapsAnywhere`, else at words (Text.Wrap).
    Q_INVOKABLE static int wrapMode(const QString &text);
};
