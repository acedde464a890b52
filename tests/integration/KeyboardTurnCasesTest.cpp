// The keys-only turn, case by case: each starts a turn against the stand-in (signed in and entered
// without keys, Run clicked), then drives its gates by keys and checks where the focus goes, what is
// seen, and what a screen reader is told; each ends with Ctrl+Q from wherever its focus is.
#include "integration/KeyboardWindow.h"

namespace
{
using namespace keyboardwindow;
using scriptedturn::kDeployGate;

Json deployGate(const char *id, const char *summary)
{
    Json gate = kDeployGate;
    gate["id"] = id;
    gate["summary"] = summary;
    return gate;
}

// A summary longer than the card shows: it offers the whole text in a pop-up.
std::string longSummary()
{
    std::string summary;
    while (summary.size() < 5000)
        summary += "One more line of the summary, which the card cuts.\n";
    return summary;
}

// An input request of the url kind, whose page shows.
Json pageRequest(const char *id, const char *message)
{
    return {{"requestId", id},
            {"params", {{"mode", "url"}, {"message", message}, {"url", "https://preview.tavrilo.example/review"}}},
            {"requestState", std::string("state-") + id}};
}

class KeyboardTurnCase;

struct TurnCase
{
    const char *name;
    TurnScript script;
    // The turn has come as far as the case needs it.
    std::function<bool(const KeyboardTurnCase &)> ready;
    std::function<void(KeyboardTurnCase &)> steps;
};

void PrintTo(const TurnCase &turnCase, std::ostream *out)
{
    *out << turnCase.name;
}

class KeyboardTurnCase : public KeyboardTurn, public ::testing::WithParamInterface<TurnCase>
{
public:
    TurnScript turnScript() const override { return GetParam().script; }

    QQuickWindow *window() const { return m_window; }

    // Whether the focus lies in the item named `name`, or is it.
    bool focusWithin(const char *name) const
    {
        for (QQuickItem *up = m_window->activeFocusItem(); up; up = up->parentItem())
            if (up->objectName() == QLatin1StringView(name))
                return true;
        return false;
    }

    void waitForFocus(const std::function<bool()> &there, const char *what) const
    {
        ASSERT_TRUE(waitUntil(there, 10s)) << what << "; the focus is on " << focusName();
        ASSERT_NO_FATAL_FAILURE(expectFocusSeen());
    }

    QQuickItem *gatesList() const { return item("gatesViewport"); }

    // Row `index` of the gates list, when the list has made it.
    QQuickItem *builtRow(int index) const
    {
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(gatesList(), "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
        return row;
    }

    // The request `name` has its page made, or the offer of one shown. Both come after the
    // request's card: a Tab before them passes over the place that has neither yet.
    void waitForPagePlace(const char *name) const
    {
        QQuickItem *request = item(name);
        ASSERT_TRUE(request);
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem *page = itemIfShown("requestPage", request);
            QQuickItem *offer = itemIfShown("openRequestPage", request);
            return (page && page->isVisible() && page->property("item").value<QObject *>()) ||
                   (offer && itemfit::isShown(offer));
        })) << name << " has neither its page nor the offer of one";
    }

    // Tab on from a request's page to what follows it. Tab moves into the page's content first
    // when the focus rests on its pane, which it does or not by whether the page has loaded by the
    // key; from the content, the page hands the focus back only once its own process has taken
    // the key. So each press is waited out (the focus moved, or out of the page) before the next,
    // which would otherwise go to the page too.
    void tabOutOfPage() const
    {
        for (int presses = 0; presses < 3 && focusWithin("requestPage"); ++presses) {
            const QQuickItem *before = m_window->activeFocusItem();
            press(Qt::Key_Tab);
            waitUntil(
                [&] {
                    const QQuickItem *now = m_window->activeFocusItem();
                    return now && now != m_window->contentItem() && (now != before || !focusWithin("requestPage"));
                },
                10s);
        }
    }

    // The accessible element of the focused control.
    QAccessibleInterface *focusedElement() const
    {
        return QAccessible::queryAccessibleInterface(m_window->activeFocusItem());
    }

    HubModel *model = nullptr;
};

