#pragma once

#include "core/ShownText.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

// How text from outside (the platform, the specialists, the user's files, the user) is turned into
// what a view shows. Every view shows such text as plain text; these rules add what plain text
// alone does not give: one line where a line is all there is room for, no invisible character that
// changes what is seen around it, a bound on what any view lays out of it, and a place to break in
// every long run of characters (a hash, base64, a minified line), which a text layout would
// otherwise wrap at a cost that grows with the square of the run's length.
namespace displaytext
{
// What a tooltip or a label of a few lines shows at most: user-perceived characters, and lines.
inline constexpr qsizetype kExcerptCharacters = 400;
inline constexpr int kExcerptLines = 8;
// What a text shown whole (a summary, a reason, an update) shows at most, in UTF-16 units: a label
// lays this much out and draws it in about ten milliseconds. A specialist's update is kept to its
// last 4,096 characters anyway.
inline constexpr qsizetype kBodyUnits = 4096;
// What the thinking shows at most: a text edit that is appended to lays out only what was added.
inline constexpr qsizetype kThinkingUnits = 16384;
// What a short value in a narrow cell (a confidence, a list of dependencies) shows at most.
inline constexpr qsizetype kCellUnits = 1000;
// What a name or a one-line text shows at most, in UTF-16 units: its start and its end.
inline constexpr qsizetype kLineUnits = showntext::kLineUnits;
// A run of this many units without a place to break gets one, a zero-width space, before its next
// character, and one every kRunAfterBreakUnits after that. Hashes of up to 128 characters stay whole.
inline constexpr qsizetype kRunUnits = 128;
inline constexpr qsizetype kRunAfterBreakUnits = 16;
// What follows a text that `body` cut. A name or a line cut in the middle has "…" there.
inline constexpr QStringView kCutMark = u"\u2026 (cut)";

// Every text these rules give has a place to break in each run of kRunUnits units.

// `text` on one line, its invisible controls shown ("<U+202E>gnp.yp", never "py.png") and a long one
// cut in the middle: `showntext::line`, with its places to break.
QString line(QStringView text);

// A name or path from outside (a file, a project, a workspace, a document, an owner, a repository
// address), as a view shows it: `line(text)`, and when that holds right-to-left text, wrapped in
// FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE, so that its own direction stays inside it and
// never reorders the rest of the line it stands in. A name without right-to-left text has no
// direction of its own to keep in and is returned as `line` gives it.
QString name(QStringView text);

// At most kExcerptCharacters user-perceived characters and kExcerptLines lines of `text`, followed by
// "…" where it was cut. Only the start of the text is read, so a megabyte costs what a page does.
QString excerpt(QStringView text);

// A text shown whole, with its own lines: at most `units` UTF-16 units of it (cut between whole
// characters), followed by kCutMark where it was cut. Only that much is read.
QString body(QStringView text, qsizetype units = kBodyUnits);

// `body` of a text that only grows, such as the streamed thinking: each piece given returns what
// the view appends, so that all it has appended is always `body` of everything given so far.
class BodyStream
{
public:
    explicit BodyStream(qsizetype units = kBodyUnits) : m_units(units) {}
    QString append(QStringView piece);

private:
    qsizetype m_units;
    qsizetype m_taken = 0; // units of the text read so far
    qsizetype m_run = 0;   // units since the last place to break
    bool m_cut = false;
};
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
    Q_INVOKABLE static QString excerpt(const QString &text);
};
