#pragma once

#include <QList>

class HubModel;

// The session model's notification holds and lifts alive (NotificationHold, HoldsLifted), the
// signals kept meanwhile (each once, in first-raised order), and the merged events the journal strip
// has not shown yet.
struct NotificationHolds
{
    int holds = 0;
    int lifts = 0;
    bool announcing = false;
    QList<void (HubModel::*)()> kept;
    qsizetype eventRowsBehind = 0;
};
