// The window as a user meets it, at the smallest size it opens at, a laptop's and the frames': the
// real root view in each state a user passes through, its item tree walked for controls that
// cannot be reached, texts that are cut, pop-ups beyond the window and scroll bars over content.
#include "ui/ApprovalFixture.h"
#include "ui/ItemFit.h"
#include "ui/OffscreenReading.h"

#include "core/HubLayout.h"
#include "project/CompanionRunner.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/IconTheme.h"
#include "ui/shared/Palette.h"
#include "ui/window/QuickOpenPanels.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
using namespace sessiontest;

HubLayout bundledLayout()
{
    QFile file(QStringLiteral(HUB_SOURCE_DIR "/resources/layout.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return HubLayout::decode(file.readAll());
}

void signIn(HubModel &model)
{
    model.setConfiguration(configuration(QStringLiteral("/srv/projects/atlas-settings-parser-rewrite")));
    model.setIdentityToken(identityToken());
    model.setToken(QStringLiteral("access-token"));
    model.setUserID(QStringLiteral("user-1"));
    model.setTenantName(QStringLiteral("Northwind Traders Logistics"));
    model.setRole(QStringLiteral("owner"));
    model.setPlanName(QStringLiteral("Team plan"));
    model.setWorkspaces(
        {{kTenant, QStringLiteral("Northwind Traders Logistics"), QStringLiteral("owner"), true},
         {QStringLiteral("tenant-b"), QStringLiteral("Side projects"), QStringLiteral("member"), false}});
    model.setTeamRevision(QStringLiteral("9f3c2a7be41d0c55aa"));
}

// The month's ledger with receipts not yet confirmed: the longest label the header shows.
void unconfirmedLedger(HubModel &model)
{
    Json month = ledgerSummary(std::nullopt, 1200345, 400, 3);
    month["unknownUsageRecords"] = 12;
    model.setPersistedWorkspaceUsage(NativeLedgerUsage::decode(month));
    Json session = ledgerSummary(QStringLiteral("prj-1"), 3456, 10, 1);
    session["unknownUsageRecords"] = 4;
    model.setPersistedSessionUsage(NativeLedgerUsage::decode(session));
}

// A live parallel round waiting on the user: an approval, an input request, positions (whose values
// name other specialists and files), updates, reasoning, the reviewer's failed verdict and the
// release checks.
void liveTurn(HubModel &model)
{
    signIn(model);
    unconfirmedLedger(model);
    model.setPrompt(QStringLiteral("Add a parser for the settings file"));
    model.setRunning(true);
    model.setSessionID(QStringLiteral("prj-1"));
    model.setActiveSessionID(QStringLiteral("prj-1"));
    NativePresence presence;
    const QStringList &roles = NativePresence::roles();
    presence.working = {roles[0], roles[1], roles[2], roles[3]};
    presence.parallel = true;
    presence.measuredRate = true;
    presence.velocity = 42.5F;
    model.setPresence(presence);

    EventProjection projection;
    projection.currentTurnID = QStringLiteral("turn-7");
    projection.latestErrorCode = QStringLiteral("ITERATION_CAP");
    const char *owners[] = {"tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer"};
    for (const char *owner : owners) {
        projection.positions.append({QString::fromLatin1(owner), QString::fromLatin1(owner),
                                     QStringLiteral("The parser should reject unknown keys and report each one "
                                                    "with its line, so that a typo never passes silently."),
                                     QStringLiteral("High"), QStringLiteral("tavrilo_architect"),
                                     QStringLiteral("tavrilo_reviewer, schema/settings.toml")});
        projection.responses.insert(QString::fromLatin1(owner),
                                    QStringLiteral("Read config/settings.toml and the loader; the unknown-key "
                                                   "check belongs in the loader, before defaults are merged."));
        projection.responseOrder.append(QString::fromLatin1(owner));
    }
    projection.reasoning = {QStringLiteral("The loader merges defaults first, so unknown keys vanish.")};
    projection.approvals = {approvalfixture::brief(
        QStringLiteral("prj-1"),
        QStringLiteral("Add a parser for the settings file that reports unknown keys with their lines"))};
    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("req-1");
    request.mode = QStringLiteral("form");
    request.message = QStringLiteral("Which database should the migration target?");
    request.fields = {QStringLiteral("database"), QStringLiteral("schema")};
    projection.elicitations = {request};
    for (const QString &check : EventProjection::releaseLabels()) {
        projection.evaluators.insert(check, check != QLatin1StringView("review-fidelity"));
        projection.evaluatorLabels.insert(
            check, check == QLatin1StringView("review-fidelity") ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
        projection.evaluatorDetails.insert(
            check, QStringLiteral("The answer cites config/settings.toml, which the turn read, but its claim "
                                  "about the defaults was never checked against the loader; the evaluator "
                                  "asks for the loader's merge order to be read before the claim is made. "
                                  "Nothing else was found wrong with the answer or its diff."));
    }
    projection.releaseAuthorized = false;
    model.setEventProjection(projection);
    QList<WorkspaceEvent> events;
    for (int i = 0; i < 6; ++i)
        events.append(event(QStringLiteral("e%1").arg(i), i % 2 ? "done" : "workspace.connected"));
    model.setEvents(events);
    model.setMessage(QStringLiteral("Interjection queued: 1 · after round 2"));
}

// Every tab of the documents card has something to show; the changes reader stays idle, so what is
// set here is what the tab shows.
void workingMaterial(HubModel &model, const QString &tab)
{
    signIn(model);
    model.setChangesShuttingDown(true);
    model.setDocumentURL(QUrl::fromLocalFile(QStringLiteral("/srv/projects/atlas/docs/settings-design-notes.txt")));
    QString document;
    for (int i = 0; i < 80; ++i)
        document +=
            QStringLiteral("Line %1 of the settings design notes, long enough to wrap in a narrow card.\n").arg(i);
    model.setDocument(document);
    model.setChangeFiles(
        {{QStringLiteral("src/settings/loader.py"), QStringLiteral("M")},
         {QStringLiteral("src/settings/very/deeply/nested/package/with/a/long/path/schema.py"), QStringLiteral("A")},
         {QStringLiteral("README.md"), QStringLiteral("M")}});
    model.setSelectedChangePath(QStringLiteral("src/settings/loader.py"));
    QString diff = QStringLiteral("--- a/src/settings/loader.py\n+++ b/src/settings/loader.py\n");
    for (int i = 0; i < 40; ++i)
        diff += QStringLiteral("+    raise UnknownKeyError(key, line=%1)  # a line far wider than the detail column\n")
                    .arg(i);
    model.setSelectedChangeDiff(diff);
    NativeASTChange function{QStringLiteral("n1"),
                             QStringLiteral("function"),
                             QStringLiteral("load"),
                             QStringLiteral("modified"),
                             12,
                             14,
                             {}};
    NativeASTChange import{QStringLiteral("n2"),
                           QStringLiteral("import"),
                           QStringLiteral("errors"),
                           QStringLiteral("added"),
                           std::nullopt,
                           3,
                           {}};
    // A row longer than the outline's column: it ends in an ellipsis, never cut with no sign.
    NativeASTChange longName{QStringLiteral("n3"),
                             QStringLiteral("function"),
                             QStringLiteral("parse_command_line_arguments_and_the_environment_into_settings"),
                             QStringLiteral("added"),
                             std::nullopt,
                             40,
                             {}};
    model.setSelectedChangeAST(NativeASTResult{QStringLiteral("parsed"), QStringLiteral("Python"),
                                               QStringLiteral("module settings.loader"),
                                               QList<NativeASTChange>{function, import, longName}, std::nullopt});
    model.setSelectedDocumentTab(tab);
}

// A research PDF of three pages, written once for the run.
QString researchPdf()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings-design.pdf"));
    if (!QFile::exists(path)) {
        QPdfWriter writer(path);
        QPainter painter(&writer);
        for (int page = 0; page < 3; ++page) {
            if (page > 0)
                writer.newPage();
            painter.drawText(400, 600, QStringLiteral("Settings design, page %1").arg(page + 1));
        }
    }
    return path;
}

struct State
{
    const char *name;
    bool working; // the working screen, else the landing selector
    std::function<void(HubModel &, HubViewState &)> set;
};

const State kStates[] = {
    {"LandingSignedOut", false,
     [](HubModel &model, HubViewState &) {
         model.setConfiguration(configuration(QStringLiteral("/srv/projects/atlas")));
         model.setMessage(QStringLiteral("Your Tavrilo workspace is ready."));
     }},
    {"LandingStartedFromTheHomeFolder", false,
     [](HubModel &model, HubViewState &) {
         HubConfiguration started = configuration(QDir::homePath());
         started.rootChosen = false;
         model.setConfiguration(started);
     }},
    {"LandingSignedInWithRecentProjectsAndTheRepositoryForm", false,
     [](HubModel &model, HubViewState &state) {
         signIn(model);
         model.setRecentProjects(
             {{QStringLiteral("/srv/projects/atlas-settings-parser-rewrite"), QDateTime::currentDateTimeUtc()},
              {QStringLiteral("/home/user/code/a/very/long/path/to/another/project/checkout"),
               QDateTime::currentDateTimeUtc()}});
         model.setProjectSelectionNotice(QStringLiteral("Recent project history is unavailable on this computer. "
                                                        "Choose a project folder to continue."));
         model.setMessage(QStringLiteral("Repository opening cancelled. The parent folder was not changed, and "
                                         "nothing was cloned; choose it again to open the repository, or pick a "
                                         "recent project. This sentence runs on past three lines at the smallest "
                                         "window so that the status line's limit is seen."));
         state.setShowingRepository(true);
     }},
    {"LandingSignedInWithOneRecentProject", false,
     [](HubModel &model, HubViewState &) {
         signIn(model);
         model.setRecentProjects({{QStringLiteral("/srv/projects/atlas"), QDateTime::currentDateTimeUtc()}});
         model.setMessage(QStringLiteral("Your Tavrilo workspace is ready."));
     }},
    {"WorkingSignedOut", true,
     [](HubModel &model, HubViewState &) {
         model.setConfiguration(configuration(QStringLiteral("/srv/projects/atlas")));
         model.setMessage(QStringLiteral("Your Tavrilo workspace is ready."));
     }},
    {"WorkingIdle", true,
     [](HubModel &model, HubViewState &) {
         signIn(model);
         unconfirmedLedger(model);
     }},
    {"WorkingLiveTurnWithGates", true, [](HubModel &model, HubViewState &) { liveTurn(model); }},
    {"WorkingLiveTurnExpanded", true,
     [](HubModel &model, HubViewState &state) {
         liveTurn(model);
         model.setExpandedInspector(QStringLiteral("workforce"));
         state.setInspectedAgent(NativePresence::roles()[1]);
         state.setExpandedReviewReason(true);
         state.setExpandedApprovalIDs({QStringLiteral("approval-1")});
     }},
    {"WorkingReleaseReasonOpen", true,
     [](HubModel &model, HubViewState &state) {
         liveTurn(model);
         state.setExpandedReleaseDetails({QStringLiteral("build-green")});
     }},
    // An approval whose summary the card cuts, read whole in the full view.
    {"WorkingFullTextOpen", true,
     [](HubModel &model, HubViewState &state) {
         liveTurn(model);
         EventProjection projection = model.eventProjection();
         projection.approvals[0].summary =
             QStringLiteral("Add a parser for the settings file that reports unknown keys with their lines. ")
                 .repeated(80);
         model.setEventProjection(projection);
         state.openFullText(QStringLiteral("approval"), projection.approvals[0].id);
     }},
    // A form's field with a long name broke its rule: the name gives way, the rule's words stay.
    {"WorkingAFieldsRuleWithALongName", true,
     [](HubModel &model, HubViewState &) {
         liveTurn(model);
         model.setMessage(QStringLiteral("maximum_parallel_compilation_jobs_for_the_release_build_of_the_frontend_"
                                         "packages_and_their_integration_checks_across_every_supported_platform_"
                                         "and_architecture_of_the_quarterly_release requires an integer."));
     }},
    {"ComposerOpen", true,
     [](HubModel &model, HubViewState &state) {
         liveTurn(model);
         state.setInterjectionText(QStringLiteral("Read the loader before the schema."));
         state.openComposer(true);
     }},
    {"DocumentsResearch", true,
     [](HubModel &model, HubViewState &) { workingMaterial(model, QStringLiteral("Research")); }},
    {"DocumentsResearchPdf", true,
     [](HubModel &model, HubViewState &) {
         workingMaterial(model, QStringLiteral("Research"));
         model.setDocumentURL(QUrl::fromLocalFile(researchPdf()));
     }},
    {"DocumentsChanges", true,
     [](HubModel &model, HubViewState &) { workingMaterial(model, QStringLiteral("Changes")); }},
    {"DocumentsChangesLoading", true,
     [](HubModel &model, HubViewState &) {
         workingMaterial(model, QStringLiteral("Changes"));
         model.setChangeFiles({});
         model.setChangesLoading(true);
     }},
    // A hub started away from its install: no companion where it looked, said in the tab.
    {"DocumentsChangesWithoutTheCompanion", true,
     [](HubModel &model, HubViewState &) {
         workingMaterial(model, QStringLiteral("Changes"));
         model.setChangeFiles({});
         model.setSelectedChangePath(std::nullopt);
         model.setSelectedChangeDiff(QString());
         model.setSelectedChangeAST(std::nullopt);
         model.setChangesError(companion::notFound(
             companion::Job::changes, QString(),
             QStringLiteral("/home/ada/.local/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin")));
     }},
    {"DocumentsBrowser", true,
     [](HubModel &model, HubViewState &) { workingMaterial(model, QStringLiteral("Browser")); }},
    {"DocumentsBuildShell", true,
     [](HubModel &model, HubViewState &) { workingMaterial(model, QStringLiteral("Build shell")); }},
};

const QSize kSizes[] = {{1000, 700}, {1280, 800}, {1440, 900}, {1920, 1080}};

class WindowFit : public ::testing::TestWithParam<std::tuple<State, QSize>>
{
protected:
    void SetUp() override { useHubIconTheme(); }
    void TearDown() override
    {
        if (m_root)
            m_root->setParentItem(nullptr);
        m_root.reset();
        // The walk's own notes about items are no warnings of the views.
        m_watched.warnings.removeIf(
            [](const QString &warning) { return warning.contains(QLatin1StringView(itemfit::kProbe)); });
        EXPECT_TRUE(m_watched.warnings.isEmpty()) << m_watched.warnings.join(u'\n').toStdString();
    }

    // The root view on the model, made as the window (or, with `offscreen`, the export) makes it.
    QQuickItem *makeRoot(bool offscreen)
    {
        QQmlComponent component(&m_watched.engine);
        component.setData("import Tavrilo.Ui\nHubView {}\n", QUrl());
        // Made only when ready: Qt 6.4 crashes making a component that is not.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady())
            return nullptr;
        auto *root = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())},
                                                   {QStringLiteral("offscreenExport"), offscreen}}));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        return root;
    }
    // The root view in the render control's window, `size` points large.
    void show(bool offscreen, QSize size)
    {
        m_root.reset(makeRoot(offscreen));
        ASSERT_TRUE(m_root);
        m_window.setGeometry(0, 0, size.width(), size.height());
        m_root->setParentItem(m_window.contentItem());
        m_root->setSize(size);
    }

    void polish() { m_control.polishItems(); }

    // The window as it opens, and with every scrolling area at its far end, for a person to look at.
    void keepRenders(const QString &name, QSize size)
    {
        const QString folder = qEnvironmentVariable("HUB_KEEP_RENDERS") + u'/';
        offscreen::render(m_root.get(), size.width(), size.height()).save(folder + name + QStringLiteral(".png"));
        m_root->setParentItem(m_window.contentItem());
        QList<std::pair<QQuickItem *, QPointF>> moved;
        for (QQuickItem *item : m_root->findChildren<QQuickItem *>()) {
            if (!item->inherits("QQuickFlickable"))
                continue;
            moved.append({item, {item->property("contentX").toReal(), item->property("contentY").toReal()}});
            item->setProperty("contentX", std::max(0.0, item->property("contentWidth").toReal() - item->width()));
            item->setProperty("contentY", std::max(0.0, item->property("contentHeight").toReal() - item->height()));
        }
        polish();
        offscreen::render(m_root.get(), size.width(), size.height()).save(folder + name + QStringLiteral("-end.png"));
        m_root->setParentItem(m_window.contentItem());
        for (const auto &[item, position] : moved) {
            item->setProperty("contentX", position.x());
            item->setProperty("contentY", position.y());
        }
        polish();
    }

    std::unique_ptr<HubModel> m_model = makeModel();
    QQuickRenderControl m_control;
    QQuickWindow m_window{&m_control};
    offscreen::WatchedEngine m_watched;
    std::unique_ptr<QQuickItem> m_root;
};

