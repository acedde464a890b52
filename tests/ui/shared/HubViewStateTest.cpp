/*
 * Tests the hub window's view state and the composer rules it uses. A parameter table checks the
 * composer's title, primary label and enabling. Injected coroutine senders show that an
 * interjection goes out as typed, that the sheet stays open while the send is pending, and that it
 * closes once the send ends, even after a failure. Other tests cover the signed-out refusal, the
 * reset of the thinking override when the expanded inspector changes, and motion timings taken
 * from the model's layout unless motion is reduced or the export is offscreen. The desktop
 * animations setting is read through an in-memory GSettings backend. Tests that depend on a
 * coroutine finishing poll the event loop with waitUntil.
 */
#include "ui/shared/HubViewState.h"
#include "core/HubLayout.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"

#include <QCoroSignal>

#include <gtest/gtest.h>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

using testsupport::waitUntil;

namespace
{
// One table row: the first three values after the name are inputs, and enabled, title and primary
// are the expected outputs.
struct ComposerCase
{
    const char *name;
    bool interjection;
    bool controlsConnected;
    QString text;
    bool enabled;
    QString title;
    QString primary;
};

class ComposerRulesTest : public ::testing::TestWithParam<ComposerCase>
{
};

TEST_P(ComposerRulesTest, TitleLabelAndEnabling)
{
    const ComposerCase &c = GetParam();
    // From the table: task mode is enabled even when signed out with no text, while an
    // interjection needs connected controls and some text that is not whitespace, so "  go on \n"
    // enables it and " \t\n \r\n" does not.
    EXPECT_EQ(ComposerRules::primaryEnabled(c.interjection, c.controlsConnected, c.text), c.enabled);
    EXPECT_EQ(ComposerRules::title(c.interjection), c.title);
    EXPECT_EQ(ComposerRules::primaryLabel(c.interjection), c.primary);
}

const QString taskTitle = QStringLiteral("Give your workforce a task");
const QString interjectTitle = QStringLiteral("Interject in this run");
// The last argument turns each row's name into the test's name, so names must stay unique and use
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerRulesTest,
    ::testing::Values(
        ComposerCase{"TaskEmpty", false, false, {}, true, taskTitle, QStringLiteral("Save task")},
        ComposerCase{"TaskSignedIn", false, true, QStringLiteral("x"), true, taskTitle, QStringLiteral("Save task")},
        ComposerCase{"InterjectionEmpty", true, true, {}, false, interjectTitle, QStringLiteral("Queue interjection")},
        ComposerCase{"InterjectionWhitespaceOnly", true, true, QStringLiteral(" \t\n \r\n"), false, interjectTitle,
                     QStringLiteral("Queue interjection")},
        ComposerCase{"InterjectionWordInSpaces", true, true, QStringLiteral("  go on \n"), true, interjectTitle,
                     QStringLiteral("Queue interjection")},
        ComposerCase{"InterjectionSignedOut", true, false, QStringLiteral("go on"), false, interjectTitle,
                     QStringLiteral("Queue interjection")}),
    [](const auto &info) { return std::string(info.param.name); });

// A sender that holds each interjection until the test releases it.
class HeldSender : public QObject
{
    Q_OBJECT

public:
    QStringList sent;
    // The text is appended before the first suspension, so sent holds it as soon as the coroutine
    // starts; the task then stays pending until released is emitted.
    QCoro::Task<void> send(QString text)
    {
        sent << text;
        co_await qCoro(this, &HeldSender::released);
    }
    // Emitting released resumes the one pending send; it has no effect if nothing is waiting.
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();
};

TEST(HubViewStateTest, AnInterjectionIsSentAsTypedAndTheSheetClosesWhenTheSendReturns)
{
    HubViewState state;
    HeldSender sender;
    state.setControlSender([&](QString text) { return sender.send(std::move(text)); });
    state.setInterjectionText(QStringLiteral("  keep the spaces \n"));
    state.openComposer(true);
    // HeldSender records before it suspends, so exactly one entry exists once this call returns,
    // with the send still pending.
    state.composerPrimary();

    ASSERT_EQ(sender.sent.size(), 1);
    EXPECT_EQ(sender.sent[0], QStringLiteral("  keep the spaces \n"));
    EXPECT_TRUE(state.showingComposer()); // open while the control is being sent
    sender.release();
    // Closing follows the coroutine's resumption, so it is polled rather than checked right after
    // release.
    EXPECT_TRUE(waitUntil([&] { return !state.showingComposer(); }));
    // Reopening shows the same text.
    state.openComposer(true);
    EXPECT_EQ(state.interjectionText(), QStringLiteral("  keep the spaces \n"));
}

