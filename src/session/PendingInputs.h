#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>

// The session model's refreshes of the approvals and input requests the platform still waits for.
struct PendingInputs
{
    qint64 generation = 0;
    QDateTime nextRefresh;
    // The input requests of the session this client has answered. The platform's pending list may
    // still name one for a while after the reply was recorded; a refresh must not bring it back.
    QSet<QString> answeredRequestIDs;
    // How many of the platform's pending lists have been applied.
    quint64 listsApplied = 0;
};
