#include "ui/shared/ModelFollower.h"

#include <QMetaMethod>

void ModelFollower::setModel(HubModel *model)
{
    // The same model again changes nothing; but a model that was destroyed still has its connections
    // dropped here.
    if (m_model == model && (model || m_connections.isEmpty()))
        return;
    for (const QMetaObject::Connection &connection : std::exchange(m_connections, {}))
        disconnect(connection);
    m_model = model;
    m_stale = false;
    if (model) {
        // Every change signal of the model, not only those of its QML properties: the presenters read
        // C++ values too (the configuration, the tokens, the running tasks) that QML never sees.
        const QMetaObject *type = model->metaObject();
        const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("modelValueChanged()"));
        const QMetaMethod runEnded = QMetaMethod::fromSignal(&HubModel::heldChangesAnnounced);
        for (int i = type->methodOffset(); i < type->methodCount(); ++i) {
            const QMetaMethod method = type->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0 && method != runEnded)
                m_connections.append(connect(model, method, this, slot));
        }
        m_connections.append(connect(model, &HubModel::heldChangesAnnounced, this, [this] {
            if (m_active && std::exchange(m_stale, false))
                refresh();
        }));
        // A model that goes first leaves the view with the values of no model.
        m_connections.append(connect(model, &QObject::destroyed, this, [this] { setModel(nullptr); }));
    }
    refresh();
    Q_EMIT modelChanged();
}

void ModelFollower::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active && std::exchange(m_stale, false))
        refresh();
    Q_EMIT activeChanged();
}

void ModelFollower::modelValueChanged()
{
    // The kept announcements of a run (a batch of frames, one merged event) are followed once, when
    // the last of them has been made; none while the view is not shown.
    if (!m_active || (m_model && m_model->announcingHeldChanges())) {
        m_stale = true;
        return;
    }
    refresh();
}
