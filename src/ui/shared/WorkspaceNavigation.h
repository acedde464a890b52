#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The navigation rules of the workspace's web views, decided here for the views to apply to every
// navigation they are asked about.
class WorkspaceNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The live browser view: the blank page or the live-view page, in any frame and after any
    // redirect.
    Q_INVOKABLE static bool allowsLiveView(const QUrl &url);
    // The page of an input request: https pages in the top-level frame.
    Q_INVOKABLE static bool allowsInputRequest(const QUrl &url, bool isMainFrame);
};
