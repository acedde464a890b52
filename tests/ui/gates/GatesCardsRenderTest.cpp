// The gates cards drawn off screen by the software scene graph at the frames' scale, saved as PNG
// and read back with the hub's own vision command: the texts their presenters chose are found, and
// the command reports no copy defect.
#include "session/SessionTestSupport.h"
#include "ui/ApprovalFixture.h"
#include "ui/LongWordTurn.h"
#include "ui/OffscreenReading.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsScene.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/gates/GatesPresenter.h"
#include "ui/gates/NativeJournalPresentation.h"
#include "ui/gates/PositionsPresenter.h"
#include "ui/gates/ReleaseChecksPresenter.h"
#include "ui/gates/SpecialistUpdatesPresenter.h"
#include "core/TextBreaks.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/GadgetList.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/IconTheme.h"
#include "ui/shared/Palette.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using offscreen::expectFound;
using offscreen::Reading;

class GatesCardsRender : public ::testing::Test
{
protected:
    void SetUp() override { useHubIconTheme(); }

    // Makes `type` with the given properties on a card background of the given size.
    std::unique_ptr<QObject> create(const char *type, const QVariantMap &properties, int width, int height)
    {
        QQmlComponent component(&m_watched.engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import Tavrilo.Ui
            Rectangle {
                width: %2; height: %3; color: HubPalette.card
                // The positions table as the gates content lays it out: its head, then a row per
                // shown position, 9 points apart.
                component PositionsTable: Column {
                    id: table
                    property positionsBlock block
                    property var rows: []
                    spacing: 9
                    PositionsBlock { width: table.width; block: table.block }
                    Repeater {
                        model: table.rows
                        PositionsRow { required property var modelData; width: table.width; position: modelData }
                    }
                }
                %1 { objectName: "card"; x: 21; y: 21; width: parent.width - 42 }
            })")
                              .arg(QLatin1StringView(type))
                              .arg(width)
                              .arg(height)
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> created(component.isReady() ? component.create() : nullptr);
        EXPECT_TRUE(qobject_cast<QQuickItem *>(created.get())) << qPrintable(component.errorString());
        QObject *card = created ? created->findChild<QObject *>(QStringLiteral("card")) : nullptr;
        EXPECT_TRUE(card);
        for (auto it = properties.cbegin(); card && it != properties.cend(); ++it)
            EXPECT_TRUE(card->setProperty(it.key().toUtf8().constData(), it.value())) << it.key().toStdString();
        return created;
    }

    // Draws `root` by the software scene graph at twice the point size, as the exported frames are,
    // and keeps the picture when asked to.
    QImage draw(QObject *root, const QString &name)
    {
        auto *item = qobject_cast<QQuickItem *>(root);
        if (!item)
            return {};
        const QImage image = offscreen::render(item, int(item->width()), int(item->height()));
        EXPECT_TRUE(m_watched.warnings.isEmpty()) << m_watched.warnings.join(u'\n').toStdString();
        m_watched.warnings.clear();
        if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
            image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") + u'/' + name + QString::number(++m_saved) +
                       QStringLiteral(".png"));
        return image;
    }

    // Shows `type` with `property` set to `value` (and the properties in `more`) on a card background
    // of the given size, drawn as the exported frames are, and reads it back.
    Reading render(const char *type, const char *property, const QVariant &value, int width, int height,
                   const QVariantMap &more = {})
    {
        QVariantMap properties = more;
        properties.insert(QString::fromLatin1(property), value);
        const std::unique_ptr<QObject> root = create(type, properties, width, height);
        const QImage image = draw(root.get(), QString::fromLatin1(type));
        if (image.isNull())
            return {};
        const QString path = m_dir.filePath(QString::fromLatin1(type) + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        return offscreen::read(path).value_or(Reading{});
    }

    offscreen::WatchedEngine m_watched;
    QTemporaryDir m_dir;
    int m_saved = 0;
};

EventProjection::Approval brief()
{
    return approvalfixture::brief(QStringLiteral("session-1"), QStringLiteral("Add a parser for the settings file"));
}

TEST_F(GatesCardsRender, UndecidedApprovalShowsItsProofAndAnswers)
{
    const ApprovalCard card = approvalCard(brief(), {QStringLiteral("session-1"), true, false, {}}, false, true);
    expectFound(render("ApprovalCard", "card", QVariant::fromValue(card), 520, 330),
                {QStringLiteral("Brief approval"), QStringLiteral("Acceptance criteria"),
                 QStringLiteral("Unknown keys are reported"), QStringLiteral("Same-session verified proposal"),
                 QStringLiteral("Decline"), QStringLiteral("Approve")});
}

