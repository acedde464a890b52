/*
 * `PdfFile` owns a `QPdfDocument` opened from a local address and renders its pages on request.
 * `PdfPage` paints one page of a file at its own size times the window's pixel ratio, and repaints
 * when the file emits `loaded`. `loaded` also triggers `placeChanged`, because `placeText` depends
 * on the page count.
 */
#include "ui/material/PdfFile.h"

#include <QPainter>
#include <QQuickWindow>

#include <algorithm>

PdfFile::PdfFile(QObject *parent) : QObject(parent)
{
    // A new document changes the page count that `placeText` shows.
    connect(this, &PdfFile::loaded, this, &PdfFile::placeChanged);
}

void PdfFile::setSource(const QUrl &source)
{
    // The same address, already open, is kept; anything else, including a file that failed, is
    // opened again.
    if (source == m_source && m_document.status() == QPdfDocument::Status::Ready)
        return;
    const bool changed = source != m_source;
    m_source = source;
    m_document.close();
    // A non-local address leaves the document closed, so `pageCount` is 0.
    if (source.isLocalFile())
        m_document.load(source.toLocalFile());
    if (changed)
        Q_EMIT sourceChanged();
    // Emitted even when nothing could be opened, so views redraw empty.
    Q_EMIT loaded();
}

int PdfFile::pageCount() const
{
    return m_document.status() == QPdfDocument::Status::Ready ? m_document.pageCount() : 0;
}

QSizeF PdfFile::pagePointSize(int page) const
{
    return page >= 0 && page < pageCount() ? m_document.pagePointSize(page) : QSizeF();
}

QImage PdfFile::render(int page, QSize size)
{
    if (page < 0 || page >= pageCount() || size.isEmpty())
        return {};
    return m_document.render(page, size);
}

void PdfFile::setPageInView(int page)
{
    if (page == m_pageInView)
        return;
    m_pageInView = page;
    Q_EMIT placeChanged();
}

QString PdfFile::placeText() const
{
    const int count = pageCount();
    if (count == 0)
        return {};
    // The page is held within the document: with 12 pages, a `pageInView` of 15 reads "Page 12 of
    // 12".
    return QStringLiteral("Page %1 of %2").arg(std::clamp(m_pageInView, 0, count - 1) + 1).arg(count);
}

PdfPage::PdfPage(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void PdfPage::setFile(PdfFile *file)
{
    if (m_file == file)
        return;
    disconnect(m_reloads);
    m_file = file;
    if (file)
        m_reloads = connect(file, &PdfFile::loaded, this, [this] { update(); });
    Q_EMIT fileChanged();
    update();
}

void PdfPage::setPage(int page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
    update();
}

void PdfPage::paint(QPainter *painter)
{
    if (!m_file)
        return;
    // A 300×400 item at ratio 2 renders a 600×800 image.
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = m_file->render(m_page, (size() * scale).toSize());
    // `render` gives a null image for a page outside the document or an empty size.
    if (!image.isNull())
        painter->drawImage(boundingRect(), image);
}
