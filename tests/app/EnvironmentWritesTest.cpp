// No environment write once a thread exists: the program's modes run with a probe preloaded
// (EnvironmentWriteProbe.cpp) that records every write of the environment and the first thread the
// process creates. A write after that thread may move the array of variables under a thread that
// reads it (fontconfig's worker, Qt Quick's loader, a D-Bus autolaunch), which then crashes; the
// program settles its environment in main, before anything can start a thread.
#include "support/TestSupport.h"
#include "support/XcbDisplay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace
{
const QString kProbe = QStringLiteral("environment_write_probe.so");

// What the probe saw of one process.
struct Seen
{
    bool threads = false;
    QStringList early;  // "setenv NAME" before the first thread
    QStringList late;   // the same after it, each with where it was made
    QStringList moving; // those of `late` that add or remove a variable
};

Seen seenOf(const QByteArray &log, qint64 pid)
{
    Seen seen;
    const QByteArray self = QByteArray::number(pid);
    const QList<QByteArray> lines = log.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // "thread <pid>", or "early|late <call> <name> <pid> replaces|moves"
        const QList<QByteArray> fields = lines.at(i).split(' ');
        if (fields.size() == 2 && fields.at(0) == "thread" && fields.at(1) == self)
            seen.threads = true;
        if (fields.size() != 5 || fields.at(3) != self)
            continue;
        if (fields.at(0) == "early")
            seen.early << QString::fromUtf8(fields.at(1) + ' ' + fields.at(2));
        if (fields.at(0) != "late")
            continue;
        QString record = QString::fromUtf8(lines.at(i));
        while (i + 1 < lines.size() && lines.at(i + 1).startsWith("    "))
            record += u'\n' + QString::fromUtf8(lines.at(++i));
        seen.late << record;
        if (fields.at(4) == "moves")
            seen.moving << record;
    }
    return seen;
}

// What reaches the display's root window while it lives: each window mapped on it ("map"), and each
// startup-notification message, put together from its client messages (_NET_STARTUP_INFO_BEGIN, then
// _NET_STARTUP_INFO, 20 bytes each, up to the message's terminating zero), in the order they came.
class StartupMessages
{
public:
    StartupMessages() : m_begin(m_display.atom("_NET_STARTUP_INFO_BEGIN")), m_more(m_display.atom("_NET_STARTUP_INFO"))
    {}

    bool watching() const { return m_display.connected() && m_begin != XCB_NONE && m_more != XCB_NONE; }

    // All that came until now: a round trip first, so that what another client sent before this
    // call has been delivered.
    QList<QByteArray> received()
    {
        m_display.sync();
        QList<QByteArray> seen;
        QByteArray message;
        while (xcb_generic_event_t *event = m_display.poll()) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                seen.append("map");
            } else if (type == XCB_CLIENT_MESSAGE) {
                const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
                if (client->format == 8 && (client->type == m_begin || client->type == m_more)) {
                    if (client->type == m_begin)
                        message.clear();
                    const char *bytes = reinterpret_cast<const char *>(client->data.data8);
                    const qsizetype length = qsizetype(qstrnlen(bytes, 20));
                    message.append(bytes, length);
                    if (length < 20)
                        seen.append(std::exchange(message, {}));
                }
            }
            std::free(event);
        }
        return seen;
    }

private:
    // Startup messages go to the root window for whoever selected its property changes.
    testsupport::XcbDisplay m_display{XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_atom_t m_begin;
    xcb_atom_t m_more;
};

