/*
 * Checks the presenters for the specialist updates block and for the thinking disclosure.
 * specialistUpdates takes a projection, the expanded inspector section and the set of opened
 * agents. It returns updates newest first, each with its toggle texts, body, line limit and
 * accessible names, and the header changes only on an exact FAIL label for review-fidelity. One
 * test streams long text through EventProjection::consume to check how an answer cut at its start
 * looks once opened. thinkingDisclosure and thinkingOpen are checked against a table in which an
 * explicit override wins over the inspector section.
 */
#include "ui/gates/SpecialistUpdatesPresenter.h"
#include "ui/shared/DisplayText.h"

#include <gtest/gtest.h>

namespace
{
// Builds a projection in which each agent answered in the given order with its own text. For
// example, {"a","b"} maps a to "Answer of a" and b to "Answer of b".
EventProjection answered(const QStringList &agents)
{
    EventProjection projection;
    projection.responseOrder = agents;
    for (const QString &agent : agents)
        projection.responses.insert(agent, QStringLiteral("Answer of ") + agent);
    return projection;
}

// Returns the agent keys of the block in display order, so a test can compare the whole order with
// one list.
QStringList agents(const SpecialistUpdates &block)
{
    QStringList out;
    for (const SpecialistUpdate &update : block.updates)
        out.append(update.agent);
    return out;
}

TEST(SpecialistUpdates, NewestFirstThreeWhenExpandedElseOne)
{
    // With the events section expanded, the newest three are kept: four answers a, b, c, d give d,
    // c, b. Any other section keeps only the newest. Two answers give both, reversed.
    const EventProjection four = answered({"a", "b", "c", "d"});
    EXPECT_EQ(agents(specialistUpdates(four, QStringLiteral("events"), {})), (QStringList{"d", "c", "b"}));
    EXPECT_EQ(agents(specialistUpdates(four, QStringLiteral("documents"), {})), (QStringList{"d"}));
    EXPECT_EQ(agents(specialistUpdates(answered({"a", "b"}), QStringLiteral("events"), {})), (QStringList{"b", "a"}));
    // visible does not depend on the section: an empty section still shows the block. A projection
    // with no responses hides it and yields no updates.
    EXPECT_TRUE(specialistUpdates(four, {}, {}).visible);

    const SpecialistUpdates none = specialistUpdates(EventProjection(), QStringLiteral("events"), {});
    EXPECT_FALSE(none.visible);
    EXPECT_TRUE(none.updates.isEmpty());
}

TEST(SpecialistUpdates, HeaderMarksClaimsUnverifiedOnlyAfterAFailedReview)
{
    // Only the exact upper-case label FAIL switches the header to unverified. No label, PASS and
    // the mixed-case Fail all keep the attributed wording.
    EventProjection projection = answered({"a"});
    const QString attributed = QStringLiteral("SPECIALIST UPDATES · ATTRIBUTED CLAIMS");
    EXPECT_EQ(specialistUpdates(projection, {}, {}).header, attributed);
    projection.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("PASS"));
    EXPECT_EQ(specialistUpdates(projection, {}, {}).header, attributed);
    projection.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("Fail"));
    EXPECT_EQ(specialistUpdates(projection, {}, {}).header, attributed);
    projection.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("FAIL"));
    EXPECT_EQ(specialistUpdates(projection, {}, {}).header, QStringLiteral("SPECIALIST UPDATES · UNVERIFIED CLAIMS"));
}

