/*
 * Builds what the input requests card shows and the rules its answers follow. inputRequestRow
 * copies a projected request, shortens its message, and takes the title and both answer names from
 * that shortened text; answeredRequestRow starts from the same row and then hides the fields and
 * the page. showsBrowser decides on the page from the request's mode and the address exactly as
 * written. content builds an accept's reply by looking up each field's typed value under the key
 * valueKey makes.
 */
#include "ui/gates/InputRequestsPresenter.h"

#include "ui/shared/DisplayText.h"

#include <QUrl>

InputRequestRow inputRequestRow(const EventProjection::Elicitation &request)
{
    InputRequestRow row;
    row.requestID = request.requestID;
    // Two lines: an excerpt holds more than they show.
    row.message = displaytext::excerpt(request.message);
    row.messageSource = request.message;
    // The title comes from the excerpt, not the whole message, so the answer names stay short.
    row.title = displaytext::line(row.message);
    row.declineName = QStringLiteral("Decline input request: ") + row.title;
    row.respondName = QStringLiteral("Respond to input request: ") + row.title;
    row.fields = request.fields;
    row.showsFields = inputrequests::showsFields(request.mode);
    // A request with no address becomes an invalid QVariant, which showsBrowser refuses at its
    // first test.
    const QVariant url = request.url ? QVariant(*request.url) : QVariant();
    row.showsPage = inputrequests::showsBrowser(request.mode, url);
    if (row.showsPage)
        row.url = *request.url;
    return row;
}

InputRequestRow answeredRequestRow(const EventProjection::Elicitation &request)
{
    InputRequestRow row = inputRequestRow(request);
    row.answered = true;
    row.showsFields = false;
    row.showsPage = false;
    // Clearing the address keeps a held row from carrying a page it no longer shows.
    row.url.clear();
    return row;
}

bool inputrequests::showsFields(const QString &mode)
{
    return mode == QStringLiteral("form");
}

bool inputrequests::showsBrowser(const QString &mode, const QVariant &url)
{
    if (mode != QStringLiteral("url") || !url.isValid() || url.isNull())
        return false;
    // QUrl lower-cases the scheme it parses; the address is judged as the agent wrote it.
    const QString text = url.toString();
    const QUrl parsed(text, QUrl::StrictMode);
    return parsed.isValid() && text.startsWith(QStringLiteral("https:")) && parsed.scheme() == QStringLiteral("https");
}

QString inputrequests::valueKey(const QString &requestID, const QString &field)
{
    return requestID + u':' + field;
}

QVariantMap inputrequests::content(const QString &requestID, const QStringList &fields, const QVariantMap &values,
                                   const QString &action)
{
    QVariantMap out;
    if (action != QStringLiteral("accept"))
        return out;
    for (const QString &field : fields)
        out.insert(field, values.value(valueKey(requestID, field), QString()).toString());
    return out;
}
