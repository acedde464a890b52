#pragma once

#include "cloud/PlatformWebSocket.h"
#include "cloud/RealtimeSocket.h"

#include <QThread>

#include <chrono>
#include <memory>
#include <mutex>

// The realtime connection over a Qt WebSocket that reads on a thread of its own. A message waits
// there for room in the inbox, and while it waits nothing more is read: the platform's messages
// wait in the connection (its flow control holds the sender back), so a burst of any size reaches
// a consumer that keeps taking. Only a consumer that takes nothing for the stall limit makes the
// inbox overflow. Its operations are called on the main thread.
//
// A connection that ends from the hub's side ends with the closing handshake: the going-away close
// frame, then what still arrives read and dropped until the platform closes its side (or the close
// patience has passed). Torn down at once, a connection with data still unread is reset, and the
// reset can overtake the close frame on its way. The reading thread therefore outlives this object
// for that long, on its own; the application waits for such threads when it goes.
class QtRealtimeSocket final : public RealtimeSocket
{
public:
    using Configure = PlatformWebSocket::Configure;

    // How long a full inbox may go without a take before it overflows.
    static constexpr std::chrono::milliseconds kDefaultStallLimit{10000};
    // How long a connection the hub closed waits for the platform to close its side.
    static constexpr std::chrono::milliseconds kClosePatience{2000};

    explicit QtRealtimeSocket(Configure configure = {}, std::chrono::milliseconds stallLimit = kDefaultStallLimit);
    ~QtRealtimeSocket() override;

    void open(const QUrl &url, const QStringList &subprotocols) override;
    void sendText(const QByteArray &utf8) override;
    void cancel(int closeCode) override;

    // The failure a connection's end stands for, in the subscription's words.
    static QString sentence(const PlatformWebSocket::Ending &ending);

private:
    // The inbox as the reading thread reaches it: none once this object has gone.
    struct InboxLink
    {
        std::mutex mutex;
        RealtimeInbox *inbox = nullptr;
    };

    // Runs `work` on the reading thread.
    void onReader(std::function<void()> work);

    std::unique_ptr<QThread> m_thread;
    std::shared_ptr<InboxLink> m_link;
    // A context object on the reading thread for the work handed to it.
    std::unique_ptr<QObject> m_context;
    // Made here, then handed to the reading thread by open; destroyed there.
    std::unique_ptr<PlatformWebSocket> m_socket;
    bool m_opened = false;
    bool m_cancelled = false;
};
