#pragma once

#include "core/Json.h"
#include "session/ToolTarget.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The running tool calls as realtime frames leave them. A start adds its call by tool-use id
// ("id", else "toolUseId") with its tool name ("name", else "tool"); an end removes its call by
// id, or, when it carries no id field at all, every call of the frame's agent at its "index". A
// repeated frame leaves the calls as they are, so this runs before the merge that drops repeats.
// A start and an end cost the same however many calls run: the calls are kept by id, and by agent
// and index for the ends that name no id.
class RunningTools
{
public:
    struct Change
    {
        // The call a start added or replaced.
        std::optional<ToolTarget> started;
        // The calls an end removed.
        QStringList removed;
        // The ids an end named or removed: a skip selected on one of them has nothing left to skip.
        QStringList ended;
    };

    Change apply(const QString &kind, const Json &payload, const QString &agent);
    void assign(ToolTargets calls);
    const ToolTargets &calls() const { return m_calls; }

private:
    void insert(const ToolTarget &call);
    void remove(const QString &id);
    static QString indexKey(const QString &agent, qint64 index);

    ToolTargets m_calls;
    QHash<QString, QSet<QString>> m_byIndex;
};
