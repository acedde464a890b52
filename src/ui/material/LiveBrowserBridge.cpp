/*
 * Connects a web view to the workspace's `NativeDocuments`. Setting either one, or a
 * `browserURLChanged` from the documents, calls `attach`. `attach` asks the documents to load the
 * browser through this bridge, which then drives the view through `PageLoadDeadline`.
 */
#include "ui/material/LiveBrowserBridge.h"

void LiveBrowserBridge::setView(QObject *view)
{
    if (m_page.view() == view)
        return;
    m_page.setView(view);
    Q_EMIT viewChanged();
    attach();
}

void LiveBrowserBridge::setDocuments(NativeDocuments *documents)
{
    if (m_documents == documents)
        return;
    // Stops listening to the previous documents before taking new ones.
    disconnect(m_grantChanges);
    m_documents = documents;
    if (documents)
        m_grantChanges = connect(documents, &NativeDocuments::browserURLChanged, this, &LiveBrowserBridge::attach);
    Q_EMIT documentsChanged();
    attach();
}

void LiveBrowserBridge::attach()
{
    // Loading needs both a view and documents.
    if (m_page.view() && m_documents)
        m_documents->loadBrowser(this);
}

void LiveBrowserBridge::stopLoading()
{
    m_page.stop();
}

void LiveBrowserBridge::loadBlank()
{
    if (QObject *view = m_page.view())
        view->setProperty("url", QUrl(QStringLiteral("about:blank")));
}

void LiveBrowserBridge::loadPage(const QUrl &url, std::chrono::milliseconds timeout)
{
    m_page.setTimeout(int(timeout.count()));
    m_page.load(url);
}
