/*
 * Asks webpages for readiness at most once per object, through the exchanged waiting flag, and
 * announces ready when its callback runs.
 */
#include "ui/shared/WebPagesPreparation.h"

#include "platform/WebPages.h"

#include <utility>

WebPagesPreparation::WebPagesPreparation(QObject *parent) : QObject(parent), m_ready(webpages::ready()) {}

void WebPagesPreparation::prepare()
{
    if (m_ready || std::exchange(m_waiting, true))
        return;
    webpages::whenReady(this, [this] {
        m_ready = true;
        Q_EMIT readyChanged();
    });
}
