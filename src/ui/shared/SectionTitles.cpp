/*
 * Lower-cases a pressed section title into the model's inspector key; a null model is ignored.
 */
#include "ui/shared/SectionTitles.h"

#include "session/HubModel.h"

QString inspectorKey(const QString &title)
{
    return title.toLower();
}

void SectionTitles::pick(HubModel *model, const QString &title)
{
    if (model)
        model->setExpandedInspector(inspectorKey(title));
}