TEST(HubViewStateTest, AFailedSendStillClosesTheSheet)
{
    HubViewState state;
    // The co_return makes the lambda a coroutine, so the throw ends the returned task with an
    // exception instead of escaping the call itself.
    state.setControlSender([](QString) -> QCoro::Task<void> {
        throw std::runtime_error("refused");
        co_return;
    });
    state.setInterjectionText(QStringLiteral("x"));
    state.openComposer(true);
    state.composerPrimary();
    EXPECT_TRUE(waitUntil([&] { return !state.showingComposer(); }));
    // A failed send still leaves the typed text in place for another try.
    EXPECT_EQ(state.interjectionText(), QStringLiteral("x"));
}

TEST(HubViewStateTest, SaveTaskAndCancelOnlyCloseTheSheet)
{
    const auto model = sessiontest::makeModel();
    HubViewState state;
    state.setModel(model.get());
    model->setPrompt(QStringLiteral("Ship the release notes"));
    state.setInterjectionText(QStringLiteral("draft"));
    // Both passes share one state, so the cancel pass also checks that the sheet reopens cleanly
    // after a save.
    for (const bool save : {true, false}) {
        state.openComposer(false);
        save ? state.composerPrimary() : state.cancelComposer();
        EXPECT_FALSE(state.showingComposer());
        EXPECT_EQ(model->prompt(), QStringLiteral("Ship the release notes"));
        EXPECT_EQ(state.interjectionText(), QStringLiteral("draft"));
    }
}

TEST(HubViewStateTest, SignedOutTheModelRefusesTheInterjectionAndTheSheetCloses)
{
    const auto model = sessiontest::makeModel();
    HubViewState state;
    state.setModel(model.get());
    state.setInterjectionText(QStringLiteral("go on"));
    state.openComposer(true);
    int finished = 0;
    // The connection is made before composerPrimary, so a signal emitted during that call is still
    // counted.
    QObject::connect(&state, &HubViewState::composerSendFinished, [&finished] { ++finished; });
    state.composerPrimary();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    EXPECT_FALSE(state.showingComposer());
    EXPECT_EQ(model->message(), QStringLiteral("Sign in before sending run controls, or wait for cleanup."));
}

TEST(HubViewStateTest, EveryChangeOfTheExpandedInspectorResetsTheThinkingChoice)
{
    const auto model = sessiontest::makeModel();
    HubViewState state;
    state.setModel(model.get());
    state.setThinkingOverride(true);
    EXPECT_EQ(state.thinkingOverride(), QVariant(true)); // binding the model is no change
    for (const QString &inspector : {QStringLiteral("events"), QStringLiteral("workforce"), QString()}) {
        // Each pass sets the override again, so every value, the empty QString included, must
        // clear it by itself.
        state.setThinkingOverride(false);
        model->setExpandedInspector(inspector);
        EXPECT_FALSE(state.thinkingOverride().isValid()) << inspector.toStdString();
    }
}

// Only the two curves vary between cases; every layout built here gets the same fixed spring
// triple.
HubLayout layoutWith(QList<double> standard, QList<double> emphasised)
{
    HubLayout layout;
    layout.motion.standard = std::move(standard);
    layout.motion.emphasised = std::move(emphasised);
    layout.motion.spring = {1, 170, 26};
    return layout;
}

struct MotionCase
{
    const char *name;
    std::optional<HubLayout> layout;
    bool reduceMotion;
    bool offscreen;
    double springSeconds; // negative: the layout's spring, between 0 and 2 s
    QVariantList emphasised;
    int curveMilliseconds;
};

