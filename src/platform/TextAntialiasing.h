#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <future>

// How Qt Quick antialiases the window's text. Its distance-field text takes subpixel antialiasing on
// desktop OpenGL whatever the screen, which on a screen without a subpixel order (a virtual X server,
// a remote session, a desktop set to greyscale) draws colour fringes and, with a software OpenGL,
// costs several milliseconds a frame more than grey. The desktop says whether its screen has an
// order: the X resource Xft.rgba, else fontconfig's rgba. Subpixel stays where it says so, grey
// everywhere else; QSG_DISTANCEFIELD_ANTIALIASING in the environment always wins.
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

// Reads the desktop's hint and sets the mode for the process's windows. Once, after the
// application object exists (it holds the X connection) and before the first window is made (Qt
// Quick reads the mode when it makes its first scene graph). Returns the mode set, or empty.
QByteArray followDesktop();
// The same in two steps, for the window's start: the X resource is read at once, and fontconfig,
// where it is asked, on a thread of its own (its first use reads the whole font configuration,
// which the window's thread need not wait for while it loads the window's files); the mode is set
// when awaited, before the first window is made. Awaiting without a start does nothing.
void followDesktopInBackground();
QByteArray awaitDesktop();
// The reading started in the background (invalid without one), taken on the thread that started it,
// for another thread to wait for: one about to use fontconfig would otherwise read the whole
// configuration a second time beside it, fontconfig keeping only one of the two.
std::shared_future<QByteArray> reading();

// Takes back the mode followDesktop set, once Qt Quick has read it (it does when the first window is
// made): the processes the hub starts (a project's build, its tests, a preview) keep the
// environment the user gave the hub. A setting the user made is left as it is.
void forgetOnceRead();
} // namespace textantialiasing