// The window, not the export: everything scrolls that scrolls for a user.
TEST_P(WindowFit, EverythingShownCanBeReachedAndRead)
{
    const auto &[state, size] = GetParam();
    m_model->setLayout(bundledLayout());
    // In the window, so that pop-ups have one to open in.
    ASSERT_NO_FATAL_FAILURE(show(false, size));
    auto *viewState = m_root->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(viewState);
    // No transition to wait out.
    viewState->setReduceMotion(true);
    state.set(*m_model, *viewState);
    m_model->setSelectedProfile(state.working);
    polish();
    // A transition begun while the view was made (before it was told of reduced motion) runs out.
    auto *panel = m_root->findChild<QQuickItem *>(QStringLiteral("documentsPanel"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !panel || panel->opacity() == 1; }));
    polish();

    if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
        keepRenders(QStringLiteral("fit-%1-%2").arg(QLatin1StringView(state.name)).arg(size.width()), size);

    for (const itemfit::Fault &fault : itemfit::check(&m_window, [this] { polish(); }))
        ADD_FAILURE() << itemfit::describe(fault);

    // A horizontal scroll bar drawn at all times (ScrollBar.AlwaysOn, 2) is drawn only where there is
    // something to scroll across.
    QList<QQuickItem *> items{m_window.contentItem()};
    for (qsizetype i = 0; i < items.size(); ++i) {
        QQuickItem *item = items[i];
        items.append(item->childItems());
        if (item->inherits("QQuickScrollBar") && item->isVisible() && item->property("policy").toInt() == 2 &&
            item->property("orientation").toInt() == Qt::Horizontal) {
            EXPECT_LT(item->property("size").toReal(), 1.0)
                << "a horizontal bar with nothing to scroll at " << itemfit::declaredAt(item).toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, WindowFit,
                         ::testing::Combine(::testing::ValuesIn(kStates), ::testing::ValuesIn(kSizes)),
                         [](const auto &info) {
                             const QSize size = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "At" + std::to_string(size.width()) +
                                    "x" + std::to_string(size.height());
                         });
} // namespace

