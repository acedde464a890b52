#include "headless/WebViewWatch.h"

#include "core/HubError.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QQuickItem>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <utility>

namespace
{
// Whether process `pid` runs: it exists and has not ended (a process that ended waits as a zombie
// until its parent collects it).
bool processAlive(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // "pid (name) state ...": the name may hold anything but ends at the last ")".
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Whether the browser engine may still run: its own processes (the helper program's zygote, its GPU
// and network processes) are children of the process that shows pages, so an engine whose
// processes have all gone has no child left that runs. True when that cannot be known (a kernel
// that does not list children).
bool engineMayRun()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    bool listed = false;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        listed = true;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (processAlive(child.trimmed().toLongLong()))
                return true;
        }
    }
    return !listed;
}

// A view given an address loads until its progress is whole; one given none has nothing coming.
bool pending(const QQuickItem &view)
{
    return view.property("loading").toBool() ||
           (!view.property("url").toUrl().isEmpty() && view.property("loadProgress").toInt() < 100);
}

void collect(QQuickItem *item, QList<QPointer<QQuickItem>> &views)
{
    if (item->inherits("QQuickWebEngineView"))
        views.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, views);
}
} // namespace

WebViewWatch::WebViewWatch(QQuickItem *root) : m_root(root)
{
    collect(root, m_views);
    const QMetaMethod ended = metaObject()->method(metaObject()->indexOfSlot("processEnded()"));
    for (const QPointer<QQuickItem> &view : std::as_const(m_views)) {
        const QMetaObject *type = view->metaObject();
        for (int i = type->methodOffset(); i < type->methodCount(); ++i) {
            const QMetaMethod method = type->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == "renderProcessTerminated")
                connect(view, method, this, ended);
        }
    }
}

bool WebViewWatch::loading() const
{
    return std::any_of(m_views.begin(), m_views.end(),
                       [](const QPointer<QQuickItem> &view) { return view && pending(*view); });
}

QList<QRectF> WebViewWatch::shownAreas() const
{
    QList<QRectF> areas;
    for (const QPointer<QQuickItem> &view : m_views) {
        if (view && view->isVisible())
            areas.append(view->mapRectToItem(m_root, QRectF(0, 0, view->width(), view->height())));
    }
    return areas;
}

void WebViewWatch::throwIfEnded() const
{
    // A view that has a page is drawn by a process of the engine's; a killed one is not always
    // reported (the engine asks its process launcher, which may be gone too), so its life is looked
    // at as well, and a loaded page left without one lost it. A page still coming without a process
    // to draw it is slow (the engine starts that process late on a busy machine) while the engine
    // runs, and lost once the engine's processes are all gone. A view the window itself took away
    // (its panel shows something else now) is no failure of the engine.
    bool engineAsked = false;
    bool engineRuns = true;
    const bool ended = std::any_of(m_views.begin(), m_views.end(), [&](const QPointer<QQuickItem> &view) {
        if (!view || view->property("url").toUrl().isEmpty())
            return false;
        const qint64 process = view->property("renderProcessPid").toLongLong();
        if (process > 0)
            return !processAlive(process);
        if (!pending(*view))
            return true;
        if (!std::exchange(engineAsked, true))
            engineRuns = engineMayRun();
        return !engineRuns;
    });
    if (m_ended || ended)
        throw HubError(QStringLiteral("The browser engine failed while the frame was drawn."));
}

void WebViewWatch::processEnded()
{
    m_ended = true;
}