TEST_F(GatesCardsRender, DecidedApprovalFoldsToItsCount)
{
    EventProjection::Approval approval = brief();
    approval.decision = QStringLiteral("declined");
    const ApprovalCard card = approvalCard(approval, {QStringLiteral("session-1"), true, false, {}}, false, true);
    const Reading reading = render("ApprovalCard", "card", QVariant::fromValue(card), 520, 160);
    expectFound(reading, {QStringLiteral("Brief approval"), QStringLiteral("Declined"),
                          QStringLiteral("2 acceptance criteria recorded")});
    EXPECT_FALSE(reading.text.contains(QStringLiteral("Approve"))) << reading.text.toStdString();
}

TEST_F(GatesCardsRender, HeldAndAuthorisedReleases)
{
    EventProjection held;
    held.releaseAuthorized = false;
    held.latestErrorCode = QStringLiteral("ITERATION_CAP");
    expectFound(render("ReleaseChecks", "checks", QVariant::fromValue(releaseChecks(held)), 760, 220),
                {QStringLiteral("RELEASE CHECKS"), QStringLiteral("DELIVERY HELD"), QStringLiteral("Not run"),
                 QStringLiteral("Blocked by incomplete turn")});

    EventProjection authorised;
    authorised.releaseAuthorized = true;
    for (const QString &check : EventProjection::releaseLabels()) {
        authorised.evaluators.insert(check, true);
        authorised.evaluatorLabels.insert(check, QStringLiteral("PASS"));
        authorised.evaluatorDetails.insert(check, QStringLiteral("Checked by the evaluator"));
    }
    expectFound(render("ReleaseChecks", "checks", QVariant::fromValue(releaseChecks(authorised)), 760, 220),
                {QStringLiteral("AUTHORIZED"), QStringLiteral("Passed")});
}

TEST_F(GatesCardsRender, JournalRowsNewestFirst)
{
    QList<WorkspaceEvent> events;
    events.append({QStringLiteral("1"), {}, {}, {}, QStringLiteral("workspace.connected"), {}});
    events.append({QStringLiteral("2"), {}, {}, {}, QStringLiteral("done"), {}});
    const JournalBlock block = NativeJournalPresentation::block(events);
    KeyedListModel rows(gadgetRoles<JournalRow>());
    rows.reset(keyedRows(block.rows, &JournalRow::id));
    const Reading reading = render("JournalBlock", "journal", QVariant::fromValue(block), 640, 200,
                                   {{QStringLiteral("rows"), QVariant::fromValue(&rows)}});
    expectFound(reading, {QStringLiteral("LOCAL JOURNAL"), QStringLiteral("Turn completed"),
                          QStringLiteral("Workspace connected")});
    EXPECT_LT(reading.text.indexOf(QStringLiteral("Turn completed")),
              reading.text.indexOf(QStringLiteral("Workspace connected")));
}

TEST_F(GatesCardsRender, TurnErrorWithTheReviewReasonAndTheCompletionLine)
{
    EventProjection projection;
    projection.latestErrorCode = QStringLiteral("ITERATION_CAP");
    projection.turnCompleted = true;
    projection.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("FAIL"));
    projection.evaluatorDetails.insert(QStringLiteral("review-fidelity"),
                                       QStringLiteral("The answer cites a file that was never read."));
    const Reading reading =
        render("TurnStatusBlock", "status", QVariant::fromValue(turnStatus(projection, false)), 640, 240);
    expectFound(reading, {QStringLiteral("INDEPENDENT REVIEW REASON"), QStringLiteral("never read"),
                          QStringLiteral("Read full reason"), QStringLiteral("Turn completed")});
}

TEST_F(GatesCardsRender, ManyPositionsShowTheirFirstThreeRows)
{
    QList<EventProjection::Position> positions;
    const char *owners[] = {"tavrilo_architect", "tavrilo_builder", "tavrilo_reviewer", "tavrilo_operator"};
    for (const char *owner : owners)
        positions.append({QString::fromLatin1(owner), QString::fromLatin1(owner),
                          QStringLiteral("The parser should reject unknown keys and report each one with its line."),
                          QStringLiteral("High"), QStringLiteral("Schema"), QStringLiteral("None")});
    const PositionsBlock block = positionsBlock(positions, {}, {});
    const Reading reading = render("PositionsTable", "block", QVariant::fromValue(block), 640, 260,
                                   {{QStringLiteral("rows"), gadgetList(block.rows)}});
    expectFound(reading, {QStringLiteral("CONFIDENCE"), QStringLiteral("Architect"), QStringLiteral("Builder"),
                          QStringLiteral("Reviewer")});
    EXPECT_FALSE(reading.text.contains(QStringLiteral("Operator"))) << reading.text.toStdString();
}