TEST_P(KeyboardTurnCase, Steps)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(openActive(hub));
    model = hub.model();
    ASSERT_NO_FATAL_FAILURE(signIn(hub));
    m_window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
    model->setSelectedProfile(true);
    model->setPrompt(QStringLiteral("Fix the failing build"));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("runButton") && item("runButton")->isEnabled(); }, 10s));
    ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
    // The start has ended too (the gates may show before it has): its last sentence would replace
    // one a case's steps wait for in the status line.
    ASSERT_TRUE(waitUntil([&] { return model->running() && !model->requestInFlight() && GetParam().ready(*this); }))
        << model->message().toStdString();

    ASSERT_NO_FATAL_FAILURE(GetParam().steps(*this));

    quitByKeys(hub);
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    KeyboardTurn, KeyboardTurnCase,
    ::testing::Values(
        // Run clicked: the focus goes to no control that ends the turn, and shows no ring; a space
        // then opens the task (harmless) and the turn keeps running.
        TurnCase{"SpaceAfterAMouseClickedRunKeepsTheTurnRunning", TurnScript{},
                 [](const KeyboardTurnCase &t) { return t.gatesShown(); },
                 [](KeyboardTurnCase &t) {
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus([&] { return t.focusName() == "taskButton"; },
                                                            "the task takes the focus from Run"));
                     auto *keys = t.window()->findChild<KeyboardFocus *>();
                     EXPECT_FALSE(keys->ringShown());
                     t.press(Qt::Key_Space);
                     ASSERT_TRUE(waitUntil([&] { return t.focusName() == "composerText"; }, 10s)) << t.focusName();
                     t.press(Qt::Key_Escape);
                     ASSERT_NO_FATAL_FAILURE(
                         t.waitForFocus([&] { return t.focusName() == "taskButton"; }, "the composer closed"));
                     EXPECT_TRUE(t.model->running());
                     EXPECT_EQ(t.requests("NativeStop"), 0u);
                     // The composer saved by the pointer: no ring where the focus comes back to.
                     ASSERT_NO_FATAL_FAILURE(t.click(t.item("taskButton")));
                     ASSERT_TRUE(waitUntil([&] { return t.focusName() == "composerText"; }, 10s));
                     t.type(QStringLiteral(" now"));
                     ASSERT_NO_FATAL_FAILURE(t.click(t.item("composerPrimary")));
                     ASSERT_TRUE(waitUntil([&] { return t.focusName() == "taskButton"; }, 10s)) << t.focusName();
                     EXPECT_FALSE(keys->ringShown());
                 }},
        // Two gates decided in a row: while the first answer is in flight, the second gate holds the
        // focus (its buttons are disabled); then its Approve takes it, in view; with no gate left,
        // the counters.
        TurnCase{"TwoGatesDecidedInARow",
                 TurnScript{Json::array({deployGate("gate-1", "Ship the fix"), deployGate("gate-2", "Ship the docs")}),
                            Json::array(), Json::array(),
                            Json{{"NativeApproval", {{"queue", Json::array({{{"hold", "first"}}})}}}}},
                 [](const KeyboardTurnCase &t) { return t.itemIfShown("approvalCard:gate-2") != nullptr; },
                 [](KeyboardTurnCase &t) {
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("approveButton"));
                     ASSERT_TRUE(t.focusWithin("approvalCard:gate-1"));
                     EXPECT_EQ(t.focusedElement()->text(QAccessible::Name),
                               QStringLiteral("Approve Deploy approval: Ship the fix"));
                     t.press(Qt::Key_Return);
                     ASSERT_TRUE(waitUntil([&] { return t.requests("NativeApproval") == 1; }, 10s));
                     ASSERT_TRUE(waitUntil([&] { return t.focusName() == "approvalCard:gate-2"; }, 10s))
                         << t.focusName();
                     ASSERT_EQ(SharedStandIn::get().control("POST", "/_standin/release?hold=first").status, 200);
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus(
                         [&] { return t.focusName() == "approveButton" && t.focusWithin("approvalCard:gate-2"); },
                         "the second gate's Approve"));
                     ASSERT_NO_FATAL_FAILURE(t.expectRing());
                     EXPECT_EQ(t.focusedElement()->text(QAccessible::Name),
                               QStringLiteral("Approve Deploy approval: Ship the docs"));
                     t.press(Qt::Key_Return);
                     ASSERT_TRUE(waitUntil([&] { return t.requests("NativeApproval") == 2; }, 10s));
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus(
                         [&] { return t.focusName() == "counters" || t.focusName() == "approvalsCounter"; },
                         "no gate left: the counters"));
                 }},
        // A list scrolled to its end, past the rows it has made: Tab from the counters still comes
        // to its first gate, and Shift+Tab from the release checks to its last.
        TurnCase{"AListScrolledPastItsBuiltRows",
                 TurnScript{Json::array({deployGate("gate-1", "One"), deployGate("gate-2", "Two"),
                                         deployGate("gate-3", "Three"), deployGate("gate-4", "Four"),
                                         deployGate("gate-5", "Five"), deployGate("gate-6", "Six"),
                                         deployGate("gate-7", "Seven"), deployGate("gate-8", "Eight")}),
                            Json::array()},
                 [](const KeyboardTurnCase &t) { return t.itemIfShown("approvalCard:gate-1") != nullptr; },
                 [](KeyboardTurnCase &t) {
                     QMetaObject::invokeMethod(t.gatesList(), "positionViewAtEnd");
                     ASSERT_TRUE(waitUntil([&] { return !t.itemIfShown("approvalCard:gate-1"); }, 10s))
                         << "the first gate's row is still made";
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("approvalsCounter"));
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("declineButton"));
                     EXPECT_TRUE(t.focusWithin("approvalCard:gate-1")) << "Tab passed the first gate";
                     t.press(Qt::Key_Tab);
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus(
                         [&] { return t.focusName() == "approveButton" && t.focusWithin("approvalCard:gate-1"); },
                         "the first gate's Approve"));
                     // From below the list, backwards: the last gate.
                     QMetaObject::invokeMethod(t.gatesList(), "positionViewAtBeginning");
                     ASSERT_TRUE(waitUntil([&] { return !t.itemIfShown("approvalCard:gate-8"); }, 10s));
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("readReason:build-green"));
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("approveButton", true));
                     EXPECT_TRUE(t.focusWithin("approvalCard:gate-8")) << "Shift+Tab passed the last gate";
                 }},
        // Input requests with a page: Tab goes through the question, the page (named by the
        // request), its own Decline and Respond, then the next request; where only one page may
        // live, the next request's "Open page", which its page replaces, the focus going into it.
        TurnCase{"ARequestWithAPage",
                 TurnScript{Json::array(), Json::array({pageRequest("req-2", "Review the preview page"),
                                                        pageRequest("req-3", "Check the second page")})},
                 [](const KeyboardTurnCase &t) { return t.itemIfShown("inputRequest:req-2") != nullptr; },
                 [](KeyboardTurnCase &t) {
                     QObject *pages = t.window()->findChild<QObject *>(QStringLiteral("pageSlots"));
                     ASSERT_TRUE(pages);
                     pages->setProperty("limit", 1);
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("requestQuestion:req-2"));
                     // The question, read as text.
                     QAccessibleInterface *question = t.focusedElement();
                     ASSERT_TRUE(question && question->textInterface());
                     EXPECT_EQ(question->role(), QAccessible::EditableText);
                     EXPECT_EQ(question->text(QAccessible::Name), QStringLiteral("Question"));
                     EXPECT_EQ(question->textInterface()->text(0, question->textInterface()->characterCount()),
                               QStringLiteral("Review the preview page"));
                     ASSERT_NO_FATAL_FAILURE(t.waitForPagePlace("inputRequest:req-2"));
                     t.press(Qt::Key_Tab);
                     ASSERT_TRUE(waitUntil([&] { return t.focusWithin("requestPage"); }, 10s)) << t.focusName();
                     const std::vector<Exposed> tree = treeOf(t.window());
                     EXPECT_TRUE(std::any_of(tree.cbegin(), tree.cend(), [](const Exposed &e) {
                         return e.name == QStringLiteral("Review the preview page") &&
                                e.role != QAccessible::StaticText && e.role != QAccessible::EditableText;
                     })) << "the page has no name";
                     t.tabOutOfPage();
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus([&] { return t.focusName() == "decline"; }, "Decline"));
                     EXPECT_EQ(t.focusedElement()->text(QAccessible::Name),
                               QStringLiteral("Decline input request: Review the preview page"));
                     t.press(Qt::Key_Tab);
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus([&] { return t.focusName() == "respond"; }, "Respond"));
                     t.press(Qt::Key_Tab);
                     ASSERT_NO_FATAL_FAILURE(
                         t.waitForFocus([&] { return t.focusName() == "requestQuestion:req-3"; }, "the next request"));
                     ASSERT_NO_FATAL_FAILURE(t.waitForPagePlace("inputRequest:req-3"));
                     t.press(Qt::Key_Tab);
                     // Its page, or the offer to open it while the one place is held.
                     ASSERT_TRUE(waitUntil(
                         [&] { return t.focusName() == "openRequestPage" || t.focusWithin("requestPage"); }, 10s))
                         << t.focusName();
                     if (t.focusName() == "openRequestPage")
                         t.press(Qt::Key_Return);
                     ASSERT_TRUE(waitUntil([&] { return t.focusWithin("requestPage"); }, 10s)) << t.focusName();
                     EXPECT_TRUE(t.focusWithin("inputRequest:req-3"));
                     t.tabOutOfPage();
                     ASSERT_NO_FATAL_FAILURE(t.waitForFocus(
                         [&] { return t.focusName() == "decline" && t.focusWithin("inputRequest:req-3"); },
                         "the second request's Decline"));
                 }},
        // A reply the platform refuses: its sentence is in the status line, which a screen reader
        // reads as one, and is spoken as a notice, as the gate's arrival was, the focus staying put.
        TurnCase{
            "AFailedReply",
            TurnScript{
                Json::array({deployGate("gate-1", "Ship the fix")}), Json::array(), Json::array(),
                Json{{"NativeApproval",
                      {{"queue", Json::array({{{"answer", {{"ok", false}, {"refusal", "PLATFORM_UNAVAILABLE"}}}}})}}}}},
            [](const KeyboardTurnCase &t) { return t.itemIfShown("approvalCard:gate-1") != nullptr; },
            [](KeyboardTurnCase &t) {
                const HeardNotices notices;
                ASSERT_NO_FATAL_FAILURE(t.tabTo("approveButton"));
                t.press(Qt::Key_Return);
                ASSERT_TRUE(waitUntil([&] { return t.model->message().contains("PLATFORM_UNAVAILABLE"); }, 10s))
                    << t.model->message().toStdString();
                const QString sentence = t.model->message();
                ASSERT_NO_FATAL_FAILURE(t.waitForFocus(
                    [&] { return t.focusName() == "approveButton" && t.focusWithin("approvalCard:gate-1"); },
                    "the refused gate's Approve, enabled again"));
                const std::vector<Exposed> tree = treeOf(t.window());
                EXPECT_TRUE(std::any_of(
                    tree.cbegin(), tree.cend(),
                    [&](const Exposed &e) { return e.role == QAccessible::StatusBar && e.name == sentence; }))
                    << "no status bar reads " << sentence.toStdString();
                EXPECT_TRUE(waitUntil([&] { return notices.heard(sentence); })) << "the failure was not told";
                EXPECT_TRUE(t.focusName() == "approveButton") << t.focusName();
            }},
        // Ctrl+. from a long text read whole in its pop-up: the window's shortcut interrupts the turn
        // from there too (an open pop-up held every shortcut of the window back but Ctrl+Q).
        TurnCase{"CtrlPeriodFromATextReadWhole",
                 TurnScript{Json::array({deployGate("gate-1", longSummary().c_str())}), Json::array()},
                 [](const KeyboardTurnCase &t) { return t.itemIfShown("openFullText") != nullptr; },
                 [](KeyboardTurnCase &t) {
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("openFullText"));
                     t.press(Qt::Key_Return);
                     ASSERT_NO_FATAL_FAILURE(
                         t.waitForFocus([&] { return t.focusName() == "closeFullText"; }, "the pop-up's Close"));
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("fullTextRow"));
                     t.press(Qt::Key_Period, Qt::ControlModifier);
                     // The interrupt has ended once its stop has closed the session: not when the stop
                     // went out, which under load comes well before.
                     ASSERT_TRUE(waitUntil([&] {
                         return t.requests("NativeStop") == 1 && !t.model->running() && !t.model->hasOwnedCleanup() &&
                                !t.model->closingSession();
                     })) << t.model->message().toStdString();
                 }},
        // Ctrl+Q from an update body, a selectable text: the epilogue's Ctrl+Q comes from it.
        TurnCase{"CtrlQFromAnUpdateBody",
                 TurnScript{Json::array(), Json::array(),
                            Json::array({scriptedturn::send(scriptedturn::sessionFrame(
                                4, "text", {{"text", "The build is green again."}}, "tavrilo_architect"))})},
                 [](const KeyboardTurnCase &t) { return t.itemIfShown("updateBody") != nullptr; },
                 [](KeyboardTurnCase &t) {
                     ASSERT_NO_FATAL_FAILURE(t.tabTo("updateBody"));
                     EXPECT_TRUE(t.window()->activeFocusItem()->inherits("QQuickTextEdit"));
                 }}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
