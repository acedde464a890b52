#include "headless/HubEntry.h"

#include "LockHolder.h"
#include "core/JournalFolder.h"
#include "core/JournalReader.h"
#include "support/StandIn.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using testsupport::waitUntil;

TEST(HubEntry, PicksTheModeByWholeArguments)
{
    struct Case
    {
        std::vector<const char *> arguments;
        HubEntry::Mode want;
    };
    const Case cases[] = {
        {{"hub"}, HubEntry::Mode::Window},
        {{"hub", "--vision-analyze", "--dump-frames"}, HubEntry::Mode::Vision},
        {{"hub", "--dump-frames", "x", "--vision-analyze"}, HubEntry::Mode::Vision},
        {{"hub", "--dump-frames"}, HubEntry::Mode::Export},
        {{"hub", "--live-profile", "p"}, HubEntry::Mode::Export},
        {{"hub", "--capture-session-fd", "3"}, HubEntry::Mode::Export},
        {{"hub", "--dump-frames=out"}, HubEntry::Mode::Window},
        {{"hub", "--dump-framesx", "--output", "o"}, HubEntry::Mode::Window},
        {{"--dump-frames"}, HubEntry::Mode::Window},
        {{"hub", "--live-session", "s", "--capture-tools", "shell"}, HubEntry::Mode::Window},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HubEntry::mode(int(c.arguments.size()), c.arguments.data()), c.want)
            << (c.arguments.size() > 1 ? c.arguments[1] : "(none)");
    }
}

// The program itself, as a user runs it.
class ExportProcess : public ::testing::Test
{
protected:
    QTemporaryDir project;
    QString appID = "hubexport-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    QProcess hub;

    void SetUp() override
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TAVRILO_APP_ID", appID);
        environment.insert("TAVRILO_WORKSPACE_ROOT", project.path());
        environment.insert("TAVRILO_COGNITO_CLIENT_ID", "client");
        environment.insert("TAVRILO_REDIRECT_URI", "tavrilo-code://auth/callback");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        hub.setProcessEnvironment(environment);
        hub.setWorkingDirectory(project.path());
    }
    void TearDown() override { QDir("/tmp/tavrilo/" + appID).removeRecursively(); }

    void start(const QStringList &arguments)
    {
        hub.start(QCoreApplication::applicationDirPath() + "/tavrilo-hub", arguments);
        ASSERT_TRUE(hub.waitForStarted(10000));
    }
    // The exit status and the lines of standard error that are the hub's own (the toolkit may
    // warn about the environment first).
    std::pair<int, QByteArray> finish()
    {
        EXPECT_TRUE(hub.waitForFinished(60000));
        EXPECT_EQ(hub.exitStatus(), QProcess::NormalExit);
        QByteArray own;
        for (const QByteArray &line : hub.readAllStandardError().split('\n')) {
            if (line.startsWith("Frame dump"))
                own += line + '\n';
        }
        return {hub.exitCode(), own};
    }

    // Starts a capture of a live session against `standin`, as a parent process starts one: the
    // signed-in user's credentials arrive on descriptor 47, a pipe only the test writes to, after
    // `beforeCredentials` has run. `capture` says what the capture waits for and proves.
    void startCapture(StandIn &standin, const QStringList &arguments,
                      const std::function<void()> &beforeCredentials = {},
                      const QStringList &capture = {"--capture-tools", "browser,shell", "--capture-specialists", "2",
                                                    "--capture-seconds", "30"})
    {
        const StandIn::ControlReply minted = standin.control("POST", "/_standin/captureCredential?client_id=client");
        ASSERT_EQ(minted.status, 200) << minted.body.toStdString();
        QProcessEnvironment environment = hub.processEnvironment();
        environment.insert("https_proxy", standin.proxyUrl().toString());
        environment.insert("SSL_CERT_FILE", standin.caPath());
        environment.insert("TAVRILO_COGNITO_USER_POOL_ID", "us-east-1_StandIn");
        environment.insert("PATH", QCoreApplication::applicationDirPath() + ':' + environment.value("PATH"));
        hub.setProcessEnvironment(environment);

        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        hub.setChildProcessModifier([readEnd = ends[0]] { ::dup2(readEnd, kCredentialDescriptor); });
        const QString session = "capture-session-" + QUuid::createUuid().toString(QUuid::Id128);
        start(QStringList{"--live-profile", project.path(), "--live-session", session, "--capture-session-fd",
                          QString::number(kCredentialDescriptor)} +
              capture + arguments);
        ::close(ends[0]);
        if (beforeCredentials)
            beforeCredentials();
        ASSERT_EQ(::write(ends[1], minted.body.constData(), size_t(minted.body.size())), ssize_t(minted.body.size()));
        ::close(ends[1]);
    }

    // Lets the observed turn end once the capture has taken the live browser's picture, the last of
    // its proofs that needs the turn still running (see `captureScenario`), in the stand-in's log
    // since `cursor`. The picture's request is not enough: the turn's end drops the browser's grant,
    // and a picture answered after that is rightly refused. The shell proof's grant is asked for
    // only once the picture's answer has been taken. False when that does not happen while the hub
    // runs.
    bool endTheTurnOnceTheBrowserIsCaptured(StandIn &standin, qint64 cursor = 0)
    {
        const bool captured = waitUntil(
            [&] {
                const std::vector<Json> log = standin.logEntries(cursor).entries;
                const auto capture = std::find_if(log.begin(), log.end(), [](const Json &entry) {
                    return entry.value("kind", "") == "liveBrowser" && entry.value("event", "") == "capture";
                });
                return hub.state() == QProcess::NotRunning || std::any_of(capture, log.end(), [](const Json &entry) {
                           return entry.value("kind", "") == "buildShell" && entry.value("event", "") == "grant";
                       });
            },
            120s);
        return captured && hub.state() != QProcess::NotRunning &&
               standin.control("POST", "/_standin/release?hold=turn-end").status == 200;
    }

    // Lets the observed turn end once the capture has drawn the live browser's page into its frame
    // and let go of the view that showed it: the page keeps the stand-in's live-view stream open
    // for as long as it is shown (see `livePageScenario`). False when that does not happen while
    // the hub runs.
    bool endTheTurnOnceTheLivePageIsDrawn(StandIn &standin, qint64 cursor = 0)
    {
        const auto count = [](const std::vector<Json> &log, const char *kind, const char *key, const char *value) {
            return std::count_if(log.begin(), log.end(), [&](const Json &entry) {
                return entry.value("kind", "") == kind && entry.value(key, "") == value;
            });
        };
        const bool drawn = waitUntil(
            [&] {
                const std::vector<Json> log = standin.logEntries(cursor).entries;
                const auto opened = count(log, "websocket", "route", "liveViewStream");
                return hub.state() == QProcess::NotRunning ||
                       (opened > 0 && count(log, "liveView", "event", "streamClosed") == opened);
            },
            120s);
        return drawn && hub.state() != QProcess::NotRunning &&
               standin.control("POST", "/_standin/release?hold=turn-end").status == 200;
    }

    static constexpr int kCredentialDescriptor = 47;
};

