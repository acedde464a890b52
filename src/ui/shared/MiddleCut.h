#pragma once

#include <QFont>
#include <QObject>
#include <QString>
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
};
