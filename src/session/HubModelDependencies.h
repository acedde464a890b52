#pragma once

#include "cloud/CognitoLogin.h"
#include "cloud/RealtimeSubscription.h"
#include "session/HubClock.h"

#include <QString>

#include <memory>

class Keyring;
class OpenPanels;

// What the session model is assembled from beyond itself: the platform's services, or stand-ins for
// them. Whoever assembles the hub (the application) passes the Secret Service keyring and the sign-in
// window; tests pass a memory keyring and a scripted sign-in.
struct HubModelDependencies
{
    // Where the sign-in keeps its refresh token.
    std::shared_ptr<Keyring> keyring;
    // Makes the window of one hosted sign-in.
    CognitoLogin::WebAuthSessionFactory webSessions;
    // The realtime subscription's socket, waits and clock; the real ones where left empty.
    RealtimeSubscription::Options realtime;
    // The folder and document choosers; without them every choice ends as cancelled.
    std::shared_ptr<OpenPanels> panels = nullptr;
    // Why the process cannot show web pages, when it cannot: the browser engine would end the
    // process at its first page. Sign-in and the window's pages are then left out, and the status
    // line says why.
    QString webPagesUnavailable = {};
    // The wall clock of refreshes, interrupts and token expiry, and the poll loop's pause; the
    // real ones where left empty.
    HubClock clock = {};
};
