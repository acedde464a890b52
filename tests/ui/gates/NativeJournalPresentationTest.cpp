/*
 * Tests how a workspace event becomes a journal entry: a headline and a detail drawn only from a
 * fixed vocabulary of kinds, role ids, tool names, statuses, character counts and token counts. A
 * table runs kinds and payloads through NativeJournalPresentation::make and compares both texts. A
 * second table plants a marker in each field that can hold free text and checks the marker never
 * comes out. Further tests cover how detail cuts its joined parts, how block picks and counts the
 * newest rows, and how Rows reuses entries across calls. A last test confirms that the role ids
 * the tables use are roles.
 */
#include "ui/gates/NativeJournalPresentation.h"

#include "live/NativePresence.h"

#include <gtest/gtest.h>

namespace
{
// Wraps a frame's JSON text under the "frame" key, which is where a session.frame event carries
// it.
EventPayload framed(const QString &frame)
{
    return {{QStringLiteral("frame"), frame}};
}

// A frame object of exactly `bytes` UTF-8 bytes, padded by a key that carries no meaning here.
QString frameOfSize(qsizetype bytes, const QString &padding = QStringLiteral("x"))
{
    const QString head = QStringLiteral(R"({"kind":"tool_end","pad":")");
    const QString tail = QStringLiteral(R"("})");
    QString pad;
    // Adds one padding string at a time and stops at the first size at or above `bytes`. Head and
    // tail are 28 ASCII bytes, so "x" hits any target exactly and "é" hits any even one.
    while ((head + pad + tail).toUtf8().size() < bytes)
        pad += padding;
    return head + pad + tail;
}

// One table row: a gtest instance name, the kind and payload passed to make, and the headline and
// detail expected back.
struct Case
{
    const char *name;
    QString kind;
    EventPayload payload;
    QString headline;
    QString detail;
};

class JournalEntry : public ::testing::TestWithParam<Case>
{
};

TEST_P(JournalEntry, SaysOnlyWhatItsVocabularyAllows)
{
    const Case &c = GetParam();
    const NativeJournalPresentation::Entry entry = NativeJournalPresentation::make(c.kind, c.payload);
    EXPECT_EQ(entry.headline, c.headline);
    EXPECT_EQ(entry.detail, c.detail);
}

// In this kind, the payload's "frame" is parsed as a JSON object and its own "kind" becomes the
// headline. The frame is read only while its UTF-8 form is at most 4096 bytes, so
// frameOfSize(4096) is read and 4097 is not.
const QString kFrame = QStringLiteral("session.frame");
// The headline for a kind outside the vocabulary or a frame that gives no usable kind. The event's
// own kind is not echoed in either case.
const QString kJournalUpdate = QStringLiteral("Journal update");
// The detail for every session frame that yields no usable kind: over the cap, unparsable, an
// array, absent, or with a non-text kind.
const QString kLargeFrame = QStringLiteral("Large frame content omitted");

