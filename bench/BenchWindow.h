#pragma once

// The window benchmarks' root view: `HubView` over a model, in a window of its own, shown.
#include "session/HubModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace benchmodel
{
class RootWindow
{
public:
    // Made over `model` at `size` points; `error()` says why when there is no view.
    RootWindow(HubModel &model, QSize size)
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&m_engine);
        component.setData("import Tavrilo.Ui\nHubView {}\n", QUrl());
        if (!component.isReady()) {
            m_error = component.errorString();
            return;
        }
        m_view.reset(component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
        m_root = qobject_cast<QQuickItem *>(m_view.get());
        if (!m_root) {
            m_error = component.errorString();
            return;
        }
        m_window.resize(size);
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(size);
        m_window.show();
    }
    ~RootWindow()
    {
        if (m_root)
            m_root->setParentItem(nullptr);
    }
    RootWindow(const RootWindow &) = delete;
    RootWindow &operator=(const RootWindow &) = delete;

    QQuickWindow &window() { return m_window; }
    QString error() const { return m_root ? QString() : m_error; }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_view;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
    QString m_error;
};
} // namespace benchmodel
