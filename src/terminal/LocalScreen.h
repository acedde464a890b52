#pragma once

#include "terminal/ScreenDrawing.h"
#include "terminal/TerminalSession.h"

#include <functional>
#include <memory>
#include <optional>

// A shell's screen drawn in the calling process, each request answered before send() returns: the
// same session the screen program keeps, for the tests of the screen itself and the benchmarks.
// The hub never draws in its own process (ScreenProcess).
class LocalScreen final : public ScreenDrawing
{
public:
    void start(Events events) override;
    void send(QByteArrayView frames) override;

    const TerminalSession &session() const { return *m_session; }

    // Makes one for each screen a transcript starts.
    static std::function<std::unique_ptr<ScreenDrawing>()> factory();

private:
    Events m_events;
    std::optional<TerminalSession> m_session;
    screenwire::FrameReader m_reader{screenwire::kMaximumRequest};
    std::uint64_t m_taken = 0;
};