TEST(SpecialistUpdates, ExcerptFoldedFullTextOpened)
{
    const QString agent = QStringLiteral("tavrilo_builder");
    EventProjection projection;
    projection.responseOrder = {agent};
    // 200 repetitions of the 5-character "word " make 1,000 characters. That is above the 420 the
    // folded body is excerpted to, so the toggle shows and the folded body is shorter than the
    // answer.
    QString words;
    for (int i = 0; i < 200; ++i)
        words += QStringLiteral("word ");
    projection.responses.insert(agent, words);

    // No agents are opened, so the update is folded. Its body equals what responseExcerpt gives
    // for 420 characters, and it is laid out in at most 3 lines.
    const SpecialistUpdate folded = specialistUpdates(projection, {}, {}).updates.front();
    EXPECT_EQ(folded.displayName, QStringLiteral("Builder"));
    EXPECT_TRUE(folded.showToggle);
    EXPECT_FALSE(folded.expanded);
    EXPECT_EQ(folded.toggleText, QStringLiteral("Full update"));
    EXPECT_EQ(folded.accessibleName, QStringLiteral("Read full builder update"));
    EXPECT_EQ(folded.accessibleValue, QStringLiteral("Collapsed"));
    EXPECT_EQ(folded.body, projection.responseExcerpt(agent, 420));
    EXPECT_LT(folded.body.size(), words.size());
    EXPECT_EQ(folded.bodyLineLimit, 3);
    EXPECT_EQ(folded.bodyName, QStringLiteral("Builder update")); // what a screen reader calls the body

    // Putting the agent in the opened set expands it. The body becomes the whole answer with
    // kNoLineLimit, and the toggle and accessible texts switch to their collapse forms.
    const SpecialistUpdate opened = specialistUpdates(projection, {}, {agent}).updates.front();
    EXPECT_TRUE(opened.expanded);
    EXPECT_EQ(opened.toggleText, QStringLiteral("Collapse"));
    EXPECT_EQ(opened.accessibleName, QStringLiteral("Collapse builder update"));
    EXPECT_EQ(opened.accessibleValue, QStringLiteral("Expanded"));
    EXPECT_EQ(opened.body, words);
    EXPECT_EQ(opened.bodyLineLimit, SpecialistUpdate::kNoLineLimit);
}

TEST(SpecialistUpdates, AnAgentWithoutAResponseHasNoToggleAndAnEmptyBody)
{
    EventProjection projection;
    // One agent in the order has no responses entry at all, and another has an empty one. Both
    // must get no toggle and an empty body.
    projection.responseOrder = {QStringLiteral("silent"), QStringLiteral("empty")};
    projection.responses.insert(QStringLiteral("empty"), QString());
    for (const SpecialistUpdate &update : specialistUpdates(projection, QStringLiteral("events"), {}).updates) {
        EXPECT_FALSE(update.showToggle) << update.agent.toStdString();
        EXPECT_TRUE(update.body.isEmpty()) << update.agent.toStdString();
    }
    // The block lists the newest first, so back() is the silent agent. Even when it is opened, its
    // body stays empty.
    const SpecialistUpdate opened =
        specialistUpdates(projection, QStringLiteral("events"), {QStringLiteral("silent")}).updates.back();
    EXPECT_TRUE(opened.body.isEmpty());
}

// An answer longer than the projection keeps loses its start: opened, it shows "…" and the kept text
// from its first whole word (or, in one long word, its first whole character), never from inside
// one; an answer kept whole shows as it came.
TEST(SpecialistUpdates, AnOpenedUpdateCutAtItsStartShowsTheCutAndStartsAtAWord)
{
    struct CutCase
    {
        const char *name;
        QString streamed;
        QString start; // what the body shows after "…"; empty: the answer whole, no mark
    };
    // Every cut case is longer than the projection keeps: Words is 11 × 500 = 5,500 characters,
    // OneLongWord 5,000, and Marks 10,000 UTF-16 units of base letters followed by a combining
    // mark. The body must never start on a mark. KeptWhole, at 110 characters, is short enough to
    // stay whole.
    const CutCase cases[] = {
        {"Words", QStringLiteral("abcdefghij ").repeated(500), QStringLiteral("abcdefghij abcdefghij")},
        {"OneLongWord", QStringLiteral("0123456789").repeated(500), QStringLiteral("4567890123")},
        {"Marks", QStringLiteral("e\u0301").repeated(5000), QStringLiteral("e\u0301e\u0301")},
        {"KeptWhole", QStringLiteral("abcdefghij ").repeated(10), QString()},
    };
    const QString agent = QStringLiteral("tavrilo_builder");
    for (const CutCase &c : cases) {
        SCOPED_TRACE(c.name);
        EventProjection projection;
        // The answer enters through consume as a text event, so it is cut the way streamed text
        // is, rather than being placed directly in responses.
        WorkspaceEvent text;
        text.id = QStringLiteral("e1");
        text.kind = QStringLiteral("text");
        text.payload.insert(QStringLiteral("agent"), agent);
        text.payload.insert(QStringLiteral("text"), c.streamed);
        projection.consume(text);
        const QString kept = projection.responses.value(agent);
        ASSERT_FALSE(kept.isEmpty());
        const SpecialistUpdate opened = specialistUpdates(projection, {}, {agent}).updates.front();
        // An answer kept whole is shown exactly as streamed, with no leading ellipsis.
        if (c.start.isEmpty()) {
            EXPECT_EQ(opened.body, c.streamed);
            continue;
        }
        // The kept text must be shorter than the stream; otherwise the case would not exercise the
        // cut at all.
        EXPECT_LT(kept.size(), c.streamed.size());
        // The body must begin with U+2026 followed by the case's expected start. On failure, the
        // first 30 characters are printed.
        ASSERT_TRUE(opened.body.startsWith(QStringLiteral("\u2026") + c.start)) << opened.body.left(30).toStdString();
        // What the card shows of it is the kept text's end, or, where even that is more than it
        // lays out, its start with the whole in a full view.
        if (opened.showFullText)
            EXPECT_TRUE(opened.body.endsWith(displaytext::kCutMark));
        else
            EXPECT_TRUE(kept.endsWith(opened.body.mid(1))) << "the body is not the kept text's end";
    }
}

