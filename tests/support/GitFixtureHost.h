#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QThread;

// "https://git.fixture.test/": an HTTPS host of git repositories for tests, the only transport the
// companion lets git speak. The folders below `remotes` (a working repository or a bare one, named
// as the address names them: "shop.git" for https://git.fixture.test/shop.git) are served read-only
// on 127.0.0.1 as git's plain HTTP protocol reads them; "/private/..." asks for credentials (401).
// The server runs in a thread of its own, so a test may wait for a companion process without an
// event loop. Git finds it through the configuration written to `configHome` + "/git/config" (the
// test points XDG_CONFIG_HOME there): the host's addresses are rewritten to its port, its name
// resolved to 127.0.0.1, no proxy used; and trusts it through GIT_SSL_CAINFO, set while the object
// lives (git reads the certificate authority of its configuration only without a proxy variable).
class GitFixtureHost
{
public:
    GitFixtureHost(const QString &remotes, const QString &configHome);
    ~GitFixtureHost();
    GitFixtureHost(const GitFixtureHost &) = delete;
    GitFixtureHost &operator=(const GitFixtureHost &) = delete;

    quint16 port() const { return m_port; }

private:
    class Server;

    QTemporaryDir m_authorityFolder;
    QThread *m_thread = nullptr;
    Server *m_server = nullptr; // lives in m_thread
    quint16 m_port = 0;
    bool m_hadCertificates = false;
    QByteArray m_previousCertificates;
};
