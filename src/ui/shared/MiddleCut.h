#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// Truncation over several lines. Qt Quick's own middle elision works on one line only, so a text that
// may take two lines and must lose its middle (a long folder path, whose start and end both matter)
// is cut here and shown by a plain wrapping Text; and a TextEdit has no line limit at all, so a
// selectable text shown in a few lines is cut at its end here.
namespace middlecut
{
// `text` when it fits in `lines` lines of `width` at `font`, wrapped as a QML Text with
// `wrapMode: Text.Wrap` wraps; otherwise its start, an ellipsis and its end, as much of both as fits.
QString cut(const QString &text, const QFont &font, double width, int lines);

// `text` when it fits in `lines` lines, as above; otherwise as much of its start as fits with an
// ellipsis after it. Only the text's first kEndScan UTF-16 units are laid out, so a long text costs
// what a few lines do. The presenters' "no line limit" (the largest int) keeps the text whole.
QString endCut(const QString &text, const QFont &font, double width, int lines);
inline constexpr qsizetype kEndScan = 4096;

// `text` when it fits in `lines` lines, as above; otherwise `text` with the `length` units from
// `start` (a name inside a sentence) cut in their middle, as much of them kept as lets the whole fit,
// so that the words around them stay whole. When the words alone do not fit, the end cut above.
QString spanCut(const QString &text, qsizetype start, qsizetype length, const QFont &font, double width, int lines);

// The widths of texts side by side in `room` (what the row leaves them, its spacing taken out), each
// wanting its width of `wanted`: all of them when they fit; otherwise the wider ones narrowed alike
// to one width, so that a short text stays whole and the room is used to its last point.
QList<qreal> shares(const QList<qreal> &wanted, qreal room);

// The lines of `text` at `width` when a line may end only after a space or after a separator of
// names and identifiers (_ - / . : , ; @ | \), never inside a word: "tavrilo_architect" breaks
// after its underscore, not at whichever letter the width reaches. A piece wider than `width` takes
// a line of its own (the view shortens it); a line break in the text starts a line. Every line is a
// slice of the text as it is, nothing inserted, spaces at a line's end included.
QStringList separatorLines(const QString &text, const QFont &font, double width);
// Whether every piece between those break places fits `width`: no line needs shortening.
bool fitsAtSeparators(const QString &text, const QFont &font, double width);
} // namespace middlecut

// The cut for QML: `text: TextCut.middle(model.value, label.font, label.width, 2)`.
class TextCut : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString middle(const QString &text, const QFont &font, double width, int lines);
    // `text: TextCut.end(reason, label.font, label.width, 4)`: whole lines, the last one ending in an
    // ellipsis when the text goes on; for a selectable TextEdit, which has no line limit of its own.
    Q_INVOKABLE static QString end(const QString &text, const QFont &font, double width, int lines);
    // `model: TextCut.atSeparators(value, cell.font, cell.width)`: one Text per line, each eliding
    // only where a word alone is wider than the cell.
    Q_INVOKABLE static QStringList atSeparators(const QString &text, const QFont &font, double width);
    Q_INVOKABLE static bool fitsAtSeparators(const QString &text, const QFont &font, double width);
    // `text: TextCut.statusLine(message, line.font, line.width, 3)`: the status line's sentence in at
    // most `lines` lines; a field's name in it loses its middle first, its rule's words stay whole.
    Q_INVOKABLE static QString statusLine(const QString &text, const QFont &font, double width, int lines);
    // `widths: TextCut.shares([Math.ceil(a.implicitWidth), ...], row.width - spacings)`.
    Q_INVOKABLE static QList<qreal> shares(const QList<qreal> &wanted, qreal room);
};
