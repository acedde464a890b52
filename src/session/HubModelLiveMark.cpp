// Whether a turn the journal shows is really running: the owner's mark of its session.
#include "session/HubModel.h"

#include "core/HubError.h"
#include "core/JournalFolder.h"

void HubModel::followLiveSessionMark()
{
    m_liveSessionMark = LiveSessionMark();
    if (!m_close.activeSessionID || !m_configuration)
        return;
    try {
        m_liveSessionMark =
            LiveSessionMark::hold(JournalFolder::setUp(m_configuration->appID), *m_close.activeSessionID);
    } catch (const HubError &) {
        // Unmarked, the turn shows as not running to other processes and after a restart: the
        // side that never claims a turn nobody runs. This window owns the session either way.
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