// The demo's captured turn, whose end the stand-in holds back until the test releases "turn-end".
// At the turn's own pace it ends about nine seconds after it starts; on a loaded machine the
// capture could still be proving the browser then, and would rightly refuse a turn it did not see.
// Here the end comes as soon as it is released, and the live browser's picture is answered a
// second after it is asked for, as a busy machine may take it late: a test that lets the turn end
// before the capture has taken the picture fails every time, not only on a loaded machine.
Json captureScenario()
{
    QFile file(QStringLiteral(HUB_CAPTURE_SCENARIO));
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    Json scenario = json::parse(file.readAll());
    Json &end = scenario["realtime"]["*"]["default"]["send"].back();
    end.erase("delayMs");
    end["hold"] = "turn-end";
    scenario["graphql"]["NativeDocument"]["queue"] =
        Json::array({{{"match", {{"field", "tavriloCaptureBrowserFrame"}}}, {"delayMs", 1000}}});
    return scenario;
}

// The same turn, whose live-view page keeps the remote browser's stream open while it is shown. A
// page whose picture never comes shows its text and never ends loading.
Json livePageScenario(bool pictureNeverComes = false)
{
    std::string body = "<!doctype html><title>Live view</title><p>Live browser</p>"
                       "<script>new WebSocket('wss://' + location.host + '/browser-live/stream');</script>";
    if (pictureNeverComes)
        body += "<img src=\"index.html?picture=1\" width=\"40\" height=\"30\">";
    const Json page{{"headers", {{"Content-Type", "text/html; charset=utf-8"}}}, {"rawBody", body}};
    Json scenario = captureScenario();
    scenario["https"]["liveView"] =
        pictureNeverComes ? Json{{"queue", {page}}, {"default", {{"fault", "stall"}}}} : Json{{"default", page}};
    return scenario;
}

// What `folder` holds: each entry's name and the SHA-256 of its bytes (a folder, a stage, as such).
std::map<std::string, std::string> folderContents(const QString &folder)
{
    std::map<std::string, std::string> entries;
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = folder + '/' + name;
        entries[name.toStdString()] =
            QFileInfo(path).isDir() ? std::string("(folder)")
                                    : QCryptographicHash::hash(testsupport::readFile(path), QCryptographicHash::Sha256)
                                          .toHex()
                                          .toStdString();
    }
    return entries;
}

// The frames and manifest of an earlier export, written into `folder`; returns what it then holds.
std::map<std::string, std::string> previousGeneration(const QString &folder)
{
    for (const char *name :
         {"01-app-selector", "02-workspace-overview", "03-parallel-workforce-metal", "04-documents-preview-shell",
          "05-events-reconciliation-gates", "06-documents-changes", "07-documents-browser", "08-documents-build-shell"})
        testsupport::writeFile(folder + '/' + name + ".png", QByteArray("previous frame ") + name);
    testsupport::writeFile(folder + "/manifest.json", R"({"previous": true})");
    return folderContents(folder);
}

bool hasStage(const QString &folder)
{
    return !QDir(folder).entryList({".capture-stage-*"}, QDir::Dirs | QDir::Hidden).isEmpty();
}

TEST_F(ExportProcess, ARefusedOptionIsOneLineAndStatusOne)
{
    struct Case
    {
        QStringList arguments;
        QByteArray line;
    };
    const Case cases[] = {
        {{"--capture-session-fd", "2"},
         "Frame dump failed: --capture-session-fd requires --dump-frames, --live-profile and a private descriptor "
         "numbered at least 3.\n"},
        {{"--dump-frames", "--output"}, "Frame dump failed: Missing value for --output\n"},
        {{"--dump-frames", "--output", "--live-profile", "p"}, "Frame dump failed: Missing value for --output\n"},
    };
    for (const Case &c : cases) {
        start(c.arguments);
        const auto [status, line] = finish();
        EXPECT_EQ(status, 1) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line, c.line);
    }
    EXPECT_FALSE(QFileInfo::exists(project.filePath("--live-profile")));
}

// The export runs its checks on the offscreen platform whatever the environment or the toolkit's
// own options ask for, and a refusal before the render leaves nothing in the output folder.
TEST_F(ExportProcess, ARefusedDocumentStopsBeforeTheRender)
{
    start({"--dump-frames", "out", "--capture-document", "../outside.txt", "-platform", "xcb"});
    const auto [status, line] = finish();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(line, "Frame dump failed: Capture documents must belong to the selected project.\n");
    EXPECT_FALSE(QFileInfo::exists(project.filePath("out")));
}

