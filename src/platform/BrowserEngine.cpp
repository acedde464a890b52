#include "platform/BrowserEngine.h"

#include "platform/BrowserEngineApi.h"
#include "platform/HubModules.h"

#include <QDebug>
#include <QThreadPool>

#include <mutex>

namespace
{
struct Module
{
    std::mutex mutex;
    bool tried = false;
    const BrowserEngineApi *api = nullptr;
    QByteArrayList schemes;
};

Module &module()
{
    static Module instance;
    return instance;
}
} // namespace

void browserengine::setCallbackSchemes(const QByteArrayList &schemes)
{
    Module &state = module();
    const std::lock_guard lock(state.mutex);
    state.schemes = schemes;
    if (state.api)
        state.api->registerCallbackSchemes(schemes);
}

const BrowserEngineApi *browserengine::load()
{
    Module &state = module();
    const std::lock_guard lock(state.mutex);
    if (std::exchange(state.tried, true))
        return state.api;
    QString error;
    using Entry = const BrowserEngineApi *(*)();
    const auto entry = reinterpret_cast<Entry>(
        hubmodules::entry(QStringLiteral(HUB_BROWSER_ENGINE_MODULE), kBrowserEngineApiSymbol, error));
    if (!entry) {
        qWarning().noquote() << "The browser engine cannot be loaded:" << error;
        return nullptr;
    }
    state.api = entry();
    state.api->registerCallbackSchemes(state.schemes);
    return state.api;
}

void browserengine::loadInBackground()
{
    if (loaded())
        return;
    QThreadPool::globalInstance()->start([] { load(); });
}

bool browserengine::loaded()
{
    Module &state = module();
    const std::lock_guard lock(state.mutex);
    return state.api != nullptr;
}
