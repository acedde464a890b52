// Gates the platform waits on are never out of reach in the events section, however many it sends
// and however much decided history stands before them: each one can be brought into view and
// decided from its card, and the decision reaches the platform. A decision clicked leaves the list
// where the user sees it, so that the next click decides the gate under the pointer and a second
// press where the first was decides nothing; one made by keys takes the focus on to the next gate
// that waits.
#include "EventsSectionWindow.h"
#include "ModelAgainstStandIn.h"
#include "ScriptedTurn.h"

#include "session/HubActions.h"
#include "session/KeyedListModel.h"
#include "ui/gates/GatesContentPresenter.h"
#include "ui/gates/GatesPointer.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <functional>
#include <set>

namespace
{
using namespace standinmodel;
using namespace scriptedturn;

// A deploy gate of turn "t1" as the platform's run controls list it: waiting, or decided earlier.
Json gate(const std::string &id, bool decided)
{
    Json record = kDeployGate;
    record["id"] = id;
    record["summary"] = "Ship build " + id;
    if (decided) {
        record["paused"] = false;
        record["decision"] = "approved";
        record["recordedAt"] = "2026-05-01T09:00:00Z";
    }
    return record;
}

class GatesReach : public ModelAgainstStandIn
{
public:
    void SetUp() override
    {
        ModelAgainstStandIn::SetUp();
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override
    {
        m_section.reset();
        ModelAgainstStandIn::TearDown();
    }

    // Signs in, shows the events section in a window of its own and starts a turn whose run
    // controls hold `gates`; returns once the model holds `rows` gates.
    HubModel &turnWithGates(const Json &gates, qsizetype rows,
                            EventsSectionWindow::Focus focus = EventsSectionWindow::Focus::plain)
    {
        return turnWith(
            {{"approvals", gates}}, [rows](const HubModel &m) { return m.eventProjection().approvals.size() == rows; },
            focus);
    }
    // The same with `turn` as the turn's pending inputs (its "approvals" and "elicitations"); returns
    // once `ready` holds of the model and its controls are connected.
    HubModel &turnWith(const Json &turn, const std::function<bool(const HubModel &)> &ready,
                       EventsSectionWindow::Focus focus = EventsSectionWindow::Focus::plain)
    {
        HubModel &m = signedIn();
        m_section = std::make_unique<EventsSectionWindow>(m_engine, m, QSize(560, 900), focus);
        Json realtime = Json::object();
        realtime["*"] = {
            {"queue", Json::array()},
            {"default",
             {{"send", {send(sessionFrame(1, "hook", {{"phase", "approval_pending"}, {"toolUseId", "w0"}}), 100)}},
              {"keepAliveMs", 1000}}}};
        Json extra = Json::object();
        extra["turn"] = {{"*", {{"default", turn}}}};
        extra["realtime"] = realtime;
        useScenario(kAtlas, Json(), extra);
        m.actions()->selectExistingProfile();
        m.setPrompt(QStringLiteral("Ship the fix"));
        m.actions()->execute();
        EXPECT_TRUE(waitUntil([&] { return ready(m) && m.controlsConnected(); }, 20s))
            << m.message().toStdString() << " gates=" << m.eventProjection().approvals.size()
            << " requests=" << m.eventProjection().elicitations.size();
        return m;
    }

    QQuickItem *find(const QString &name) const { return m_section->find(name); }
    QQuickWindow &window() { return m_section->window(); }
    // Runs the event loop until the window has drawn `frames` more frames.
    void drawFrames(int frames)
    {
        int drawn = 0;
        const auto counted = QObject::connect(&window(), &QQuickWindow::frameSwapped, &window(), [&drawn] { ++drawn; });
        EXPECT_TRUE(waitUntil([&] {
            window().update();
            return drawn >= frames;
        })) << "the window drew no frame";
        QObject::disconnect(counted);
    }
    // The gates list's row under `point` of the window, as the list holds it now; null off its rows.
    QQuickItem *rowUnder(QPointF point) const { return GatesPointer::rowAt(gatesList(), point); }
    // The first text shown under `item` (the item's own, when it shows one).
    QString textUnder(QQuickItem *item) const
    {
        for (QQuickItem *shown : m_section->items(item))
            if (const QVariant text = shown->property("text");
                text.userType() == QMetaType::QString && !text.toString().isEmpty())
                return text.toString();
        return {};
    }
    QQuickItem *gatesList() const { return find(QStringLiteral("gatesViewport")); }
    int rowOf(const QString &key) const
    {
        auto *rows = gatesList()->property("model").value<KeyedListModel *>();
        for (int i = 0; i < rows->count(); ++i)
            if (rows->rows().at(i).key == key)
                return i;
        return -1;
    }
    // The Approve button of the card of gate `id`, once its row is built; null while it is not.
    QQuickItem *approveButtonOf(const QString &id) const
    {
        QQuickItem *row = find(QStringLiteral("approval:") + id);
        return row ? m_section->find(QStringLiteral("approveButton"), row) : nullptr;
    }
    // Scrolls the gates list to gate `id`'s row and returns its Approve button.
    QQuickItem *reach(const QString &id)
    {
        const int row = rowOf(QStringLiteral("approval:") + id);
        EXPECT_GE(row, 0) << id.toStdString() << " has no row";
        if (row < 0)
            return nullptr;
        QMetaObject::invokeMethod(gatesList(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /*Beginning*/));
        QQuickItem *button = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (button = approveButtonOf(id)) && button->isVisible(); }))
            << id.toStdString() << " was not brought into view";
        return button;
    }
    void press(QQuickItem *item) { m_section->press(item); }
    // Presses gate `id`'s Approve and waits for the platform to have recorded that decision.
    void approve(HubModel &m, QQuickItem *button, const QString &id)
    {
        const std::size_t before = requests("NativeApproval").size();
        ASSERT_TRUE(button);
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); })) << id.toStdString();
        press(button);
        ASSERT_TRUE(waitUntil([&] { return requests("NativeApproval").size() == before + 1 && !m.controlInFlight(); }))
            << m.message().toStdString();
        const Json input = requests("NativeApproval").back()["variables"]["input"];
        EXPECT_EQ(input.value("toolUseId", ""), id.toStdString());
        EXPECT_EQ(input.value("decision", ""), "approved");
        EXPECT_EQ(m.message(), QStringLiteral("Approval recorded for this session."));
    }

    QQmlEngine m_engine;
    std::unique_ptr<EventsSectionWindow> m_section;
};