INSTANTIATE_TEST_SUITE_P(
    Table, JournalEntry,
    ::testing::Values(
        Case{"KnownKindWithEmptyPayload",
             QStringLiteral("workspace.connected"),
             {},
             QStringLiteral("workspace.connected"),
             QStringLiteral("Workspace connected")},
        Case{"UnknownKind",
             QStringLiteral("document.opened"),
             {{QStringLiteral("path"), QStringLiteral("/home/u/notes.txt")}},
             kJournalUpdate,
             QStringLiteral("No displayable frame metadata")},
        Case{"ToolStartFrame", kFrame,
             framed(QStringLiteral(R"({"kind":"tool_start","agent":"tavrilo_builder",)"
                                   R"("payload":{"tool":"read_file","status":"running"}})")),
             QStringLiteral("tool_start"), QStringLiteral("Tool started · tavrilo_builder · read_file · running")},
        Case{"FrameAtTheParsingCap", kFrame, framed(frameOfSize(4096)), QStringLiteral("tool_end"),
             QStringLiteral("Tool finished")},
        Case{"FrameOneByteOverTheCap", kFrame, framed(frameOfSize(4097)), kJournalUpdate, kLargeFrame},
        // 2100 characters, but 4200 bytes: the cap counts bytes.
        Case{"FrameOverTheCapInBytesNotCharacters", kFrame, framed(frameOfSize(4200, QStringLiteral("é"))),
             kJournalUpdate, kLargeFrame},
        Case{"UnparsableFrame", kFrame, framed(QStringLiteral(R"({"kind":"tool_start",)")), kJournalUpdate,
             kLargeFrame},
        Case{"FrameIsAnArray", kFrame, framed(QStringLiteral(R"([{"kind":"tool_start"}])")), kJournalUpdate,
             kLargeFrame},
        Case{"SessionFrameWithoutFrame", kFrame, {}, kJournalUpdate, kLargeFrame},
        Case{"FrameKindNotText", kFrame, framed(QStringLiteral(R"({"kind":7})")), kJournalUpdate, kLargeFrame},
        // A frame entry is read only for session frames.
        Case{"FrameEntryOfAnotherKind", QStringLiteral("plan"), framed(QStringLiteral(R"({"kind":"usage"})")),
             QStringLiteral("plan"), QStringLiteral("Plan update")},
        Case{"FrameAgentThatIsNoRoleWins", kFrame,
             framed(QStringLiteral(R"({"kind":"handoff","agent":"stranger","payload":{"agent":"tavrilo_builder"}})")),
             QStringLiteral("handoff"), QStringLiteral("Specialist handoff")},
        Case{"FrameAgentNotTextAsksThePayload", kFrame,
             framed(QStringLiteral(R"({"kind":"handoff","agent":5,"payload":{"agent":"tavrilo_reviewer"}})")),
             QStringLiteral("handoff"), QStringLiteral("Specialist handoff · tavrilo_reviewer")},
        Case{"PayloadAgentAndStringValues",
             QStringLiteral("tool_end"),
             {{QStringLiteral("agent"), QStringLiteral("tavrilo_reviewer")},
              {QStringLiteral("tool"), QStringLiteral("write_file")},
              {QStringLiteral("status"), QStringLiteral("completed")}},
             QStringLiteral("tool_end"),
             QStringLiteral("Tool finished · tavrilo_reviewer · write_file · completed")},
        Case{"PayloadAgentThatIsNoRole",
             QStringLiteral("tool_end"),
             {{QStringLiteral("agent"), QStringLiteral("builder")}},
             QStringLiteral("tool_end"),
             QStringLiteral("Tool finished")},
        Case{"UnknownToolAndStatus",
             QStringLiteral("tool_start"),
             {{QStringLiteral("tool"), QStringLiteral("run_shell")},
              {QStringLiteral("status"), QStringLiteral("Running")}},
             QStringLiteral("tool_start"),
             QStringLiteral("Tool started")},
        // A tool text decides; the name is asked only when there is none.
        Case{
            "UnknownToolHidesAKnownName",
            QStringLiteral("tool_start"),
            {{QStringLiteral("tool"), QStringLiteral("run_shell")}, {QStringLiteral("name"), QStringLiteral("search")}},
            QStringLiteral("tool_start"),
            QStringLiteral("Tool started")},
        Case{"NameWhenToolIsNoText", kFrame,
             framed(QStringLiteral(R"({"kind":"tool_start","payload":{"tool":1,"name":"search"}})")),
             QStringLiteral("tool_start"), QStringLiteral("Tool started · search")},
        Case{"StatusNotText", kFrame, framed(QStringLiteral(R"({"kind":"control","payload":{"status":true}})")),
             QStringLiteral("control"), QStringLiteral("Run control")},
        Case{
            "PayloadAsJsonText", kFrame,
            framed(QStringLiteral(R"({"kind":"tool_end","payload":"{\"tool\":\"edit_file\",\"status\":\"failed\"}"})")),
            QStringLiteral("tool_end"), QStringLiteral("Tool finished · edit_file · failed")},
        // Text that is no JSON object leaves the event's own payload in place.
        Case{"PayloadTextNotAnObject", kFrame, framed(QStringLiteral(R"({"kind":"tool_end","payload":"[1]"})")),
             QStringLiteral("tool_end"), QStringLiteral("Tool finished")},
        Case{"TextCountedInUserPerceivedCharacters", kFrame,
             framed(QStringLiteral(R"({"kind":"text","payload":{"text":"e\u0301👍🏽🇫🇷a"}})")),
             QStringLiteral("text"), QStringLiteral("Text update · 4 characters")},
        Case{"ReasoningTextFromAStringPayload",
             QStringLiteral("reasoning"),
             {{QStringLiteral("text"), QStringLiteral("Thinking about the secret plan")}},
             QStringLiteral("reasoning"),
             QStringLiteral("Reasoning update · 30 characters")},
        // Long enough for every path of the count: ASCII blocks, line ends, marks on ASCII bases.
        Case{"ALongTextIsCountedWhole",
             QStringLiteral("text"),
             {{QStringLiteral("text"), QStringLiteral("abcdefghij\r\ne\u0301").repeated(25000)}},
             QStringLiteral("text"),
             QStringLiteral("Text update · 300000 characters")},
        Case{"ALongStatusIsNoStatus",
             QStringLiteral("tool_end"),
             {{QStringLiteral("status"), QStringLiteral("running").repeated(1000)}},
             QStringLiteral("tool_end"),
             QStringLiteral("Tool finished")},
        Case{"TextOfAnotherKindIsNotCounted",
             QStringLiteral("plan"),
             {{QStringLiteral("text"), QStringLiteral("abc")}},
             QStringLiteral("plan"),
             QStringLiteral("Plan update")},
        Case{"TokensFromAUsageObject", kFrame,
             framed(QStringLiteral(R"({"kind":"usage","payload":{"usage":{"inputTokens":1200,"outputTokens":3.5}}})")),
             QStringLiteral("usage"), QStringLiteral("Usage update · 1200 input tokens")},
        Case{"TokensAtTheBounds", kFrame,
             framed(
                 QStringLiteral(R"({"kind":"usage","payload":{"inputTokens":1000000001,"outputTokens":1000000000}})")),
             QStringLiteral("usage"), QStringLiteral("Usage update · 1000000000 output tokens")},
        Case{"TokensWrittenAsWholeFloatingPoint", kFrame,
             framed(QStringLiteral(R"({"kind":"usage","payload":{"inputTokens":0.0,"outputTokens":2e3}})")),
             QStringLiteral("usage"), QStringLiteral("Usage update · 0 input tokens · 2000 output tokens")},
        Case{"TokensNegativeBooleanOrHuge", kFrame,
             framed(QStringLiteral(R"({"kind":"usage","payload":{"inputTokens":-1,"outputTokens":true,)"
                                   R"("usage":{"inputTokens":1e300,"outputTokens":-0.5}}})")),
             QStringLiteral("usage"), QStringLiteral("Usage update")},
        Case{"TokensAsTextAddNothing",
             QStringLiteral("usage"),
             {{QStringLiteral("inputTokens"), QStringLiteral("1200")},
              {QStringLiteral("outputTokens"), QStringLiteral("3")}},
             QStringLiteral("usage"),
             QStringLiteral("Usage update")}),
    [](const auto &info) { return std::string(info.param.name); });

// Every field of an event that may carry free text, each holding a marker that must never show.
struct Leak
{
    // Used only as the gtest instance name.
    const char *name;
    QString kind;
    EventPayload payload;
};

class JournalFreeText : public ::testing::TestWithParam<Leak>
{
};

TEST_P(JournalFreeText, NeverReachesTheEntry)
{
    const Leak &c = GetParam();
    const NativeJournalPresentation::Entry entry = NativeJournalPresentation::make(c.kind, c.payload);
    // The check ignores case, so the upper-case error code "LEAK" is caught along with the
    // lower-case markers.
    EXPECT_FALSE(entry.headline.contains(QStringLiteral("LEAK"), Qt::CaseInsensitive)) << entry.headline.toStdString();
    EXPECT_FALSE(entry.detail.contains(QStringLiteral("LEAK"), Qt::CaseInsensitive)) << entry.detail.toStdString();
}

// Each row puts the marker in one field. The entry may still carry a count or a fixed phrase for
// that field, but never the field's own text.
INSTANTIATE_TEST_SUITE_P(
    Table, JournalFreeText,
    ::testing::Values(
        Leak{"EventKind", QStringLiteral("leak.kind"), {}},
        Leak{"FrameKind", kFrame, framed(QStringLiteral(R"({"kind":"leak kind"})"))},
        Leak{"FrameAgent", kFrame, framed(QStringLiteral(R"({"kind":"text","agent":"leak_agent"})"))},
        Leak{"PayloadAgent", QStringLiteral("text"), {{QStringLiteral("agent"), QStringLiteral("tavrilo_leak")}}},
        Leak{"Tool", QStringLiteral("tool_start"), {{QStringLiteral("tool"), QStringLiteral("leak_tool")}}},
        Leak{"Name", QStringLiteral("tool_start"), {{QStringLiteral("name"), QStringLiteral("leak_name")}}},
        Leak{"Status", QStringLiteral("tool_end"), {{QStringLiteral("status"), QStringLiteral("leaked")}}},
        Leak{"Text", QStringLiteral("text"), {{QStringLiteral("text"), QStringLiteral("the leak")}}},
        Leak{"Prompt", QStringLiteral("plan"), {{QStringLiteral("prompt"), QStringLiteral("leak prompt")}}},
        Leak{"ToolInput", kFrame,
             framed(QStringLiteral(
                 R"({"kind":"tool_start","payload":{"tool":"write_file","input":{"content":"leak"}}})"))},
        Leak{"Reason", kFrame, framed(QStringLiteral(R"({"kind":"error","payload":{"reason":"leak","code":"LEAK"}})"))},
        Leak{"TokenCountAsText", QStringLiteral("usage"), {{QStringLiteral("inputTokens"), QStringLiteral("leak")}}},
        Leak{"UsageObjectKeys", kFrame,
             framed(QStringLiteral(R"({"kind":"usage","payload":{"usage":{"leak":1,"model":"leak"}}})"))},
        Leak{"PayloadText", kFrame, framed(QStringLiteral(R"({"kind":"tool_end","payload":"leak"})"))},
        Leak{"UnparsedFrame", kFrame, framed(QStringLiteral("leak"))}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(JournalDetail, CutsAfterTwoHundredFortyCharactersWithoutSplittingOne)
{
    // Each "e\u0301" is one user-perceived character made of two code units.
    QString accented;
    for (int i = 0; i < 300; ++i)
        accented += QStringLiteral("e\u0301");
    // 300 accented e's are 600 code units. The cut keeps 240 whole characters, which is 480 code
    // units, and ends on an e with its mark instead of a bare e.
    const QString cut = NativeJournalPresentation::detail({accented});
    EXPECT_EQ(cut.size(), 480);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("e\u0301")));

    // The separator counts: "a · " is four characters, so the cut falls inside the second line.
    const QString joined = NativeJournalPresentation::detail({QStringLiteral("a"), QString(300, u'b')});
    // "a" plus the three-character separator leaves 236 of the 240 characters for the b's.
    EXPECT_EQ(joined, QStringLiteral("a · ") + QString(236, u'b'));
    // Exactly 240 characters are kept whole, so the limit is inclusive.
    EXPECT_EQ(NativeJournalPresentation::detail({QString(240, u'c')}), QString(240, u'c'));
}

TEST(JournalBlock, ShowsTheNewestFiveNewestFirst)
{
    // With no events, the count text still appears, reading 0, and there are no rows.
    EXPECT_EQ(NativeJournalPresentation::block({}).countText,
              QStringLiteral("Last 0 deltas · No cloud evidence inferred"));
    EXPECT_TRUE(NativeJournalPresentation::block({}).rows.isEmpty());

    QList<WorkspaceEvent> events;
    // Ids 1 to 7 are appended in arrival order, all of the known kind "done" with an empty
    // payload.
    for (int i = 1; i <= 7; ++i)
        events.append(WorkspaceEvent{QString::number(i), {}, {}, {}, QStringLiteral("done"), {}});
    const JournalBlock seven = NativeJournalPresentation::block(events);
    EXPECT_EQ(seven.countText, QStringLiteral("Last 5 deltas · No cloud evidence inferred"));
    QStringList ids;
    for (const JournalRow &row : seven.rows)
        ids.append(row.id);
    // The last appended comes first, and the two oldest drop out.
    EXPECT_EQ(ids, (QStringList{"7", "6", "5", "4", "3"}));
    EXPECT_EQ(seven.rows.front().headline, QStringLiteral("done"));
    EXPECT_EQ(seven.rows.front().detail, QStringLiteral("Turn completed"));

    // With fewer than five events, the count gives how many there are rather than five.
    events.resize(2);
    EXPECT_EQ(NativeJournalPresentation::block(events).countText,
              QStringLiteral("Last 2 deltas · No cloud evidence inferred"));
    EXPECT_EQ(NativeJournalPresentation::block(events).rows.size(), 2);
}

// The rows made again as events arrive keep an entry only while its event is the same one.
TEST(JournalBlock, RowsMadeAgainFollowTheEventsTheyShow)
{
    const auto text = [](const QString &id, const QString &words) {
        return WorkspaceEvent{id, {}, {}, {}, QStringLiteral("text"), {{QStringLiteral("text"), words}}};
    };
    // Rows keeps entries between calls to its block. Each result is compared with the free block
    // over the same list, so a kept entry must give the same row as one made fresh.
    NativeJournalPresentation::Rows rows;
    QList<WorkspaceEvent> events{text(QStringLiteral("1"), QStringLiteral("abc"))};
    EXPECT_EQ(rows.block(events).rows.front().detail, QStringLiteral("Text update · 3 characters"));
    EXPECT_EQ(rows.block(events), NativeJournalPresentation::block(events));

    // The same id for another event (a model that started again): its own entry.
    events = {text(QStringLiteral("1"), QStringLiteral("abcd")), text(QStringLiteral("2"), QStringLiteral("a"))};
    // Id "1" now holds four characters, so an entry kept by id alone would still say 3.
    const JournalBlock again = rows.block(events);
    EXPECT_EQ(again, NativeJournalPresentation::block(events));
    EXPECT_EQ(again.rows.back().detail, QStringLiteral("Text update · 4 characters"));
}

// A text kept cut among the recent events is counted whole.
TEST(JournalBlock, ATextKeptCutSaysItsWholeCount)
{
    WorkspaceEvent text{QStringLiteral("1"), {}, {}, {}, QStringLiteral("text"), {{QStringLiteral("text"), QStringLiteral("abc")}}};
    // wholeCharacters gives, per payload key, the length of a text that was cut. The detail
    // reports that length instead of counting the three characters kept.
    text.wholeCharacters.insert(QStringLiteral("text"), 16'000'000);
    EXPECT_EQ(NativeJournalPresentation::block({text}).rows.front().detail,
              QStringLiteral("Text update · 16000000 characters"));
}

TEST(JournalRoles, TheTestsRoleIdsAreRoles)
{
    // The table above relies on these being the contract's roles.
    EXPECT_TRUE(NativePresence::isRole(QStringLiteral("tavrilo_builder")));
    EXPECT_TRUE(NativePresence::isRole(QStringLiteral("tavrilo_reviewer")));
}
} // namespace
