#pragma once

#include "live/EventProjection.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// One pending input request as its row in the input requests card shows it.
struct InputRequestRow
{
    Q_GADGET
    QML_VALUE_TYPE(inputRequestRow)
    Q_PROPERTY(QString requestID MEMBER requestID)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QString messageSource MEMBER messageSource)
    Q_PROPERTY(QStringList fields MEMBER fields)
    Q_PROPERTY(bool showsFields MEMBER showsFields)
    Q_PROPERTY(bool showsPage MEMBER showsPage)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString declineName MEMBER declineName)
    Q_PROPERTY(QString respondName MEMBER respondName)
    Q_PROPERTY(bool answered MEMBER answered)

public:
    bool operator==(const InputRequestRow &) const = default;

    QString requestID;
    QString message;
    QString messageSource;    // the message as it came, what a copy of the shown one gives
    QStringList fields;       // every field an answer carries, shown or not
    bool showsFields = false; // a form request's text fields
    bool showsPage = false;   // a "url" request's page, for an https address only
    QString url;              // the page's address when it shows, else empty
    // The request's message on one line: what a screen reader calls its page, and, in the names of
    // its two answers, which request they answer.
    QString title;
    QString declineName; // "Decline input request: Which branch?"
    QString respondName; // "Respond to input request: Which branch?"
    // Answered here and held where it was answered: "Answered" shows in place of the buttons, and
    // neither its fields nor its page, which served the answer, show.
    bool answered = false;
};

InputRequestRow inputRequestRow(const EventProjection::Elicitation &request);
// The row of a request answered here, held where it was answered.
InputRequestRow answeredRequestRow(const EventProjection::Elicitation &request);

namespace inputrequests
{
// The form's fields show only for a form request.
bool showsFields(const QString &mode);
// The page of a "url" request shows only for an address that parses with the scheme exactly "https".
bool showsBrowser(const QString &mode, const QVariant &url);
// The key of one typed value in the view's map.
QString valueKey(const QString &requestID, const QString &field);
// What an answer sends: for "accept" every field of the request with its typed value, the empty
// string where nothing was typed, untrimmed. A decline sends nothing: what the user typed and then
// refused stays on this computer.
QVariantMap content(const QString &requestID, const QStringList &fields, const QVariantMap &values,
                    const QString &action);
} // namespace inputrequests

// The input request card's rules for QML: `InputRequests.valueKey(...)` and `InputRequests.replyContent(...)`.
class InputRequests : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString valueKey(const QString &requestID, const QString &field)
    {
        return inputrequests::valueKey(requestID, field);
    }
    Q_INVOKABLE static QVariantMap replyContent(const QString &requestID, const QStringList &fields,
                                                const QVariantMap &values, const QString &action)
    {
        return inputrequests::content(requestID, fields, values, action);
    }
};
