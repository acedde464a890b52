#pragma once

#include "core/async/Job.h"
#include "project/NativeChangeResult.h"

#include <QList>
#include <QString>

#include <optional>

// The session model's working-tree changes view: the companion read in flight and what the last
// one that still applied showed.
struct WorkingTreeChanges
{
    bool loading = false;
    bool shuttingDown = false;
    qint64 generation = 0;
    Job readTask;
    QList<NativeChangeFile> files;
    bool truncated = false;
    std::optional<QString> selectedPath;
    QString selectedDiff;
    std::optional<NativeASTResult> selectedAST;
    QString error;
    // The one refresh asked for while a read runs: the path to select, or none for the list alone.
    std::optional<std::optional<QString>> pendingRefresh;
};
