/*
 * Holds the model and view state as guarded pointers and signals only on a real change. It keeps
 * the jobs its actions start in a list.
 */
#include "ui/shared/ModelActions.h"

#include "session/HubModel.h"
#include "ui/shared/HubViewState.h"

ModelActions::~ModelActions() = default;

HubModel *ModelActions::model() const
{
    return m_model;
}

void ModelActions::setModel(HubModel *model)
{
    if (m_model == model)
        return;
    // The guarded pointer turns null if the model is destroyed, with no modelChanged emitted.
    m_model = model;
    Q_EMIT modelChanged();
}

HubViewState *ModelActions::viewState() const
{
    return m_viewState;
}

void ModelActions::setViewState(HubViewState *state)
{
    if (m_viewState == state)
        return;
    m_viewState = state;
    Q_EMIT viewStateChanged();
}

void ModelActions::keep(Job job)
{
    // Finished jobs are dropped only when another is kept, so the list holds the unfinished ones
    // plus any that finished since.
    m_jobs.removeIf([](const Job &done) { return done.isFinished(); });
    m_jobs.append(std::move(job));
}