// The events card of a 1440-point window is about 300 points wide: the three value columns alone
// take 265 of them, and the position text used to be squeezed to a few letters. At every width the
// text must get a readable line and the values must stay readable beside their headers.
TEST_F(GatesCardsRender, PositionTextKeepsARowOfItsOwnOnANarrowCard)
{
    const QList<EventProjection::Position> positions = {
        {QStringLiteral("p1"), QStringLiteral("tavrilo_architect"),
         QStringLiteral("Add the greeting option to the parser"), QStringLiteral("0.9"), QStringLiteral("None"),
         QStringLiteral("None")},
        {QStringLiteral("p2"), QStringLiteral("tavrilo_builder"), QStringLiteral("Edit main to print the greeting"),
         QStringLiteral("0.8"), QStringLiteral("Schema"), QStringLiteral("None")}};
    const PositionsBlock block = positionsBlock(positions, {}, {});
    for (const int cardWidth : {339, 420, 640}) {
        SCOPED_TRACE(cardWidth);
        const Reading reading = render("PositionsTable", "block", QVariant::fromValue(block), cardWidth, 160,
                                       {{QStringLiteral("rows"), gadgetList(block.rows)}});
        expectFound(reading,
                    {QStringLiteral("POSITION"), QStringLiteral("CONFIDENCE"), QStringLiteral("CONFLICTS WITH"),
                     QStringLiteral("Architect"), QStringLiteral("Add the greeting"), QStringLiteral("Edit main"),
                     QStringLiteral("Schema")});
    }
}

// Every item called `name` under `item`, in tree order.
void collectNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (item->objectName() == name)
        out.append(item);
    for (QQuickItem *child : item->childItems())
        collectNamed(child, name, out);
}

// `item`'s rectangle in `image`, drawn at the frames' scale from the item's scene.
QImage drawnPart(const QImage &image, const QQuickItem *item)
{
    const QRectF placed = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return image.copy(QRectF(placed.topLeft() * offscreen::kScale, placed.size() * offscreen::kScale).toRect());
}

// Specialists of one kind often share a long start and differ at the end: the table shows each
// owner's name with its end, so that two such rows never read the same.
TEST_F(GatesCardsRender, OwnersWithALongCommonStartKeepTheirEnds)
{
    // Longer than a narrow card's whole row, where the name has a line of its own.
    const QString common =
        QStringLiteral("tavrilo_data_pipeline_reviewer_for_the_quarterly_close_of_the_regional_ledgers_");
    const QList<EventProjection::Position> positions = {
        {QStringLiteral("p1"), common + QStringLiteral("north"), QStringLiteral("Keep the batch size"),
         QStringLiteral("0.9"), QStringLiteral("None"), QStringLiteral("None")},
        {QStringLiteral("p2"), common + QStringLiteral("south"), QStringLiteral("Keep the batch size"),
         QStringLiteral("0.9"), QStringLiteral("None"), QStringLiteral("None")}};
    const PositionsBlock block = positionsBlock(positions, {}, {});
    // The events card's width in the smallest window, a 1280-point one and the frames' size.
    for (const int cardWidth : {233, 295, 339}) {
        SCOPED_TRACE(cardWidth);
        const std::unique_ptr<QObject> root = create(
            "PositionsTable",
            {{QStringLiteral("block"), QVariant::fromValue(block)}, {QStringLiteral("rows"), gadgetList(block.rows)}},
            cardWidth, 160);
        const QImage image = draw(root.get(), QStringLiteral("positions-owners"));
        QList<QQuickItem *> owners;
        collectNamed(qobject_cast<QQuickItem *>(root.get()), QStringLiteral("positionOwner"), owners);
        ASSERT_EQ(owners.size(), 2);
        for (const QQuickItem *owner : owners)
            EXPECT_TRUE(owner->property("truncated").toBool());
        EXPECT_NE(drawnPart(image, owners[0]), drawnPart(image, owners[1]));
    }
}

