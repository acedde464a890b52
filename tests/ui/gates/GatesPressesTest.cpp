// The events section pressed as a user presses it, with the pointer and with the keys, in a window
// with the window's keyboard handling: a release check's reason pop-up takes the focus each time it
// opens and gives it back to its opener when it closes; every full view of a text copies all of it
// as it came; the gates content still ends between two lines after a page of rows opens or the
// wheel turns over a card; a press on a gate that came under the still pointer decides nothing, one
// on a gate the user's own wheel brought there decides; and the thinking emptied while its list
// makes rows warns of nothing.
#include "core/ShownText.h"
#include "support/TestSupport.h"
#include "ui/ItemFit.h"
#include "ui/gates/EventsScene.h"
#include "ui/gates/GatesContentPresenter.h"
#include "ui/gates/GatesPointer.h"
#include "ui/shared/IconTheme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <limits>
#include <utility>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace eventsscene;
using testsupport::waitUntil;

class GatesPresses : public ::testing::Test
{
protected:
    void SetUp() override { useHubIconTheme(); }

    // The events card over the model, `size` points large, in an active window of its own.
    void show(const EventProjection &projection, QSize size = {kCardWidth, kCardHeight})
    {
        m_model->setEventProjection(projection);
        m_scene = std::make_unique<Scene>(*m_model, false, size, true);
        ASSERT_TRUE(m_scene->root());
        m_window.resize(size);
        m_scene->root()->setParentItem(m_window.contentItem());
        m_window.show();
        m_window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        drawFrames(2);
    }
    void TearDown() override
    {
        if (m_scene && m_scene->root())
            m_scene->root()->setParentItem(nullptr);
    }

    // The shown item called `name` under `under` (the window's whole tree, pop-ups included).
    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        QList<QQuickItem *> all{under ? under : m_window.contentItem()};
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i]->objectName() == name && all[i]->isVisible())
                return all[i];
            all.append(all[i]->childItems());
        }
        return nullptr;
    }
    QQuickItem *gatesList() const { return find(QStringLiteral("gatesViewport")); }
    QQuickItem *focus() const { return m_window.activeFocusItem(); }
    // Whether the focus is inside the pop-up called `name`.
    bool focusInPopup(const QString &name) const
    {
        for (const QQuickItem *up = focus(); up; up = up->parentItem())
            if (up->inherits("QQuickPopupItem"))
                return up->parent() && up->parent()->objectName() == name;
        return false;
    }

    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item && item->isVisible() && item->isEnabled());
        QTest::mouseClick(&m_window, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&m_window, key, modifiers);
    }
    // Tab (or Shift+Tab) until the focus is on `target`, at most `keys` presses.
    void tabTo(QQuickItem *target, bool forward = true, int keys = 12)
    {
        for (int i = 0; i < keys && focus() != target; ++i)
            key(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        ASSERT_EQ(focus(), target) << "Tab did not reach " << target->objectName().toStdString();
    }
    void drawFrames(int frames)
    {
        int drawn = 0;
        const auto counted = QObject::connect(&m_window, &QQuickWindow::frameSwapped, &m_window, [&drawn] { ++drawn; });
        EXPECT_TRUE(waitUntil([&] {
            m_window.update();
            return drawn >= frames;
        })) << "the window drew no frame";
        QObject::disconnect(counted);
    }
    // The window as drawn now, kept as `<name>.png` in the folder HUB_KEEP_RENDERS names, when set.
    void keep(const QString &name)
    {
        if (const QString folder = qEnvironmentVariable("HUB_KEEP_RENDERS"); !folder.isEmpty())
            m_window.grabWindow().save(folder + u'/' + name + QStringLiteral(".png"));
    }
    void expectClipboard(const QString &text)
    {
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == text; }))
            << "the clipboard holds " << QGuiApplication::clipboard()->text().left(60).toStdString();
        QGuiApplication::clipboard()->clear();
    }
    // Turns the wheel over `at` (in the window), `notches` notches away from the list's top (towards
    // it when negative), one every 20 ms as a hand turns it briskly.
    void turnWheel(QPointF at, int notches)
    {
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent turn(at, m_window.mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            turn.setTimestamp(m_wheelStamp += 20);
            QCoreApplication::sendEvent(&m_window, &turn);
            QTest::qWait(20);
        }
    }
    // Waits until the gates list no longer moves, as its own state says.
    void awaitStill()
    {
        ASSERT_TRUE(waitUntil(
            [&] { return !gatesList()->property("moving").toBool() && !gatesList()->property("flicking").toBool(); }));
    }
    // The gates content ends between two lines, once what moved has been drawn.
    void expectWholeLines(const char *after)
    {
        ASSERT_NO_FATAL_FAILURE(awaitStill());
        drawFrames(3);
        const QStringList cut = itemfit::cutAtTheBottom(gatesList());
        EXPECT_TRUE(cut.isEmpty()) << "after " << after << ", cut by the gates content's edge: "
                                   << cut.join(QStringLiteral("; ")).toStdString();
    }

    std::unique_ptr<HubModel> m_model = makeModel();
    std::unique_ptr<Scene> m_scene;
    QQuickWindow m_window;
    ulong m_wheelStamp = 1000;
};

