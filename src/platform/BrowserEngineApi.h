#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QUrl>

#include <functional>

class QObject;

// What the hub asks of the browser engine in C++, in a module of its own
// (libtavrilo-browser-engine.so) that alone links the engine's libraries. Those libraries are large
// (hundreds of thousands of relocations) and the first screen shows no web page, so the program
// does not link them: the module is loaded when a page is first needed, or in the background once
// the first frame is up (browserengine::load). The web views themselves are QML and bring the
// engine's QML types with them. Both sides are built together; the table is not a stable interface.
struct BrowserEngineApi
{
    // Makes `schemes` known to the engine, which reads them once, when it starts; a scheme already
    // known is left as it is.
    void (*registerCallbackSchemes)(const QByteArrayList &schemes);
    // Whether `scheme` was made known before the engine started.
    bool (*knowsScheme)(const QByteArray &scheme);
    // An off-the-record profile (cookies, cache and storage in memory, gone with it), owned by
    // `parent`: a request of its pages for `callbackScheme` is failed and its URL handed to `caught`.
    QObject *(*makeSignInProfile)(QObject *parent, const QByteArray &callbackScheme,
                                  std::function<void(const QUrl &)> caught);
    // The engine's Qt Quick integration, for a process that starts it before its application
    // object exists.
    void (*initializeQuick)();
};

// The module's one exported symbol.
extern "C" const BrowserEngineApi *tavriloBrowserEngineApi();
inline constexpr char kBrowserEngineApiSymbol[] = "tavriloBrowserEngineApi";
