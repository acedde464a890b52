#include "session/SessionTestSupport.h"
#include "ui/gates/GatesPresenter.h"
#include "ui/landing/LandingPresenter.h"
#include "ui/shared/SectionTitles.h"
#include "ui/working/HeaderPresenter.h"
#include "ui/working/RunControlsPresenter.h"
#include "ui/working/WorkforcePresenter.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace sessiontest;

TEST(PresenterBinding, AnnouncesOnlyChangesOfWhatTheViewShows)
{
    const auto model = makeModel();
    LandingPresenter presenter;
    int changes = 0;
    QObject::connect(&presenter, &LandingPresenter::viewChanged, &presenter, [&changes] { ++changes; });
    presenter.setModel(model.get());
    EXPECT_EQ(presenter.view().statusText, model->message());

    changes = 0;
    model->setMessage(QStringLiteral("Signed in to your Tavrilo workspace."));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(presenter.view().statusText, QStringLiteral("Signed in to your Tavrilo workspace."));

    // A value the landing selector does not read.
    model->setHeadlessFrameCount(7);
    EXPECT_EQ(changes, 1);

    presenter.setShowingRepository(true); // the toggle's text changes, though it is hidden while signed out
    presenter.setColumnWidth(1300);
    EXPECT_TRUE(presenter.view().summaryShown);
    EXPECT_EQ(changes, 3);
    presenter.setColumnWidth(1310);
    EXPECT_EQ(changes, 3);
}

// The header reads values that only C++ sees (the access token, the ledger task), not only QML's.
TEST(PresenterBinding, FollowsValuesBeyondTheQmlProperties)
{
    const auto model = makeModel();
    HeaderPresenter presenter;
    presenter.setModel(model.get());
    EXPECT_EQ(presenter.view().accountText, QStringLiteral("Sign in"));
    model->setToken(QStringLiteral("access"));
    EXPECT_EQ(presenter.view().accountText, QStringLiteral("Account"));
    model->setConfiguration(configuration());
    EXPECT_TRUE(presenter.view().accountEnabled);
}

// A landing presenter following `model`, and the status lines it announced, in order.
struct AnnouncedStatuses
{
    explicit AnnouncedStatuses(HubModel *model)
    {
        presenter.setModel(model);
        QObject::connect(&presenter, &LandingPresenter::viewChanged, &presenter,
                         [this] { seen.append(presenter.view().statusText); });
    }
    LandingPresenter presenter;
    QStringList seen;
};

// A run of kept announcements (a batch of frames) is followed once, at its end: the presenter shows
// the run's last state then, and none of its passing ones in between.
TEST(PresenterBinding, FollowsARunOfKeptAnnouncementsAtItsEnd)
{
    const auto model = makeModel();
    AnnouncedStatuses announced(model.get());
    LandingPresenter &presenter = announced.presenter;
    const QStringList &seen = announced.seen;
    // Connected after the presenter: it reads the presenter in the middle of the run's announcements.
    QStringList duringRun;
    QObject::connect(model.get(), &HubModel::messageChanged, model.get(),
                     [&] { duringRun.append(presenter.view().statusText); });
    const QString before = presenter.view().statusText;
    {
        const HubModel::NotificationHold hold(model.get());
        model->setMessage(QStringLiteral("Specialists connected."));
        model->setRunning(true);
        model->setMessage(QStringLiteral("Realtime connection lost."));
        EXPECT_TRUE(seen.isEmpty());
    }
    EXPECT_EQ(duringRun, QStringList{before});
    EXPECT_EQ(seen, QStringList{QStringLiteral("Realtime connection lost.")});
    EXPECT_EQ(presenter.view().statusText, QStringLiteral("Realtime connection lost."));
}

// A presenter whose view is not shown follows nothing, a run's end included, and catches up when it
// is shown again: once, with the last state.
TEST(PresenterBinding, FollowsNothingWhileInactiveAndCatchesUpWhenShown)
{
    const auto model = makeModel();
    AnnouncedStatuses announced(model.get());
    LandingPresenter &presenter = announced.presenter;
    const QStringList &seen = announced.seen;
    const QString before = presenter.view().statusText;
    presenter.setActive(false);
    model->setMessage(QStringLiteral("Specialists connected."));
    {
        const HubModel::NotificationHold hold(model.get());
        model->setMessage(QStringLiteral("Realtime connection lost."));
    }
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(presenter.view().statusText, before);
    presenter.setActive(true);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Realtime connection lost.")});
    // Shown again with nothing new: nothing to announce.
    presenter.setActive(false);
    presenter.setActive(true);
    EXPECT_EQ(seen.size(), 1);
}