// A hundred decided approvals stand before the one the turn waits on: the counter says one waits, is
// pressable and brings that gate into view, whose decision reaches the platform.
TEST_F(GatesReach, AWaitingGateBehindAHundredDecidedOnes)
{
    Json gates = Json::array();
    for (int i = 0; i < 100; ++i)
        gates.push_back(gate("d" + std::to_string(i), true));
    gates.push_back(gate("w0", false));
    HubModel &m = turnWithGates(gates, 101);
    ASSERT_TRUE(m_section->root());

    QQuickItem *counter = find(QStringLiteral("approvalsCounter"));
    ASSERT_TRUE(counter);
    EXPECT_EQ(textUnder(counter), QStringLiteral("1 approvals to review"));
    EXPECT_TRUE(waitUntil([&] { return counter->isEnabled(); }));
    EXPECT_TRUE(approveButtonOf(QStringLiteral("w0")) == nullptr) << "the waiting gate starts below the fold";
    press(counter);
    QQuickItem *button = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (button = approveButtonOf(QStringLiteral("w0"))) != nullptr; }))
        << "the counter did not lead to the waiting gate";
    approve(m, button, QStringLiteral("w0"));
    EXPECT_TRUE(waitUntil([&] { return !counter->isEnabled(); })) << "no gate waits any more";
    EXPECT_EQ(textUnder(counter), QStringLiteral("0 approvals to review"));
    awaitFor(m.closeSession(), 10s);
}

// Twelve hundred gates wait: each has its row and can be reached and answered there; decisions taken
// at the start, the middle and the end all reach the platform, and the counter follows.
TEST_F(GatesReach, EachOfTwelveHundredWaitingGates)
{
    constexpr int kGates = 1200;
    Json gates = Json::array();
    for (int i = 0; i < kGates; ++i)
        gates.push_back(gate("w" + std::to_string(i), false));
    HubModel &m = turnWithGates(gates, kGates);
    ASSERT_TRUE(m_section->root());

    for (int i = 0; i < kGates; ++i) {
        QQuickItem *button = reach(QStringLiteral("w%1").arg(i));
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled()) << i;
    }
    QQuickItem *counter = find(QStringLiteral("approvalsCounter"));
    ASSERT_TRUE(counter);
    press(counter);
    QQuickItem *first = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (first = approveButtonOf(QStringLiteral("w0"))) && first->isVisible(); }));
    approve(m, first, QStringLiteral("w0"));
    approve(m, reach(QStringLiteral("w600")), QStringLiteral("w600"));
    approve(m, reach(QStringLiteral("w1199")), QStringLiteral("w1199"));
    // The platform lists the three as decided now; the counter counts the rest.
    const QList<EventProjection::Approval> &listed = m.eventProjection().approvals;
    EXPECT_EQ(std::count_if(listed.cbegin(), listed.cend(), [](const auto &a) { return !a.decision; }), kGates - 3);
    EXPECT_TRUE(waitUntil([&] { return textUnder(counter) == QStringLiteral("1197 approvals to review"); }))
        << textUnder(counter).toStdString();
    awaitFor(m.closeSession(), 10s);
}

