#pragma once

#include "session/OpenPanels.h"

#include <QDBusConnection>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

// The folder and document choosers of the desktop, through its file chooser portal
// (org.freedesktop.portal.FileChooser on the session bus): the chooser the user knows, drawn by the
// desktop, which shows a file's name as the desktop shows names. Where no portal answers (none runs,
// or the session has no bus), `fallback`, the window's own chooser, is asked instead. Main thread
// only.
class PortalOpenPanels : public OpenPanels
{
public:
    PortalOpenPanels(QDBusConnection bus, std::shared_ptr<OpenPanels> fallback);
    // The bus is connected when a chooser is first asked for, not when the window starts: where the
    // session has no bus yet, connecting starts one, and the first frame would wait for it.
    PortalOpenPanels(std::function<QDBusConnection()> connectBus, std::shared_ptr<OpenPanels> fallback);

    // The window the desktop's chooser is modal to; set once the window exists.
    void setWindow(QWindow *window) { m_window = window; }

    QCoro::Task<std::optional<QUrl>> chooseFolder(QString message) override;
    QCoro::Task<std::optional<QUrl>> chooseDocument(QString folder) override;

    static constexpr const char *kService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPath = "/org/freedesktop/portal/desktop";

private:
    // Asks the portal with `title` and `options`; nothing when no portal took the request.
    QCoro::Task<std::optional<std::optional<QUrl>>> ask(QString title, QVariantMap options);
    // The portal's name for the window ("x11:<id>"), or nothing where there is none to give.
    QString parentWindow() const;

    // The bus, connected on first use.
    QDBusConnection &bus();

    std::function<QDBusConnection()> m_connectBus;
    std::optional<QDBusConnection> m_bus;
    std::shared_ptr<OpenPanels> m_fallback;
    QPointer<QWindow> m_window;
    quint64 m_requests = 0;
};