// A credential descriptor that is no private pipe of this user is refused before the hub opens a
// descriptor of its own: a number the parent never passed must not name the hub's event loop or
// signal pipe, to be read for seconds and then closed. Nothing is published, not even the output
// folder, and nothing else is said.
TEST_F(ExportProcess, ARefusedCredentialPublishesNothing)
{
    struct Case
    {
        const char *name;
        int number;
        bool passed; // a regular file, left open at `number` by the parent
    };
    const Case cases[] = {
        {"a regular file", 47, true},
        {"a number that was never passed", 3, false},
        {"a number that was never passed", 4, false},
        {"a number that was never passed", 5, false},
        {"a number that was never passed", 200, false},
    };
    QFile credentials(project.filePath("credentials.json"));
    ASSERT_TRUE(credentials.open(QIODevice::WriteOnly));
    credentials.write("{}");
    credentials.close();
    for (const Case &c : cases) {
        const int file = ::open(QFile::encodeName(credentials.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        // Only what the case passes reaches the hub, whatever this process holds open.
        hub.setChildProcessModifier([file, c] {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            if (c.passed)
                ::dup2(file, c.number);
        });
        start({"--dump-frames", "--output", project.filePath("out"), "--live-profile", project.path(),
               "--capture-session-fd", QString::number(c.number)});
        ::close(file);
        ASSERT_TRUE(hub.waitForFinished(60000));
        EXPECT_EQ(hub.exitStatus(), QProcess::NormalExit) << c.name << ' ' << c.number;
        EXPECT_EQ(hub.exitCode(), 1) << c.name << ' ' << c.number;
        EXPECT_EQ(hub.readAllStandardError().toStdString(), "Frame dump failed: Capture credentials must arrive over "
                                                            "an owned private pipe, never a file or terminal.\n")
            << c.name << ' ' << c.number;
        EXPECT_FALSE(QFileInfo::exists(project.filePath("out"))) << c.name << ' ' << c.number;
    }
}

// SIGTERM while the export waits for a writer of another process: the export ends at once as
// cancelled, with its one line and status 1, rather than dying or waiting out its patience.
TEST_F(ExportProcess, ASignalCancelsTheExport)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        const JournalFolder folder = JournalFolder::setUp(appID);
        QProcess holder;
        ASSERT_NO_FATAL_FAILURE(startLockHolder(holder, folder.directory()));

        start({"--dump-frames", project.filePath("out")});
        // The export holds the lock file open while it waits for the lock.
        const QString descriptors = QStringLiteral("/proc/%1/fd").arg(hub.processId());
        ASSERT_TRUE(waitUntil(
            [&] {
                const QDir fds(descriptors);
                for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                    if (QFile::symLinkTarget(fds.filePath(fd)) == folder.lockPath())
                        return true;
                }
                return false;
            },
            20s))
            << "the hub: " << testsupport::described(hub);
        ::kill(pid_t(hub.processId()), signalNumber);
        const auto [status, line] = finish();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(line, "Frame dump failed: The operation was cancelled.\n");
        holder.closeWriteChannel();
        holder.waitForFinished(5000);
    }
}

// A whole capture against the stand-in platform: credentials handed over on a private pipe, a live
// turn observed while its specialists use the browser and the build shell, both proven, eight
// frames published with their manifest, and no window at any time.
TEST_F(ExportProcess, CapturesALiveTurnEndToEnd)
{
    StandIn standin(captureScenario());
    const QString output = project.filePath("frames");
    // A desktop session's runtime folder, without which the toolkit warns.
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = hub.processEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    hub.setProcessEnvironment(environment);
    // The credential descriptor is kept from every child of the hub before the hub reads it.
    ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", output}, [&] {
        const QString fdinfo = QStringLiteral("/proc/%1/fdinfo/%2").arg(hub.processId()).arg(kCredentialDescriptor);
        EXPECT_TRUE(waitUntil(
            [&] {
                QFile info(fdinfo);
                if (!info.open(QIODevice::ReadOnly))
                    return false;
                for (const QByteArray &line : info.readAll().split('\n')) {
                    if (line.startsWith("flags:"))
                        return (line.mid(6).trimmed().toLongLong(nullptr, 8) & O_CLOEXEC) != 0;
                }
                return false;
            },
            5s));
    }));

    ASSERT_TRUE(endTheTurnOnceTheBrowserIsCaptured(standin)) << hub.readAllStandardError().toStdString();
    EXPECT_TRUE(hub.waitForFinished(120000));
    const QByteArray out = hub.readAllStandardOutput();
    const QByteArray err = hub.readAllStandardError();
    ASSERT_EQ(hub.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith("LIVE_CAPTURE_SUBSCRIPTION_READY\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("Rendered 8 shared-production Qt Quick frames at 2880\xc3\x97"
                             "1800, OpenGL: "))
        << out.toStdString();
    // Nothing else either: the views it draws load no web view, nor the browser engine's types.
    EXPECT_EQ(err.toStdString(), "");

    QFile manifestFile(output + "/manifest.json");
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const Json manifest = json::parse(manifestFile.readAll());
    EXPECT_EQ(manifest.size(), 26U);
    for (const char *key : {"liveProfile", "observingExistingSession", "cloudConnected", "shellRoundTripVerified",
                            "browserSessionPixelsCaptured", "cleanupAwaited", "layoutMutationVerified"})
        EXPECT_EQ(manifest[key], true) << key;
    for (const char *key : {"windowCreated", "becameFrontmost", "pixelFidelityVerified"})
        EXPECT_EQ(manifest[key], false) << key;
    EXPECT_EQ(manifest["visibleWindowCount"], 0);
    EXPECT_GE(manifest["liveFramesReceived"].get<int>(), 12);
    ASSERT_EQ(manifest["frames"].size(), 8U);
    for (const Json &frame : manifest["frames"]) {
        const QString file = json::toQString(frame["file"]);
        EXPECT_EQ(QFileInfo(file).path(), output);
        QFile png(file);
        ASSERT_TRUE(png.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_EQ(frame["sha256"],
                  QCryptographicHash::hash(png.readAll(), QCryptographicHash::Sha256).toHex().toStdString());
        EXPECT_EQ(frame["pixelWidth"], 2880);
    }
    // The live frames were taken while the turn ran; the gates frame once it had ended.
    EXPECT_EQ(manifest["frames"][2]["activeSpecialists"].get<int>() >= 2, true);
    EXPECT_EQ(manifest["frames"][4]["terminalCode"], "TURN_COMPLETED");
    EXPECT_EQ(manifest["frames"][4]["turnId"], "turn-capture-1");
    // Nothing but the published generation is left in the output folder.
    EXPECT_EQ(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 9);

    // Read back by the hub's own vision command: the working screen of a connected session, and no
    // copy defect. The command reports the first 64 text blocks, row by row from the top, so the
    // texts looked for are near the top of the frame.
    QProcess vision;
    vision.start(QCoreApplication::applicationDirPath() + "/tavrilo-hub",
                 {"--vision-analyze", output + "/02-workspace-overview.png"});
    ASSERT_TRUE(vision.waitForFinished(120000));
    const Json report = json::parse(vision.readAllStandardOutput().trimmed());
    QStringList texts;
    for (const Json &block : report.value("ocrBlocks", Json::array()))
        texts << json::toQString(block.value("text", std::string()));
    for (const char *text : {"Signed in", "Workforce", "Events"})
        EXPECT_TRUE(texts.join(' ').contains(QString::fromUtf8(text))) << texts.join(" | ").toStdString();
    EXPECT_EQ(report["copyQuality"]["issues"], Json::array());

    // The platform saw the shell proof and the browser capture, and the session's tools closed.
    const std::vector<Json> log = standin.logEntries().entries;
    const auto logged = [&](const char *kind, const char *event) {
        return std::any_of(log.begin(), log.end(), [&](const Json &entry) {
            return entry.value("kind", "") == kind && entry.value("event", "") == event;
        });
    };
    EXPECT_TRUE(logged("liveBrowser", "capture"));
    EXPECT_TRUE(logged("buildShell", "release"));
}

