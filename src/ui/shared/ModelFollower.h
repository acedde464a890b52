#pragma once

#include "session/HubModel.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The base of the views' presenter objects: follows every change the window's model announces and
// has its subclass work its value out again. A subclass announces its value only when it
// differs, so a model change the view does not read (a streamed frame, say) costs one small
// computation and no re-layout. A presenter whose view is not shown (`active` false: the landing
// selector under the working screen) follows nothing until it is shown again, when it catches up
// at once, before the view is drawn.
class ModelFollower : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(HubModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    using QObject::QObject;

    HubModel *model() const { return m_model; }
    void setModel(HubModel *model);
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void modelChanged();
    void activeChanged();

protected:
    // Works the value out again from the model (absent until set) and the view state.
    virtual void refresh() = 0;
    // Stores `value` when it differs; true when it did, and the subclass announces it.
    template <typename Value> static bool replace(Value &stored, Value value)
    {
        if (stored == value)
            return false;
        stored = std::move(value);
        return true;
    }

private Q_SLOTS:
    void modelValueChanged();

private:
    QPointer<HubModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    // A change was announced in a run of kept announcements that has not ended yet, or while the
    // presenter was not active.
    bool m_stale = false;
    bool m_active = true;
};
