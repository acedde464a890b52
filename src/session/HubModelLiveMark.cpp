// Whether a turn the journal shows is really running: the owner's mark of its session.
#include "session/HubModel.h"

#include "core/HubError.h"
#include "core/JournalFolder.h"
#include "core/async/Sleep.h"
#include "session/EnsureCurrent.h"

namespace
{
// Another process may hold a session's mark exclusively for as long as it likes (one that was
// stopped, a tool that locks the folder's files): a turn's start asks again at this spacing, and
// gives up when the mark has not been had for this long.
constexpr std::chrono::milliseconds kMarkRetry{50};
constexpr qint64 kMarkPatienceMs = 10000;
} // namespace

QCoro::Task<LiveSessionMark> HubModel::takeLiveSessionMark(QString session, qint64 turn)
{
    QPointer self(this);
    const QDateTime deadline = m_clock.now().addMSecs(kMarkPatienceMs);
    bool said = false;
    // Every attempt returns at once; the window's thread only ever waits in its event loop.
    while (m_generation == turn) {
        std::optional<LiveSessionMark> mark;
        try {
            if (!m_configuration)
                co_return LiveSessionMark();
            mark = LiveSessionMark::tryHold(JournalFolder::setUp(m_configuration->appID), session);
        } catch (const HubError &) {
            // Unmarked, the turn shows as not running to other processes and after a restart: the
            // side that never claims a turn nobody runs. This window owns the session either way.
            co_return LiveSessionMark();
        }
        if (mark)
            co_return std::move(*mark);
        if (m_clock.now() >= deadline)
            throw HubError(QStringLiteral("Another process kept this project's live session locked, so the turn did "
                                          "not start. Try again once it has let go."));
        if (!said) {
            setMessage(QStringLiteral("Waiting for another process to release this project's live session\u2026"));
            said = true;
        }
        co_await sleepFor(kMarkRetry, {});
        ensureCurrent(self);
    }
    // Stopped while it waited: the caller sees the generation move.
    co_return LiveSessionMark();
}

void HubModel::followLiveSessionMark()
{
    if (!m_close.activeSessionID || *m_close.activeSessionID != m_liveSessionMark.session) {
        m_liveSessionMark.mark = LiveSessionMark();
        m_liveSessionMark.session.clear();
    }
}

void HubModel::dropTurnNoProcessRuns()
{
    if (!m_running || m_close.activeSessionID || !m_configuration)
        return;
    bool live = true;
    try {
        live = LiveSessionMark::heldAnywhere(JournalFolder::setUp(m_configuration->appID), m_sessionID);
    } catch (const HubError &) {
        // The folder cannot be read: nothing is known, and the journal's word stands.
    }
    if (!live)
        setRunning(false);
}
