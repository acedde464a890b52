#pragma once

#include "live/EventProjection.h"

#include <QString>

namespace approvalfixture
{
// A brief approval ready to be answered: a complete proposal of session `session`, turn 7, round 2,
// with two acceptance criteria.
inline EventProjection::Approval brief(const QString &session, const QString &summary)
{
    EventProjection::Approval a;
    a.id = QStringLiteral("approval-1");
    a.toolUseID = QStringLiteral("tool-use-1");
    a.tool = QStringLiteral("approve_brief");
    a.sessionID = session;
    a.summary = summary;
    a.ready = true;
    a.acceptanceCriteria = {QStringLiteral("Empty files are accepted"), QStringLiteral("Unknown keys are reported")};
    a.turnID = QStringLiteral("turn-7");
    a.revision = QString(64, u'a');
    a.round = QStringLiteral("2");
    return a;
}
} // namespace approvalfixture
