#pragma once

#include "core/async/Job.h"
#include "project/NativeProjects.h"

#include <QList>
#include <QString>

// The session model's project selection: the recent projects offered and the opening of one.
struct ProjectChoice
{
    QList<NativeRecentProject> recent;
    QString notice;
    bool opening = false;
    Job openTask;
    qint64 generation = 0;
};
