/*
 * Tracks the running tool calls in two structures that are kept in step: m_calls maps each call id
 * to its call, and m_byIndex maps an agent-and-index key to the ids of the calls there. Only
 * insert and remove touch both, so every other path goes through them. apply reads one start or
 * end frame and reports what it changed.
 */
#include "session/RunningTools.h"

// The NUL separator keeps keys apart: agent "a1" with index 2 gives "a1\0" + "2" and agent "a"
// with index 12 gives "a\0" + "12", where plain joining would make both "a12".
QString RunningTools::indexKey(const QString &agent, qint64 index)
{
    return agent + QChar(u'\0') + QString::number(index);
}

void RunningTools::insert(const ToolTarget &call)
{
    // Removing first drops the old entry from m_byIndex, so a call that comes back with another
    // agent or index is not left in its old slot.
    remove(call.id);
    m_calls.insert(call.id, call);
    if (call.index)
        m_byIndex[indexKey(call.agent, *call.index)].insert(call.id);
}

void RunningTools::remove(const QString &id)
{
    const auto found = m_calls.constFind(id);
    if (found == m_calls.constEnd())
        return;
    if (found->index) {
        const auto slot = m_byIndex.find(indexKey(found->agent, *found->index));
        if (slot != m_byIndex.end()) {
            slot->remove(id);
            // An emptied slot is erased, so m_byIndex only holds keys that still have calls.
            if (slot->isEmpty())
                m_byIndex.erase(slot);
        }
    }
    m_calls.erase(found);
}

void RunningTools::assign(ToolTargets calls)
{
    // Both maps are cleared and refilled through insert. If the list repeats an id, the later call
    // replaces the earlier one.
    m_calls.clear();
    m_byIndex.clear();
    for (const ToolTarget &call : calls)
        insert(call);
}

RunningTools::Change RunningTools::apply(const QString &kind, const Json &payload, const QString &agent)
{
    Change change;
    const bool start = kind == QLatin1StringView("tool_start");
    const bool end = kind == QLatin1StringView("tool_end");
    if (!start && !end)
        return change;
    // An "id" that is present but empty is not replaced by "toolUseId": the call has no usable id.
    std::optional<QString> callID = json::string(payload, "id");
    if (!callID)
        callID = json::string(payload, "toolUseId");
    const std::optional<qint64> index = json::integer(payload, "index");
    if (callID && !callID->isEmpty()) {
        if (start) {
            std::optional<QString> tool = json::string(payload, "name");
            if (!tool)
                tool = json::string(payload, "tool");
            if (tool && !tool->isEmpty()) {
                // The change reports the call only when it is new or differs from the running one.
                ToolTarget call{*callID, *tool, agent, index};
                // A repeated start leaves the call as it is.
                if (const auto running = m_calls.constFind(*callID);
                    running == m_calls.constEnd() || !(*running == call)) {
                    insert(call);
                    change.started = std::move(call);
                }
            }
        } else {
            if (m_calls.contains(*callID)) {
                remove(*callID);
                change.removed.append(*callID);
            }
            // The id counts as ended even when no call with it was running, so a skip selected on
            // it is still cleared.
            change.ended.append(*callID);
        }
    }
    // Falls back to the index only when neither id field is present at all: an "id" that is
    // present but empty blocks both the id path and this one.
    if (end && !payload.contains("id") && !payload.contains("toolUseId") && index) {
        const auto slot = m_byIndex.constFind(indexKey(agent, *index));
        if (slot != m_byIndex.constEnd()) {
            // Copied, in id order: removing the calls empties the slot.
            QStringList ids(slot->cbegin(), slot->cend());
            ids.sort();
            for (const QString &id : std::as_const(ids)) {
                remove(id);
                change.removed.append(id);
                change.ended.append(id);
            }
        }
    }
    return change;
}