// A capture whose build shell first sends what the terminal library could not take: a letter with
// fifty Hangul tone marks (a glyph of 101 columns, which ended the capture with SIGSEGV), 60 KB of
// marks joined to one letter, the switch to 8-bit answers, an accent cut off from its letter. The
// capture goes on, proves the shell with the marker printed after them, and publishes its frames.
TEST_F(ExportProcess, AShellWhoseOutputItsScreenCouldNotTakeIsCaptured)
{
    Json scenario = captureScenario();
    const auto repeated = [](const std::string &text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    const Json send = {{{"stdout", "v" + repeated("\xE3\x80\xAF", 50) + "\r\n"}},
                       {{"stdout", "x" + repeated("\xE1\x9C\xB4", 20000) + "\r\n"}},
                       {{"stdout", "\x1b G" + repeated("line\r\n", 40) + "cafe"}},
                       {{"stdout", "\xCC\x81.txt\r\n$ "}}};
    scenario["commandChannel"] = {{"*", {{"default", {{"send", send}}}}}};
    StandIn standin(scenario);
    const QString output = project.filePath("frames");
    ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", output}));
    ASSERT_TRUE(endTheTurnOnceTheBrowserIsCaptured(standin)) << hub.readAllStandardError().toStdString();
    EXPECT_TRUE(hub.waitForFinished(120000));
    ASSERT_EQ(hub.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(hub.exitCode(), 0) << hub.readAllStandardError().toStdString();
    QFile manifestFile(output + "/manifest.json");
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const Json manifest = json::parse(manifestFile.readAll());
    EXPECT_EQ(manifest["shellRoundTripVerified"], true);
    EXPECT_EQ(manifest["frames"].size(), 8U);
}

// A research document of 9,999,999 bytes, `lines` lines of it, in the project.
QString writeLargeDocument(const QTemporaryDir &project, int lines)
{
    constexpr qsizetype kBytes = 9999999;
    QByteArray text(kBytes, 'x');
    for (int line = 1; line < lines; ++line)
        text[qsizetype(line) * (kBytes / lines) - 1] = '\n';
    const QString path = project.filePath(QStringLiteral("large-%1.log").arg(lines));
    testsupport::writeFile(path, text);
    return path;
}

// A stop asked for while a local export draws its frames ends it as cancelled and publishes
// nothing: the previous generation in the output folder stays as it was, and no stage is left.
// The companion that reads the working tree for the Changes frame waits at a gate the test opens
// only after its signal, so the export cannot be done before the signal arrives. A research
// document of ten megabytes in one line is drawn in a moment and stops nothing either.
TEST_F(ExportProcess, ASignalWhileALocalExportDrawsPublishesNothing)
{
    struct Phase
    {
        const char *name;
        int signalNumber;
        bool atTheChangesFrame; // else as soon as the stage exists, with the first frames
        bool largeDocument = false;
    };
    const Phase phases[] = {
        {"while the first frames are drawn", SIGTERM, false},
        {"while the Changes frame reads the working tree", SIGINT, true},
        {"while the frames of a large document are drawn", SIGTERM, false, true},
        {"after the frames of a large document were drawn", SIGTERM, true, true},
    };
    for (const Phase &phase : phases) {
        SCOPED_TRACE(phase.name);
        QTemporaryDir companionDir;
        const QString started = companionDir.filePath("started");
        const QString gate = companionDir.filePath("gate");
        ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
        // Held open for both ends, so neither the test nor the companion waits for the other to open it.
        const int gateEnd = ::open(QFile::encodeName(gate).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(gateEnd, 0);
        const QString companion = companionDir.filePath("tavrilo-code");
        testsupport::writeFile(companion, "#!/bin/sh\n: > '" + QFile::encodeName(started) + "'\nread line < '" +
                                              QFile::encodeName(gate) + "'\nexit 1\n");
        ASSERT_TRUE(QFile::setPermissions(companion, QFile::ReadOwner | QFile::ExeOwner));
        QProcessEnvironment environment = hub.processEnvironment();
        environment.insert("TAVRILO_CODE_CLI", companion);
        hub.setProcessEnvironment(environment);

        const QString output = project.filePath(QStringLiteral("out-%1").arg(&phase - phases));
        const std::map<std::string, std::string> previous = previousGeneration(output);
        QStringList arguments{"--dump-frames", output};
        if (phase.largeDocument)
            arguments << "--capture-document" << writeLargeDocument(project, 1);
        start(arguments);
        ASSERT_TRUE(
            waitUntil([&] { return phase.atTheChangesFrame ? QFileInfo::exists(started) : hasStage(output); }, 60s))
            << "the hub: " << testsupport::described(hub);
        ::kill(pid_t(hub.processId()), phase.signalNumber);
        // A line for every read of the working tree (the frame's own, and the Changes panel's).
        ASSERT_EQ(::write(gateEnd, "\n\n\n\n", 4), 4);
        const auto [status, line] = finish();
        ::close(gateEnd);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(line, "Frame dump failed: The operation was cancelled.\n");
        EXPECT_EQ(folderContents(output), previous);
    }
}

// A research document of ten megabytes, in one line or in many, is exported like any other.
TEST_F(ExportProcess, ALargeCaptureDocumentIsExported)
{
    for (const int lines : {1, 100000}) {
        SCOPED_TRACE(lines);
        const QString output = project.filePath(QStringLiteral("out-%1").arg(lines));
        start({"--dump-frames", output, "--capture-document", writeLargeDocument(project, lines)});
        const auto [status, line] = finish();
        EXPECT_EQ(status, 0) << line.toStdString();
        EXPECT_TRUE(hub.readAllStandardOutput().contains("Rendered 8 shared-production Qt Quick frames"));
        EXPECT_TRUE(QFileInfo::exists(output + "/01-app-selector.png"));
        EXPECT_TRUE(QFileInfo::exists(output + "/manifest.json"));
    }
}

// The same for a capture of a live session against the stand-in, at each of its phases. The
// platform holds its answer to the clean-up's release of the build shell until the test has sent
// its signal, so the export cannot have published before. The clean-up still runs to its end.
TEST_F(ExportProcess, ASignalAtAnyPhaseOfACapturePublishesNothing)
{
    enum class Moment { subscriptionReady, stageExists, cleanUpClosesTheShell };
    struct Phase
    {
        const char *name;
        Moment moment;
    };
    const Phase phases[] = {
        {"while it waits for the specialists", Moment::subscriptionReady},
        {"while its frames are drawn", Moment::stageExists},
        {"while its clean-up releases the build shell", Moment::cleanUpClosesTheShell},
    };
    Json scenario = captureScenario();
    scenario["graphql"]["NativeDocument"]["queue"].push_back(
        Json{{"match", {{"field", "tavriloCloseBuildShell"}}}, {"hold", "release"}});
    StandIn standin;
    for (const Phase &phase : phases) {
        SCOPED_TRACE(phase.name);
        standin.setScenario(scenario);
        const qint64 cursor = standin.logEntries().next;
        const auto logged = [&](const char *kind, const char *event) {
            const std::vector<Json> entries = standin.logEntries(cursor).entries;
            return std::count_if(entries.begin(), entries.end(), [&](const Json &entry) {
                return entry.value("kind", "") == kind && (!event || entry.value("event", "") == event);
            });
        };
        const QString output = project.filePath(QString::number(int(phase.moment)));
        const std::map<std::string, std::string> previous = previousGeneration(output);
        ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", output}));
        if (phase.moment != Moment::subscriptionReady) {
            ASSERT_TRUE(endTheTurnOnceTheBrowserIsCaptured(standin, cursor))
                << hub.readAllStandardError().toStdString();
        }
        QByteArray out;
        // A hub that ended before the moment fails the case at once, saying how it ended.
        ASSERT_TRUE(waitUntil(
            [&] {
                out += hub.readAllStandardOutput();
                if (hub.state() == QProcess::NotRunning)
                    return true;
                switch (phase.moment) {
                case Moment::subscriptionReady:
                    return out.contains("LIVE_CAPTURE_SUBSCRIPTION_READY\n");
                case Moment::stageExists:
                    return hasStage(output);
                case Moment::cleanUpClosesTheShell:
                    return logged("held", nullptr) > 0;
                }
                return false;
            },
            120s))
            << "the hub: " << testsupport::described(hub);
        ASSERT_NE(hub.state(), QProcess::NotRunning) << "the hub: " << testsupport::described(hub);
        ::kill(pid_t(hub.processId()), SIGTERM);
        ASSERT_EQ(standin.control("POST", "/_standin/release?hold=release").status, 200);
        const auto [status, line] = finish();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(line, "Frame dump failed: The operation was cancelled.\n");
        EXPECT_EQ(folderContents(output), previous);
        // Cleaned up: the subscription ended, and a build shell granted was released.
        EXPECT_GE(logged("realtime", "closed"), 1);
        EXPECT_EQ(logged("buildShell", "release"), logged("buildShell", "grant"));
    }
}

// Chromium reaches the stand-in through its proxy and trusts its authority through its own flags,
// as the web-view tests point it there.
QString engineFlags(StandIn &standin)
{
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(standin.caPath());
    const QByteArray spki =
        authority.isEmpty()
            ? QByteArray()
            : QCryptographicHash::hash(authority[0].publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
    return "--proxy-server=" + standin.proxyUrl().toString() + " --ignore-certificate-errors-spki-list=" + spki;
}

// The texts the hub's vision command reads in `area` (points) of the frame `png`.
QString readFrameArea(const QString &png, QRect area, const QTemporaryDir &scratch)
{
    QImage frame(png);
    const QString part = scratch.filePath(QFileInfo(png).baseName() + "-part.png");
    EXPECT_TRUE(frame.copy(QRect(area.topLeft() * 2, area.size() * 2)).save(part));
    QProcess vision;
    vision.start(QCoreApplication::applicationDirPath() + "/tavrilo-hub", {"--vision-analyze", part});
    EXPECT_TRUE(vision.waitForFinished(120000));
    const Json report = json::parse(vision.readAllStandardOutput().trimmed());
    QStringList texts;
    for (const Json &block : report.value("ocrBlocks", Json::array()))
        texts << json::toQString(block.value("text", std::string()));
    return texts.join(' ');
}

// The window's own hierarchy holds the live browser view, which starts the browser engine. The
// engine runs for whoever runs the hub, without anything set by the caller: as root (CI, the
// README's set-up) without its sandbox, said once on standard error, and nothing else is said
// there. Each frame shows the window as it shows its row's selection at that moment, its screen
// switch and its panel's fade ended: no two frames alike, the landing in the first alone, the
// session's live page in the Browser frame taken while the turn ran, the shell's output, and the
// Browser frame after the turn without a page.
TEST_F(ExportProcess, CapturesTheWindowsOwnHierarchyWithTheLiveBrowserView)
{
    StandIn standin(livePageScenario());
    QProcessEnvironment environment = hub.processEnvironment();
    environment.remove("QTWEBENGINE_DISABLE_SANDBOX");
    environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags(standin));
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    hub.setProcessEnvironment(environment);
    const QString output = project.filePath("frames");
    ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", output, "--capture-native-hierarchy"}));

    // The Browser frame of the running turn is drawn after both proofs; the turn ends only then.
    ASSERT_TRUE(endTheTurnOnceTheLivePageIsDrawn(standin)) << hub.readAllStandardError().toStdString();
    EXPECT_TRUE(hub.waitForFinished(120000));
    const QByteArray out = hub.readAllStandardOutput();
    const QByteArray err = hub.readAllStandardError();
    ASSERT_EQ(hub.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(hub.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("Rendered 8 shared-production Qt Quick frames")) << out.toStdString();
    EXPECT_EQ(err.toStdString(), ::geteuid() == 0
                                     ? "The browser engine runs without its sandbox because the hub runs as root.\n"
                                     : "");
    QFile manifestFile(output + "/manifest.json");
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const Json manifest = json::parse(manifestFile.readAll());
    EXPECT_EQ(manifest["renderMode"], "windowless-native-hierarchy");
    std::set<std::string> drawings;
    for (const Json &frame : manifest["frames"])
        drawings.insert(frame["sha256"].get<std::string>());
    EXPECT_EQ(drawings.size(), 8U);

    struct Shown
    {
        const char *frame;
        QRect area; // in points
        const char *text;
    };
    const QRect landing(0, 0, 900, 450);
    const QRect documents(0, 440, 1080, 440);
    QTemporaryDir scratch;
    for (const Shown &shown : {Shown{"01-app-selector", landing, "YOUR APPLICATIONS"},
                               Shown{"02-workspace-overview", landing, "Workforce"},
                               Shown{"04-documents-preview-shell", documents, "Live browser"},
                               Shown{"06-documents-changes", documents, "Working-tree changes"},
                               Shown{"07-documents-browser", documents, "Start a turn"},
                               Shown{"08-documents-build-shell", documents, "TAVRILO_SHELL_PROOF"}}) {
        const QString read = readFrameArea(output + '/' + shown.frame + ".png", shown.area, scratch);
        EXPECT_TRUE(read.contains(QString::fromLatin1(shown.text))) << shown.frame << ": " << read.toStdString();
    }
    const std::vector<Json> log = standin.logEntries().entries;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const Json &entry) {
        return entry.value("kind", "") == "buildShell" && entry.value("event", "") == "release";
    }));
}

// The engine's processes of the hub, by process id: its helper's children and theirs.
std::vector<pid_t> engineProcesses(qint64 hub)
{
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> helpers;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (close < 0 || fields.size() < 2)
            continue;
        parents[pid] = pid_t(fields[1].toInt());
        if (line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1).startsWith("QtWebEngine"))
            helpers.push_back(pid);
    }
    std::vector<pid_t> ours;
    for (const pid_t helper : helpers) {
        for (pid_t p = helper; p > 1 && parents.count(p); p = parents[p]) {
            if (p == pid_t(hub)) {
                ours.push_back(helper);
                break;
            }
        }
    }
    return ours;
}

