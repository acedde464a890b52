#pragma once

#include "cloud/NativeLive.h"

#include <QList>
#include <QString>

// Who the session model is signed in as: the account's workspaces, the one it is in and the user.
struct SignedInAccount
{
    QList<NativeLive::Workspace> workspaces;
    QString tenantName;
    QString role;
    QString planName;
    QString userID;
    bool signingIn = false;
};
