#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a copy of a text edit's selection gives when the edit shows text from outside with its
// invisible controls made visible (`showntext`): `TextEdit { text: row.shown; CopySource.text:
// row.source }`. The edit shows "<U+202E>" where the text holds a right-to-left override; the user
// who selects it and copies (the copy key, or the selection that X11 offers to a middle click) gets
// the text as it came, the override itself, as every other copy in the window does. A selection that
// touches part of a mark gives its whole control; what the edit shows beyond its source (the hub's
// "… (cut)", an ellipsis) is copied as shown. An edit without a source copies what it shows.
class CopySource : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A text edit declares the source of what it shows.")
    QML_ATTACHED(CopySource)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit CopySource(QObject *edit);

    static CopySource *qmlAttachedProperties(QObject *object);

    const QString &text() const { return m_text; }
    void setText(const QString &text);

Q_SIGNALS:
    void textChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the source of the edit's selection on `mode`, when it has a selection.
    void copySelection(QClipboard::Mode mode) const;

    QString m_text;
};