namespace
{
// The exported frames show the top of each section's content, cut at the viewport's bottom edge:
// between two lines of text, never through one (a parallel round's legend used to show its upper
// half above the task line).
TEST_F(WindowFit, ExportedViewportsEndBetweenLines)
{
    m_model->setLayout(bundledLayout());
    liveTurn(*m_model);
    m_model->setExpandedInspector(QStringLiteral("workforce"));
    m_model->setSelectedProfile(true);
    ASSERT_NO_FATAL_FAILURE(show(true, QSize(1440, 900)));
    // A specialist inspected: the roster's viewport holds more than it shows.
    auto *state = m_root->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    state->setInspectedAgent(NativePresence::roles()[1]);
    polish();

    int cutThrough = 0;
    for (QQuickItem *viewport : m_root->findChildren<QQuickItem *>()) {
        if (!viewport->inherits("WholeLinesClip") || !viewport->isVisible())
            continue;
        const QRectF clip = viewport->clipRect();
        EXPECT_LE(clip.bottom(), viewport->height()) << viewport->objectName().toStdString();
        // Every item drawn in it: a repeater's rows are the viewport's items, not its QObject children.
        QList<QQuickItem *> drawn;
        const std::function<void(QQuickItem *)> gather = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                drawn.append(child);
                gather(child);
            }
        };
        gather(viewport);
        for (QQuickItem *text : std::as_const(drawn)) {
            if (!text->isVisible() || !(text->inherits("QQuickText") || text->inherits("QQuickTextEdit")) ||
                text->property("text").toString().isEmpty())
                continue;
            const QRectF lines = text->mapRectToItem(viewport, text->boundingRect());
            if (lines.top() < viewport->height() && lines.bottom() > viewport->height() + 0.5)
                ++cutThrough; // the edge alone would cut it
            EXPECT_TRUE(lines.bottom() <= clip.bottom() + 0.5 || lines.top() >= clip.bottom())
                << viewport->objectName().toStdString() << ": " << itemfit::declaredAt(text).toStdString() << " "
                << text->property("text").toString().toStdString();
        }
    }
    // The state puts a line across an edge; else this case shows nothing.
    EXPECT_GT(cutThrough, 0);
}
} // namespace

