#pragma once

#include "live/NativePresence.h"
#include "session/KeyedListModel.h"
#include "session/RunningToolsModel.h"
#include "session/TurnSummary.h"
#include "session/WindowLists.h"

#include <QString>

// The session model as the window reads it, row by row: the lists it shows and the records of the
// model's values they last took. HubModel is one (it keeps these in step with its values and
// announces them); its properties, the window's whole face with their change signals, are declared
// in HubModel.h, and the views' presenters read them through `ModelFollower`.
class HubModelWindowFace
{
public:
    KeyedListModel *workspacesModel() { return &m_lists.workspaces; }
    KeyedListModel *recentProjectsModel() { return &m_lists.recentProjects; }
    KeyedListModel *eventsModel() { return &m_lists.events; }
    KeyedListModel *approvalsModel() { return &m_lists.approvals; }
    KeyedListModel *inputRequestsModel() { return &m_lists.inputRequests; }
    KeyedListModel *positionsModel() { return &m_lists.positions; }
    KeyedListModel *responsesModel() { return &m_lists.responses; }
    KeyedListModel *specialistsModel() { return &m_lists.specialists; }
    RunningToolsModel *activeToolsModel() { return &m_lists.activeTools; }
    // The row of running call `id` in activeToolsModel, or -1.
    int activeToolRow(const QString &id) const { return m_lists.activeTools.rowOf(id); }
    KeyedListModel *changeFilesModel() { return &m_lists.changeFiles; }
    const TurnSummary &turn() const { return m_lists.turn; }
    // The presence as QML reads it: announced only when it differs, where `presence` announces
    // every merged event.
    const NativePresence &shownPresence() const { return m_lists.shownPresence; }

protected:
    // Only as the model: never destroyed through this face.
    ~HubModelWindowFace() = default;

    WindowLists m_lists;
};