class MotionTest : public ::testing::TestWithParam<MotionCase>
{
};

TEST_P(MotionTest, TransitionsFollowTheLayoutUnlessMotionIsReduced)
{
    const MotionCase &c = GetParam();
    const auto model = sessiontest::makeModel();
    model->setLayout(c.layout);
    HubViewState state;
    state.setModel(model.get());
    state.setReduceMotion(c.reduceMotion);
    state.setOffscreenExport(c.offscreen);
    // A negative springSeconds selects range checks and a comparison with the layout spring's own
    // progress, instead of an exact duration.
    if (c.springSeconds < 0) {
        EXPECT_GT(state.springSeconds(), 0.1);
        EXPECT_LE(state.springSeconds(), 2.0);
        EXPECT_DOUBLE_EQ(state.profileProgress(0.05), c.layout->motion.spring.progress(0.05));
    } else {
        EXPECT_DOUBLE_EQ(state.springSeconds(), c.springSeconds);
    }
    // In every case the profile reaches exactly 1.0 at its own duration, including a zero
    // duration.
    EXPECT_EQ(state.profileProgress(state.springSeconds()), 1.0);
    EXPECT_EQ(state.emphasisedCurve(), c.emphasised);
    EXPECT_EQ(state.curveMilliseconds(), c.curveMilliseconds);
}

// The expected curve is the layout's emphasised values {0.2, 0, 0, 1} followed by 1.0, 1.0; with
// reduced motion or offscreen export the curve is still reported but lasts 0 ms.
const QVariantList emphasisedPoints{0.2, 0.0, 0.0, 1.0, 1.0, 1.0};
// A layout gives 240 ms curves; no layout gives a 0.25 s spring, 250 ms and an empty curve;
// reduced motion or offscreen export gives 0 s and 0 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionTest,
    ::testing::Values(
        MotionCase{"Layout", layoutWith({0.4, 0, 0.2, 1}, {0.2, 0, 0, 1}), false, false, -1, emphasisedPoints, 240},
        MotionCase{"NoLayoutUsesTheDefault", std::nullopt, false, false, 0.25, {}, 250},
        MotionCase{"ReducedMotion", layoutWith({0.4, 0, 0.2, 1}, {0.2, 0, 0, 1}), true, false, 0, emphasisedPoints, 0},
        MotionCase{"OffscreenNeverAnimates", layoutWith({0.4, 0, 0.2, 1}, {0.2, 0, 0, 1}), false, true, 0,
                   emphasisedPoints, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// GNOME's animations setting, read from a settings store of the test's own: switched off, motion is
// reduced; switched on or never set, the window animates.
TEST(HubViewStateTest, DesktopReducesMotionWhereItsAnimationsAreOff)
{
    struct Case
    {
        const char *name;
        std::optional<bool> animations;
        bool reduced;
    };
    for (const Case &c : {Case{"Off", false, true}, Case{"On", true, false}, Case{"NeverSet", std::nullopt, false}}) {
        // Each case gets a fresh memory backend, so the value written for "Off" cannot carry over
        // into "NeverSet".
        GSettingsBackend *store = g_memory_settings_backend_new();
        if (c.animations) {
            // A settings object is made only to write a value; "NeverSet" leaves the key at its
            // schema default.
            GSettings *settings = g_settings_new_with_backend("org.gnome.desktop.interface", store);
            g_settings_set_boolean(settings, "enable-animations", *c.animations);
            g_object_unref(settings);
        }
        EXPECT_EQ(HubViewState::desktopReducesMotion(store), c.reduced) << c.name;
        g_object_unref(store);
    }
}

TEST(HubViewStateTest, ToggledAddsAnAbsentIdAndRemovesAPresentOne)
{
    // The result is a new list: an empty input gains the id, and removing "a" from {a, b} leaves
    // {b} with the rest in order.
    EXPECT_EQ(HubViewState::toggled({}, QStringLiteral("a")), QStringList{QStringLiteral("a")});
    EXPECT_EQ(HubViewState::toggled({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("a")),
              QStringList{QStringLiteral("b")});
}
} // namespace

#include "HubViewStateTest.moc"
