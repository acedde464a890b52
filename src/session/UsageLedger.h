#pragma once

#include "core/async/Job.h"
#include "live/NativeLedgerUsage.h"

#include <QDateTime>

#include <optional>

// The session model's persisted usage: the workspace's and the session's summaries and the one
// refresh that reads them.
struct UsageLedger
{
    std::optional<NativeLedgerUsage> workspaceUsage;
    std::optional<NativeLedgerUsage> sessionUsage;
    bool sessionUsagePending = true;
    qint64 generation = 0;
    QDateTime nextRefresh;
    Job task;
    // Tells a finished ledger task whether the task in `task` is still its own.
    quint64 taskSerial = 0;
};
