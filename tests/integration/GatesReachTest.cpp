// Gates the platform waits on are never out of reach in the events section, however many it sends
// and however much decided history stands before them: each one can be brought into view and
// decided from its card, and the decision reaches the platform.
#include "EventsSectionWindow.h"
#include "ModelAgainstStandIn.h"
#include "ScriptedTurn.h"

#include "session/HubActions.h"
#include "session/KeyedListModel.h"

#include <QQmlEngine>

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
    HubModel &turnWithGates(const Json &gates, qsizetype rows)
    {
        HubModel &m = signedIn();
        m_section = std::make_unique<EventsSectionWindow>(m_engine, m, QSize(560, 900));
        Json realtime = Json::object();
        realtime["*"] = {
            {"queue", Json::array()},
            {"default",
             {{"send", {send(sessionFrame(1, "hook", {{"phase", "approval_pending"}, {"toolUseId", "w0"}}), 100)}},
              {"keepAliveMs", 1000}}}};
        Json extra = Json::object();
        extra["turn"] = {{"*", {{"default", {{"approvals", gates}}}}}};
        extra["realtime"] = realtime;
        useScenario(kAtlas, Json(), extra);
        m.actions()->selectExistingProfile();
        m.setPrompt(QStringLiteral("Ship the fix"));
        m.actions()->execute();
        EXPECT_TRUE(waitUntil([&] { return m.eventProjection().approvals.size() == rows && m.controlsConnected(); },
                              20s))
            << m.message().toStdString() << " gates=" << m.eventProjection().approvals.size();
        return m;
    }

    QQuickItem *find(const QString &name) const { return m_section->find(name); }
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
} // namespace
