/*
 * Sets plain text on the system clipboard, doing nothing without one.
 */
#include "ui/shared/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void Clipboard::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
