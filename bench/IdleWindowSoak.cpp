// The workspace window left alone after a turn: the hub's own window as the program assembles it,
// signed in to the stand-in platform, after a turn whose builder wrote an update in combining marks
// ("zalgo" text) and whose session holds a pending approval with a summary of a megabyte, with the
// pointer resting on that summary. The session stays active, so the model keeps asking for its
// pending inputs every two seconds and the subscription stays open; nothing on screen changes, so
// the window should cost next to no processor time and keep its memory. Prints one line per
// interval: the processor time the whole process took in it (in cores), the resident memory at its
// end and the frames the window swapped in it.
//
// Not a Google Benchmark: it runs for minutes. On a small machine under a virtual display:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1600x1000x24" bin/idle_window_soak [seconds] [interval] [away]
// (600 seconds in intervals of 60 when not given; "away" leaves the pointer off the window). The
// stand-in (tavrilo-standin) lies beside it.
#include "app/HubApplication.h"
#include "core/Json.h"
#include "platform/GuiApplicationSetup.h"
#include "platform/MemoryKeyring.h"
#include "session/HubModel.h"
#include "support/FollowingWebSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Runs the event loop until `done()` holds or `milliseconds` pass; whether it held.
bool waitUntil(const std::function<bool()> &done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void wait(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// Runs `task` to its end on the event loop; false when it threw or did not end within a minute.
bool finish(QCoro::Task<void> task)
{
    auto state = std::make_shared<std::optional<bool>>();
    [](QCoro::Task<void> t, std::shared_ptr<std::optional<bool>> s) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            *s = true;
        } catch (...) {
            *s = false;
        }
    }(std::move(task), state);
    return waitUntil([&] { return state->has_value(); }, 60000) && **state;
}

