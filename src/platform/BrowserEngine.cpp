#include "platform/BrowserEngine.h"

#include "platform/BrowserEngineApi.h"
#include "platform/HubModules.h"
#include "platform/ThreadPriority.h"

#include <QCoreApplication>
#include <QDebug>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace
{
struct Module
{
    // Held for the whole load: a second load waits for the first, on its own thread.
    std::mutex mutex;
    bool tried = false;
    QByteArrayList schemes;
    // Set once the load has been tried, read without the lock.
    std::atomic<bool> done = false;
    std::atomic<const BrowserEngineApi *> api = nullptr;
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
    if (const BrowserEngineApi *api = state.api)
        api->registerCallbackSchemes(schemes);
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
        state.done = true;
        return nullptr;
    }
    const BrowserEngineApi *api = entry();
    api->registerCallbackSchemes(state.schemes);
    state.api = api;
    state.done = true;
    return api;
}

namespace
{
// The load on its thread, and what waits for it; on the application's thread.
std::optional<std::future<void>> s_loading;
std::vector<std::function<void(const BrowserEngineApi *)>> s_waiting;

void waitForLoading()
{
    if (s_loading)
        std::exchange(s_loading, std::nullopt)->wait();
}
} // namespace

void browserengine::loadInBackground(std::function<void(const BrowserEngineApi *)> loaded)
{
    Module &state = module();
    if (state.done) {
        if (loaded)
            loaded(state.api);
        return;
    }
    if (loaded)
        s_waiting.push_back(std::move(loaded));
    if (s_loading)
        return;
    // A thread of its own, which yields to the window: the libraries take some hundreds of
    // milliseconds of processor time. An application object destroyed first waits for it, and drops
    // the answer it posts; the program ends without waiting (GuiApplicationSetup::leave).
    QCoreApplication *app = QCoreApplication::instance();
    s_loading = std::async(std::launch::async, [app] {
        threadpriority::yieldToTheWindow();
        load();
        QMetaObject::invokeMethod(
            app,
            [] {
                const BrowserEngineApi *api = module().api;
                for (const auto &waiting : std::exchange(s_waiting, {}))
                    waiting(api);
            },
            Qt::QueuedConnection);
    });
    static const bool cleanedUp = [] {
        qAddPostRoutine(waitForLoading);
        return true;
    }();
    Q_UNUSED(cleanedUp);
}

bool browserengine::loaded()
{
    return module().api != nullptr;
}

bool browserengine::loadingInBackground()
{
    return s_loading && s_loading->wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}