// An evaluator's label is shown as the check's status. One with line breaks and control characters
// stays on the one line of its cell, shortened there, and lays out at once (no binding loop).
TEST_F(GatesCardsRender, AStatusWithLineBreaksAndControlsKeepsToItsCell)
{
    EventProjection projection;
    projection.evaluators.insert(QStringLiteral("build-green"), false);
    projection.evaluatorLabels.insert(
        QStringLiteral("build-green"),
        QStringLiteral("NEEDS\nREVIEW\u0007\u0008 by the\r\nowner\tof the \u001B[31mrelease\u001B[0m build\u2028now"));
    projection.evaluatorDetails.insert(QStringLiteral("build-green"), QStringLiteral("Checked by the evaluator"));
    for (const int cardWidth : {233 + 42, 339 + 42, 760}) {
        SCOPED_TRACE(cardWidth);
        const std::unique_ptr<QObject> root =
            create("ReleaseChecks", {{QStringLiteral("checks"), QVariant::fromValue(releaseChecks(projection))}},
                   cardWidth, 260);
        draw(root.get(), QStringLiteral("release-status"));
        auto *rootItem = qobject_cast<QQuickItem *>(root.get());
        ASSERT_TRUE(rootItem);
        QList<QQuickItem *> cells;
        collectNamed(rootItem, QStringLiteral("releaseCheck:build-green"), cells);
        QList<QQuickItem *> statuses;
        ASSERT_EQ(cells.size(), 1);
        collectNamed(cells[0], QStringLiteral("releaseCheckStatus"), statuses);
        ASSERT_EQ(statuses.size(), 1);
        const QQuickItem *status = statuses[0];
        const QRectF cell = cells[0]->mapRectToScene(QRectF(0, 0, cells[0]->width(), cells[0]->height()));
        const QRectF shown = status->mapRectToScene(QRectF(0, 0, status->width(), status->height()));
        EXPECT_EQ(status->property("lineCount").toInt(), 1);
        EXPECT_GT(shown.width(), 0);
        EXPECT_LE(shown.right(), cell.right() - 7 + 0.5);
        EXPECT_GE(shown.left(), cell.left());
    }
}

TEST_F(GatesCardsRender, ALongUpdateIsCutToItsExcerpt)
{
    EventProjection projection;
    projection.responseOrder = {QStringLiteral("tavrilo_builder")};
    QString words;
    for (int i = 0; i < 60; ++i)
        words += QStringLiteral("The build passes on every target after the change. ");
    projection.responses.insert(QStringLiteral("tavrilo_builder"), words);
    const SpecialistUpdates updates = specialistUpdates(projection, {}, {});
    KeyedListModel rows(gadgetRoles<SpecialistUpdate>());
    rows.reset(keyedRows(updates.updates, &SpecialistUpdate::agent));
    const Reading reading = render("SpecialistUpdatesBlock", "updates", QVariant::fromValue(updates), 640, 160,
                                   {{QStringLiteral("rows"), QVariant::fromValue(&rows)}});
    expectFound(reading,
                {QStringLiteral("SPECIALIST UPDATES"), QStringLiteral("Builder"), QStringLiteral("Full update")});
}
} // namespace

namespace
{
using namespace sessiontest;

using namespace eventsscene;

class EventsSectionRender : public ::testing::Test
{
protected:
    void SetUp() override { useHubIconTheme(); }

    static std::unique_ptr<Scene> section(HubModel &model, bool offscreenExport, QSize size = {kCardWidth, kCardHeight})
    {
        return std::make_unique<Scene>(model, offscreenExport, size);
    }

    // Draws `scene`, keeps it under `name` when asked to and reads it back with the vision command.
    Reading read(Scene &scene, const QString &name)
    {
        const QImage image = scene.draw();
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
            image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") + u'/' + name + QStringLiteral(".png"));
        return offscreen::read(path).value_or(Reading{});
    }

    // The rows of the gates content the list has built, top to bottom.
    static QList<QQuickItem *> builtRows(const Scene &scene)
    {
        QList<QQuickItem *> rows;
        const auto *list = scene.find(QStringLiteral("gatesViewport"));
        for (QQuickItem *item : list->property("contentItem").value<QQuickItem *>()->childItems())
            if (item->isVisible() && !item->objectName().isEmpty())
                rows.append(item);
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return rows;
    }
    static QStringList shownBlocks(const Scene &scene)
    {
        QStringList names;
        for (const QQuickItem *item : builtRows(scene))
            names.append(item->objectName());
        return names;
    }

    // The gates content can be scrolled by the user.
    static bool scrolls(const Scene &scene)
    {
        return scene.find(QStringLiteral("gatesViewport"))->property("interactive").toBool();
    }

