// What pending gates cost the window: the whole root view in a window, with a normal turn's gates
// (two approvals, one form request), with a thousand approvals, two hundred form requests and two
// hundred page requests, and with two hundred page requests alone (their rows on screen). Reports the time from the
// gates' arrival to the frame that shows them, the memory of the process and of the browser engine's processes it
// started, and what one decision costs (the answered gate leaves the projection) until the window has drawn it, and the
// memory each decision adds; and a decision made with the pointer among 1,200 waiting approvals. Run
// under a display:
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1920x1080x24" bin/gates_bench
#include "BenchMain.h"
#include "BenchModel.h"
#include "BenchWindow.h"
#include "platform/GuiApplicationSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>

#include <unistd.h>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
constexpr int kDecisions = 5;

struct Gates
{
    int approvals = 0;
    int forms = 0;
    int pages = 0;
};

std::unique_ptr<HubModel> signedInModel()
{
    auto model = benchmodel::sessionModel();
    model->setIdentityToken(QStringLiteral("identity"));
    return model;
}

// The root view over a signed-in model, shown at 1440 x 900; `root` is null (and the benchmark
// skipped with the reason) when the view could not be made.
struct ShownRoot
{
    explicit ShownRoot(benchmark::State &state)
        : model(signedInModel()), root(std::make_unique<benchmodel::RootWindow>(*model, QSize(1440, 900)))
    {
        if (!root->made(state))
            root.reset();
    }

    QQuickWindow &window() { return root->window(); }

    std::unique_ptr<HubModel> model;
    std::unique_ptr<benchmodel::RootWindow> root;
};

EventProjection pending(const Gates &gates)
{
    EventProjection projection;
    projection.approvals = sessiontest::readyGates(gates.approvals, QStringLiteral("prj-bench"));
    for (EventProjection::Approval &approval : projection.approvals) {
        approval.detail = {QStringLiteral("The release notes list the three fixes of this build.")};
        approval.round = QStringLiteral("1");
    }
    const auto request = [](int i, const char *mode) {
        EventProjection::Elicitation r;
        r.id = r.requestID = QStringLiteral("req-%1-%2").arg(QLatin1StringView(mode)).arg(i);
        r.mode = QString::fromLatin1(mode);
        r.message = QStringLiteral("Which database should migration %1 target?").arg(i);
        if (r.mode == QLatin1StringView("form"))
            r.fields = {QStringLiteral("database"), QStringLiteral("schema")};
        else
            r.url = QStringLiteral("https://127.0.0.1:9/consent-%1").arg(i); // nothing listens there
        return r;
    };
    for (int i = 0; i < gates.forms; ++i)
        projection.elicitations.append(request(i, "form"));
    for (int i = 0; i < gates.pages; ++i)
        projection.elicitations.append(request(i, "url"));
    return projection;
}

// The processes started from this one (the browser engine's), found by their parents.
QList<int> descendants()
{
    QHash<int, QList<int>> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields[1].toInt()].append(pid);
    }
    QList<int> found;
    QList<int> next{int(::getpid())};
    while (!next.isEmpty()) {
        for (const int child : children.value(next.takeLast())) {
            found.append(child);
            next.append(child);
        }
    }
    return found;
}

