#pragma once

#include "core/async/Job.h"

#include <QString>

#include <optional>

// The session the model owns on the platform and its close: the one clean-up task later closes
// join, and the work a close waits for.
struct SessionClose
{
    bool closing = false;
    std::optional<QString> activeSessionID;
    std::optional<QString> cleanupFailure;
    Job cleanupTask;
    // Turn starts, pending-input refreshes and frame handlers in progress.
    qint64 activeInvocations = 0;
};
