#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

class QQuickItem;

// The web views of a frame's view (the live browser, an input request's page), watched while the
// frame waits for them: whether a page still loads, where they lie, and whether the browser engine
// ended the process that drew one of them. Main thread only.
class WebViewWatch : public QObject
{
    Q_OBJECT

public:
    // The web views among the items under `root` now.
    explicit WebViewWatch(QQuickItem *root);

    bool isEmpty() const { return m_views.isEmpty(); }
    // Whether a page of theirs is still loading.
    bool loading() const;
    // Where they lie in the root's coordinates, and whether each is shown.
    QList<QRectF> shownAreas() const;
    // Throws "The browser engine failed while the frame was drawn." when the engine ended a process
    // that drew one of them, or a page of theirs has no process to draw it while the engine's own
    // processes are all gone. A page that is slow to come while the engine runs is no failure.
    void throwIfEnded() const;

private Q_SLOTS:
    void processEnded();

private:
    QQuickItem *m_root;
    QList<QPointer<QQuickItem>> m_views;
    bool m_ended = false;
};
