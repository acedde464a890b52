#pragma once

#include "live/EventProjection.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

// One pending input request as its row in the input requests card shows it.
struct InputRequestRow
{
    Q_GADGET
    QML_VALUE_TYPE(inputRequestRow)
    Q_PROPERTY(QString requestID MEMBER requestID)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QStringList fields MEMBER fields)
    Q_PROPERTY(bool showsFields MEMBER showsFields)
    Q_PROPERTY(bool showsPage MEMBER showsPage)
    Q_PROPERTY(QString url MEMBER url)

public:
    bool operator==(const InputRequestRow &) const = default;

    QString requestID;
    QString message;
    QStringList fields;       // every field an answer carries, shown or not
    bool showsFields = false; // a form request's text fields
    bool showsPage = false;   // a "url" request's page, for an https address only
    QString url;              // the page's address when it shows, else empty
};

InputRequestRow inputRequestRow(const EventProjection::Elicitation &request);
