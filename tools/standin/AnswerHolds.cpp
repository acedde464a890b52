/*
 * Checks hold names and records releases, signalling each release so that waiters registered by
 * whenReleased run once their own name is released.
 */
#include "standin/AnswerHolds.h"

#include <QRegularExpression>

#include <memory>

QString AnswerHolds::mistake(const QString &name)
{
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!kName.match(name).hasMatch())
        return QStringLiteral("a hold is named by 1 to 64 ASCII letters, digits, \"-\" and \"_\"");
    return {};
}

void AnswerHolds::release(const QString &name)
{
    m_released.insert(name);
    Q_EMIT released(name);
}

void AnswerHolds::whenReleased(const QString &name, QObject *context, std::function<void()> then)
{
    if (isReleased(name))
        return then();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &AnswerHolds::released, context, [name, connection, then](const QString &released) {
        if (released != name)
            return;
        // Disconnecting first keeps a later release of the same name from running then a second
        // time; the shared pointer lets the lambda reach its own connection.
        QObject::disconnect(*connection);
        then();
    });
}
