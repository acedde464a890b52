#include "ui/gates/InputRequestsPresenter.h"

#include "ui/material/WorkingMaterialPresenter.h"
#include "ui/shared/DisplayText.h"

InputRequestRow inputRequestRow(const EventProjection::Elicitation &request)
{
    InputRequestRow row;
    row.requestID = request.requestID;
    // Two lines: an excerpt holds more than they show.
    row.message = displaytext::excerpt(request.message);
    row.fields = request.fields;
    row.showsFields = inputrequests::showsFields(request.mode);
    const QVariant url = request.url ? QVariant(*request.url) : QVariant();
    row.showsPage = inputrequests::showsBrowser(request.mode, url);
    if (row.showsPage)
        row.url = *request.url;
    return row;
}