namespace
{
// A turn streams into the window as a user watches it: a frame drawn after each word.
class StreamingWindow : public WindowFit
{
protected:
    void SetUp() override
    {
        WindowFit::SetUp();
        m_model->setLayout(bundledLayout());
        signIn(*m_model);
        m_model->setRunning(true);
        m_model->setSelectedProfile(true);
    }
    void stream(int words)
    {
        for (int i = 0; i < words; ++i, ++m_streamed) {
            WorkspaceEvent word = event(QStringLiteral("w%1").arg(m_streamed), "text",
                                        {{"text", QStringLiteral("word%1 ").arg(m_streamed)}});
            word.payload.insert(QStringLiteral("agent"), QStringLiteral("tavrilo_builder"));
            m_model->mergeEvent(word);
            polish();
        }
    }
    void expectBlocksHoldTheirText(bool resizing);
    int m_streamed = 0;
};

// The texts drawn on `block` that reach past its bottom; what a clipping item holds is its own.
QStringList spilling(const QQuickItem *block)
{
    const qreal bottom = block->mapRectToScene(QRectF(0, 0, block->width(), block->height())).bottom();
    QStringList found;
    const std::function<void(const QQuickItem *)> visit = [&](const QQuickItem *under) {
        for (QQuickItem *item : under->childItems()) {
            if (!item->isVisible())
                continue;
            if (!item->clip())
                visit(item);
            if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit"))
                continue;
            const qreal past = item->mapRectToScene(item->boundingRect()).bottom() - bottom;
            if (past > 0.5)
                found.append(QStringLiteral("%1 points past %2 at %3: %4")
                                 .arg(past)
                                 .arg(itemfit::declaredAt(const_cast<QQuickItem *>(block)), itemfit::declaredAt(item),
                                      item->property("text").toString().left(60)));
        }
    };
    visit(block);
    return found;
}

QList<QQuickItem *> allItems(QQuickItem *root);

// Every item of the window, breadth first.
QList<QQuickItem *> allItems(QQuickItem *root)
{
    QList<QQuickItem *> items{root};
    for (qsizetype i = 0; i < items.size(); ++i)
        items.append(items[i]->childItems());
    return items;
}

// Every block of the events card is as high as the texts it draws, frame after frame while a turn
// streams: the folded update's lines once grew from one to three as its card took its width, and the
// card kept the height of one, the third line drawn over the "Thinking" row below.
void StreamingWindow::expectBlocksHoldTheirText(bool resizing)
{
    ASSERT_NO_FATAL_FAILURE(show(false, QSize(1440, 900)));
    auto *state = m_root->property("viewState").value<HubViewState *>();
    state->setReduceMotion(true);
    state->setExpandedReviewReason(true);
    polish();
    for (int round = 0; round < 8; ++round) {
        // The window resized meanwhile, when asked, and every wrapped text with it.
        if (resizing) {
            const QSize size = kSizes[round % std::size(kSizes)];
            m_window.setGeometry(0, 0, size.width(), size.height());
            m_root->setSize(size);
        }
        stream(25);
        SCOPED_TRACE(m_streamed);
        int blocks = 0;
        for (QQuickItem *item : allItems(m_window.contentItem())) {
            // A row of the gates content holds its block in its loader.
            if (!QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1StringView("GatesRow")))
                continue;
            const auto *block = item->childItems().constFirst()->property("item").value<QQuickItem *>();
            if (!block || !item->isVisible())
                continue;
            ++blocks;
            for (const QString &fault : spilling(block))
                ADD_FAILURE() << fault.toStdString();
        }
        EXPECT_GE(blocks, 5);
        // The gates content ends between two lines wherever it is scrolled to: the journal's next
        // row once showed its top sliver above the release checks.
        QQuickItem *list = nullptr;
        for (QQuickItem *item : allItems(m_window.contentItem()))
            if (item->objectName() == QLatin1StringView("gatesViewport"))
                list = item;
        ASSERT_TRUE(list);
        const qreal end = list->property("contentHeight").toReal() - list->height();
        for (qreal y = 0; y < end + 11; y += 11) {
            list->setProperty("contentY", std::min(y, end));
            // A frame for the rows to settle, the next for the lines to be measured where they are.
            polish();
            polish();
            for (const QString &cut : itemfit::cutAtTheBottom(list))
                ADD_FAILURE() << "cut by the gates content's edge at " << y << ": " << cut.toStdString();
        }
        list->setProperty("contentY", 0);
        polish();
    }
}