// A pop-up that shows a text whole, opened by the pointer and by the keys, its text read by Tab and
// closed by Escape, and opened again: it opens on its Close each time (once its text had been read,
// it opened on the text, its focus scope keeping that as where its focus was), and gives the focus
// back to its opener when it closes; its "Copy all" copies the whole text, pressed either way.
struct PopUpCase
{
    const char *name;
    QString row;    // the gates content's row of the opener; empty: the release checks
    QString opener; // what opens it
    QString popup;  // the pop-up's object name
    QString copy;
    QString close;
};
void PrintTo(const PopUpCase &c, std::ostream *out)
{
    *out << c.name;
}

// The events card's size in the windows of 1440 x 900 and 1000 x 700.
const QSize kCardSizes[] = {{339, 740}, {229, 550}};

class PopUps : public GatesPresses, public ::testing::WithParamInterface<std::tuple<PopUpCase, QSize>>
{
};

TEST_P(PopUps, OpenOnTheirCloseEachTimeAndCopyTheWholeText)
{
    const PopUpCase &c = std::get<0>(GetParam());
    const QSize size = std::get<1>(GetParam());
    EventProjection projection = busyProjection();
    const QString reason = QStringLiteral("The build of target %1 failed at the link step. ").repeated(40).arg(7);
    projection.evaluatorDetails.insert(QStringLiteral("build-green"), reason);
    projection.approvals[0].summary = QStringLiteral("Add a parser for the settings file. ").repeated(200);
    projection.approvals[0].acceptanceCriteria.clear();
    projection.approvals[0].detail.clear();
    ASSERT_NO_FATAL_FAILURE(show(projection, size));
    const QString whole = c.row.isEmpty() ? reason : projection.approvals[0].summary;
    QQuickItem *opener = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (opener = find(c.opener, c.row.isEmpty() ? nullptr : m_scene->reach(c.row))) != nullptr; }));
    drawFrames(2);
    QGuiApplication::clipboard()->clear();
    const auto opensOnItsClose = [&] {
        ASSERT_TRUE(waitUntil([&] { return focusInPopup(c.popup) && focus() == find(c.close); }))
            << "the pop-up opened with the focus on " << (focus() ? focus()->objectName().toStdString() : "nothing");
    };
    const auto closesToItsOpener = [&] {
        ASSERT_TRUE(waitUntil([&] { return focus() == opener && !find(c.close); }))
            << "the focus did not come back to the opener";
    };

    // Reached as the keyboard reaches it.
    opener->forceActiveFocus(Qt::TabFocusReason);
    for (const bool byKeys : {true, false, true, false}) {
        SCOPED_TRACE(byKeys ? "opened by the keys" : "opened by the pointer");
        if (byKeys)
            key(Qt::Key_Return);
        else
            ASSERT_NO_FATAL_FAILURE(click(opener));
        ASSERT_NO_FATAL_FAILURE(opensOnItsClose());
        // The text read: Tab goes back into its rows.
        ASSERT_NO_FATAL_FAILURE(tabTo(find(c.copy), false));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return focus() && focus()->objectName() != c.copy; }));
        key(Qt::Key_Escape);
        ASSERT_NO_FATAL_FAILURE(closesToItsOpener());
    }
    ASSERT_NO_FATAL_FAILURE(click(opener));
    ASSERT_NO_FATAL_FAILURE(opensOnItsClose());
    keep(QStringLiteral("presses-%1-%2").arg(QString::fromLatin1(c.name)).arg(size.width()));
    ASSERT_NO_FATAL_FAILURE(click(find(c.copy)));
    expectClipboard(whole);
    ASSERT_NO_FATAL_FAILURE(tabTo(find(c.copy), false));
    key(Qt::Key_Return);
    expectClipboard(whole);
    ASSERT_NO_FATAL_FAILURE(tabTo(find(c.close)));
    key(Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(closesToItsOpener());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PopUps,
    ::testing::Combine(::testing::Values(PopUpCase{"ReleaseCheckReason", QString(),
                                                   QStringLiteral("readReason:build-green"),
                                                   QStringLiteral("reasonPopup:build-green"),
                                                   QStringLiteral("copyReason"), QStringLiteral("closeReason")},
                                         PopUpCase{"ApprovalsFullText", QStringLiteral("approval:approval-1"),
                                                   QStringLiteral("openFullText"), QStringLiteral("fullTextPopup"),
                                                   QStringLiteral("copyFullText"), QStringLiteral("closeFullText")}),
                       ::testing::ValuesIn(kCardSizes)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::to_string(std::get<1>(info.param).width());
    });

