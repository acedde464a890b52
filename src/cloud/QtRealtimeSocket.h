#pragma once

#include "cloud/PlatformWebSocket.h"
#include "cloud/RealtimeSocket.h"

#include <QThread>

#include <chrono>
#include <memory>

// The realtime connection over a Qt WebSocket that reads on a thread of its own. A message waits
// there for room in the inbox, and while it waits nothing more is read: the platform's messages
// wait in the connection (its flow control holds the sender back), so a burst of any size reaches
// a consumer that keeps taking. Only a consumer that takes nothing for the stall limit makes the
// inbox overflow. Its operations are called on the main thread.
class QtRealtimeSocket final : public RealtimeSocket
{
public:
    using Configure = PlatformWebSocket::Configure;

    // How long a full inbox may go without a take before it overflows.
    static constexpr std::chrono::milliseconds kDefaultStallLimit{10000};

    explicit QtRealtimeSocket(Configure configure = {}, std::chrono::milliseconds stallLimit = kDefaultStallLimit);
    ~QtRealtimeSocket() override;

    void open(const QUrl &url, const QStringList &subprotocols) override;
    void sendText(const QByteArray &utf8) override;
    void cancel(int closeCode) override;

    // The failure a connection's end stands for, in the subscription's words.
    static QString sentence(const PlatformWebSocket::Ending &ending);

private:
    // Runs `work` on the reading thread.
    void onReader(std::function<void()> work);

    QThread m_thread;
    // A context object on the reading thread for the work handed to it.
    std::unique_ptr<QObject> m_context;
    // Made here, then handed to the reading thread by open; destroyed there.
    std::unique_ptr<PlatformWebSocket> m_socket;
    bool m_opened = false;
    bool m_cancelled = false;
};
