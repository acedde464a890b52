/*
 * Hands each navigation question from the QML web views straight to the browsergrant rules,
 * unchanged.
 */
#include "ui/shared/WorkspaceNavigation.h"

#include "workspace/BrowserGrant.h"

bool WorkspaceNavigation::allowsLiveView(const QUrl &url)
{
    return browsergrant::allowsLiveViewNavigation(url);
}

bool WorkspaceNavigation::allowsInputRequest(const QUrl &url, bool isMainFrame)
{
    return browsergrant::allowsInputRequestNavigation(url, isMainFrame);
}