// The thinking's "Copy all" puts every block the turn keeps on the clipboard, joined as they came,
// pressed with the pointer and with the keys.
class Thinking : public GatesPresses, public ::testing::WithParamInterface<QSize>
{
};

TEST_P(Thinking, CopiesAllOfIt)
{
    EventProjection projection = busyProjection();
    projection.reasoning = {QStringLiteral("The linker flags are wrong. "), QStringLiteral("Check the script\nnext."),
                            QStringLiteral(" e\u0301 \U0001F44D\U0001F3FD")};
    m_model->setExpandedInspector(QStringLiteral("events"));
    ASSERT_NO_FATAL_FAILURE(show(projection, GetParam()));
    const QString whole = projection.reasoning.join(QString());
    QGuiApplication::clipboard()->clear();
    QQuickItem *copy = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (copy = find(QStringLiteral("copyThinking"), m_scene->reach(QStringLiteral("thinking")))); }));
    // Scrolled to, as a user scrolls to it: the thinking is higher than a small window's list.
    QQuickItem *list = gatesList();
    drawFrames(2);
    const qreal below =
        copy->mapRectToItem(list, QRectF(0, 0, copy->width(), copy->height())).bottom() - list->height();
    if (below > 0)
        list->setProperty("contentY", list->property("contentY").toReal() + below + 8);
    drawFrames(2);
    keep(QStringLiteral("presses-thinking-%1").arg(GetParam().width()));
    ASSERT_NO_FATAL_FAILURE(click(copy));
    expectClipboard(whole);
    QQuickItem *header = find(QStringLiteral("thinkingHeader"));
    ASSERT_TRUE(header);
    header->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_NO_FATAL_FAILURE(tabTo(copy));
    key(Qt::Key_Return);
    expectClipboard(whole);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Thinking, ::testing::ValuesIn(kCardSizes),
                         [](const auto &info) { return std::to_string(info.param.width()); });

// A page of decided approvals opened by "… and N more", with the pointer and with the keys, and the
// wheel turned over a long summary: the gates content ends between two lines each time, in the
// events card of the largest window, of 1440 x 900 and of the smallest.
class WholeLines : public GatesPresses, public ::testing::WithParamInterface<QSize>
{
};