// The browser engine failing, in both render modes: its helper program missing or not runnable
// (the engine would abort the whole process at its first page), or its processes killed while a
// frame waits for the live page. Each ends in the failure line and status 1, publishes nothing and
// cleans up (the subscription ended, a build shell granted released).
TEST_F(ExportProcess, ABrowserEngineThatFailsEndsTheExportCleanly)
{
    struct Failure
    {
        const char *name;
        const char *helper; // QTWEBENGINEPROCESS_PATH, or none
        bool native;
        bool killed;
        const char *line;
    };
    QTemporaryDir helpers;
    const QString unrunnable = helpers.filePath("QtWebEngineProcess");
    testsupport::writeFile(unrunnable, "not a program");
    const std::string missing = "Frame dump failed: The browser engine cannot start: its helper program ";
    const Failure failures[] = {
        {"a missing helper, native", "/nonexistent/QtWebEngineProcess", true, false, nullptr},
        {"a missing helper, image", "/nonexistent/QtWebEngineProcess", false, false, nullptr},
        {"a helper that cannot run, native", "unrunnable", true, false, nullptr},
        {"a helper that cannot run, image", "unrunnable", false, false, nullptr},
        {"its processes killed while the live page loads", nullptr, true, true,
         "Frame dump failed: The browser engine failed while the frame was drawn.\n"},
    };
    // The live page never comes, so that the frame still waits for it when the engine goes.
    Json scenario = captureScenario();
    scenario["https"]["liveView"] = {{"default", {{"fault", "stall"}}}};
    StandIn standin;
    for (const Failure &failure : failures) {
        SCOPED_TRACE(failure.name);
        standin.setScenario(scenario);
        const qint64 cursor = standin.logEntries().next;
        const auto logged = [&](const char *kind, const char *event) {
            const std::vector<Json> entries = standin.logEntries(cursor).entries;
            return std::count_if(entries.begin(), entries.end(), [&](const Json &entry) {
                return entry.value("kind", "") == kind && entry.value("event", "") == event;
            });
        };
        QProcessEnvironment environment = hub.processEnvironment();
        environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags(standin));
        const QString helper = QString::fromLatin1(failure.helper) == u"unrunnable" ? unrunnable
                                                                                    : QString::fromLatin1(failure.helper);
        if (failure.helper)
            environment.insert("QTWEBENGINEPROCESS_PATH", helper);
        else
            environment.remove("QTWEBENGINEPROCESS_PATH");
        hub.setProcessEnvironment(environment);
        const QString output = project.filePath(QStringLiteral("failed-%1").arg(&failure - failures));
        const std::map<std::string, std::string> previous = previousGeneration(output);
        QStringList arguments{"--dump-frames", "--output", output};
        if (failure.native)
            arguments << "--capture-native-hierarchy";
        ASSERT_NO_FATAL_FAILURE(startCapture(standin, arguments));
        if (failure.killed) {
            // A page's process is a grandchild of the hub: once one runs, the frame waits for its page.
            std::vector<pid_t> engine;
            ASSERT_TRUE(waitUntil(
                [&] {
                    engine = engineProcesses(hub.processId());
                    return std::any_of(engine.begin(), engine.end(), [&](pid_t pid) {
                        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
                        return stat.open(QIODevice::ReadOnly) &&
                               stat.readAll().split(')').last().split(' ').value(2).toLongLong() != hub.processId();
                    });
                },
                120s))
                << hub.readAllStandardError().toStdString();
            for (const pid_t pid : engine)
                ::kill(pid, SIGKILL);
        }
        const auto [status, line] = finish();
        EXPECT_EQ(status, 1);
        if (failure.line)
            EXPECT_EQ(line.toStdString(), failure.line);
        else
            EXPECT_EQ(line.toStdString(), missing + helper.toStdString() + " is missing or cannot be run.\n");
        EXPECT_EQ(folderContents(output), previous);
        EXPECT_FALSE(hasStage(output));
        EXPECT_EQ(logged("buildShell", "release"), logged("buildShell", "grant"));
        if (failure.killed) {
            EXPECT_GE(logged("realtime", "closed"), 1);
        }
    }
}

