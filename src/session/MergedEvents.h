#pragma once

#include "core/WorkspaceEvent.h"
#include "live/EventProjection.h"
#include "live/NativePresence.h"
#include "session/EventMerge.h"
#include "session/HubStatus.h"

#include <QList>
#include <QString>

#include <optional>

// The session's merged events and what the model takes from them: the projection, the merge
// memory, the team revision, live usage and presence.
struct MergedEvents
{
    QList<WorkspaceEvent> events;
    EventProjection projection;
    eventmerge::MergedIDs ids;
    std::optional<QString> teamRevision;
    UsageByAgent usageByAgent;
    NativePresence presence;
};
