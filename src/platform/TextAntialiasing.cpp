#include "platform/TextAntialiasing.h"

#include <QGuiApplication>
#include <QList>

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <utility>

namespace
{
constexpr const char *kVariable = "QSG_DISTANCEFIELD_ANTIALIASING";
// The mode followDesktop put in the environment, so that forgetOnceRead takes back only its own.
QByteArray g_set;
// The mode being read (followDesktopInBackground) until it is awaited; shared, so that another thread
// can wait for it too (reading).
std::shared_future<QByteArray> g_pending;

bool hasOrder(textantialiasing::SubpixelOrder order)
{
    using textantialiasing::SubpixelOrder;
    return order != SubpixelOrder::unknown && order != SubpixelOrder::none;
}

// The root window's resource string, as the X server holds it for the desktop; empty without X.
QByteArray xResources()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return {};
    // Resource strings are a few kilobytes; a megabyte is more than any desktop writes.
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Fontconfig's rgba for the default pattern, after the system's and the user's configuration.
int fontconfigDefaultRgba()
{
    FcPattern *pattern = FcPatternCreate();
    if (!pattern)
        return FC_RGBA_UNKNOWN;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    int rgba = FC_RGBA_UNKNOWN;
    if (FcPatternGetInteger(pattern, FC_RGBA, 0, &rgba) != FcResultMatch)
        rgba = FC_RGBA_UNKNOWN;
    FcPatternDestroy(pattern);
    return rgba;
}
} // namespace

namespace textantialiasing
{
SubpixelOrder xftRgba(QByteArrayView resources)
{
    SubpixelOrder order = SubpixelOrder::unknown;
    // The last line that names it holds, as for X's own resource database.
    for (const QByteArray &line : resources.toByteArray().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.rgba")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed().toLower();
        if (value == "none")
            order = SubpixelOrder::none;
        else if (value == "rgb")
            order = SubpixelOrder::rgb;
        else if (value == "bgr")
            order = SubpixelOrder::bgr;
        else if (value == "vrgb")
            order = SubpixelOrder::vrgb;
        else if (value == "vbgr")
            order = SubpixelOrder::vbgr;
        else
            order = SubpixelOrder::unknown;
    }
    return order;
}

SubpixelOrder fontconfigRgba(int rgba)
{
    switch (rgba) {
    case FC_RGBA_RGB:
        return SubpixelOrder::rgb;
    case FC_RGBA_BGR:
        return SubpixelOrder::bgr;
    case FC_RGBA_VRGB:
        return SubpixelOrder::vrgb;
    case FC_RGBA_VBGR:
        return SubpixelOrder::vbgr;
    case FC_RGBA_NONE:
        return SubpixelOrder::none;
    default:
        return SubpixelOrder::unknown;
    }
}

QByteArray distanceFieldMode(SubpixelOrder xResource, SubpixelOrder fontconfig, bool environmentSet)
{
    if (environmentSet)
        return {};
    // The X resource is the desktop's own setting for its screen and overrides fontconfig's.
    const SubpixelOrder order = xResource != SubpixelOrder::unknown ? xResource : fontconfig;
    return hasOrder(order) ? QByteArray() : QByteArrayLiteral("gray");
}

void followDesktopInBackground()
{
    if (!qEnvironmentVariableIsEmpty(kVariable))
        return;
    const SubpixelOrder xResource = xftRgba(xResources());
    // Fontconfig is asked only where the desktop wrote no X resource (desktops that set font options
    // write Xft.rgba): its first use reads the system's and the user's configuration and the font
    // cache, which takes a few milliseconds.
    g_pending = std::async(xResource == SubpixelOrder::unknown ? std::launch::async : std::launch::deferred,
                           [xResource] {
                               const SubpixelOrder fontconfig = xResource == SubpixelOrder::unknown
                                                                    ? fontconfigRgba(fontconfigDefaultRgba())
                                                                    : SubpixelOrder::unknown;
                               return distanceFieldMode(xResource, fontconfig, false);
                           })
                    .share();
}

QByteArray awaitDesktop()
{
    if (!g_pending.valid())
        return {};
    const QByteArray mode = std::exchange(g_pending, {}).get();
    if (!mode.isEmpty())
        qputenv(kVariable, mode);
    g_set = mode;
    return mode;
}

std::shared_future<QByteArray> reading()
{
    return g_pending;
}

QByteArray followDesktop()
{
    followDesktopInBackground();
    return awaitDesktop();
}

void forgetOnceRead()
{
    if (!g_set.isEmpty() && qgetenv(kVariable) == g_set)
        qunsetenv(kVariable);
    g_set.clear();
}
} // namespace textantialiasing
