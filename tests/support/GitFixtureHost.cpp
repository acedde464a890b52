/*
 * Serves folders of git repositories to git over TLS from a thread of its own, the way git's plain
 * HTTP protocol reads them. The constructor gets a leaf certificate for the fixture host name from
 * a test authority and moves a Server onto a new thread. There the server listens on a free
 * localhost port. The constructor then writes a git configuration that sends the host's addresses
 * to that port and sets GIT_SSL_CAINFO. Each connection carries one GET, answered with a file
 * below the named repository or an error status. The destructor restores the variable and deletes
 * the server on its thread before joining it.
 */
#include "support/GitFixtureHost.h"

#include "standin/TestAuthority.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QUrl>

#include <stdexcept>

namespace
{
// The name git sees in the rewritten addresses, and the one the leaf certificate is issued for.
const QString kHost = QStringLiteral("git.fixture.test");
} // namespace

class GitFixtureHost::Server : public QTcpServer
{
public:
    Server(QString remotes, TestAuthority::Leaf leaf) : m_remotes(std::move(remotes)), m_leaf(std::move(leaf)) {}

protected:
    // Each connection gets its own TLS socket, a child of the server, so deleting the server
    // deletes any socket still open; the chain and key are set before startServerEncryption begins
    // the handshake.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificateChain(m_leaf.chain);
        socket->setPrivateKey(m_leaf.key);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
        // deleteLater defers deletion to the thread's event loop, so the socket is not destroyed
        // inside its own signal.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    // Bytes gather per socket until the blank line ending the headers arrives, and only the
    // request line is parsed: "GET /shop.git/info/refs?service=git-upload-pack HTTP/1.1" splits
    // into three words, so the target is the second. Any other method, or a line of another word
    // count, gets 405.
    void read(QSslSocket *socket)
    {
        QByteArray &received = m_received[socket];
        received += socket->readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> words = received.left(received.indexOf("\r\n")).split(' ');
        m_received.remove(socket);
        socket->write(words.size() == 3 && words[0] == "GET" ? answer(words[1]) : status(405, "Method Not Allowed"));
        // One request per connection: git opens another for the next.
        socket->disconnectFromHost();
    }

    static QByteArray status(int code, const QByteArray &reason, const QByteArray &headers = {},
                             const QByteArray &body = {})
    {
        return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" + headers +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    QByteArray answer(const QByteArray &target) const
    {
        // The query is cut at '?' before percent-decoding, so the target above becomes the parts
        // shop.git, info and refs.
        const QString path =
            QUrl::fromPercentEncoding(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
        const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
        // A path with no parts, or with a '.' or '..' part, is answered 404 before any file is
        // looked at.
        if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
            return status(404, "Not Found");
        // Whatever follows "private", the answer is a Basic challenge, so git asks for
        // credentials.
        if (parts.first() == u"private")
            return status(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"fixture\"\r\n");
        // A working repository keeps its data in .git and a bare one at its top: shop.git becomes
        // remotes/shop.git/.git if that folder exists, else remotes/shop.git.
        QString base = m_remotes + u'/' + parts.first();
        if (QFileInfo(base + QStringLiteral("/.git")).isDir())
            base += QStringLiteral("/.git");
        const QString rest = parts.mid(1).join(u'/');
        // The plain protocol reads the list of refs from a file; made afresh, so that a branch or
        // tag the test added since is listed.
        if (rest == u"info/refs") {
            QProcess git;
            git.start(QStringLiteral("git"),
                      {QStringLiteral("--git-dir=") + base, QStringLiteral("update-server-info")});
            // If git fails, or runs longer than 30 seconds, the answer is 404 rather than a stale
            // list.
            if (!git.waitForFinished(30000) || git.exitCode() != 0)
                return status(404, "Not Found");
        }
        QFile file(base + u'/' + rest);
        // Only regular files are served; a folder or a missing file gives 404.
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
            return status(404, "Not Found");
        return status(200, "OK", "Content-Type: application/octet-stream\r\n", file.readAll());
    }

    const QString m_remotes;
    const TestAuthority::Leaf m_leaf;
    // Partial requests, each kept until its header end arrives.
    QHash<QSslSocket *, QByteArray> m_received;
};

// Whether GIT_SSL_CAINFO was set is recorded apart from its value, so the destructor can tell
// unset from set-but-empty.
GitFixtureHost::GitFixtureHost(const QString &remotes, const QString &configHome)
    : m_hadCertificates(qEnvironmentVariableIsSet("GIT_SSL_CAINFO")), m_previousCertificates(qgetenv("GIT_SSL_CAINFO"))
{
    QString error;
    const std::unique_ptr<TestAuthority> authority = TestAuthority::open(m_authorityFolder.path(), &error);
    // Any failure throws before the environment is touched, so a host that was never constructed
    // leaves GIT_SSL_CAINFO as it was.
    if (!authority)
        throw std::runtime_error("no test authority: " + error.toStdString());
    TestAuthority::Leaf leaf = authority->leafFor(kHost);
    if (leaf.chain.isEmpty())
        throw std::runtime_error("no certificate for the git fixture host");

    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("GitFixtureHost"));
    // The server has no parent, so it can be moved to the thread; incomingConnection and read then
    // run there.
    m_server = new Server(remotes, std::move(leaf));
    m_server->moveToThread(m_thread);
    m_thread->start();
    // listen runs on the server's own thread; the blocking call waits for it, so serverPort can be
    // read at once. Port 0 asks the system for a free port, and serverPort stays 0 if listening
    // failed.
    QMetaObject::invokeMethod(
        m_server, [this] { m_server->listen(QHostAddress::LocalHost, 0); }, Qt::BlockingQueuedConnection);
    m_port = m_server->serverPort();
    if (m_port == 0)
        throw std::runtime_error("the git fixture host cannot listen");

    const QByteArray port = QByteArray::number(m_port);
    QDir().mkpath(configHome + QStringLiteral("/git"));
    testsupport::writeFile(configHome + QStringLiteral("/git/config"),
                           "[url \"https://git.fixture.test:" + port +
                               "/\"]\n\tinsteadOf = https://git.fixture.test/\n"
                               "[http]\n\tcurloptResolve = git.fixture.test:" +
                               port + ":127.0.0.1\n\tproxy =\n");
    qputenv("GIT_SSL_CAINFO", QFile::encodeName(authority->certificatePath()));
}

// The server must be deleted on the thread it lives in, deleting its sockets with it, before that
// thread's loop is quit and joined and the QThread freed.
GitFixtureHost::~GitFixtureHost()
{
    if (m_hadCertificates)
        qputenv("GIT_SSL_CAINFO", m_previousCertificates);
    else
        qunsetenv("GIT_SSL_CAINFO");
    QMetaObject::invokeMethod(
        m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}
