#pragma once

// The window benchmarks' views: a view made from QML text in a window of its own, and the root view
// (`HubView` over a model) as the window shows it.
#include "session/HubModel.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <benchmark/benchmark.h>

#include <memory>

namespace benchmodel
{
// Every window paced alike, by the animation timer at the screen's refresh, as a display that waits
// for its vertical blank paces them. A virtual X server's swap never waits, and Qt Quick finds that
// out only for a window whose frames come in under half a refresh: a cheap window (the bare one) was
// then paced by the timer while a dear one kept drawing frame after frame, so the two ran under
// different clocks. A swap interval of 0 puts every window on the timer from its first frame. In a
// program's `main`, before its first window.
inline void paceWindowsByTimer()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
}

// The browser engine's own chatter, which tells nothing of what a benchmark measures: its QML types'
// registration warnings (three, when the first web view is compiled), its context's report of the
// graphics it found, the console of the error pages it shows for the benchmarks' unreachable
// addresses, and the logging of its processes below fatal errors (with the virtual display's
// software OpenGL its renderers report failed attempts at a graphics channel and go on without
// one). Before the engine starts, in a program that starts it.
inline void quietBrowserEngine()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags.isEmpty() ? flags : flags + ' ') + "--log-level=3");
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\njs=false"));
    static const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (type == QtWarningMsg && message.startsWith(QLatin1StringView("QWebEngine")) &&
                message.endsWith(QLatin1StringView("You should not use it as a QML type.")))
                return;
            previous(type, context, message);
        });
}

class ViewWindow
{
public:
    // `qml` made with its initial `properties` at `size` points, in a window shown unless `shown`
    // is false; `error()` says why when there is no view.
    ViewWindow(const QByteArray &qml, const QVariantMap &properties, QSize size, bool shown = true)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        // A qrc address: compiled at once, like the window's own files.
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench/View.qml")));
        if (!component.isReady()) {
            m_error = component.errorString();
            return;
        }
        m_view.reset(component.createWithInitialProperties(properties));
        m_root = qobject_cast<QQuickItem *>(m_view.get());
        if (!m_root) {
            m_error = component.errorString();
            return;
        }
        m_window.resize(size);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(size);
        if (shown)
            m_window.show();
    }
    ~ViewWindow()
    {
        if (m_root)
            m_root->setParentItem(nullptr);
    }
    ViewWindow(const ViewWindow &) = delete;
    ViewWindow &operator=(const ViewWindow &) = delete;

    QQuickWindow &window() { return m_window; }
    QQuickItem *root() { return m_root; }
    QString error() const { return m_root ? QString() : m_error; }
    // True when there is a view; otherwise `state`'s benchmark is skipped with the reason.
    bool made(benchmark::State &state) const
    {
        if (m_root)
            return true;
        state.SkipWithError(qPrintable(m_error));
        return false;
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_view;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
    QString m_error;
};

// The root view over `model`, shown.
class RootWindow : public ViewWindow
{
public:
    RootWindow(HubModel &model, QSize size)
        : ViewWindow("import Tavrilo.Ui\nHubView {}\n", {{QStringLiteral("model"), QVariant::fromValue(&model)}}, size)
    {}
};
} // namespace benchmodel
