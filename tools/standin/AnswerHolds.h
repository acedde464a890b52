#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

// Answers a scenario holds back until a test lets them go (a step's "hold"): the test reaches the
// moment it wants, with the client waiting for that answer, then releases it by name. A name
// released before its request arrives lets that request through at once. Replacing the scenario
// forgets every release.
class AnswerHolds : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Why `name` cannot name a hold, or an empty text when it can: 1 to 64 ASCII letters, digits,
    // "-" and "_".
    static QString mistake(const QString &name);

    bool isReleased(const QString &name) const { return m_released.contains(name); }
    void release(const QString &name);
    void forgetReleases() { m_released.clear(); }

    // Runs `then` once, in `context`'s event loop turn of the release of `name` (at once when it is
    // released already); not at all once `context` is gone.
    void whenReleased(const QString &name, QObject *context, std::function<void()> then);

Q_SIGNALS:
    void released(const QString &name);

private:
    QSet<QString> m_released;
};
