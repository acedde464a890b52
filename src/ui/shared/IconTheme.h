#pragma once

#include <QImage>
#include <QList>
#include <QStringList>

// Chooses the Adwaita icon theme for every symbol of the views, never the desktop's, and makes the
// system's icon folders searchable on every platform plugin (the offscreen one of the headless
// frames and tests searches none of them by itself). Call once, after the application object.
void useHubIconTheme();

// The hub's own icon ("tavrilo-hub", where the installation puts it in the hicolor theme under one
// of `searchPaths`, QIcon::themeSearchPaths()), drawn at the sizes a window's icon is offered in,
// 16 to 128 pixels. Reads files only, so it runs on any thread: QIcon::fromTheme reads and parses the
// themes' indexes on the calling thread, which on the window's thread after its first frame was the
// longest the window could not answer. Empty where the hub is not installed.
QList<QImage> hubIconImages(const QStringList &searchPaths);
