#include "platform/TextAntialiasing.h"

#include "platform/SceneGraphChoice.h"
#include "platform/StartEnvironment.h"

#include <fontconfig/fontconfig.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr const char *kVariable = "QSG_DISTANCEFIELD_ANTIALIASING";

bool hasOrder(textantialiasing::SubpixelOrder order)
{
    using textantialiasing::SubpixelOrder;
    return order != SubpixelOrder::unknown && order != SubpixelOrder::none;
}

// What the X server says for the desktop, asked on a connection of this process's own, closed again.
struct XServer
{
    // The root window's resource string; empty without one.
    QByteArray resources;
    bool rendersInSoftware = false;
};

XServer askXServer(const QByteArray &display)
{
    if (display.isEmpty())
        return {};
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(display.constData(), &screenNumber), &xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return {};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0 || !screens.data)
        return {};
    // Resource strings are a few kilobytes; a megabyte is more than any desktop writes. Asked first,
    // so that its answer comes with the extensions'.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection.get(), 0, screens.data->root,
                                                              XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18);
    XServer server;
    server.rendersInSoftware = scenegraphchoice::rendersInSoftware(connection.get());
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection.get(), cookie, nullptr), &std::free);
    if (reply && reply->format == 8)
        server.resources = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                                      xcb_get_property_value_length(reply.get()));
    return server;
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

bool needed(bool environmentSet, bool xServerRendersInSoftware, bool environmentChoosesSceneGraph)
{
    return !environmentSet && (!xServerRendersInSoftware || environmentChoosesSceneGraph);
}

QByteArray displayName(int argc, const char *const *argv)
{
    // Qt's platform takes the last one it is given.
    QByteArray named;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            named = argv[++i];
    }
    return named.isNull() ? qgetenv("DISPLAY") : named;
}

QByteArray settle(const QByteArray &display)
{
    if (!qEnvironmentVariableIsEmpty(kVariable))
        return {};
    const XServer server = askXServer(display);
    if (!needed(false, server.rendersInSoftware, scenegraphchoice::environmentChooses()))
        return {};
    const SubpixelOrder xResource = xftRgba(server.resources);
    // Fontconfig is asked only where the desktop wrote no X resource (desktops that set font options
    // write Xft.rgba): its first use reads the system's and the user's configuration and the font
    // cache, a few milliseconds, which the font database then finds done.
    const SubpixelOrder fontconfig =
        xResource == SubpixelOrder::unknown ? fontconfigRgba(fontconfigDefaultRgba()) : SubpixelOrder::unknown;
    const QByteArray mode = distanceFieldMode(xResource, fontconfig, false);
    if (!mode.isEmpty())
        startenvironment::set(kVariable, mode);
    return mode;
}
} // namespace textantialiasing