    // `name`'s rectangle in the card's coordinates.
    static QRectF placed(const Scene &scene, const QString &name)
    {
        const QQuickItem *item = scene.find(name);
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

    QTemporaryDir m_dir;
};
} // namespace

namespace
{
TEST_F(EventsSectionRender, ABusyTurnShowsEveryBlockInItsOrder)
{
    const auto model = makeModel();
    model->setEventProjection(busyProjection());
    model->setEvents(sevenEvents());
    model->setExpandedInspector(QStringLiteral("events"));
    model->setMessage(QStringLiteral("Approval recorded for this session."));
    const auto scene = section(*model, true);
    const Reading reading = read(*scene, QStringLiteral("events-busy"));

    const QStringList rows{"turnStatus",
                           "positions",
                           "position:tavrilo_architect-1",
                           "position:tavrilo_builder-1",
                           "position:tavrilo_reviewer-1",
                           "position:tavrilo_operator-1",
                           "specialistUpdates",
                           "thinking",
                           "approval:approval-1",
                           "approval:approval-2",
                           "inputRequests",
                           "inputRequest:request-1",
                           "hairline",
                           "journal"};
    EXPECT_EQ(scene->rowKeys(), rows);
    // Off screen the list builds the rows from the top as far as its area reaches, in their order.
    const QStringList built = shownBlocks(*scene);
    ASSERT_GE(built.size(), 8) << built.join(u' ').toStdString();
    EXPECT_LT(built.size(), rows.size());
    EXPECT_EQ(built, rows.mid(0, built.size()));
    // Small monospaced captions are left to the block renders, where the reader finds them.
    expectFound(reading,
                {QStringLiteral("Events"), QStringLiteral("4 positions"), QStringLiteral("1 approvals to review"),
                 QStringLiteral("input requests"), QStringLiteral("handoff limit"), QStringLiteral("Turn completed"),
                 QStringLiteral("Operator"), QStringLiteral("Full update"), QStringLiteral("2 typed blocks"),
                 QStringLiteral("Blocked by incomplete turn"), QStringLiteral("Approval recorded for this session.")});

    // Off screen the content keeps its height from the top and is cut; the release checks and the
    // status line stay whole below it, inside the card.
    const QRectF viewport = placed(*scene, QStringLiteral("gatesViewport"));
    const QQuickItem *last = builtRows(*scene).constLast();
    EXPECT_GT(last->mapRectToScene(QRectF(0, 0, last->width(), last->height())).bottom(), viewport.bottom());
    EXPECT_FALSE(scrolls(*scene));
    const QRectF checks = placed(*scene, QStringLiteral("releaseChecks"));
    const QRectF status = placed(*scene, QStringLiteral("statusLine"));
    EXPECT_GE(checks.top(), viewport.bottom());
    EXPECT_GT(status.top(), checks.bottom());
    EXPECT_LE(status.bottom(), kCardHeight - 21 + 0.5);
    EXPECT_DOUBLE_EQ(placed(*scene, QStringLiteral("thinkingBody")).height(), 190);
}

TEST_F(EventsSectionRender, AnEmptyProjectionShowsTheWaitingForms)
{
    const auto model = makeModel();
    const auto scene = section(*model, false);
    const Reading reading = read(*scene, QStringLiteral("events-empty"));
    EXPECT_EQ(shownBlocks(*scene),
              QStringList({"positions", "thinking", "noApprovalPending", "inputRequests", "hairline", "journal"}));
    expectFound(reading, {QStringLiteral("0 positions"), QStringLiteral("0 approvals to review"),
                          QStringLiteral("0 input requests"), QStringLiteral("Waiting for specialist positions"),
                          QStringLiteral("No reasoning blocks"), QStringLiteral("No approval pending"),
                          QStringLiteral("Pending"), model->message()});
    // In the window the content scrolls.
    EXPECT_TRUE(scrolls(*scene));
}

// The events region of a 1440 by 900 window is 339 by 739 points, of a 1280 wide one 295 and of the
// smallest window (1000 wide) 233. There the positions table wraps its rows, and its column headers
// must still stand over their columns; a release check's title wraps rather than losing its status
// after the check's name; and no block is wider than the card, or every block below it would be cut
// at the card's edge (the counters' row once widened the section by 50 points at 295).
TEST_F(EventsSectionRender, AtTheWindowsOwnWidthNothingIsCutAway)
{
    for (const int width : {339, 295, 233}) {
        SCOPED_TRACE(width);
        const auto model = makeModel();
        model->setEventProjection(busyProjection());
        const auto scene = section(*model, true, {width, 739});
        const Reading reading = read(*scene, QStringLiteral("events-narrow-%1").arg(width));
        if (width > 300)
            expectFound(reading,
                        {QStringLiteral("POSITION"), QStringLiteral("CONFIDENCE"), QStringLiteral("DEPENDS ON"),
                         QStringLiteral("Architect"), QStringLiteral("reject unknown keys")});
        const QRectF card = placed(*scene, QStringLiteral("card"));
        for (const char *block :
             {"counters", "gatesViewport", "releaseChecks", "statusLine", "turnStatus", "positions", "journal"})
            EXPECT_LE(placed(*scene, QString::fromLatin1(block)).right(), card.right() - 21 + 0.5) << block;
        // Every check's status is shown whole and inside its cell.
        QList<QQuickItem *> statuses;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QStringLiteral("releaseCheckStatus"))
                statuses.append(item);
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(scene->find(QStringLiteral("releaseChecks")));
        ASSERT_EQ(statuses.size(), 6);
        const QRectF checks = placed(*scene, QStringLiteral("releaseChecks"));
        for (const QQuickItem *status : statuses) {
            const QRectF shown = status->mapRectToScene(QRectF(0, 0, status->width(), status->height()));
            EXPECT_FALSE(status->property("truncated").toBool()) << status->property("text").toString().toStdString();
            EXPECT_GT(shown.width(), 0);
            EXPECT_LE(shown.right(), checks.right() + 0.5) << status->property("text").toString().toStdString();
        }
    }
}

// A thousand pending gates: the list holds a row for each (the platform waits on every one), builds
// cards only for those on screen, and a decision removes its card alone; the others stay the items
// they were.
TEST_F(EventsSectionRender, ADecisionRemovesItsOwnCardAndLeavesTheOthers)
{
    const auto model = makeModel();
    model->setIdentityToken(identityToken());
    model->setConfiguration(configuration());
    model->setSessionID(QStringLiteral("prj-gates"));
    EventProjection projection;
    projection.approvals = readyGates(1000, QStringLiteral("prj-gates"));
    model->setEventProjection(projection);
    const auto scene = section(*model, false);
    scene->draw();
    const QStringList keys = scene->rowKeys();
    EXPECT_EQ(keys.filter(QRegularExpression(QStringLiteral("^approval:"))).size(), 1000);
    EXPECT_FALSE(keys.contains(QStringLiteral("approvalsMore")));

    const auto cards = [&] {
        QMap<QString, QPointer<QQuickItem>> built;
        for (QQuickItem *row : builtRows(*scene))
            if (row->objectName().startsWith(QStringLiteral("approval:")))
                built.insert(row->objectName(), row);
        return built;
    };
    const QMap<QString, QPointer<QQuickItem>> before = cards();
    ASSERT_GE(before.size(), 3);
    EXPECT_LT(before.size(), 20) << "cards are built for the rows on screen only";
    ASSERT_TRUE(before.contains(QStringLiteral("approval:gate-1")));

    projection.resolveApproval(QStringLiteral("gate-1"));
    model->setEventProjection(projection);
    scene->draw();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QMap<QString, QPointer<QQuickItem>> after = cards();
    EXPECT_FALSE(after.contains(QStringLiteral("approval:gate-1")));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == QStringLiteral("approval:gate-1"))
            continue;
        // Built before and on screen still: the same item, not one made again.
        if (after.contains(it.key()))
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        else
            EXPECT_TRUE(it.value()) << it.key().toStdString() << " was destroyed";
    }
    EXPECT_TRUE(after.contains(QStringLiteral("approval:gate-0")));
    EXPECT_TRUE(after.contains(QStringLiteral("approval:gate-2")));
    EXPECT_EQ(scene->rowKeys().filter(QRegularExpression(QStringLiteral("^approval:"))).size(), 999);
}

