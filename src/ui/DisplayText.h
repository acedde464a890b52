#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

// How text from outside (the platform, the specialists, the user's files, the user) is turned into
// what a view shows. Every view shows such text as plain text; these rules add what plain text
// alone does not give: one line where a line is all there is room for, no invisible character that
// changes what is seen around it, and a bound on what a tooltip or a few-line label lays out.
namespace displaytext
{
// What a tooltip or a label of a few lines shows at most: user-perceived characters, and lines.
inline constexpr qsizetype kExcerptCharacters = 400;
inline constexpr int kExcerptLines = 8;

// `text` on one line: each line break (CR LF, LF, CR, VT, FF, NEL, U+2028, U+2029) and each tab
// becomes a space, and every invisible control is shown as "<U+XXXX>" (its code point): the C0 and
// C1 controls and the direction controls (U+202A–U+202E, U+2066–U+2069, U+200E, U+200F, U+061C),
// which would otherwise reorder what the user reads ("<U+202E>gnp.yp", never "py.png").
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