// Proportional set size in MiB (a shared page counted in part), this process's or another's.
double pssMiB(int pid)
{
    return benchmodel::procMiB(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
}

// Runs the event loop until the window has drawn a frame after now.
double untilDrawn(QQuickWindow &window)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    const auto drawn = QObject::connect(&window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    window.update();
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(drawn);
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_PendingGates(benchmark::State &state)
{
    const Gates gates = state.range(0) == 0   ? Gates{2, 1, 0}
                        : state.range(0) == 1 ? Gates{1000, 200, 200}
                                              : Gates{0, 0, 200};
    for (auto _ : state) {
        ShownRoot shown(state);
        if (!shown.root)
            return;
        untilDrawn(shown.window());
        const double idle = pssMiB(::getpid());
        QQuickWindow &window = shown.window();
        HubModel *model = shown.model.get();

        EventProjection projection = pending(gates);
        QElapsedTimer clock;
        clock.start();
        model->setEventProjection(projection);
        untilDrawn(window);
        state.counters["first_frame_ms"] = double(clock.nsecsElapsed()) / 1e6;
        // The engine's processes start on their own time: let them settle.
        QEventLoop settle;
        QTimer::singleShot(3000, &settle, &QEventLoop::quit);
        settle.exec();
        const QList<int> engine_processes = descendants();
        double engineMiB = 0;
        for (const int pid : engine_processes)
            engineMiB += pssMiB(pid);
        const double withGates = pssMiB(::getpid());
        state.counters["gates_pss_mib"] = withGates - idle;
        state.counters["engine_processes"] = double(engine_processes.size());
        state.counters["engine_pss_mib"] = engineMiB;

        // A decision as the model makes it: the control in flight, the gate answered, then gone.
        double decisions = 0;
        for (int i = 0; i < kDecisions && !projection.approvals.isEmpty(); ++i) {
            const QString id = projection.approvals.constFirst().id;
            clock.restart();
            model->setControlInFlight(true);
            QCoreApplication::processEvents();
            model->setAnsweredApprovalIDs({id});
            projection.resolveApproval(id);
            model->setEventProjection(projection);
            model->setControlInFlight(false);
            untilDrawn(window);
            decisions += double(clock.nsecsElapsed()) / 1e6;
        }
        if (gates.approvals > 0) {
            state.counters["decision_ms"] = decisions / kDecisions;
            state.counters["decision_pss_mib"] = (pssMiB(::getpid()) - withGates) / kDecisions;
        }
    }
}
BENCHMARK(BM_PendingGates)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The items under `under` (itself included), as the window has made them.
QList<QQuickItem *> itemsUnder(QQuickItem *under)
{
    QList<QQuickItem *> all{under};
    for (qsizetype i = 0; i < all.size(); ++i)
        all.append(all[i]->childItems());
    return all;
}

// The Approve of the topmost gate wholly in the gates list's view, and that gate's id
// ("approvalCard:" and the id names its card).
std::pair<QQuickItem *, QString> firstApproveInView(QQuickItem *list)
{
    std::pair<QQuickItem *, QString> first{nullptr, {}};
    qreal firstTop = 0;
    for (QQuickItem *item : itemsUnder(list)) {
        if (item->objectName() != QLatin1StringView("approveButton") || !item->isVisible() || !item->isEnabled())
            continue;
        const QRectF box = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        if (box.top() < 0 || box.bottom() > list->height() || (first.first && box.top() >= firstTop))
            continue;
        for (QQuickItem *up = item; up; up = up->parentItem())
            if (up->objectName().startsWith(QLatin1StringView("approvalCard:"))) {
                first = {item, up->objectName().mid(13)};
                firstTop = box.top();
            }
    }
    return first;
}

// A decision made with the pointer among 1,200 waiting approvals, the list scrolled to the middle:
// the press on a gate's Approve (which gives it the focus), then the decision as the model makes it
// (the control in flight, which disables every answer and takes the focus from the pressed one; the
// gate answered and out of the projection, then listed decided by the platform; the control ended)
// until the window has drawn it and what the focus's recovery queued has run. Against the same decision with the focus away from the list (the
// baseline), in the same window. Reports the time of each and the memory the pointer's decisions add.
void BM_PointerDecision(benchmark::State &state)
{
    for (auto _ : state) {
        ShownRoot shown(state);
        if (!shown.root)
            return;
        shown.window().requestActivate();
        QQuickWindow &window = shown.window();
        HubModel *model = shown.model.get();
        QElapsedTimer waited;
        waited.start();
        while (!window.isActive() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EventProjection projection = pending({1200, 0, 0});
        model->setEventProjection(projection);
        untilDrawn(window);
        QQuickItem *list = nullptr;
        for (QQuickItem *item : itemsUnder(shown.root->root()))
            if (item->objectName() == QLatin1StringView("gatesViewport"))
                list = item;
        if (!list || !window.isActive()) {
            state.SkipWithError(list ? "the window was not activated" : "no gates list");
            return;
        }
        // Each decision where the user scrolled to, around the middle of the list (the approvals start
        // after the section's blocks), before its clock starts.
        int row = 400;
        const auto decide = [&](bool pressed) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row += 40), Q_ARG(int, 1 /*Beginning*/));
            untilDrawn(window);
            const auto [approve, id] = firstApproveInView(list);
            if (!approve)
                return -1.0;
            const QPointF at = approve->mapToScene(QPointF(approve->width() / 2, approve->height() / 2));
            QElapsedTimer clock;
            clock.start();
            // Pressed as the desktop presses it (through the window system's queue).
            if (pressed)
                QTest::mousePress(&window, Qt::LeftButton, {}, at.toPoint());
            model->setControlInFlight(true);
            QCoreApplication::processEvents();
            // Let go over a disabled button: no click, so nothing is sent anywhere.
            if (pressed)
                QTest::mouseRelease(&window, Qt::LeftButton, {}, at.toPoint());
            // Accepted: the gate answered and out of the projection; the control ends once the
            // platform's list that follows shows it decided in its place.
            model->setAnsweredApprovalIDs({id});
            EventProjection listed = projection;
            for (EventProjection::Approval &approval : listed.approvals)
                if (approval.id == id)
                    approval.decision = QStringLiteral("approved");
            projection.resolveApproval(id);
            model->setEventProjection(projection);
            model->setEventProjection(listed);
            projection = listed;
            model->setControlInFlight(false);
            untilDrawn(window);
            QCoreApplication::processEvents();
            return double(clock.nsecsElapsed()) / 1e6;
        };
        double baseline = 0;
        for (int i = 0; i < kDecisions; ++i)
            baseline += decide(false);
        const double before = pssMiB(::getpid());
        double pointer = 0;
        for (int i = 0; i < kDecisions; ++i)
            pointer += decide(true);
        if (baseline < 0 || pointer < 0) {
            state.SkipWithError("no gate's Approve in view");
            return;
        }
        state.counters["pointer_decision_ms"] = pointer / kDecisions;
        state.counters["baseline_decision_ms"] = baseline / kDecisions;
        state.counters["ratio_to_baseline"] = pointer / baseline;
        state.counters["pointer_decision_pss_mib"] = (pssMiB(::getpid()) - before) / kDecisions;
    }
}
BENCHMARK(BM_PointerDecision)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    benchmodel::quietBrowserEngine();
    GuiApplicationSetup::prepare({QByteArrayLiteral("tavrilo-code")});
    QGuiApplication application(argc, argv);
    return benchmain::run(argc, argv);
}
