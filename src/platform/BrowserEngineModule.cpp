// The browser engine module: the only code of the hub that links the engine's C++ libraries
// (BrowserEngineApi.h says why). Built as a module of its own and loaded by browserengine::load.
#include "platform/BrowserEngineApi.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace
{
// Fails every request for the callback scheme and hands its URL on: the callback is for the hub,
// not a page to show.
class CallbackHandler : public QWebEngineUrlSchemeHandler
{
public:
    CallbackHandler(std::function<void(const QUrl &)> caught, QObject *parent)
        : QWebEngineUrlSchemeHandler(parent), m_caught(std::move(caught))
    {}

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QUrl url = job->requestUrl();
        job->fail(QWebEngineUrlRequestJob::RequestAborted);
        m_caught(url);
    }

private:
    std::function<void(const QUrl &)> m_caught;
};

void registerCallbackSchemes(const QByteArrayList &schemes)
{
    for (const QByteArray &name : schemes) {
        const QByteArray scheme = name.toLower();
        if (scheme.isEmpty() || !QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty())
            continue;
        QWebEngineUrlScheme callback(scheme);
        // Path syntax keeps the URL as the page wrote it: host and path are compared exactly later.
        callback.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        callback.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(callback);
    }
}

bool knowsScheme(const QByteArray &scheme)
{
    return !QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty();
}

QObject *makeSignInProfile(QObject *parent, const QByteArray &callbackScheme, std::function<void(const QUrl &)> caught)
{
    // A profile without a storage name is off the record.
    auto *profile = new QQuickWebEngineProfile(parent);
    profile->setHttpCacheType(QQuickWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QQuickWebEngineProfile::NoPersistentCookies);
    profile->installUrlSchemeHandler(callbackScheme, new CallbackHandler(std::move(caught), profile));
    return profile;
}

void initializeQuick()
{
    QtWebEngineQuick::initialize();
}

const BrowserEngineApi kApi{&registerCallbackSchemes, &knowsScheme, &makeSignInProfile, &initializeQuick};
} // namespace

extern "C" Q_DECL_EXPORT const BrowserEngineApi *tavriloBrowserEngineApi()
{
    return &kApi;
}
