/*
 * Checks, table by table, the pure decisions behind the text antialiasing settled at start: the
 * distance-field mode from the X resource's and fontconfig's subpixel orders and the environment,
 * the parsing of an Xft.rgba resource and of fontconfig's rgba constant, whether the desktop needs
 * asking, and which display the application opens. Each row's name or input is streamed with a
 * failing expectation, so a failure points at its row.
 */
#include "platform/TextAntialiasing.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <vector>

using textantialiasing::SubpixelOrder;

namespace
{
// One row of the mode table: the order the X resource gave, the order fontconfig gave, whether the
// user set the mode in the environment, and the mode expected.
struct ModeCase
{
    const char *name;
    SubpixelOrder xResource;
    SubpixelOrder fontconfig;
    bool environmentSet;
    const char *mode; // "" leaves Qt Quick its own choice
};

// The rows pin one rule: a mode set in the environment yields "" whatever the orders; otherwise
// the X resource's order counts unless it is unknown, when fontconfig's counts; none or unknown
// gives "gray" and any stripe order gives "". For example none from the X resource with rgb from
// fontconfig gives "gray", since the X resource is not unknown.
TEST(TextAntialiasing, FollowsTheDesktopsSubpixelOrder)
{
    const ModeCase cases[] = {
        {"a virtual or remote screen says nothing", SubpixelOrder::unknown, SubpixelOrder::unknown, false, "gray"},
        {"greyscale desktop", SubpixelOrder::none, SubpixelOrder::unknown, false, "gray"},
        {"greyscale in fontconfig alone", SubpixelOrder::unknown, SubpixelOrder::none, false, "gray"},
        {"lcd screen, rgb", SubpixelOrder::rgb, SubpixelOrder::unknown, false, ""},
        {"lcd screen, bgr", SubpixelOrder::bgr, SubpixelOrder::unknown, false, ""},
        {"vertical stripes", SubpixelOrder::vrgb, SubpixelOrder::unknown, false, ""},
        {"vertical stripes, bgr", SubpixelOrder::vbgr, SubpixelOrder::unknown, false, ""},
        {"fontconfig alone names an order", SubpixelOrder::unknown, SubpixelOrder::rgb, false, ""},
        {"the X resource overrides fontconfig's order", SubpixelOrder::none, SubpixelOrder::rgb, false, "gray"},
        {"the X resource's order overrides fontconfig's none", SubpixelOrder::bgr, SubpixelOrder::none, false, ""},
        {"the environment wins over none", SubpixelOrder::none, SubpixelOrder::none, true, ""},
        {"the environment wins over unknown", SubpixelOrder::unknown, SubpixelOrder::unknown, true, ""},
    };
    for (const ModeCase &c : cases)
        EXPECT_EQ(textantialiasing::distanceFieldMode(c.xResource, c.fontconfig, c.environmentSet), QByteArray(c.mode))
            << c.name;
}

// The key must start its line exactly as Xft.rgba (MyXft.rgba is another program's), the value is
// matched without regard to case, a later Xft.rgba line overrides an earlier one, and an
// unrecognised value or a key without one reads as unknown.
TEST(TextAntialiasing, ReadsXftRgbaFromTheResourceString)
{
    const struct
    {
        const char *resources;
        SubpixelOrder order;
    } cases[] = {
        {"", SubpixelOrder::unknown},
        {"Xft.dpi:\t96\nXft.antialias:\t1\n", SubpixelOrder::unknown},
        {"Xft.dpi:\t96\nXft.rgba:\trgb\nXft.hinting:\t1\n", SubpixelOrder::rgb},
        {"Xft.rgba: bgr", SubpixelOrder::bgr},
        {"Xft.rgba:\tvrgb\n", SubpixelOrder::vrgb},
        {"Xft.rgba:\tVBGR\n", SubpixelOrder::vbgr},
        {"Xft.rgba:\tnone\n", SubpixelOrder::none},
        {"Xft.rgba:\tsomething\n", SubpixelOrder::unknown},
        // Another program's resource that merely ends alike is not the desktop's.
        {"MyXft.rgba:\trgb\n", SubpixelOrder::unknown},
        {"Xft.rgba:\trgb\nXft.rgba:\tnone\n", SubpixelOrder::none},
        {"Xft.rgba", SubpixelOrder::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textantialiasing::xftRgba(c.resources), c.order) << c.resources;
}

// Each fontconfig rgba constant maps to its order, and a value outside them, such as 42, reads as
// unknown rather than failing.
TEST(TextAntialiasing, ReadsFontconfigsRgba)
{
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_UNKNOWN), SubpixelOrder::unknown);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_RGB), SubpixelOrder::rgb);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_BGR), SubpixelOrder::bgr);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_VRGB), SubpixelOrder::vrgb);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_VBGR), SubpixelOrder::vbgr);
    EXPECT_EQ(textantialiasing::fontconfigRgba(FC_RGBA_NONE), SubpixelOrder::none);
    EXPECT_EQ(textantialiasing::fontconfigRgba(42), SubpixelOrder::unknown);
}

// The desktop is asked only where Qt Quick's distance-field text will draw: not where the user set
// the mode, nor on a display whose X server renders in software (the software scene graph draws the
// text), unless the user named a scene graph there.
TEST(TextAntialiasing, TheDesktopIsAskedOnlyWhereDistanceFieldsDraw)
{
    // The rows pin one rule: a mode set by the user means no asking; otherwise a software X server
    // means no asking unless the user named a scene graph.
    const struct
    {
        const char *name;
        bool environmentSet;
        bool xServerRendersInSoftware;
        bool environmentChoosesSceneGraph;
        bool needed;
    } cases[] = {
        {"a display with a GPU", false, false, false, true},
        {"a software X server", false, true, false, false},
        {"a software X server with the user's scene graph", false, true, true, true},
        {"the user's mode", true, false, false, false},
        {"the user's mode on a software X server", true, true, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            textantialiasing::needed(c.environmentSet, c.xServerRendersInSoftware, c.environmentChoosesSceneGraph),
            c.needed)
            << c.name;
}

// The display is the one Qt's X platform opens: its own option, the last one given, else DISPLAY.
TEST(TextAntialiasing, AsksTheDisplayTheApplicationOpens)
{
    // Read once, so the rows that fall back to DISPLAY expect whatever the test itself runs under,
    // and an unset DISPLAY expects an empty value.
    const QByteArray environment = qgetenv("DISPLAY");
    const struct
    {
        const char *name;
        std::vector<const char *> arguments;
        QByteArray display;
    } cases[] = {
        {"no option", {"hub"}, environment},
        {"Qt's option", {"hub", "-display", ":7"}, ":7"},
        {"written with two dashes", {"hub", "--display", ":8"}, ":8"},
        {"the last one given", {"hub", "-display", ":7", "-display", ":9"}, ":9"},
        {"an option without its value", {"hub", "-display"}, environment},
        {"a value glued to it is not the option", {"hub", "-display=:7"}, environment},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textantialiasing::displayName(int(c.arguments.size()), c.arguments.data()), c.display) << c.name;
}
} // namespace