// Below the content's fold a waiting gate showed nothing of itself: its counter leads to it. Pressed,
// it brings the first undecided approval to the top of the gates content; with none waiting it is
// not pressable.
TEST_F(EventsSectionRender, TheApprovalsCounterLeadsToTheWaitingGate)
{
    const auto model = makeModel();
    EventProjection projection = busyProjection();
    model->setEventProjection(projection);
    model->setEvents(sevenEvents());
    const auto scene = section(*model, false, {kCardWidth, 640});
    scene->draw();
    auto *counter = scene->find(QStringLiteral("approvalsCounter"));
    ASSERT_TRUE(counter);
    const QRectF viewport = placed(*scene, QStringLiteral("gatesViewport"));
    const auto gateTop = [&]() -> std::optional<qreal> {
        for (QQuickItem *row : builtRows(*scene))
            if (row->objectName() == QStringLiteral("approval:approval-1"))
                return row->mapToScene(QPointF(0, 0)).y();
        return std::nullopt;
    };
    const std::optional<qreal> before = gateTop();
    ASSERT_TRUE(!before || *before >= viewport.bottom()) << "the gate starts below the fold";

    ASSERT_TRUE(counter->isEnabled());
    ASSERT_TRUE(QMetaObject::invokeMethod(counter, "clicked"));
    scene->draw();
    const std::optional<qreal> after = gateTop();
    ASSERT_TRUE(after);
    EXPECT_NEAR(*after, viewport.top(), 0.5);

    for (EventProjection::Approval &approval : projection.approvals)
        approval.decision = QStringLiteral("approved");
    model->setEventProjection(projection);
    scene->draw();
    EXPECT_FALSE(counter->isEnabled());
}