// A program run with the probe preloaded, its state (journal, placement) in folders of its own.
class ProbedRun : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_home.isValid()); }
    void TearDown() override { QDir(QStringLiteral("/tmp/tavrilo/") + m_appID).removeRecursively(); }

    // Starts `program` with `arguments`; `environment` changes the test's own.
    void start(const QString &program, const QStringList &arguments,
               const QList<std::pair<QString, QString>> &environment = {})
    {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("LD_PRELOAD"), QCoreApplication::applicationDirPath() + u'/' + kProbe);
        variables.insert(QStringLiteral("ENVIRONMENT_WRITE_PROBE_LOG"), m_home.filePath(QStringLiteral("probe.log")));
        variables.insert(QStringLiteral("TAVRILO_APP_ID"), m_appID);
        variables.insert(QStringLiteral("TAVRILO_WORKSPACE_ROOT"), m_home.path());
        for (const char *folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            variables.insert(QString::fromLatin1(folder), m_home.filePath(QString::fromLatin1(folder)));
        // The hub's own settings, left to it.
        for (const char *name : {"QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINE_DISABLE_SANDBOX",
                                 "QSG_DISTANCEFIELD_ANTIALIASING", "GTEST_FILTER"})
            variables.remove(QString::fromLatin1(name));
        // A launcher's startup notification only where the case gives one.
        variables.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        for (const auto &[name, value] : environment)
            variables.insert(name, value);
        m_program.setProcessEnvironment(variables);
        m_program.setWorkingDirectory(m_home.path());
        m_program.start(program, arguments);
        ASSERT_TRUE(m_program.waitForStarted(10000));
        m_pid = m_program.processId();
    }
    // Ends the program, with SIGTERM when `stop`; what the probe saw of it.
    Seen finish(bool stop)
    {
        if (stop)
            ::kill(pid_t(m_pid), SIGTERM);
        EXPECT_TRUE(m_program.waitForFinished(60000));
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit) << m_program.readAllStandardError().toStdString();
        return seenOf(testsupport::readFile(m_home.filePath(QStringLiteral("probe.log"))), m_pid);
    }
    bool hasLoaded(const char *library) const
    {
        return testsupport::readFile(QStringLiteral("/proc/%1/maps").arg(m_pid)).contains(library);
    }
    static QString hub() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-hub"); }

    QTemporaryDir m_home;
    QString m_appID = QStringLiteral("envprobe-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QProcess m_program;
    qint64 m_pid = 0;
};

