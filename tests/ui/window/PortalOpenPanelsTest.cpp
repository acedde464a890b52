// The desktop's choosers through its file chooser portal, on a bus of the test's own where a stand-in
// portal answers: what the hub asks it, what each answer comes to, and the window's own chooser when
// no portal answers.
#include "ui/window/PortalOpenPanels.h"

#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using testsupport::awaitFor;
using namespace std::chrono_literals;

namespace
{
// The portal's file chooser as a desktop runs it, answering each request as the test says: with
// `code` and `uris`, on the request's own object.
class StandInChooser : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    explicit StandInChooser(QDBusConnection bus) : m_bus(std::move(bus)) {}

    uint code = 0;
    QStringList uris;
    bool answer = true;
    QString parent;
    QString title;
    QVariantMap options;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &chooserTitle, const QVariantMap &chosen,
                             const QDBusMessage &message)
    {
        parent = parentWindow;
        title = chooserTitle;
        options = chosen;
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' +
                             chosen.value(QStringLiteral("handle_token")).toString();
        if (answer)
            QTimer::singleShot(0, this, [this, path] {
                QDBusMessage response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                   QStringLiteral("Response"));
                response << code << QVariantMap{{QStringLiteral("uris"), uris}};
                m_bus.send(response);
            });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

// The window's own chooser, noting that it was asked.
class WindowChooser : public OpenPanels
{
public:
    int asked = 0;
    QCoro::Task<std::optional<QUrl>> chooseFolder(QString) override
    {
        ++asked;
        co_return QUrl(QStringLiteral("file:///window/folder"));
    }
    QString folder;
    QCoro::Task<std::optional<QUrl>> chooseDocument(QString from) override
    {
        ++asked;
        folder = from;
        co_return QUrl(QStringLiteral("file:///window/document.txt"));
    }
};

// A session bus of the test's own.
class PortalPanels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                        QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(m_daemon.readLine().trimmed());
        m_hubBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("hub")));
        m_portalBus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("portal")));
        ASSERT_TRUE(m_hubBus->isConnected() && m_portalBus->isConnected());
        m_chooser = std::make_unique<StandInChooser>(*m_portalBus);
        m_panels = std::make_unique<PortalOpenPanels>(*m_hubBus, m_window);
    }
    void TearDown() override
    {
        m_panels.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("hub"));
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    void startPortal()
    {
        ASSERT_TRUE(m_portalBus->registerObject(QString::fromLatin1(PortalOpenPanels::kPath), m_chooser.get(),
                                                QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_portalBus->registerService(QString::fromLatin1(PortalOpenPanels::kService)));
    }

    QProcess m_daemon;
    std::unique_ptr<QDBusConnection> m_hubBus;
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<StandInChooser> m_chooser;
    std::shared_ptr<WindowChooser> m_window = std::make_shared<WindowChooser>();
    std::unique_ptr<PortalOpenPanels> m_panels;
};

// A folder and a document chosen on the desktop: the request is modal, a folder one asks for
// folders with the message as its title (or what the choice is for), a document one offers the
// document kinds as glob filters; the answer's first address is the choice. Cancelled, or ended
// otherwise: no choice. The window's own chooser is never asked.
TEST_F(PortalPanels, TheDesktopsChooserAnswers)
{
    struct Case
    {
        const char *name;
        bool folder;
        QString message;
        uint code;
        std::optional<QUrl> chosen;
    };
    const QUrl folder(QStringLiteral("file:///home/ada/atlas"));
    const QUrl document(QStringLiteral("file:///home/ada/notes.md"));
    ASSERT_NO_FATAL_FAILURE(startPortal());
    for (const Case &c : {Case{"a folder", true, QStringLiteral("Choose the parent folder."), 0, folder},
                          Case{"a folder, untitled", true, QString(), 0, folder},
                          Case{"a document", false, QString(), 0, document},
                          Case{"cancelled", true, QString(), 1, std::nullopt},
                          Case{"ended otherwise", false, QString(), 2, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        m_chooser->code = c.code;
        m_chooser->uris = {(c.folder ? folder : document).toString()};
        const std::optional<QUrl> chosen =
            awaitFor(c.folder ? m_panels->chooseFolder(c.message) : m_panels->chooseDocument(QString()), 10s);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(m_chooser->options.value(QStringLiteral("modal")), QVariant(true));
        EXPECT_FALSE(m_chooser->options.value(QStringLiteral("handle_token")).toString().isEmpty());
        if (c.folder) {
            EXPECT_EQ(m_chooser->options.value(QStringLiteral("directory")), QVariant(true));
            EXPECT_EQ(m_chooser->title, c.message.isEmpty() ? QStringLiteral("Choose project folder") : c.message);
        } else {
            EXPECT_EQ(m_chooser->title, QStringLiteral("Open document"));
            const auto filters = m_chooser->options.value(QStringLiteral("filters")).value<QDBusArgument>();
            EXPECT_EQ(filters.currentSignature(), QStringLiteral("a(sa(us))"));
        }
    }
    EXPECT_EQ(m_window->asked, 0);
}

// A portal that leaves the bus while the user chooses ends the choice without one.
TEST_F(PortalPanels, APortalThatGoesEndsTheChoice)
{
    ASSERT_NO_FATAL_FAILURE(startPortal());
    m_chooser->answer = false;
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseFolder(QString());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !m_chooser->title.isEmpty(); }, 10s));
    ASSERT_TRUE(m_portalBus->unregisterService(QString::fromLatin1(PortalOpenPanels::kService)));
    EXPECT_EQ(awaitFor(std::move(choice), 10s), std::nullopt);
    EXPECT_EQ(m_window->asked, 0);
}

// No portal on the bus, or no bus at all: the window's own chooser asks.
TEST_F(PortalPanels, WithoutAPortalTheWindowsOwnChooserAsks)
{
    EXPECT_EQ(awaitFor(m_panels->chooseFolder(QString()), 10s), QUrl(QStringLiteral("file:///window/folder")));
    EXPECT_EQ(awaitFor(m_panels->chooseDocument(QString()), 10s), QUrl(QStringLiteral("file:///window/document.txt")));
    PortalOpenPanels busless(QDBusConnection(QStringLiteral("none")), m_window);
    EXPECT_EQ(awaitFor(busless.chooseFolder(QString()), 10s), QUrl(QStringLiteral("file:///window/folder")));
    EXPECT_EQ(m_window->asked, 3);
}
} // namespace

#include "PortalOpenPanelsTest.moc"
