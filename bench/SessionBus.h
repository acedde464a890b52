#pragma once

// A session bus for a benchmark's run where the environment names none, as a desktop session has
// one: the programs' libraries talk to it as they start (the accessibility bridge, the desktop's
// settings, the keyring), and without it each would launch one of its own. Stopped with the run.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class SessionBus
{
public:
    SessionBus()
    {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~SessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(5000))
                m_daemon.kill();
        }
    }
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;

    // Put in `environment` where this run started a bus.
    void into(QProcessEnvironment &environment) const
    {
        if (!m_address.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    }
    bool started() const { return !m_address.isEmpty(); }

private:
    QProcess m_daemon;
    QString m_address;
};