TEST_P(WholeLines, AfterMoreRowsAndTheWheel)
{
    EventProjection projection = busyProjection();
    projection.approvals[0].summary =
        QStringLiteral("Add a parser for the settings file that reports every unknown key with its line. ")
            .repeated(12);
    EventProjection::Approval decided = projection.approvals.at(1);
    for (int i = 0; i < 250; ++i) {
        decided.id = decided.toolUseID = QStringLiteral("decided-%1").arg(i);
        decided.summary = QStringLiteral("Ship build %1 of the parser to the staging environment, then to every "
                                         "user of the settings file.")
                              .arg(i);
        projection.approvals.append(decided);
    }
    ASSERT_NO_FATAL_FAILURE(show(projection, GetParam()));

    QQuickItem *more = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (more = find(QStringLiteral("moreRows"), m_scene->reach(QStringLiteral("approvalsMore")))); }));
    drawFrames(2);
    ASSERT_NO_FATAL_FAILURE(click(more));
    ASSERT_TRUE(waitUntil([&] { return m_scene->viewState()->moreDecidedApprovalRows() == 100; }));
    expectWholeLines("a page opened by the pointer");

    ASSERT_TRUE(waitUntil(
        [&] { return (more = find(QStringLiteral("moreRows"), m_scene->reach(QStringLiteral("approvalsMore")))); }));
    drawFrames(2);
    more->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_scene->viewState()->moreDecidedApprovalRows() == 200; }));
    expectWholeLines("a page opened by the keys");

    QQuickItem *summary = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (summary =
                    find(QStringLiteral("approvalSummary"), m_scene->reach(QStringLiteral("approval:approval-1"))));
    }));
    drawFrames(2);
    const QPointF at = summary->mapToScene(QPointF(summary->width() / 2, summary->height() / 2));
    for (const int notches : {3, -1, 2}) {
        turnWheel(at, notches);
        expectWholeLines("the wheel over a long summary");
    }
}

// The events card's size at 1920 x 1080, 1440 x 900 and 1000 x 700.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeLines, ::testing::Values(QSize(459, 900), QSize(339, 740), QSize(229, 550)),
                         [](const auto &info) { return std::to_string(info.param.width()); });

// Presses of the pointer on the gates' Approve buttons, over a model that refuses every control while
// its session closes (which the cards do not follow): a press that reaches the model says so on the
// status line, and nothing is sent anywhere.
class PointerPresses : public GatesPresses
{
protected:
    void SetUp() override
    {
        GatesPresses::SetUp();
        m_interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    }
    void TearDown() override
    {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_interval);
        GatesPresses::TearDown();
    }
    // `gates` waiting gates in the events card, `size` points large.
    void showGates(EventProjection &projection, int gates, QSize size)
    {
        const QString session = QStringLiteral("session-1");
        m_model->setConfiguration(sessiontest::configuration());
        m_model->setIdentityToken(sessiontest::identityToken());
        m_model->setSessionID(session);
        m_model->setActiveSessionID(session);
        m_model->setClosingSession(true);
        projection.approvals = sessiontest::readyGates(gates, session);
        show(projection, size);
    }
    // The desktop's interval, as a user may set it: long enough that no pause of a loaded machine
    // takes a press out of it, or none, so that any later press is past it.
    static void setInterval(int ms) { QGuiApplication::styleHints()->setMouseDoubleClickInterval(ms); }
    // The gates list's row under `point` of the window, as the list holds it now; null off its rows.
    QQuickItem *rowUnder(QPointF point) const { return GatesPointer::rowAt(gatesList(), point); }
    QQuickItem *approveOf(const QString &gate) const
    {
        QQuickItem *row = find(QStringLiteral("approval:") + gate);
        return row ? find(QStringLiteral("approveButton"), row) : nullptr;
    }
    // Moves the pointer onto `point` of the window, from elsewhere: a pointer that rests there already
    // (the case before left it there) moves nowhere, and the window hears nothing of it.
    void pointTo(QPointF point)
    {
        QTest::mouseMove(&m_window, QPoint(1, 1));
        QTest::mouseMove(&m_window, point.toPoint());
    }
    // What a press that reaches the model says.
    static QString reachedTheModel()
    {
        return QStringLiteral("Sign in before sending run controls, or wait for cleanup.");
    }

    int m_interval = 0;
};

// The list changes under a pointer held still over a gate's Approve (that gate went elsewhere, and
// the next one took its place): a press there within the desktop's double-click interval decides nothing, and the
// status line says so and names the gate now under the pointer; so does the second press of a double click; a press
// after the interval reaches the model. Once the model records that gate answered, its card stays where it was pressed,
// decided, with the height its row had, and nothing below it moves. In the events card of the 1440 x 900 window and of
// the 1000 x 700 one, kept drawn with HUB_KEEP_RENDERS.
class MovedUnderThePointer : public PointerPresses, public ::testing::WithParamInterface<QSize>
{
};