// Two gates or two input requests under one id are one card each, however the projection came to
// hold them.
TEST_F(EventsSectionRender, OneIdIsOneCard)
{
    const auto model = makeModel();
    EventProjection projection;
    EventProjection::Approval gate = brief();
    projection.approvals = {gate, gate};
    projection.approvals[1].summary = QStringLiteral("The same gate again");
    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("request-1");
    request.mode = QStringLiteral("form");
    request.message = QStringLiteral("Which database should the migration target?");
    projection.elicitations = {request, request};
    model->setEventProjection(projection);
    const auto scene = section(*model, false);
    const Reading reading = read(*scene, QStringLiteral("events-one-id"));
    EXPECT_EQ(scene->rowKeys().count(QStringLiteral("approval:approval-1")), 1);
    EXPECT_EQ(scene->rowKeys().count(QStringLiteral("inputRequest:request-1")), 1);
    EXPECT_EQ(shownBlocks(*scene).count(QStringLiteral("approval:approval-1")), 1);
    EXPECT_EQ(shownBlocks(*scene).count(QStringLiteral("inputRequest:request-1")), 1);
    EXPECT_EQ(reading.text.count(QStringLiteral("Brief approval")), 1) << reading.text.toStdString();
    EXPECT_EQ(reading.text.count(QStringLiteral("Which database")), 1) << reading.text.toStdString();
    // The later entry stands.
    expectFound(reading, {QStringLiteral("The same gate again"), QStringLiteral("MCP input"),
                          QStringLiteral("Original request state retained")});
}

// The input requests share one paper card across their rows; a request whose page finds no place
// offers to open it; every request has its row, the last one ending the card.
TEST_F(EventsSectionRender, InputRequestsShareOneCard)
{
    const auto model = makeModel();
    EventProjection projection;
    for (int i = 0; i <= EventsSection::kListRows; ++i) {
        EventProjection::Elicitation request;
        request.id = request.requestID = QStringLiteral("request-%1").arg(i);
        request.mode = i == 1 ? QStringLiteral("url") : QStringLiteral("form");
        request.message = i == 1 ? QStringLiteral("Confirm the deployment on its page")
                                 : QStringLiteral("Which database should migration %1 target?").arg(i);
        request.fields = {QStringLiteral("database"), QStringLiteral("schema")};
        if (i == 1)
            request.url = QStringLiteral("https://consent.example.test/deploy");
        projection.elicitations.append(request);
    }
    model->setEventProjection(projection);
    const auto scene = section(*model, false);
    // No place for a page: the row says how to open it instead.
    scene->find<QObject>(QStringLiteral("pageSlots"))->setProperty("limit", 0);
    Reading reading = read(*scene, QStringLiteral("events-requests-top"));
    expectFound(reading, {QStringLiteral("MCP input"), QStringLiteral("migration 0 target"),
                          QStringLiteral("Confirm the deployment"), QStringLiteral("Open page"),
                          QStringLiteral("Original request state retained")});
    EXPECT_TRUE(scene->find(QStringLiteral("openRequestPage")));
    EXPECT_FALSE(scene->find(QStringLiteral("requestPage"))->property("active").toBool());

    auto *list = scene->find(QStringLiteral("gatesViewport"));
    ASSERT_TRUE(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
    reading = read(*scene, QStringLiteral("events-requests-end"));
    expectFound(reading, {QStringLiteral("migration 100 target")});
    EXPECT_FALSE(scene->find(QStringLiteral("moreRows")));
}

// The journal shows the newest five events, newest first.
TEST_F(EventsSectionRender, TheJournalShowsTheNewestFive)
{
    const auto model = makeModel();
    model->setEvents(sevenEvents());
    const auto scene = section(*model, true);
    Reading reading = read(*scene, QStringLiteral("events-journal"));
    // Headlines are the events' kinds; the reader skips some of the small detail lines.
    expectFound(reading,
                {QStringLiteral("Turn completed"), QStringLiteral("workspace.connected"),
                 QStringLiteral("check_release"), QStringLiteral("Operator gate"), QStringLiteral("metadata")});
    EXPECT_LT(reading.text.indexOf(QStringLiteral("done")), reading.text.indexOf(QStringLiteral("metadata")));
    EXPECT_FALSE(reading.text.contains(QStringLiteral("usage"), Qt::CaseInsensitive)) << reading.text.toStdString();
}

// The clean-up failure hides the status message, in the error colour, until it is cleared; then an
// ordinary sentence reads muted and a refusal in the error colour; a long sentence keeps to three
// lines.
TEST_F(EventsSectionRender, TheStatusLine)
{
    const auto model = makeModel();
    model->setMessage(QStringLiteral("Runtime session stopped."));
    model->setCleanupFailure(QStringLiteral("The session could not be closed."));
    const auto scene = section(*model, true);
    scene->draw();
    auto *line = scene->find(QStringLiteral("statusLine"));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("The session could not be closed."));
    EXPECT_EQ(line->property("color").value<QColor>().rgba(), Palette::error().rgba());

    model->setCleanupFailure(std::nullopt);
    scene->draw();
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Runtime session stopped."));
    EXPECT_EQ(line->property("color").value<QColor>().rgba(), Palette::muted().rgba());
    QString longSentence;
    for (int i = 0; i < 40; ++i)
        longSentence += QStringLiteral("The platform refused the control. ");
    model->setMessage(longSentence);
    scene->draw();
    EXPECT_TRUE(line->property("text").toString().startsWith(longSentence.first(300)));
    EXPECT_EQ(line->property("color").value<QColor>().rgba(), Palette::error().rgba());
    EXPECT_EQ(line->property("lineCount").toInt(), 3);
    // Cut to its three lines where it is shown, and said to be cut.
    EXPECT_TRUE(line->property("text").toString().endsWith(QChar(0x2026)));
}