TEST_F(StreamingWindow, ATurnStartedFromNothingKeepsItsTextInItsBlocks)
{
    expectBlocksHoldTheirText(false);
}

TEST_F(StreamingWindow, ABusyTurnKeepsItsTextInItsBlocksAsTheWindowIsResized)
{
    liveTurn(*m_model);
    expectBlocksHoldTheirText(true);
}
} // namespace

namespace
{
// The texts under `under` that are shown (visible, not faded out) and not inside `view`'s area.
QStringList outside(QQuickItem *under, QQuickItem *view)
{
    QStringList found;
    const QRectF area(0, 0, view->width(), view->height());
    for (QQuickItem *item : allItems(under)) {
        if (!item->inherits("QQuickText") || item->property("text").toString().isEmpty())
            continue;
        bool shown = true;
        for (QQuickItem *up = item; up && shown; up = up->parentItem())
            shown = up->isVisible() && up->opacity() > 0;
        const QRectF lines = item->mapRectToItem(view, item->boundingRect());
        if (shown && !area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(lines))
            found.append(item->property("text").toString());
    }
    return found;
}

// In a low window the cards keep what they must show whole as the screen opens, and the screen
// scrolls for the rest: at 1000 by 700 the roster's viewport was 49 points high, a sliver of its
// circles under the header, and with the review's reason open the positions' header was cut through
// "CONFLICTS WITH" at the bottom of the gates content.
class LowWindow : public WindowFit
{
protected:
    void expectWholeCards(QSize size, bool wholeRoster);
};

void LowWindow::expectWholeCards(QSize size, bool wholeRoster)
{
    m_model->setLayout(bundledLayout());
    liveTurn(*m_model);
    m_model->setSelectedProfile(true);
    ASSERT_NO_FATAL_FAILURE(show(false, size));
    auto *state = m_root->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    state->setReduceMotion(true);
    state->setExpandedReviewReason(true);
    polish();
    polish();
    const auto named = [&](QLatin1StringView name) {
        for (QQuickItem *item : allItems(m_window.contentItem()))
            if (item->objectName() == name)
                return item;
        return static_cast<QQuickItem *>(nullptr);
    };
    // Every specialist's column, with its name and state, in the roster's view.
    QQuickItem *roster = named(QLatin1StringView("viewportFlickable"));
    ASSERT_TRUE(roster);
    int columns = 0;
    for (QQuickItem *item : allItems(roster)) {
        if (!item->objectName().startsWith(QLatin1StringView("roleColumn:")))
            continue;
        ++columns;
        for (const QString &text : wholeRoster ? outside(item, roster) : QStringList())
            ADD_FAILURE() << "cut from the roster: " << item->objectName().toStdString() << " " << text.toStdString();
    }
    EXPECT_EQ(columns, NativePresence::roles().size());
    // The positions' header under the open reason, whole in the gates content.
    QQuickItem *headers = named(QLatin1StringView("columnHeaders"));
    QQuickItem *gates = named(QLatin1StringView("gatesViewport"));
    ASSERT_TRUE(headers && gates);
    const QStringList cut = outside(headers, gates);
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u',').toStdString();
    // The screen scrolls only where it must.
    QQuickItem *screen = named(QLatin1StringView("workingScreenScroll"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->property("interactive").toBool(), size.height() < 800);
}

TEST_F(LowWindow, TheSmallestKeepsTheRosterAndThePositionsHeaderWhole)
{
    expectWholeCards({1000, 700}, true);
}

// A laptop's window is high enough for the cards as they are: the screen does not scroll.
TEST_F(LowWindow, ALaptopsKeepsThePositionsHeaderWhole)
{
    expectWholeCards({1280, 800}, false);
}
} // namespace

