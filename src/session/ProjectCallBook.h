#pragma once

#include "project/NativeProjectHands.h"
#include "session/ProjectAnswer.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

// The session model's project-call bookkeeping: the project tools, the executor id calls are
// addressed to, and what became of the calls of that id.
struct ProjectCallBook
{
    std::shared_ptr<NativeProjectHands> hands;
    QString handsID;
    QHash<QString, ProjectAnswer> answers;
    QHash<QString, ProjectCallTombstone> tombstones;
    QSet<QString> inFlight;
};