QQuickItem *findItem(QQuickItem *under, const QString &name)
{
    for (QQuickItem *child : under->childItems()) {
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The text of the tooltip shown, when one is.
std::optional<QString> shownToolTip(QQuickItem *under)
{
    for (QQuickItem *child : under->childItems()) {
        if (child->inherits("QQuickPopupItem") && child->isVisible())
            if (auto *label = child->property("contentItem").value<QQuickItem *>())
                return label->property("text").toString();
        if (std::optional<QString> text = shownToolTip(child))
            return text;
    }
    return std::nullopt;
}

// A specialist's update of a few kilobytes, every letter carrying a stack of combining marks.
std::string zalgo()
{
    static const char16_t marks[] = {0x0301, 0x0316, 0x0334, 0x0352, 0x0489, 0x036F, 0x0315, 0x0327};
    const QString words = QStringLiteral("the build passes on every target and the parser reads the settings file ");
    QString text;
    for (int repeat = 0; repeat < 20; ++repeat)
        for (qsizetype i = 0; i < words.size(); ++i) {
            text += words[i];
            if (words[i] != u' ')
                for (int m = 0; m < 6; ++m)
                    text += QChar(marks[(i + m + repeat) % 8]);
        }
    return text.toStdString();
}

Json frame(int seq, const char *kind, Json payload)
{
    return {{"frame",
             {{"seq", seq}, {"turnId", "t1"}, {"agent", "tavrilo_builder"}, {"kind", kind}, {"payload", payload}}}};
}

// The account, and a turn that writes the update, opens the gate and ends; the gate stays pending.
Json scenario()
{
    std::string summary;
    while (summary.size() < (std::size_t(1) << 20))
        summary += "Ship the parser ";
    const Json gate{
        {"id", "gate-1"}, {"kind", "deploy"},    {"summary", summary},    {"detail", Json::array()},
        {"paused", true}, {"decision", nullptr}, {"recordedAt", nullptr}, {"acceptanceCriteria", Json::array()},
        {"turnId", "t1"}, {"revision", nullptr}, {"round", "1"}};
    Json update = frame(1, "text", {{"text", zalgo()}});
    update["delayMs"] = 200;
    const Json frames = Json::array({update, frame(2, "hook", {{"phase", "approval_pending"}, {"toolUseId", "gate-1"}}),
                                     frame(3, "turn_end", Json::object())});
    const Json workspace{{"tenantId", "tenant-a"}, {"tenantName", "Atlas"}, {"role", "owner"}, {"isDefault", true}};
    Json document;
    document["signIn"]["account"]["default"] = {{"sub", "idle-user"}, {"workspace", "tenant-a"}};
    document["identity"]["account"]["default"]["workspaces"] = Json::array({workspace});
    document["turn"]["*"]["default"]["approvals"] = Json::array({gate});
    document["realtime"]["*"]["default"]["send"] = frames;
    return document;
}

bool post(quint16 port, const Json &document)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/_standin/scenario").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.post(request, json::dump(document));
    waitUntil([reply] { return reply->isFinished(); }, 10000);
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    delete reply;
    return ok;
}

int fail(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const int interval = argc > 2 ? std::atoi(argv[2]) : 60;
    const bool hovering = !(argc > 3 && std::strcmp(argv[3], "away") == 0);
    GuiApplicationSetup::prepare({QByteArrayLiteral("tavrilo-code")});
    QGuiApplication app(argc, argv);

    QTemporaryDir work;
    const QString state = work.filePath(QStringLiteral("standin"));
    const QString project = work.filePath(QStringLiteral("project"));
    QDir().mkpath(state);
    QDir().mkpath(project);
    QProcess standIn;
    standIn.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-standin"),
                  {QStringLiteral("--state-dir"), state});
    if (!standIn.waitForReadyRead(30000))
        return fail("The stand-in did not start.");
    const QString ready = QString::fromUtf8(standIn.readLine()).trimmed();
    const quint16 port = quint16(ready.section(QStringLiteral("port="), 1).section(u' ', 0, 0).toUInt());
    const QString authority = ready.section(QStringLiteral("ca="), 1);
    if (port == 0 || !post(port, scenario()))
        return fail("The stand-in took no scenario.");
    const std::vector<std::pair<const char *, QByteArray>> environment{
        {"https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8()},
        {"SSL_CERT_FILE", QFile::encodeName(authority)},
        {"TAVRILO_APP_ID", "idle-window-soak-" + QByteArray::number(QCoreApplication::applicationPid())},
        {"TAVRILO_WORKSPACE_ROOT", QFile::encodeName(project)},
        {"TAVRILO_COGNITO_CLIENT_ID", "idle-client"},
        {"TAVRILO_REDIRECT_URI", "tavrilo-code://auth/callback"},
        {"XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data")))}};
    for (const auto &[name, value] : environment)
        qputenv(name, value);

    {
        HubApplication hub(app,
                           {std::make_shared<MemoryKeyring>(), [] { return std::make_unique<FollowingWebSession>(); }});
        if (!hub.load())
            return fail("The window did not load.");
        QQuickWindow *window = hub.window();
        window->resize(1440, 900);
        HubModel *model = hub.model();
        if (!waitUntil([model] { return model->message() == QStringLiteral("Your Tavrilo workspace is ready."); },
                       30000))
            return fail("The hub did not start.");
        if (!finish(model->signIn()) || !model->controlsConnected())
            return fail("The hub did not sign in.");
        model->setSelectedProfile(true);
        model->setPrompt(QStringLiteral("Add a parser for the settings file"));
        if (!finish(model->execute()))
            return fail("The turn did not start.");
        QQuickItem *summary = nullptr;
        if (!waitUntil(
                [&] {
                    summary = findItem(window->contentItem(), QStringLiteral("approvalSummary"));
                    return !model->running() && summary && !model->eventProjection().responses.isEmpty();
                },
                60000))
            return fail("The turn did not end with its update and its approval on screen.");
        if (hovering) {
            const QPointF centre = summary->mapToScene(QPointF(std::min(summary->width() / 2, 100.0), 6));
            QTest::mouseMove(window, centre.toPoint());
        }
        // The tooltip's delay, then settling.
        wait(5000);
        const std::optional<QString> tip = shownToolTip(window->contentItem());
        if (hovering && (!tip || !tip->startsWith(QStringLiteral("Ship the parser"))))
            return fail("The summary's tooltip is not shown.");

        int frames = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
        std::printf("%8s %8s %10s %8s\n", "seconds", "cores", "rss_mb", "frames");
        double processor = processorSeconds();
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        for (int elapsed = interval; elapsed <= seconds; elapsed += interval) {
            wait(int(qint64(elapsed) * 1000 - clock.elapsed()));
            const qint64 now = clock.elapsed();
            const double used = processorSeconds();
            std::printf("%8d %8.3f %10.1f %8d\n", elapsed, (used - processor) / (double(now - last) / 1000.0),
                        residentMegabytes(), frames);
            std::fflush(stdout);
            processor = used;
            last = now;
            frames = 0;
        }
        // Quitting stops the session on the stand-in first, as the window does.
        QTimer::singleShot(0, window, [&hub] { hub.quit(); });
        hub.exec();
    }
    standIn.terminate();
    standIn.waitForFinished(10000);
    return 0;
}