namespace
{
// The composer is a pop-up, which takes its type and colours from the window rather than from the
// view that declares it: it reads in the window's Inter and ink, its main button as the window's
// others do, not in the desktop's default font. Its editor is a field before anything is typed: a
// frame around it and a placeholder in it.
TEST_F(WindowFit, TheComposerReadsInTheWindowsTypeAndColours)
{
    m_model->setLayout(bundledLayout());
    m_model->setSelectedProfile(true);
    ASSERT_NO_FATAL_FAILURE(show(false, QSize(1000, 700)));
    auto *state = m_root->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    state->openComposer(false);
    polish();

    QQuickItem *text = nullptr;
    QQuickItem *primary = nullptr;
    QQuickItem *field = nullptr;
    for (QQuickItem *item : m_root->findChildren<QQuickItem *>()) {
        if (item->objectName() == QLatin1StringView("composerText"))
            text = item;
        if (item->objectName() == QLatin1StringView("composerPrimary"))
            primary = item;
        if (item->objectName() == QLatin1StringView("composerField"))
            field = item;
    }
    ASSERT_TRUE(text && primary && field);
    ASSERT_TRUE(text->isVisible());
    ASSERT_TRUE(text->property("text").toString().isEmpty());
    EXPECT_FALSE(text->property("placeholderText").toString().isEmpty());
    const auto *frame = field->property("background").value<QQuickItem *>();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->size(), field->size());
    EXPECT_EQ(frame->property("border").value<QObject *>()->property("width").toReal(), 1);
    for (QQuickItem *item : {text, primary}) {
        const QFont font = item->property("font").value<QFont>();
        EXPECT_EQ(font.family().toStdString(), "Inter") << item->objectName().toStdString();
        EXPECT_EQ(font.pixelSize(), 13) << item->objectName().toStdString();
    }
    const auto colour = [](QQuickItem *item, const char *role) {
        return QQmlProperty::read(item, QStringLiteral("palette.") + QLatin1StringView(role)).value<QColor>();
    };
    EXPECT_EQ(colour(text, "text"), Palette::ink());
    EXPECT_EQ(colour(primary, "buttonText"), Palette::ink());
    EXPECT_EQ(colour(primary, "highlight"), Palette::green());
}
} // namespace

