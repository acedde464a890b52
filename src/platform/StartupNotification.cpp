#include "platform/StartupNotification.h"

#include "platform/StartEnvironment.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

std::optional<QByteArray> startupnotification::take()
{
    return startenvironment::take("DESKTOP_STARTUP_ID");
}

void startupnotification::handToPlatform(const std::optional<QByteArray> &id)
{
    // An empty id asks for no notification: the platform sends none for it either.
    if (!id || id->isEmpty())
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native)
        return;
    // The X11 platform's setter, which copies the id; the same one its connection uses for the
    // variable. Other platforms have none.
    using SetStartupId = void (*)(const char *);
    if (const QPlatformNativeInterface::NativeResourceForIntegrationFunction setter =
            native->nativeResourceFunctionForIntegration(QByteArrayLiteral("setstartupid")))
        reinterpret_cast<SetStartupId>(reinterpret_cast<void (*)()>(setter))(id->constData());
}
