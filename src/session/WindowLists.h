#pragma once

#include "live/EventProjection.h"
#include "live/NativePresence.h"
#include "session/KeyedListModel.h"
#include "session/ListRows.h"
#include "session/RunningToolsModel.h"
#include "session/TurnSummary.h"

#include <QList>
#include <QSet>
#include <QString>

// The lists the window shows, row by row, and the records of the model's values they last took.
struct WindowLists
{
    KeyedListModel workspaces{listrows::kWorkspaceRoles};
    KeyedListModel recentProjects{listrows::kRecentProjectRoles};
    KeyedListModel events{listrows::kEventRoles};
    KeyedListModel approvals{listrows::kApprovalRoles};
    KeyedListModel inputRequests{listrows::kInputRequestRoles};
    KeyedListModel positions{listrows::kPositionRoles};
    KeyedListModel responses{listrows::kResponseRoles};
    KeyedListModel specialists{listrows::kSpecialistRoles};
    RunningToolsModel activeTools;
    KeyedListModel changeFiles{listrows::kChangeFileRoles};
    // The projection's lists as the list models last took them: an event that leaves a list as it
    // was costs one comparison of shared data instead of a row made and compared per entry.
    QList<EventProjection::Approval> shownApprovals;
    QSet<QString> shownAnsweredApprovalIDs;
    QList<EventProjection::Elicitation> shownElicitations;
    QList<EventProjection::Position> shownPositions;
    TurnSummary turn;
    // The presence as QML reads it: announced only when it differs.
    NativePresence shownPresence;
};
