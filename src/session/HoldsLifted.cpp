/*
 * Counts a lift on the model for this object's life, making the kept announcements at once on
 * entry.
 */
#include "session/HoldsLifted.h"

#include "session/HubModel.h"

HoldsLifted::HoldsLifted(HubModel *model) : m_model(model)
{
    if (!m_model)
        return;
    ++m_model->m_holds.lifts;
    m_model->announceHeldChanges();
}

HoldsLifted::~HoldsLifted()
{
    if (m_model)
        --m_model->m_holds.lifts;
}