TEST_P(MovedUnderThePointer, APressDecidesNothingUntilTheUserHasSeenIt)
{
    EventProjection projection;
    ASSERT_NO_FATAL_FAILURE(showGates(projection, 9, GetParam()));
    ASSERT_TRUE(m_scene->reach(QStringLiteral("approval:gate-2")));
    QQuickItem *approve = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (approve = approveOf(QStringLiteral("gate-2"))) && approve->isEnabled(); }));
    drawFrames(2);
    const QPointF point = approve->mapToScene(QPointF(approve->width() / 2, approve->height() / 2));
    ASSERT_TRUE(QRectF(QPointF(), gatesList()->size()).contains(gatesList()->mapFromScene(point)))
        << "gate-2's Approve is not in view";
    pointTo(point);
    drawFrames(2);

    setInterval(60000);
    projection.approvals.removeAt(2);
    m_model->setEventProjection(projection);
    drawFrames(2);
    QQuickItem *under = rowUnder(point);
    ASSERT_TRUE(under && under->objectName() == QStringLiteral("approval:gate-3"))
        << "the next gate did not come under the pointer";
    QQuickItem *cameUnder = approveOf(QStringLiteral("gate-3"));
    ASSERT_TRUE(cameUnder && cameUnder->contains(cameUnder->mapFromScene(point)));

    const QString refused = gatescontent::changedUnderPointer(QStringLiteral("Deploy approval: ") +
                                                              showntext::name(projection.approvals.at(2).summary));
    for (int press = 0; press < 2; ++press) {
        m_model->setMessage(QString());
        QTest::mouseClick(&m_window, Qt::LeftButton, {}, point.toPoint());
        EXPECT_EQ(m_model->message(), refused) << "press " << press;
    }
    drawFrames(2);
    keep(QStringLiteral("pointer-refused-%1").arg(GetParam().width()));

    setInterval(0);
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, point.toPoint());
    EXPECT_EQ(m_model->message(), reachedTheModel()) << "the press after the interval did not reach the model";

    // The model records gate-3 answered and the platform's list shows it decided: its card stays
    // where it was pressed, decided, and the cards below stay where they were.
    const qreal rowHeight = under->height();
    QQuickItem *below = approveOf(QStringLiteral("gate-4"));
    ASSERT_TRUE(below);
    const qreal belowTop = below->mapToScene(QPointF()).y();
    m_model->setAnsweredApprovalIDs({QStringLiteral("gate-3")});
    projection.approvals[2].decision = QStringLiteral("approved");
    projection.approvals[2].recordedAt = QStringLiteral("2026-05-01T09:00:00Z");
    m_model->setEventProjection(projection);
    drawFrames(2);
    under = rowUnder(point);
    ASSERT_TRUE(under && under->objectName() == QStringLiteral("approval:gate-3"));
    EXPECT_EQ(under->height(), rowHeight);
    EXPECT_TRUE(find(QStringLiteral("approvalChevron"), under)) << "the card is not shown decided";
    EXPECT_FALSE(approveOf(QStringLiteral("gate-3")));
    ASSERT_TRUE(below);
    EXPECT_EQ(below->mapToScene(QPointF()).y(), belowTop);
    keep(QStringLiteral("pointer-held-%1").arg(GetParam().width()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MovedUnderThePointer, ::testing::ValuesIn(kCardSizes),
                         [](const auto &info) { return std::to_string(info.param.width()); });

// The user turns the wheel over the waiting gates, and the list glides and stops with an Approve
// under the still pointer: the user's own scrolling brought it there, and a press 100 ms after the
// list stopped decides it, however long the desktop's double-click interval. The machine is a loaded
// one: each frame of the glide takes 40 ms more, so that its last step, drawn once the list no longer
// counts as moving, is a few points long. Where the list stops is learnt from the same turn of the
// wheel made before (twice: the first time over rows never shown, the list corrects its estimate of
// their heights as it stops); the list is then brought back, the pointer put on an Approve's place
// there, and the turn made again.
struct WheelCase
{
    const char *name;
    int gates;
    QString from; // the row at the list's top before the wheel turns
    int notches;
    bool toTheEnd; // the turn takes the list to its end
};
void PrintTo(const WheelCase &c, std::ostream *out)
{
    *out << c.name;
}

class ScrolledByTheWheel : public PointerPresses, public ::testing::WithParamInterface<std::tuple<WheelCase, QSize>>
{
protected:
    void SetUp() override
    {
        PointerPresses::SetUp();
        m_loaded = QObject::connect(&m_window, &QQuickWindow::afterAnimating, &m_window, [this] {
            if (QQuickItem *list = gatesList(); list && list->property("moving").toBool())
                QThread::msleep(40);
        });
    }
    void TearDown() override
    {
        QObject::disconnect(m_loaded);
        PointerPresses::TearDown();
    }
    // Shows row `key` at the list's top, still.
    void startAt(const QString &key)
    {
        ASSERT_TRUE(m_scene->reach(key)) << key.toStdString();
        ASSERT_NO_FATAL_FAILURE(awaitStill());
        drawFrames(2);
    }
    // Turns the wheel at `at` as the case says, and waits for the list to stop.
    void turn(const WheelCase &c, QPointF at)
    {
        turnWheel(at, c.notches);
        ASSERT_NO_FATAL_FAILURE(awaitStill());
        // On a loaded machine a glide's notches can add up to less (the list stops between two of
        // them): the wheel is turned again until the list is at its end, as a user would turn it.
        for (int more = 0; c.toTheEnd && !atTheEnd() && more < 4; ++more) {
            turnWheel(at, c.notches);
            ASSERT_NO_FATAL_FAILURE(awaitStill());
        }
    }
    // Brings the list back to where the case's turn starts: a turn the other way for a notch (it goes
    // back as far), its start again for a glide (the list's end is where any glide there stops).
    void comeBack(const WheelCase &c, QPointF at)
    {
        if (c.toTheEnd) {
            ASSERT_NO_FATAL_FAILURE(startAt(c.from));
            return;
        }
        turnWheel(at, -c.notches);
        ASSERT_NO_FATAL_FAILURE(awaitStill());
    }
    // The Approve that came nearest the list's middle and that the list shows whole: its gate's row,
    // and its middle in the window.
    std::pair<QString, QPointF> shownApprove() const
    {
        QQuickItem *list = gatesList();
        std::pair<QString, QPointF> nearest;
        qreal distance = std::numeric_limits<qreal>::max();
        for (QQuickItem *row : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            QQuickItem *approve = row->isVisible() && row->objectName().startsWith(QStringLiteral("approval:"))
                                      ? find(QStringLiteral("approveButton"), row)
                                      : nullptr;
            if (!approve || !approve->isEnabled())
                continue;
            const QRectF box = approve->mapRectToItem(list, QRectF(0, 0, approve->width(), approve->height()));
            if (box.top() < 0 || box.bottom() > list->height())
                continue;
            if (const qreal off = std::abs(box.center().y() - list->height() / 2); off < distance) {
                distance = off;
                nearest = {row->objectName(), list->mapToScene(box.center())};
            }
        }
        return nearest;
    }
    bool atTheEnd() const { return gatesList()->property("atYEnd").toBool(); }
    static std::string nameOf(const QQuickItem *row) { return row ? row->objectName().toStdString() : "no row"; }
    // Whether the Approve of row `gate` lies under `point`.
    bool approveUnder(QPointF point, const QString &gate) const
    {
        QQuickItem *row = rowUnder(point);
        QQuickItem *approve = row && row->objectName() == gate ? find(QStringLiteral("approveButton"), row) : nullptr;
        return approve && approve->contains(approve->mapFromScene(point));
    }

    QMetaObject::Connection m_loaded;
};

TEST_P(ScrolledByTheWheel, APressAfterTheListStoppedDecides)
{
    const WheelCase &c = std::get<0>(GetParam());
    const QSize size = std::get<1>(GetParam());
    EventProjection projection;
    ASSERT_NO_FATAL_FAILURE(showGates(projection, c.gates, size));
    setInterval(60000);
    QQuickItem *list = gatesList();
    const QPointF middle = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    ASSERT_NO_FATAL_FAILURE(startAt(c.from));
    for (int rehearsal = 0; rehearsal < 2; ++rehearsal) {
        if (rehearsal > 0) {
            ASSERT_NO_FATAL_FAILURE(comeBack(c, middle));
        }
        ASSERT_NO_FATAL_FAILURE(turn(c, middle));
    }
    drawFrames(2);
    ASSERT_EQ(atTheEnd(), c.toTheEnd);
    const auto [gate, point] = shownApprove();
    ASSERT_FALSE(gate.isEmpty()) << "no Approve is shown whole where the list stopped";

    ASSERT_NO_FATAL_FAILURE(comeBack(c, middle));
    pointTo(point);
    drawFrames(2);
    ASSERT_FALSE(approveUnder(point, gate)) << "the turn brings no Approve under the pointer";
    ASSERT_NO_FATAL_FAILURE(turn(c, point));
    QTest::qWait(100);
    EXPECT_EQ(atTheEnd(), c.toTheEnd);
    ASSERT_TRUE(approveUnder(point, gate)) << "the list stopped elsewhere: " << nameOf(rowUnder(point))
                                           << " under the pointer, " << gate.toStdString() << " expected";

    m_model->setMessage(QString());
    QTest::mouseClick(&m_window, Qt::LeftButton, {}, point.toPoint());
    EXPECT_EQ(m_model->message().toStdString(), reachedTheModel().toStdString())
        << "the press on " << gate.toStdString() << " was refused";
    keep(QStringLiteral("pointer-wheel-%1-%2").arg(QString::fromLatin1(c.name)).arg(size.width()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScrolledByTheWheel,
    ::testing::Combine(
        ::testing::Values(WheelCase{"GlideToTheEndOfTwelve", 12, QStringLiteral("approval:gate-0"), 8, true},
                          WheelCase{"GlideToTheEndOfSixty", 60, QStringLiteral("approval:gate-50"), 8, true},
                          WheelCase{"OneNotchMidList", 60, QStringLiteral("approval:gate-30"), 1, false}),
        ::testing::ValuesIn(kCardSizes)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::to_string(std::get<1>(info.param).width());
    });
} // namespace
namespace
{
// The turn's reasoning is emptied (a project switch, a new turn) while the thinking's list is making
// the rows it scrolled to: nothing warns, then or when the list goes. The list made rows ahead of the
// screen a piece at a time between frames (the scene's engine is given the window's incubation, as
// the window's engine has it), and its rows reset, or removed while one of them was being made, left
// it cancelling that row by an index the rows no longer had ("DelegateModel::cancel: index out
// range"), at the switch or once it was destroyed.
class ThinkingAtASwitch : public GatesPresses
{
};

TEST_F(ThinkingAtASwitch, ScrolledAsTheTurnsViewIsEmptiedWarnsOfNothing)
{
    EventProjection projection = busyProjection();
    projection.reasoning.clear();
    for (int i = 0; i < 128; ++i)
        projection.reasoning.append(
            QStringLiteral("Step %1: the build log names the linker flags.\nCheck them next.\n").arg(i));
    m_model->setExpandedInspector(QStringLiteral("events"));
    ASSERT_NO_FATAL_FAILURE(show(projection, kCardSizes[0]));
    qmlEngine(m_scene->root())->setIncubationController(m_window.incubationController());
    for (const int at : {20, 90, 160}) {
        SCOPED_TRACE(at);
        m_model->setEventProjection(projection);
        QQuickItem *body = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] { return (body = find(QStringLiteral("thinkingBody"), m_scene->reach(QStringLiteral("thinking")))); }));
        drawFrames(2);
        // Scrolled, and the list lays itself out at once: then the switch, before the next frame.
        QMetaObject::invokeMethod(body, "positionViewAtIndex", Q_ARG(int, at), Q_ARG(int, 1 /*Beginning*/));
        QMetaObject::invokeMethod(body, "forceLayout");
        EventProjection emptied = projection;
        emptied.reasoning.clear();
        m_model->setEventProjection(emptied);
        drawFrames(2);
        EXPECT_EQ(body->property("count").toInt(), 0);
    }
    m_scene->root()->setParentItem(nullptr);
    m_scene.reset();
}
} // namespace