namespace
{
// Where the desktop offers no chooser of its own, the window's opens inside it and takes its type
// and colours from the window: it reads in the window's Inter and selects in its green, not in the
// desktop's default face and blue, and its buttons are the window's.
TEST_F(WindowFit, TheDocumentChooserReadsInTheWindowsTypeAndColours)
{
    QQmlComponent component(&m_watched.engine, QUrl(QStringLiteral("qrc:/qt/qml/Tavrilo/Ui/window/HubWindow.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_model.get())}})));
    ASSERT_TRUE(window);
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QuickOpenPanels panels(&m_watched.engine);
    panels.setWindow(window.get());
    QCoro::Task<std::optional<QUrl>> choice = panels.chooseDocument(QString());

    QObject *dialog = nullptr;
    for (QObject *child : window->findChildren<QObject *>())
        if (child->objectName() == QLatin1StringView("documentChooser"))
            dialog = child;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("font").value<QFont>().family().toStdString(), "Inter");
    EXPECT_EQ(QQmlProperty::read(dialog, QStringLiteral("palette.highlight")).value<QColor>(), Palette::green());
    // The dialog is drawn in the window's overlay: its items are the window's, not its children.
    QQuickItem *choose = nullptr;
    const std::function<void(QQuickItem *)> search = [&](QQuickItem *under) {
        for (QQuickItem *item : under->childItems()) {
            if (item->objectName() == QLatin1StringView("chooserChoose"))
                choose = item;
            search(item);
        }
    };
    search(window->contentItem());
    ASSERT_TRUE(choose);
    EXPECT_TRUE(QString::fromLatin1(choose->metaObject()->className()).startsWith(QLatin1StringView("HubButton")));
    if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS")) {
        // With its location field open, at the window's two usual sizes.
        QMetaObject::invokeMethod(dialog, "typeLocation", Q_ARG(QVariant, QStringLiteral("/tmp/no\nsuch")));
        QMetaObject::invokeMethod(dialog, "goToLocation");
        for (const QSize size : {QSize(1000, 700), QSize(1440, 900)}) {
            window->resize(size);
            ASSERT_TRUE(testsupport::waitUntil([&] { return window->size() == size; }));
            window->grabWindow().save(QStringLiteral("%1/document-chooser-%2x%3.png")
                                          .arg(qEnvironmentVariable("HUB_KEEP_RENDERS"))
                                          .arg(size.width())
                                          .arg(size.height()));
        }
    }

    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_EQ(testsupport::awaitFor(std::move(choice)), std::nullopt);
}
} // namespace

namespace
{
// Help waits the same moment everywhere: on the landing selector and on the working screen alike a
// tooltip shows only once the pointer has rested on its item, not as the pointer arrives.
class ToolTipDelay : public WindowFit
{
protected:
    QQuickItem *showWindow(bool working)
    {
        m_model->setLayout(bundledLayout());
        signIn(*m_model);
        unconfirmedLedger(*m_model);
        QQuickItem *root = makeRoot(false);
        if (!root)
            return nullptr;
        root->property("viewState").value<HubViewState *>()->setReduceMotion(true);
        m_model->setSelectedProfile(working);
        m_shown = std::make_unique<QQuickWindow>();
        m_shown->resize(1280, 800);
        root->setParentItem(m_shown->contentItem());
        root->setSize(QSizeF(1280, 800));
        m_shown->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_shown.get()));
        return root;
    }
    void TearDown() override
    {
        m_shown.reset();
        WindowFit::TearDown();
    }