// A live page that the Browser frame waits for is no failure of the browser engine while the engine
// runs: a page still loading when the frame's wait runs out (on a busy machine, or a page that is
// slow to come) is drawn as it stands, and a view that the window itself takes away meanwhile (the
// turn ended, so the panel says so instead) is drawn as the window shows it. Each export publishes.
TEST_F(ExportProcess, ALivePageTheFrameWaitsForIsDrawnAsItStands)
{
    struct Case
    {
        const char *name;
        bool turnEndsWhileTheFrameWaits; // else once the frame is drawn
    };
    const Case cases[] = {
        {"a page still loading when the frame's wait runs out", false},
        {"a view the window takes away while the frame waits", true},
    };
    const Json scenario = livePageScenario(true);
    StandIn standin;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        standin.setScenario(scenario);
        const qint64 cursor = standin.logEntries().next;
        QProcessEnvironment environment = hub.processEnvironment();
        environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", engineFlags(standin));
        hub.setProcessEnvironment(environment);
        const QString output = project.filePath(QStringLiteral("frames-%1").arg(&c - cases));
        ASSERT_NO_FATAL_FAILURE(
            startCapture(standin, {"--dump-frames", "--output", output, "--capture-native-hierarchy"}, {},
                         {"--capture-tools", "browser,shell", "--capture-specialists", "2", "--capture-seconds", "10"}));
        if (c.turnEndsWhileTheFrameWaits) {
            ASSERT_TRUE(standin.waitForEntry(
                cursor, [](const Json &e) { return e.value("kind", "") == "liveView" && e.value("event", "") == "page"; },
                120s));
            ASSERT_EQ(standin.control("POST", "/_standin/release?hold=turn-end").status, 200);
        } else {
            ASSERT_TRUE(endTheTurnOnceTheLivePageIsDrawn(standin, cursor)) << hub.readAllStandardError().toStdString();
        }
        const auto [status, line] = finish();
        EXPECT_EQ(status, 0) << line.toStdString();
        EXPECT_TRUE(hub.readAllStandardOutput().contains("Rendered 8 shared-production Qt Quick frames"));
        EXPECT_TRUE(QFileInfo::exists(output + "/04-documents-preview-shell.png"));
    }
}