// One row for the thinking disclosure. blocks is the number of reasoning blocks, override is an
// explicit open or close if one was given, and inspector is the expanded section. offscreen
// selects the captured-excerpt caption and a fixed viewport height. The remaining fields are the
// expected outputs.
struct ThinkingCase
{
    const char *name;
    qsizetype blocks;
    std::optional<bool> override;
    QString inspector;
    bool offscreen;
    bool open;
    QString caption;
    bool emptyText;
    bool reasoning;
};

class Thinking : public ::testing::TestWithParam<ThinkingCase>
{
};

TEST_P(Thinking, FollowsTheOverrideElseTheSection)
{
    const ThinkingCase &c = GetParam();
    // Beside the disclosure, thinkingOpen is checked on its own and must agree with d.open.
    // overrideOnPress is always the opposite of the current state, so a press flips it.
    const ThinkingDisclosure d = thinkingDisclosure(c.blocks, c.override, c.inspector, c.offscreen);
    EXPECT_EQ(d.open, c.open);
    EXPECT_EQ(thinkingOpen(c.override, c.inspector), c.open);
    EXPECT_EQ(d.chevronSymbol, c.open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    EXPECT_EQ(d.overrideOnPress, !c.open);
    EXPECT_EQ(d.caption, c.caption);
    EXPECT_EQ(d.showEmptyText, c.emptyText);
    EXPECT_EQ(d.showReasoning, c.reasoning);
    EXPECT_EQ(d.viewportHeightFixed, c.offscreen);
}

const QString kEvents = QStringLiteral("events");
const QString kNone = QStringLiteral("No reasoning blocks");

// open follows the override when set, and otherwise is true only for the events section. The
// caption gives the block count, with "scroll to read" or, off screen, "captured excerpt", or "No
// reasoning blocks" at zero. The empty text shows only when open with zero blocks, and reasoning
// shows only when open with at least one block.
INSTANTIATE_TEST_SUITE_P(
    Table, Thinking,
    ::testing::Values(ThinkingCase{"ClosedByDefault", 0, std::nullopt, {}, false, false, kNone, false, false},
                      ThinkingCase{"OpenWithTheSectionAndEmpty", 0, std::nullopt, kEvents, false, true, kNone, true,
                                   false},
                      ThinkingCase{"OneBlockInTheWindow", 1, std::nullopt, kEvents, false, true,
                                   QStringLiteral("1 typed blocks · scroll to read"), false, true},
                      ThinkingCase{"OneBlockOffScreen", 1, std::nullopt, kEvents, true, true,
                                   QStringLiteral("1 typed blocks · captured excerpt"), false, true},
                      ThinkingCase{"OverrideClosesAnExpandedSection", 2, false, kEvents, false, false,
                                   QStringLiteral("2 typed blocks · scroll to read"), false, false},
                      ThinkingCase{"OverrideOpensACollapsedSection", 2, true, QStringLiteral("workforce"), false, true,
                                   QStringLiteral("2 typed blocks · scroll to read"), false, true}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