// The rows the gates list makes, counted from the moment this is made: the list's rows are the
// items of its content, each made when it comes on screen (or into the list's cache just off it).
class RowsMade
{
public:
    explicit RowsMade(QQuickItem *list) : m_content(list->property("contentItem").value<QQuickItem *>())
    {
        for (QQuickItem *row : m_content->childItems())
            know(row);
        QObject::connect(m_content, &QQuickItem::childrenChanged, &m_watch, [this] {
            for (QQuickItem *row : m_content->childItems())
                if (!m_known.contains(row)) {
                    know(row);
                    ++m_made;
                }
        });
    }
    int made() const { return m_made; }
    void restart() { m_made = 0; }
    // The rows the list holds now: those on screen and in its cache.
    int held() const { return int(m_content->childItems().size()); }

private:
    void know(QQuickItem *row)
    {
        m_known.insert(row);
        QObject::connect(row, &QObject::destroyed, &m_watch, [this, row] { m_known.remove(row); });
    }

    QQuickItem *m_content;
    QObject m_watch;
    QSet<QQuickItem *> m_known;
    int m_made = 0;
};

// A decision by the pointer or by the keys, among `gates` (ids starting "w" wait, "d" were decided
// earlier): the list stands with gate `first` at its top, `first` is decided, then `next`.
struct DecisionCase
{
    const char *name;
    bool byKeys;
    std::vector<std::string> gates;
    std::string first;
    std::string next;
};