// When Qt cannot load the offscreen platform (here a qt.conf beside the executable sends it to an
// empty plugin folder), the export cannot keep itself off screen: it refuses with its line and
// status 1 rather than aborting.
TEST_F(ExportProcess, APlatformThatCannotLoadIsRefused)
{
    QTemporaryDir installed;
    const QString executable = installed.filePath("tavrilo-hub");
    const QByteArray built = QFile::encodeName(QCoreApplication::applicationDirPath() + "/tavrilo-hub");
    if (::link(built.constData(), QFile::encodeName(executable).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(built), executable));
    }
    ASSERT_TRUE(QDir(installed.path()).mkdir("plugins"));
    testsupport::writeFile(installed.filePath("qt.conf"),
                           "[Paths]\nPlugins=" + QFile::encodeName(installed.filePath("plugins")) + "\n");

    hub.start(executable, {"--dump-frames", project.filePath("out")});
    ASSERT_TRUE(hub.waitForStarted(10000));
    const auto [status, line] = finish();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(line, "Frame dump refused: cannot prohibit application activation.\n");
    EXPECT_FALSE(QFileInfo::exists(project.filePath("out")));
}

// The journal stops taking records while the turn runs (its lock cannot be opened, as in a folder
// made read-only): the export takes no frame it cannot journal, so the specialists it waits for
// never show, and its failure says why rather than only that the wait ran out.
TEST_F(ExportProcess, AJournalThatCannotBeWrittenIsSaidWhenTheWaitRunsOut)
{
    const auto frame = [](int seq, const char *kind, Json payload) {
        return Json{{"v", 1},     {"ts", "2026-12-11T09:00:00Z"}, {"turnId", "turn-journal"}, {"seq", seq},
                    {"agent", "tavrilo_liaison"}, {"kind", kind},  {"payload", std::move(payload)}};
    };
    const Json working{"tavrilo_liaison", "tavrilo_architect", "tavrilo_builder"};
    Json scenario{{"realtime",
                   {{"*",
                     {{"default",
                       {{"send",
                         {{{"frame", frame(1, "text", {{"text", "Reading the parser."}})}, {"hold", "journal"}},
                          {{"frame", frame(2, "metadata", {{"working", working}})}, {"delayMs", 1500}}}}}}}}}}};
    StandIn standin(scenario);
    ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", project.filePath("out")}, {},
                                         {"--capture-specialists", "2", "--capture-seconds", "6"}));
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            out += hub.readAllStandardOutput();
            return out.contains("LIVE_CAPTURE_SUBSCRIPTION_READY\n");
        },
        60s))
        << hub.readAllStandardError().toStdString();
    const JournalFolder folder = JournalFolder::setUp(appID);
    ASSERT_TRUE(QFile::remove(folder.lockPath()));
    ASSERT_TRUE(QDir().mkdir(folder.lockPath()));
    ASSERT_EQ(standin.control("POST", "/_standin/release?hold=journal").status, 200);

    const auto [status, line] = finish();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(line.startsWith("Frame dump failed: The requested real specialist activity was not observed before "
                                "the capture deadline (connected=true, frames=1, active=0, "))
        << line.toStdString();
    EXPECT_TRUE(line.endsWith("). The event journal cannot be written (Is a directory). The live turn is "
                              "not followed until it can be.\n"))
        << line.toStdString();
    EXPECT_FALSE(QFileInfo::exists(project.filePath("out")));
}

