#include "ui/shared/CopySource.h"

#include "core/ShownText.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

CopySource::CopySource(QObject *edit) : QObject(edit)
{
    if (edit)
        edit->installEventFilter(this);
}

CopySource *CopySource::qmlAttachedProperties(QObject *object)
{
    return new CopySource(object);
}

void CopySource::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

bool CopySource::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != parent() || m_text.isEmpty())
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (!static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
            return false;
        // Taken before the edit's own copy, which would give what it shows.
        if (event->type() == QEvent::KeyPress)
            copySelection(QClipboard::Clipboard);
        event->accept();
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        // The edit offers its selection to a middle click as the pointer or a key lets go; the source
        // takes its place once it has.
        QMetaObject::invokeMethod(
            this, [this] { copySelection(QClipboard::Selection); }, Qt::QueuedConnection);
        return false;
    default:
        return false;
    }
}

void CopySource::copySelection(QClipboard::Mode mode) const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QObject *edit = parent();
    if (!clipboard || !edit || m_text.isEmpty() || (mode == QClipboard::Selection && !clipboard->supportsSelection()))
        return;
    const qsizetype start = edit->property("selectionStart").toInt();
    const qsizetype end = edit->property("selectionEnd").toInt();
    if (start >= end)
        return;
    clipboard->setText(showntext::sourceOf(m_text, edit->property("text").toString(), start, end), mode);
}
