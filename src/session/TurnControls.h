#pragma once

#include <QSet>
#include <QString>

// The session model's run controls: the step to skip, the control on its way, the approvals answered
// and who holds the live browser.
struct TurnControls
{
    QString selectedSkipID;
    bool controlInFlight = false;
    QSet<QString> answeredApprovalIDs;
    QString browserHolder = QStringLiteral("agent");
    bool browserSessionPresent = false;
    bool operatorPaused = false;
};