void PrintTo(const DecisionCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<std::string> waiting(int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back("w" + std::to_string(i));
    return ids;
}

// Twelve waiting gates with decided ones among them and below them.
std::vector<std::string> twelveAmongDecided()
{
    return {"w0", "w1", "w2", "d0",  "w3",  "w4", "w5", "w6", "d1",
            "w7", "w8", "w9", "w10", "w11", "d2", "d3", "d4", "d5"};
}

class GateDecisions : public GatesReach, public ::testing::WithParamInterface<DecisionCase>
{
public:
    qreal contentY() const { return gatesList()->property("contentY").toReal(); }
    QString focusName() const
    {
        const QQuickItem *focus = m_section->window().activeFocusItem();
        return focus ? focus->objectName() : QStringLiteral("nothing");
    }
    // Whether `item` lies wholly inside the gates list's visible part.
    bool inView(const QQuickItem *item) const
    {
        const QRectF box = item->mapRectToItem(gatesList(), QRectF(0, 0, item->width(), item->height()));
        return box.top() >= -0.5 && box.bottom() <= gatesList()->height() + 0.5;
    }
    // Waits until the platform has recorded gate `id` approved (the `answers`-th answer of the
    // test), the control has ended and the platform's list that followed shows the gate decided.
    // That is the last thing the recovery waits on: it has no timers of its own, only calls queued
    // after a focus lost and after a control it waits on is enabled again, which have all run
    // once two more frames are drawn.
    void awaitDecided(HubModel &m, const QString &id, std::size_t answers)
    {
        ASSERT_TRUE(waitUntil([&] {
            if (requests("NativeApproval").size() < answers || m.controlInFlight())
                return false;
            for (const EventProjection::Approval &a : m.eventProjection().approvals)
                if (a.id == id)
                    return a.decision.has_value();
            return false;
        })) << id.toStdString()
            << " was not decided: " << m.message().toStdString();
        const Json input = requests("NativeApproval").at(answers - 1)["variables"]["input"];
        EXPECT_EQ(input.value("toolUseId", ""), id.toStdString()) << "another gate was decided";
        drawFrames(2);
        QCoreApplication::processEvents();
    }
};

TEST_P(GateDecisions, DecideTheGateMeant)
{
    const DecisionCase &c = GetParam();
    Json gates = Json::array();
    for (const std::string &id : c.gates)
        gates.push_back(gate(id, id.front() == 'd'));
    HubModel &m = turnWithGates(gates, qsizetype(c.gates.size()), EventsSectionWindow::Focus::keys);
    ASSERT_TRUE(m_section->root());
    const QString first = QString::fromStdString(c.first);
    const QString next = QString::fromStdString(c.next);

    // The list stands with the first gate at its top, where the user scrolled.
    QQuickItem *button = reach(first);
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
    drawFrames(2);
    RowsMade rows(gatesList());
    const qreal scrolled = contentY();
    const QString firstKey = QStringLiteral("approval:") + first;
    QQuickItem *firstRow = find(firstKey);
    ASSERT_TRUE(firstRow);
    const qreal firstTop = firstRow->mapToScene(QPointF()).y();
    const qreal firstHeight = firstRow->height();

    if (c.byKeys) {
        // From its Decline by Tab, and pressed with Return, as a keyboard user does.
        QQuickItem *decline = m_section->find(QStringLiteral("declineButton"), firstRow);
        ASSERT_TRUE(decline);
        decline->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window(), Qt::Key_Tab);
        ASSERT_EQ(window().activeFocusItem(), button);
        QTest::keyClick(&window(), Qt::Key_Return);
        ASSERT_NO_FATAL_FAILURE(awaitDecided(m, first, 1));
        // The focus goes on to the next gate that waits, decided ones passed over, in view.
        QQuickItem *following = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            following = approveButtonOf(next);
            return following && window().activeFocusItem() == following;
        })) << "the focus is on "
            << focusName().toStdString() << ", not on " << c.next << "'s Approve";
        EXPECT_TRUE(inView(following));
        EXPECT_LE(rows.made(), rows.held()) << "rows were made beyond a screenful to find the next gate";
        QTest::keyClick(&window(), Qt::Key_Return);
        ASSERT_NO_FATAL_FAILURE(awaitDecided(m, next, 2));
        awaitFor(m.closeSession(), 10s);
        return;
    }

    // The next gate's Approve, where the pointer goes next; sampled at every frame while the first
    // is decided: the decided card keeps the height it had under the pointer, and nothing below it
    // moves.
    QPointer<QQuickItem> following = approveButtonOf(next);
    ASSERT_TRUE(following && inView(following)) << c.next << " is not in view below " << c.first;
    const qreal followingTop = following->mapToScene(QPointF()).y();
    std::set<qreal> followingTops;
    const auto sampled = QObject::connect(&window(), &QQuickWindow::afterAnimating, &window(), [&] {
        if (following)
            followingTops.insert(following->mapToScene(QPointF()).y());
    });
    press(button);
    ASSERT_NO_FATAL_FAILURE(awaitDecided(m, first, 1));
    QObject::disconnect(sampled);

    EXPECT_EQ(contentY(), scrolled) << "the list moved after a click";
    // Found again by its key: a row the list let go of is made anew elsewhere.
    firstRow = find(firstKey);
    ASSERT_TRUE(firstRow && firstRow->isVisible()) << "the decided card left the view";
    EXPECT_EQ(firstRow->mapToScene(QPointF()).y(), firstTop) << "the decided card moved";
    ASSERT_TRUE(following && following->isVisible()) << "the next gate's card left the view";
    EXPECT_EQ(firstRow->height(), firstHeight) << "the decided card's row changed its height under the pointer";
    EXPECT_EQ(following->mapToScene(QPointF()).y(), followingTop) << "the rows below moved";
    for (const qreal top : followingTops)
        EXPECT_EQ(top, followingTop) << "the rows below passed through " << top;
    EXPECT_LE(rows.made(), rows.held()) << "rows were made beyond a screenful";
    const QString focus = focusName();
    EXPECT_NE(focus, QStringLiteral("approveButton"));
    EXPECT_NE(focus, QStringLiteral("declineButton"));

    // The next click, where the next gate's Approve shows, decides that gate.
    rows.restart();
    ASSERT_TRUE(waitUntil([&] { return following->isEnabled(); }));
    press(following);
    ASSERT_NO_FATAL_FAILURE(awaitDecided(m, next, 2));
    EXPECT_EQ(contentY(), scrolled) << "the list moved after the second click";
    EXPECT_LE(rows.made(), rows.held());
    awaitFor(m.closeSession(), 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GateDecisions,
    ::testing::Values(DecisionCase{"ClickedAmongDecided", false, twelveAmongDecided(), "w6", "w7"},
                      DecisionCase{"ClickedWithNoneDecided", false, waiting(12), "w6", "w7"},
                      DecisionCase{"ClickedAmongTwelveHundred", false, waiting(1200), "w620", "w621"},
                      DecisionCase{"KeyedAmongDecided", true, twelveAmongDecided(), "w6", "w7"},
                      DecisionCase{"KeyedAmongTwelveHundred", true, waiting(1200), "w620", "w621"}),
    [](const auto &info) { return std::string(info.param.name); });