// The probe itself: a write after a thread is recorded, with where it was made, and whether it moves
// the other variables.
TEST_F(ProbedRun, SeesAWriteAfterTheFirstThread)
{
    ASSERT_NO_FATAL_FAILURE(start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-late")}));
    const Seen seen = finish(false);
    EXPECT_TRUE(seen.threads);
    EXPECT_TRUE(seen.early.contains(QStringLiteral("setenv HUB_PROBE_EARLY"))) << seen.early.join(u'\n').toStdString();
    ASSERT_EQ(seen.late.size(), 2);
    EXPECT_TRUE(seen.late.at(0).startsWith(QStringLiteral("late setenv HUB_PROBE_LATE")))
        << seen.late.at(0).toStdString();
    EXPECT_TRUE(seen.late.at(1).startsWith(QStringLiteral("late setenv HUB_PROBE_EARLY")))
        << seen.late.at(1).toStdString();
    // Adding a variable moves the others; replacing the value of one that is set does not.
    ASSERT_EQ(seen.moving.size(), 1);
    EXPECT_EQ(seen.moving.constFirst(), seen.late.at(0));
}

// The window's start, through its first frame and what follows it (the shared context, the browser
// engine's module and the platform trust on their threads, the model's start): the hub's settings
// are all made before its first thread, and nothing writes after. Started by a launcher with startup
// notification too, whose id the display's platform used to take out of the environment beside its
// event-reader thread: the launcher's busy feedback still ends when the window shows, with the X11
// "remove" message that names the launcher's id, sent once the window is mapped.
TEST_F(ProbedRun, TheWindowWritesNothingOnceAThreadExists)
{
    const QByteArray launchersId = "envprobe-launch-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toLatin1() +
                                   "_TIME" + QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const struct
    {
        const char *name;
        QByteArray startupId; // empty: started without one
    } cases[] = {
        {"from a shell", {}},
        {"by a launcher with startup notification", launchersId},
    };
    for (const auto &c : cases) {
        QFile::remove(m_home.filePath(QStringLiteral("probe.log")));
        StartupMessages messages;
        ASSERT_TRUE(messages.watching()) << c.name;
        QList<std::pair<QString, QString>> environment;
        if (!c.startupId.isEmpty())
            environment.append({QStringLiteral("DESKTOP_STARTUP_ID"), QString::fromLatin1(c.startupId)});
        ASSERT_NO_FATAL_FAILURE(start(hub(), {}, environment));
        EXPECT_TRUE(waitUntil([&] { return hasLoaded("libtavrilo-browser-engine.so"); }, 60s))
            << c.name << ": " << m_program.readAllStandardError().toStdString();
        const Seen seen = finish(true);
        EXPECT_TRUE(seen.threads) << c.name;
        EXPECT_TRUE(seen.early.contains(QStringLiteral("setenv QTWEBENGINE_CHROMIUM_FLAGS")))
            << c.name << ": " << seen.early.join(u'\n').toStdString();
        EXPECT_TRUE(seen.late.isEmpty()) << c.name << ": " << seen.late.join(u'\n').toStdString();
        // Everything the program sent the display reached it before it ended.
        const std::string received = messages.received().join('\n').toStdString();
        if (c.startupId.isEmpty()) {
            EXPECT_EQ(received, "map") << c.name;
            continue;
        }
        EXPECT_TRUE(seen.early.contains(QStringLiteral("unsetenv DESKTOP_STARTUP_ID")))
            << seen.early.join(u'\n').toStdString();
        EXPECT_EQ(received, "map\nremove: ID=" + c.startupId.toStdString()) << c.name;
    }
}

// The browser engine writes a variable of its own when it starts, long after the first thread: in a
// process prepared as the window prepares it, that write only replaces the value the hub gave the
// variable before any thread, and moves nothing. A page shown in a window starts the engine.
TEST_F(ProbedRun, TheBrowserEnginesOwnWriteMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(
        start(QCoreApplication::applicationDirPath() + QStringLiteral("/gui_application_setup_deferred_tests"),
              {QStringLiteral("--gtest_filter=GuiApplicationSetup.ABrowserViewDrawsItsPageInAQuickWindow")}));
    const Seen seen = finish(false);
    EXPECT_EQ(m_program.exitCode(), 0) << m_program.readAllStandardOutput().toStdString();
    EXPECT_TRUE(seen.threads);
    EXPECT_TRUE(seen.early.contains(QStringLiteral("setenv force_s3tc_enable")))
        << seen.early.join(u'\n').toStdString();
    EXPECT_TRUE(seen.moving.isEmpty()) << seen.moving.join(u'\n').toStdString();
}

// The local export (its platform, the engine's switches) and the vision command alike.
TEST_F(ProbedRun, TheExportAndTheVisionCommandWriteNothingOnceAThreadExists)
{
    const QString screen = m_home.filePath(QStringLiteral("screen.png"));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(screen));
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *written; // a write of the hub's own, made before any thread
    } cases[] = {
        {"export", {QStringLiteral("--dump-frames"), m_home.filePath(QStringLiteral("out"))}, "setenv QT_QPA_PLATFORM"},
        {"vision", {QStringLiteral("--vision-analyze"), screen}, nullptr},
    };
    for (const auto &c : cases) {
        QFile::remove(m_home.filePath(QStringLiteral("probe.log")));
        ASSERT_NO_FATAL_FAILURE(start(hub(), c.arguments));
        const Seen seen = finish(false);
        EXPECT_TRUE(seen.threads) << c.name;
        if (c.written) {
            EXPECT_TRUE(seen.early.contains(QString::fromLatin1(c.written))) << c.name;
        }
        EXPECT_TRUE(seen.late.isEmpty()) << c.name << ": " << seen.late.join(u'\n').toStdString();
    }
}
} // namespace

int main(int argc, char **argv)
{
    // The probe's own case: one write before a thread, two after (one adds, one replaces).
    if (argc == 2 && QByteArray(argv[1]) == "--write-late") {
        ::setenv("HUB_PROBE_EARLY", "1", 1);
        std::thread([] {}).join();
        ::setenv("HUB_PROBE_LATE", "1", 1);
        ::setenv("HUB_PROBE_EARLY", "2", 1);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