TEST(PresenterBinding, FollowsNoModelOnceItIsGone)
{
    auto model = makeModel();
    RunControlsPresenter presenter;
    presenter.setModel(model.get());
    model->setRunning(true);
    EXPECT_EQ(presenter.view().statusWord, QStringLiteral("Observing another client"));
    model.reset();
    EXPECT_EQ(presenter.model(), nullptr);
    EXPECT_EQ(presenter.view().statusWord, QStringLiteral("No active session"));
}

// A pressed title opens its section and closes the one open before; pressing it again keeps it.
TEST(SectionTitle, StoresTheLastPressedTitleLowerCased)
{
    const auto model = makeModel();
    WorkforcePresenter workforce;
    workforce.setModel(model.get());
    SectionTitles::pick(model.get(), QStringLiteral("Workforce"));
    EXPECT_EQ(model->expandedInspector(), QStringLiteral("workforce"));
    EXPECT_TRUE(workforce.view().lanesCaptionShown);
    SectionTitles::pick(model.get(), QStringLiteral("Events"));
    SectionTitles::pick(model.get(), QStringLiteral("Events"));
    EXPECT_EQ(model->expandedInspector(), QStringLiteral("events"));
    EXPECT_FALSE(workforce.view().lanesCaptionShown);
    SectionTitles::pick(model.get(), QStringLiteral("Documents"));
    EXPECT_EQ(model->expandedInspector(), QStringLiteral("documents"));
    SectionTitles::pick(nullptr, QStringLiteral("Events"));
}

// The views read the presenters' values from QML and follow their changes.
TEST(PresenterBinding, QmlBindsToTheViewValues)
{
    const auto model = makeModel();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Tavrilo.Ui
        QtObject {
            property var hubModel
            property WorkforcePresenter workforce: WorkforcePresenter { model: hubModel; inspectedAgent: "tavrilo_builder" }
            readonly property string caption: workforce.view.caption
            readonly property string firstName: workforce.view.columns[0].name
            readonly property string inspection: workforce.view.inspectionTitle
        })",
                      QUrl());
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("hubModel"), QVariant::fromValue(model.get())}}));
    ASSERT_TRUE(root) << qPrintable(component.errorString());
    EXPECT_EQ(root->property("caption").toString(), QStringLiteral("STANDING BY"));
    EXPECT_EQ(root->property("firstName").toString(), QStringLiteral("Liaison"));
    EXPECT_EQ(root->property("inspection").toString(), QStringLiteral("Builder · Live inspection"));
    model->setRunning(true);
    EXPECT_EQ(root->property("caption").toString(), QStringLiteral("LIVE ROUND"));
}
// The gates section's blocks are announced one by one, each only when what it shows changed, and
// the thinking's rows grow at their end while the reasoning streams and lose their start as the
// projection lets its oldest blocks go, without being made again.
TEST(GatesBinding, AnnouncesEachBlockAndAppendsTheReasoning)
{
    const auto model = makeModel();
    HubViewState state;
    GatesPresenter gates;
    gates.setModel(model.get());
    gates.setViewState(&state);
    int section = 0, journal = 0, positions = 0, reset = 0, madeAnew = 0;
    QObject::connect(&gates, &GatesPresenter::sectionChanged, [&] { ++section; });
    QObject::connect(&gates, &GatesPresenter::journalChanged, [&] { ++journal; });
    QObject::connect(&gates, &GatesPresenter::positionsChanged, [&] { ++positions; });
    TextRows *rows = gates.reasoningRows();
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++reset; });
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { madeAnew += first == 0 && last == 1; });

    model->setMessage(QStringLiteral("Runtime session stopped."));
    EXPECT_EQ(section, 1);
    EXPECT_EQ(journal, 0);
    EXPECT_EQ(positions, 0);

    EventProjection projection;
    projection.positions.append(
        {QStringLiteral("p1"), QStringLiteral("tavrilo_builder"), QStringLiteral("Ship it"), {}, {}, {}});
    projection.reasoning = {QStringLiteral("First. ")};
    model->setEventProjection(projection);
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(rows->text(), QStringLiteral("First. "));

    projection.reasoning.append(QStringLiteral("Second.\nThird "));
    model->setEventProjection(projection);
    EXPECT_EQ(positions, 1);
    EXPECT_EQ(rows->text(), QStringLiteral("First. Second.\nThird "));
    EXPECT_EQ(rows->rowCount(), 2);
    // The projection keeps the newest blocks: the oldest goes, the newest comes.
    projection.reasoning.removeFirst();
    projection.reasoning.append(QStringLiteral("block."));
    model->setEventProjection(projection);
    EXPECT_EQ(rows->text(), QStringLiteral("Second.\nThird block."));
    EXPECT_EQ(rows->rowText(0), QStringLiteral("Second."));
    EXPECT_EQ(rows->rowText(1), QStringLiteral("Third block."));
    EXPECT_EQ(reset, 0);

    // A new turn's reasoning does not continue the shown text: the rows are made anew, every old one
    // removed (never a reset, which a list view makes by cancelling the row it is making).
    projection.reasoning = {QStringLiteral("Other.")};
    model->setEventProjection(projection);
    EXPECT_EQ(madeAnew, 1);
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(rows->text(), QStringLiteral("Other."));

    // The root view's state is followed too.
    state.setExpandedPositionOwners({QStringLiteral("tavrilo_builder")});
    EXPECT_EQ(positions, 2);
    EXPECT_TRUE(gates.positions().rows.value(0).expanded);
}

