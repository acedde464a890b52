#pragma once

#include "cloud/NativeFrameDecoder.h"
#include "core/Json.h"
#include "core/SeenSequences.h"

#include <QString>

#include <optional>
#include <string>

// The diagnostics of one subscription; nothing branches on them.
struct RealtimeCounters
{
    qint64 observedMessages = 0;   // messages received after the handshake
    qint64 observedDeliveries = 0; // of those, "data" messages
    qint64 acceptedFrames = 0;     // frames handed to the handler (a chunked frame once; no repeats)
    qint64 rejectedIdentities = 0; // "data" messages without a frame of this session and workspace
    qint64 reconnects = 0;         // failures answered by reconnecting
};

// What the receive task does with one streamed message, apart from waiting for the handler: the
// identity filter, the text-payload parse, reassembly and de-duplication. Main thread only.
class RealtimeIntake
{
public:
    explicit RealtimeIntake(NativeFrameDecoder::Clock clock = {});

    // Starts a new subscription: counters at 0, nothing delivered yet.
    void begin(const QString &sessionID, const QString &tenantID);
    // Forgets the frames being reassembled.
    void resetDecoder() { m_decoder.reset(); }

    // What makes a frame a repeat: its turn ("turnId" text, or its JSON when not text) and its
    // sequence number.
    struct Key
    {
        std::string turn;
        qint64 seq = 0;
    };
    struct Delivery
    {
        Json frame;
        // Present for frames that take part in de-duplication.
        std::optional<Key> key;
        // What lets the frame's chunks rebuild it again once `frame` was handed off (moved).
        std::optional<std::string> retryIdentity;
    };

    // One streamed message (already parsed). Returns the frame to hand to the handler, or nothing
    // (not a frame, a rejected identity, a stored chunk, a repeat). Throws the failures that make
    // the subscription reconnect: "Realtime delivery failed." for an "error" message, a payload
    // text that is no JSON, a reassembly error.
    std::optional<Delivery> take(Json message);
    // The same, leaving a frame rebuilt from its chunks to be read as JSON by the caller (on another
    // thread, say): `joined` then holds its text, which `deliverJoined` takes read, nothing else
    // being taken in between.
    struct Taken
    {
        std::optional<Delivery> delivery;
        std::optional<NativeFrameDecoder::Joined> joined;
    };
    Taken takeJoined(Json message);
    std::optional<Delivery> deliverJoined(NativeFrameDecoder::Joined joined, std::optional<Json> document);
    // The handler accepted the frame: remember it.
    void delivered(Delivery &delivery);
    // The handler failed on the frame: let its chunks, sent again, rebuild it. The frame itself may
    // have been moved into the handler.
    void handlerFailed(const Delivery &delivery) { m_decoder.retryDelivery(delivery.retryIdentity); }

    RealtimeCounters &counters() { return m_counters; }
    const RealtimeCounters &counters() const { return m_counters; }
    const NativeFrameDecoder &decoder() const { return m_decoder; }
    // Runs of consecutive sequence numbers remembered, over all turns.
    qsizetype deliveredRuns() const { return m_delivered.runs(); }

    // The de-duplication key of a frame. Only frames with an integer "seq" take part (frames without
    // one would all share a key and all but the first would be lost), and "project_call" frames
    // never do. Every frame of a turn delivered since the subscription began is remembered (as runs
    // of consecutive numbers, within the bounds of SeenSequences), so a platform that sends a whole
    // turn again from its start delivers nothing twice.
    static std::optional<Key> deduplicationKey(const Json &frame);

private:
    std::optional<Delivery> deliver(Json frame);

    std::string m_sessionID;
    std::string m_tenantID;
    RealtimeCounters m_counters;
    SeenSequences m_delivered;
    NativeFrameDecoder m_decoder;
};
