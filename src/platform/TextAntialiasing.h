#pragma once

#include <QByteArray>
#include <QByteArrayView>

// How Qt Quick antialiases the window's text. Its distance-field text takes subpixel antialiasing on
// desktop OpenGL whatever the screen, which on a screen without a subpixel order (a virtual X server,
// a remote session, a desktop set to greyscale) draws colour fringes and, with a software OpenGL,
// costs several milliseconds a frame more than grey. The desktop says whether its screen has an
// order: the X resource Xft.rgba, else fontconfig's rgba. Subpixel stays where it says so, grey
// everywhere else; QSG_DISTANCEFIELD_ANTIALIASING in the environment always wins.
//
// Qt Quick takes the mode from the environment alone, when it makes its first scene graph, and the
// environment is written only before any thread exists (StartEnvironment.h): the desktop is asked
// before the application object, on a connection of its own to the X server the application will
// use.
namespace textantialiasing
{
enum class SubpixelOrder { unknown, none, rgb, bgr, vrgb, vbgr };

// The value of Xft.rgba in an X resource string (the root window's RESOURCE_MANAGER: lines of
// "name:\tvalue"); unknown when it is absent or names no order Xft knows.
SubpixelOrder xftRgba(QByteArrayView resources);
// Fontconfig's FC_RGBA constant as an order (0 unknown, 1 rgb, 2 bgr, 3 vrgb, 4 vbgr, 5 none).
SubpixelOrder fontconfigRgba(int rgba);

// What QSG_DISTANCEFIELD_ANTIALIASING is to say: "gray", or empty to leave Qt Quick its own choice
// (an explicit setting in the environment, or a screen whose desktop names a subpixel order).
QByteArray distanceFieldMode(SubpixelOrder xResource, SubpixelOrder fontconfig, bool environmentSet);

// Whether the desktop need be asked at all: not where the environment sets the mode, nor where the
// X server renders every context in software and the environment names no scene graph (the windows
// then draw with Qt Quick's software scene graph, SceneGraphChoice.h, whose text is no distance
// field).
bool needed(bool environmentSet, bool xServerRendersInSoftware, bool environmentChoosesSceneGraph);

// The X display the application will open: the value of a "-display" argument (Qt's own option,
// also written "--display"), else DISPLAY; empty for none.
QByteArray displayName(int argc, const char *const *argv);

// Once, in main before the application object and before any thread (a program's first thing):
// asks the desktop (the X resource of `display`, fontconfig only where it sets none) and sets the
// mode for the process's windows. Returns the mode set, or empty.
QByteArray settle(const QByteArray &display);
} // namespace textantialiasing