// An answer pressed with the pointer, then pressed again at the same place (a double click, or a
// second press because nothing seemed to happen): one answer reaches the platform, and the row under
// the still pointer is the answered one, shown answered, wherever its list would put it (past the
// page of decided rows, or out of the list, as an answered input request goes). Once the pointer has
// left the list, the row goes where its list puts it, counted then by the decided rows' "more" line.
// The next answer, pressed deliberately where the next gate shows, reaches the platform right after
// the first: the second press decided nothing.
struct PressedTwiceCase
{
    const char *name;
    int decided;   // approvals decided earlier, listed before those that wait
    int waiting;   // approvals, or input requests, that wait
    bool requests; // input requests instead of approvals
    const char *target;
    const char *next;
    bool stays;       // the answered row stays in the list once the pointer has left it
    QString moreLine; // the decided rows' "more" line then; empty for none
};

void PrintTo(const PressedTwiceCase &c, std::ostream *out)
{
    *out << c.name;
}

class PressedTwice : public GatesReach, public ::testing::WithParamInterface<PressedTwiceCase>
{
public:
    static Json pendingInputs(const PressedTwiceCase &c)
    {
        Json approvals = Json::array();
        for (int i = 0; i < c.decided; ++i)
            approvals.push_back(gate("d" + std::to_string(i), true));
        Json requests = Json::array();
        for (int i = 0; i < c.waiting; ++i) {
            const std::string id = (c.requests ? "r" : "w") + std::to_string(i);
            if (!c.requests) {
                approvals.push_back(gate(id, false));
                continue;
            }
            requests.push_back(
                {{"requestId", id},
                 {"params",
                  {{"mode", "form"}, {"message", "Which branch for " + id + "?"}, {"requestedSchema", Json::object()}}},
                 {"requestState", "{}"}});
        }
        return {{"approvals", approvals}, {"elicitations", requests}};
    }
    QString keyOf(const char *id) const
    {
        return QString::fromLatin1(GetParam().requests ? "inputRequest:" : "approval:") + QString::fromLatin1(id);
    }
    // The answer of `id`'s row (Approve, Respond), its row scrolled to the list's top.
    QQuickItem *answerOf(const char *id)
    {
        if (!GetParam().requests)
            return reach(QString::fromLatin1(id));
        const int row = rowOf(keyOf(id));
        EXPECT_GE(row, 0) << id << " has no row";
        QMetaObject::invokeMethod(gatesList(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1 /*Beginning*/));
        QQuickItem *respond = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem *shown = find(keyOf(id));
            respond = shown ? m_section->find(QStringLiteral("respond"), shown) : nullptr;
            return respond && respond->isVisible() && respond->isEnabled();
        })) << id
            << " was not brought into view";
        return respond;
    }
    // The ids the platform received answers for, in order.
    std::vector<std::string> answers() const
    {
        const bool requested = GetParam().requests;
        std::vector<std::string> ids;
        for (const Json &entry : requests(requested ? "NativeElicitation" : "NativeApproval"))
            ids.push_back(entry["variables"]["input"].value(requested ? "requestId" : "toolUseId", ""));
        return ids;
    }
    // Whether the platform recorded answer `count` and the model has taken it in whole: an approval
    // listed decided by the platform's next list, an input request out of the projection.
    bool taken(HubModel &m, const char *id, std::size_t count) const
    {
        if (answers().size() < count || m.controlInFlight())
            return false;
        const QString wanted = QString::fromLatin1(id);
        if (GetParam().requests)
            return std::none_of(m.eventProjection().elicitations.cbegin(), m.eventProjection().elicitations.cend(),
                                [&](const EventProjection::Elicitation &r) { return r.requestID == wanted; });
        return std::any_of(m.eventProjection().approvals.cbegin(), m.eventProjection().approvals.cend(),
                           [&](const EventProjection::Approval &a) { return a.id == wanted && a.decision; });
    }
    // The value of the content row `key` as the list holds it; invalid when there is no such row.
    QVariant valueOf(const QString &key) const
    {
        auto *rows = gatesList()->property("model").value<KeyedListModel *>();
        const int at = rowOf(key);
        return at < 0 ? QVariant() : rows->rows().at(at).values.value(gatescontent::roles().indexOf("value"));
    }
    bool shownAnswered(const QString &key) const
    {
        const QVariant value = valueOf(key);
        return GetParam().requests ? value.value<InputRequestRow>().answered : value.value<ApprovalCard>().decided;
    }
    QObject *pointer() const { return m_section->root()->findChild<QObject *>(QStringLiteral("gatesPointer")); }
};

