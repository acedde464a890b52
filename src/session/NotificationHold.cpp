#include "session/NotificationHold.h"

#include "session/HubModel.h"

NotificationHold::NotificationHold(HubModel *model) : m_model(model)
{
    if (m_model)
        ++m_model->m_holds.holds;
}

NotificationHold::~NotificationHold()
{
    if (!m_model)
        return;
    --m_model->m_holds.holds;
    // Under a lift nothing was kept but the journal strip's rows, which catch up here.
    if (!m_model->holdingNotifications())
        m_model->announceHeldChanges();
}