// A word of 100,000 characters with no place to break in every place of the section, drawn with
// every block closed and with every block opened, off screen and in the window: each is drawn (the
// test's time-out is its only clock) and shows that it was cut.
TEST_F(EventsSectionRender, AHundredThousandCharacterWordInEveryPlaceIsDrawn)
{
    const QString &word = longword::word();
    const QString owner = QStringLiteral("tavrilo_builder");
    EventProjection p = longword::turn(word, longword::Everywhere);
    p.positions.append({QStringLiteral("p-2"), QStringLiteral("tavrilo_") + word, word, word, word, word});

    const auto model = makeModel();
    model->setEventProjection(p);
    model->setExpandedInspector(QStringLiteral("events"));
    model->setMessage(word);
    for (const bool offscreenExport : {true, false}) {
        SCOPED_TRACE(offscreenExport ? "off screen" : "in the window");
        const auto scene = section(*model, offscreenExport);
        scene->draw();
        auto *state = scene->find<HubViewState>(QStringLiteral("viewState"));
        ASSERT_TRUE(state);
        state->setExpandedPositionOwners({owner, QStringLiteral("tavrilo_") + word});
        state->setExpandedResponseOwners({owner});
        state->setExpandedApprovalIDs({QStringLiteral("approval-2")});
        state->setExpandedReviewReason(true);
        state->setThinkingOverride(true);
        const Reading reading = read(*scene, offscreenExport ? QStringLiteral("events-long-words")
                                                             : QStringLiteral("events-long-words-window"));
        expectFound(reading, {QStringLiteral("2 positions"), QStringLiteral("Read full reason")});

        // Every text item of the section shows a bounded text, and each holding the word says that it
        // was cut (the rows on screen are made, whatever their number), but the thinking's rows,
        // which hold the whole reasoning a row at a time.
        int holding = 0;
        int cut = 0;
        const std::function<void(const QQuickItem *, bool)> visit = [&](const QQuickItem *under, bool inRows) {
            for (const QQuickItem *item : under->childItems()) {
                const bool rowsBelow = inRows || item->objectName() == QLatin1StringView("thinkingBody");
                visit(item, rowsBelow);
                if (!item->isVisible() || (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit")))
                    continue;
                const QString text = item->property("text").toString();
                EXPECT_LE(text.size(), displaytext::kUpdateUnits + 20) << item->objectName().toStdString();
                if (rowsBelow) {
                    EXPECT_LE(text.size(), textbreaks::kRowUnits);
                    continue;
                }
                if (!text.contains(QStringLiteral("0123456789abcdef")))
                    continue;
                ++holding;
                if (text.contains(u'\u2026'))
                    ++cut;
                else
                    ADD_FAILURE() << "not cut: " << item->objectName().toStdString() << " " << text.size();
            }
        };
        visit(scene->find(QStringLiteral("section")), false);
        EXPECT_GE(holding, 10);
        EXPECT_EQ(cut, holding);
    }
}
} // namespace