TEST_P(PressedTwice, OneAnswerAndTheAnsweredRowStaysUnderThePointer)
{
    const PressedTwiceCase &c = GetParam();
    const qsizetype approvals = c.requests ? c.decided : c.decided + c.waiting;
    const qsizetype waitingRequests = c.requests ? c.waiting : 0;
    HubModel &m = turnWith(pendingInputs(c), [&](const HubModel &model) {
        return model.eventProjection().approvals.size() == approvals &&
               model.eventProjection().elicitations.size() == waitingRequests;
    });
    ASSERT_TRUE(m_section->root());
    QObject *settle = pointer();
    ASSERT_TRUE(settle);
    const QString target = keyOf(c.target);

    QQuickItem *button = answerOf(c.target);
    ASSERT_TRUE(button);
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }));
    drawFrames(2);
    const QPoint point = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(&window(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return taken(m, c.target, 1); })) << m.message().toStdString();
    drawFrames(2);
    QQuickItem *under = rowUnder(point);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->objectName(), target) << "another row slid under the pointer";
    EXPECT_TRUE(shownAnswered(target));

    // Pressed again where it was pressed, once the answer is in the list (where the held row used to
    // be dropped and the next one slid up). Then the desktop's double-click interval runs out, after
    // which nothing but the pointer lets the held row go: what is under the pointer then stays.
    QTest::mouseClick(&window(), Qt::LeftButton, {}, point);
    ASSERT_TRUE(waitUntil([&] { return settle->property("settled").toBool(); }));
    drawFrames(2);
    under = rowUnder(point);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->objectName(), target) << "the answered row left the pointer";
    EXPECT_TRUE(shownAnswered(target));
    EXPECT_EQ(rowOf(QStringLiteral("approvalsMore")), -1) << "a held row was counted among those left out";

    // The pointer leaves the list: the answered row goes where its list puts it.
    QQuickItem *counters = find(QStringLiteral("counters"));
    ASSERT_TRUE(counters);
    const qreal heldHeight = under->height();
    QTest::mouseMove(&window(), counters->mapToScene(QPointF(2, 2)).toPoint());
    if (c.stays)
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *row = find(target);
            return row && row->height() < heldHeight;
        })) << "the row kept the height it was answered at";
    else
        ASSERT_TRUE(waitUntil([&] { return rowOf(target) < 0; })) << "the answered row stayed";
    if (c.moreLine.isEmpty())
        EXPECT_EQ(rowOf(QStringLiteral("approvalsMore")), -1);
    else
        EXPECT_EQ(valueOf(QStringLiteral("approvalsMore")).toString(), c.moreLine);

    // The next answer, pressed deliberately, is the second the platform receives.
    QQuickItem *next = answerOf(c.next);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitUntil([&] { return next->isEnabled(); }));
    press(next);
    ASSERT_TRUE(waitUntil([&] { return taken(m, c.next, 2); })) << m.message().toStdString();
    EXPECT_EQ(answers(), (std::vector<std::string>{c.target, c.next}));
    awaitFor(m.closeSession(), 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressedTwice,
    ::testing::Values(PressedTwiceCase{"ApprovalPastTheDecidedPage", 100, 1200, false, "w0", "w1", false,
                                       QStringLiteral("\u2026 and 1 more")},
                      PressedTwiceCase{"ApprovalBelowTheDecidedPage", 3, 12, false, "w0", "w1", true, QString()},
                      PressedTwiceCase{"InputRequestAmongAThousand", 0, 1000, true, "r150", "r151", false, QString()}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