    // A pop-up's item lies in the window's overlay, among the items but not among their children.
    static bool toolTipShown(const QQuickItem *under)
    {
        for (const QQuickItem *item : under->childItems())
            if ((item->isVisible() && item->inherits("QQuickPopupItem") && item->parent() &&
                 item->parent()->inherits("QQuickToolTip")) ||
                toolTipShown(item))
                return true;
        return false;
    }
    bool toolTipShown() const { return toolTipShown(m_shown->contentItem()); }

    std::unique_ptr<QQuickWindow> m_shown;
};

TEST_F(ToolTipDelay, EveryHelpWaitsForThePointerToRest)
{
    struct Hovered
    {
        bool working;
        const char *name;
    };
    for (const Hovered hovered :
         {Hovered{false, "chooseProject"}, Hovered{true, "ledgerLine"}, Hovered{true, "runButton"},
          Hovered{true, "stopButton"}, Hovered{true, "runtimeRow"}}) {
        SCOPED_TRACE(hovered.name);
        QQuickItem *root = showWindow(hovered.working);
        ASSERT_TRUE(root);
        QQuickItem *item = root->findChild<QQuickItem *>(QString::fromLatin1(hovered.name));
        ASSERT_TRUE(item && item->isVisible());
        QTest::mouseMove(m_shown.get(), QPoint(1, 1));
        QTest::mouseMove(m_shown.get(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return toolTipShown(); }));
        EXPECT_GE(clock.elapsed(), 600);
        m_shown.reset();
        delete root;
        m_model = makeModel();
    }
}

// The landing declares tool tips, menus and the composer that most starts never show; none of them
// is made with the view. Each is made when first shown, over the item that declares it, and kept.
TEST_F(ToolTipDelay, APopUpIsMadeWhenFirstShownOverItsItem)
{
    QQuickItem *root = showWindow(false);
    ASSERT_TRUE(root);
    const auto popups = [root] {
        int count = 0;
        for (const QObject *object : root->findChildren<QObject *>())
            count += object->inherits("QQuickPopup") ? 1 : 0;
        return count;
    };
    EXPECT_EQ(popups(), 0);

    QQuickItem *choose = root->findChild<QQuickItem *>(QStringLiteral("chooseProject"));
    ASSERT_TRUE(choose && choose->isVisible());
    QTest::mouseMove(m_shown.get(), QPoint(1, 1));
    QTest::mouseMove(m_shown.get(), choose->mapToScene(QPointF(choose->width() / 2, choose->height() / 2)).toPoint());
    ASSERT_TRUE(testsupport::waitUntil([&] { return toolTipShown(); }));
    EXPECT_EQ(popups(), 1);
    QObject *tip = nullptr;
    for (QObject *object : root->findChildren<QObject *>())
        if (object->inherits("QQuickToolTip"))
            tip = object;
    ASSERT_TRUE(tip);
    // The tool tip belongs to the item around the button, and is centred over it.
    EXPECT_EQ(tip->property("parent").value<QQuickItem *>(), choose->parentItem());
    const auto *tipItem = tip->property("contentItem").value<QQuickItem *>()->parentItem();
    ASSERT_TRUE(tipItem);
    EXPECT_NEAR(tipItem->mapToScene(QPointF(tipItem->width() / 2, 0)).x(),
                choose->mapToScene(QPointF(choose->width() / 2, 0)).x(), 1.0);

    // A menu is made when its button is first pressed, and the same menu opens again.
    QQuickItem *menuButton = root->findChild<QQuickItem *>(QStringLiteral("workspaceMenu"));
    ASSERT_TRUE(menuButton && menuButton->isVisible());
    const QPoint onMenu = menuButton->mapToScene(QPointF(menuButton->width() / 2, menuButton->height() / 2)).toPoint();
    QObject *menu = nullptr;
    for (int press = 0; press < 2; ++press) {
        QTest::mouseClick(m_shown.get(), Qt::LeftButton, {}, onMenu);
        ASSERT_TRUE(testsupport::waitUntil([&] {
            menu = root->findChild<QObject *>(QStringLiteral("menu"));
            return menu && menu->property("opened").toBool();
        }));
        EXPECT_EQ(menu->property("parent").value<QQuickItem *>(), menuButton);
        QTest::keyClick(m_shown.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
    EXPECT_EQ(popups(), 2);
    delete root;
}
} // namespace