// A platform that answers every connection with the same bad message: the hub reconnects for as
// long as the capture waits, and the failure says what the connection last failed on, not only
// that the specialists never showed.
TEST_F(ExportProcess, APlatformThatKeepsFailingIsSaidWhenTheWaitRunsOut)
{
    StandIn standin(Json{{"realtime", {{"*", {{"default", {{"send", {{{"message", {{"type", "error"}}}}}}}}}}}}});
    ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", project.filePath("out")}, {},
                                         {"--capture-specialists", "1", "--capture-seconds", "5"}));

    const auto [status, line] = finish();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(line.startsWith("Frame dump failed: The requested real specialist activity was not observed before "
                                "the capture deadline (connected="))
        << line.toStdString();
    EXPECT_TRUE(line.contains(", reconnects=")) << line.toStdString();
    EXPECT_TRUE(line.endsWith(", last failure: Realtime delivery failed.).\n")) << line.toStdString();
    EXPECT_FALSE(QFileInfo::exists(project.filePath("out")));
}

// A flood of twelve thousand frames at about 12,500 a second in the middle of the captured turn:
// the export's own process takes each frame once, journals each once and in order, and counts in
// its manifest what it journaled. (Its model against the same frames folded one by one is the flood
// table's; this is the process as a user runs it, drawing its frames while the flood arrives.)
TEST_F(ExportProcess, AFloodIsTakenAndJournaledOnceEach)
{
    constexpr int kFlood = 12000;
    Json scenario = captureScenario();
    Json &actions = scenario["realtime"]["*"]["default"]["send"];
    Json done = actions.back();
    actions.erase(actions.size() - 1);
    const int first = int(actions.size()) + 1;
    for (int seq = first; seq < first + kFlood; ++seq) {
        Json frame = actions.front()["frame"];
        frame["seq"] = seq;
        if (seq % 4 == 0) {
            frame["agent"] = "tavrilo_architect";
            frame["kind"] = "position";
            frame["payload"] = {{"position", "Claim " + std::to_string(seq)}, {"confidence", "high"}};
        } else if (seq % 4 == 1) {
            frame["kind"] = "usage";
            frame["payload"] = {{"totalTokens", 40},
                                {"cost", {{"status", "estimated_list_price"}, {"amount", 0.0001}, {"currency", "USD"}}}};
        } else {
            frame["kind"] = "text";
            frame["payload"] = {{"text", "w" + std::to_string(seq) + " "}};
        }
        Json action{{"frame", frame}};
        if ((seq - first) % 25 == 24)
            action["delayMs"] = 2;
        actions.push_back(std::move(action));
    }
    const int last = first + kFlood;
    done["frame"]["seq"] = last;
    done.erase("delayMs");
    done["hold"] = "turn-end";
    actions.push_back(done);
    StandIn standin(scenario);
    const QString output = project.filePath("frames");
    ASSERT_NO_FATAL_FAILURE(startCapture(standin, {"--dump-frames", "--output", output}, {},
                                         {"--capture-specialists", "2", "--capture-seconds", "60"}));

    // Every frame before the turn's end journaled, then the end let go.
    ASSERT_TRUE(standin.waitForEntry(
        0, [](const Json &e) { return e.value("kind", "") == "realtime" && e.value("event", "") == "held"; }, 120s));
    std::string tenant;
    for (const Json &entry : standin.logEntries().entries)
        if (entry.value("kind", "") == "realtime" && entry.value("event", "") == "start")
            tenant = entry.value("tenantId", "");
    ASSERT_FALSE(tenant.empty());
    JournalReader reader(JournalFolder::setUp(appID), appID, QString::fromStdString(tenant));
    std::vector<qint64> seqs;
    const auto readFrames = [&] {
        for (const WorkspaceEvent &event : reader.readDeltas().events)
            if (event.id.startsWith(QStringLiteral("frame:")))
                seqs.push_back(std::stoll(
                    json::parse(QByteArray::fromBase64(event.id.mid(6).toLatin1())).at(2).get<std::string>()));
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            readFrames();
            return seqs.size() >= std::size_t(last - 1) || hub.state() == QProcess::NotRunning;
        },
        120s))
        << seqs.size() << " frames journaled";
    ASSERT_EQ(standin.control("POST", "/_standin/release?hold=turn-end").status, 200);
    EXPECT_TRUE(hub.waitForFinished(120000));
    const QByteArray err = hub.readAllStandardError();
    ASSERT_EQ(hub.exitCode(), 0) << err.toStdString();
    readFrames();

    ASSERT_EQ(seqs.size(), std::size_t(last));
    for (std::size_t i = 0; i < seqs.size(); ++i)
        ASSERT_EQ(seqs[i], qint64(i) + 1) << i;
    QFile manifestFile(output + "/manifest.json");
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const Json manifest = json::parse(manifestFile.readAll());
    EXPECT_EQ(manifest["liveFramesReceived"], last);
    EXPECT_EQ(manifest["frames"][4]["terminalCode"], "TURN_COMPLETED");
}
} // namespace