// The gates content and the updates reach the view as lists that change by rows: one change of the
// turn touches the rows it changed, and a list that stays the same length is never reset or
// rebuilt. A decided gate or an answered request removes its own row and no other.
TEST(GatesBinding, ListsChangeByTheRowsThatChanged)
{
    struct Touched
    {
        int resets = 0;
        QList<int> inserted, removed, changed;
        bool operator==(const Touched &) const = default;
    };
    struct Case
    {
        const char *name;
        std::function<void(EventProjection &, HubViewState &, HubModel &)> change;
        Touched content, updates;
    };
    const QString builder = QStringLiteral("tavrilo_builder");
    const QString reviewer = QStringLiteral("tavrilo_reviewer");
    // The content rows of the turn below: the positions' head (0), three positions (1-3), the updates
    // (4), thinking (5), three approvals (6-8), the input requests' head (9), two requests (10, 11),
    // the hairline and the journal.
    const QList<Case> cases{
        {"one position's text",
         [](EventProjection &p, HubViewState &, HubModel &) { p.positions[1].position = "Hold"; },
         {0, {}, {}, {2}},
         {}},
        {"one owner opened",
         [&](EventProjection &, HubViewState &s, HubModel &) { s.setExpandedPositionOwners({reviewer}); },
         {0, {}, {}, {2}},
         {}},
        {"a position past the shown three",
         [&](EventProjection &p, HubViewState &, HubModel &) {
             p.positions.append({"p4", builder, "Later", {}, {}, {}});
         },
         {},
         {}},
        {"the shown position removed",
         [](EventProjection &p, HubViewState &, HubModel &) { p.positions.removeAt(0); },
         {0, {}, {1}, {}},
         {}},
        {"the newest update grew",
         [&](EventProjection &p, HubViewState &, HubModel &) { p.responses[reviewer] += " More."; },
         {},
         {0, {}, {}, {0}}},
        {"another specialist wrote last",
         [&](EventProjection &p, HubViewState &, HubModel &) {
             p.responseOrder = {reviewer, builder};
         },
         {},
         {0, {0}, {0}, {}}},
        {"a decided gate leaves",
         [](EventProjection &p, HubViewState &, HubModel &) { p.resolveApproval(QStringLiteral("a2")); },
         {0, {}, {7}, {}},
         {}},
        {"a decision recorded",
         [](EventProjection &p, HubViewState &, HubModel &) { p.approvals[2].decision = "approved"; },
         {0, {}, {}, {8}},
         {}},
        {"a recorded decision opened",
         [](EventProjection &, HubViewState &s, HubModel &) { s.setExpandedApprovalIDs({QStringLiteral("a3")}); },
         {},
         {}},
        {"a control in flight",
         [](EventProjection &, HubViewState &, HubModel &m) { m.setControlInFlight(true); },
         {0, {}, {}, {6, 7, 8}},
         {}},
        {"one gate answered",
         [](EventProjection &, HubViewState &, HubModel &m) { m.setAnsweredApprovalIDs({QStringLiteral("a1")}); },
         {0, {}, {}, {6}},
         {}},
        {"a request answered",
         [](EventProjection &p, HubViewState &, HubModel &) { p.resolveElicitation("r1"); },
         {0, {}, {10}, {}},
         {}},
        {"a streamed word",
         [&](EventProjection &p, HubViewState &, HubModel &) { p.responses[builder] += " More."; },
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = makeModel();
        model->setIdentityToken(QStringLiteral("identity"));
        model->setConfiguration(configuration());
        model->setSessionID(QStringLiteral("prj-1"));
        HubViewState state;
        GatesPresenter gates;
        gates.setModel(model.get());
        gates.setViewState(&state);
        EventProjection projection;
        projection.positions = {{"p1", builder, "Ship it", "High", {}, {}},
                                {"p2", reviewer, "Wait", "Low", "p1", {}},
                                {"p3", builder, "Test first", {}, {}, "p2"}};
        projection.responses = {{builder, QStringLiteral("Built.")}, {reviewer, QStringLiteral("Reviewed.")}};
        projection.responseOrder = {builder, reviewer};
        for (const char *id : {"a1", "a2", "a3"}) {
            EventProjection::Approval gate;
            gate.id = gate.toolUseID = QString::fromLatin1(id);
            gate.tool = QStringLiteral("approve_deploy");
            gate.sessionID = QStringLiteral("prj-1");
            gate.ready = true;
            projection.approvals.append(gate);
        }
        for (const char *id : {"r1", "r2"}) {
            EventProjection::Elicitation request;
            request.id = request.requestID = QString::fromLatin1(id);
            request.mode = QStringLiteral("form");
            projection.elicitations.append(request);
        }
        model->setEventProjection(projection);
        ASSERT_EQ(gates.contentRows()->count(), 14);
        ASSERT_EQ(gates.updateRows()->count(), 1);
        ASSERT_TRUE(gates.approvals().at(0).answerable);

        const auto watch = [](KeyedListModel *list, Touched &touched) {
            QObject::connect(list, &QAbstractItemModel::modelReset, [&touched] { ++touched.resets; });
            QObject::connect(list, &QAbstractItemModel::rowsInserted,
                             [&touched](const QModelIndex &, int first, int) { touched.inserted.append(first); });
            QObject::connect(list, &QAbstractItemModel::rowsRemoved,
                             [&touched](const QModelIndex &, int first, int) { touched.removed.append(first); });
            QObject::connect(list, &QAbstractItemModel::dataChanged,
                             [&touched](const QModelIndex &from, const QModelIndex &to) {
                                 for (int row = from.row(); row <= to.row(); ++row)
                                     touched.changed.append(row);
                             });
            return std::make_unique<QAbstractItemModelTester>(list,
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
        };
        Touched content, updates;
        const auto contentTester = watch(gates.contentRows(), content);
        const auto updatesTester = watch(gates.updateRows(), updates);
        c.change(projection, state, *model);
        model->setEventProjection(projection);
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(updates, c.updates);

        // What the rows hold is what the presenter gives, row by row.
        const QList<QByteArray> &roles = gatescontent::roles();
        const int value = int(roles.indexOf("value"));
        const QList<KeyedListModel::Row> &rows = gates.contentRows()->rows();
        for (qsizetype i = 0; i < gates.positions().rows.size(); ++i)
            EXPECT_EQ(rows.at(1 + i).values.at(value).value<PositionRow>(), gates.positions().rows.at(i));
        for (qsizetype i = 0; i < gates.approvals().size(); ++i)
            EXPECT_EQ(rows.at(1 + gates.positions().rows.size() + 2 + i).values.at(value).value<ApprovalCard>(),
                      gates.approvals().at(i));
        ASSERT_EQ(gates.updateRows()->count(), gates.updates().updates.size());
        for (qsizetype i = 0; i < gates.updates().updates.size(); ++i)
            EXPECT_EQ(gates.updateRows()->get(int(i)).value("body"), gates.updates().updates.at(i).body);
    }
}
} // namespace

namespace
{
// The journal shows the five newest events; while a turn streams each new event reaches the view as
// one row in and one row out, never as the whole list again.
TEST(GatesBinding, AStreamedEventMovesTheJournalByOneRow)
{
    const auto model = makeModel();
    GatesPresenter gates;
    gates.setModel(model.get());
    QList<WorkspaceEvent> events;
    for (int i = 1; i <= 5; ++i)
        events.append(event(QStringLiteral("e%1").arg(i), "text", {{"text", QStringLiteral("word ")}}));
    model->setEvents(events);
    ASSERT_EQ(gates.journalRows()->count(), 5);

    int resets = 0, inserted = 0, removed = 0;
    QAbstractItemModelTester tester(gates.journalRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QObject::connect(gates.journalRows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(gates.journalRows(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
    QObject::connect(gates.journalRows(), &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex &, int first, int last) { removed += last - first + 1; });
    events.append(event(QStringLiteral("e6"), "done"));
    model->setEvents(events);

    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(gates.journalRows()->count(), gates.journal().rows.size());
    for (qsizetype i = 0; i < gates.journal().rows.size(); ++i)
        EXPECT_EQ(gates.journalRows()->get(int(i)).value("headline"), gates.journal().rows.at(i).headline);
    EXPECT_EQ(gates.journalRows()->rows().first().key, QStringLiteral("e6"));
}
} // namespace
