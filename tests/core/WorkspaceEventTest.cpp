/*
 * Checks how WorkspaceEvent flattens JSON values into string payloads, derives a projection id
 * from a session frame and reads that id back, and encodes and decodes a journal line. A frame
 * with a text sessionId and an integral sequence number gets "frame:" plus the Base64 of a
 * three-string JSON array. Other frames fall back to their text journalEventId, or else to the
 * fallback the caller passes. frameKey accepts ids of that exact form only, and decode refuses a
 * line whose required members are missing or of the wrong type.
 */
#include "core/WorkspaceEvent.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(StringPayload, ConvertsEachKindOfValue)
{
    // Strings keep their text; every other value, null and false included, becomes its compact
    // JSON text, so the array gives "[1,2]" with no spaces.
    const Json input = Json::parse(R"({"b":true,"n":1,"neg":-42,"s":"x","a":[1,2],"o":{"k":"v"},"f":false,
                                      "d":1.5,"z":null})");
    const EventPayload out = WorkspaceEvent::stringPayload(input);
    const EventPayload want{{"b", "true"}, {"n", "1"},      {"neg", "-42"},       {"s", "x"},   {"a", "[1,2]"},
                            {"o", "{\"k\":\"v\"}"}, {"f", "false"}, {"d", "1.5"}, {"z", "null"}};
    EXPECT_EQ(out, want);
    EXPECT_TRUE(WorkspaceEvent::stringPayload(Json::object()).isEmpty());
}

struct IdCase
{
    const char *name;
    const char *frame;
    QString want; // "fallback" or the expected id; a leading "frame:" means Base64 of the array
    QByteArray array;
};

class ProjectionId : public ::testing::TestWithParam<IdCase>
{
};

TEST_P(ProjectionId, FollowsSessionTurnAndSequence)
{
    const auto &c = GetParam();
    const QString got = WorkspaceEvent::projectionID(Json::parse(c.frame), QStringLiteral("fallback"));
    // An expected array is compared through its Base64, so the id depends on the array's exact
    // compact spelling, not only on its values.
    if (!c.array.isEmpty())
        EXPECT_EQ(got, QStringLiteral("frame:") + QString::fromLatin1(c.array.toBase64()));
    else
        EXPECT_EQ(got, c.want);
}

// Worked rows: a turnId that is missing or not text is replaced by the session, so turnId 5 gives
// ["s","s","-3"]; a sequence given as text makes journalEventId the id. 9223372036854775808.0 is
// one more than the largest qint64 and falls back, while 3e2 gives "300" and -0.0 gives "0".
INSTANTIATE_TEST_SUITE_P(
    Table, ProjectionId,
    ::testing::Values(
        IdCase{"Full", R"({"sessionId":"s","turnId":"t","seq":7,"kind":"text"})", {}, R"(["s","t","7"])"},
        IdCase{"NoTurnUsesSessionTwice", R"({"sessionId":"s","seq":0})", {}, R"(["s","s","0"])"},
        IdCase{"NonTextTurnUsesSession", R"({"sessionId":"s","turnId":5,"seq":-3})", {}, R"(["s","s","-3"])"},
        IdCase{"EscapedSession", R"({"sessionId":"a\"b","seq":1})", {}, R"(["a\"b","a\"b","1"])"},
        IdCase{"TextSeqUsesJournalId", R"({"sessionId":"s","seq":"7","journalEventId":"J"})", "J", {}},
        IdCase{"FloatSeqUsesFallback", R"({"sessionId":"s","seq":7.5})", "fallback", {}},
        // A number without a fraction is an integer however it is written.
        IdCase{"IntegralFloatSeq", R"({"sessionId":"s","turnId":"t","seq":3.0})", {}, R"(["s","t","3"])"},
        IdCase{"ExponentSeq", R"({"sessionId":"s","turnId":"t","seq":3e2})", {}, R"(["s","t","300"])"},
        IdCase{"NegativeZeroSeq", R"({"sessionId":"s","turnId":"t","seq":-0.0})", {}, R"(["s","t","0"])"},
        IdCase{"SeqBeyond64BitsUsesFallback", R"({"sessionId":"s","seq":1e300})", "fallback", {}},
        IdCase{"SeqJustBeyond64BitsUsesFallback", R"({"sessionId":"s","seq":9223372036854775808.0})", "fallback",
               {}},
        IdCase{"NoSessionUsesFallback", R"({"seq":7})", "fallback", {}},
        IdCase{"NonTextJournalIdUsesFallback", R"({"journalEventId":9})", "fallback", {}}),
    [](const auto &info) { return std::string(info.param.name); });

// Member order, payload, kind, timestamp and fallback all differ between the two frames, yet the
// ids match.
TEST(ProjectionId, DependsOnlyOnSessionTurnAndSequence)
{
    const auto a = WorkspaceEvent::projectionID(
        Json::parse(R"({"sessionId":"s","turnId":"t","seq":3,"kind":"text","payload":{"x":1}})"), "f1");
    const auto b = WorkspaceEvent::projectionID(
        Json::parse(R"({"payload":"other","seq":3,"turnId":"t","sessionId":"s","ts":"now"})"), "f2");
    EXPECT_EQ(a, b);
}

// A frame id gives back the session, turn and sequence number it was made of, so that repeats can
// be remembered by turn; ids of every other form give nothing.
TEST(FrameKey, ReadsBackWhatTheFrameIdWasMadeOf)
{
    // The turn holds a NUL and the sequence is the smallest qint64; both must survive the trip
    // into the id and back.
    const QString id = WorkspaceEvent::projectionID(
        Json::parse(R"({"sessionId":"prj-1","turnId":"t\u0000x","seq":-9223372036854775808})"), "fallback");
    const auto key = WorkspaceEvent::frameKey(id);
    ASSERT_TRUE(key);
    // The stream is session, NUL, turn: the 5 bytes of "prj-1", 1 NUL and the 3 bytes of the turn
    // make 9, so the length is given to keep the NULs.
    EXPECT_EQ(key->stream, std::string("prj-1\0t\0x", 9));
    EXPECT_EQ(key->seq, std::numeric_limits<qint64>::min());

    const auto base64 = [](const char *array) { return QStringLiteral("frame:") + QByteArray(array).toBase64(); };
    // Refused: ids without the prefix or valid Base64, a two-item array, a numeric third item, an
    // object, and sequence texts that differ from plain decimal by a leading zero, a plus sign, a
    // trailing space or more digits than 64 bits hold.
    for (const QString &other :
         {QStringLiteral("J-1"), QStringLiteral("frame:"), QStringLiteral("frame:!!!"), base64(R"(["s","t"])"),
          base64(R"(["s","t",7])"), base64(R"(["s","t","07"])"), base64(R"(["s","t","+7"])"),
          base64(R"(["s","t","7 "])"), base64(R"(["s","t","99999999999999999999"])"), base64(R"({"s":"t"})")})
        EXPECT_FALSE(WorkspaceEvent::frameKey(other)) << other.toStdString();
}

TEST(WorkspaceEvent, EncodesAndDecodesStrictly)
{
    // A newline and quotes in a value, a non-ASCII key and an empty tenant show that escaping
    // keeps the encoding on one line and decodes back unchanged.
    const WorkspaceEvent event{WorkspaceEvent::newID(), WorkspaceEvent::now(), "app", "", "kind",
                               {{"k", "v\n\"q\""}, {"é", ""}}};
    const QByteArray line = event.encode();
    EXPECT_TRUE(line.startsWith("{\"id\":"));
    EXPECT_FALSE(line.contains('\n'));
    const auto back = WorkspaceEvent::decode(line);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, event.id);
    EXPECT_EQ(back->payload, event.payload);
    EXPECT_EQ(back->tenantID, QString());
    // The encoded line and toJson() hold the same JSON value.
    EXPECT_EQ(Json::parse(line.toStdString()), event.toJson());

    // Ids are upper-case hexadecimal in 8-4-4-4-12 groups; timestamps are whole UTC seconds ending
    // in Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\z"))
                    .match(event.id)
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\z"))
                    .match(event.timestamp)
                    .hasMatch());

    // Each line misses or mistypes one thing: no tenant_id, a number in the payload, a null
    // tenant, a numeric id, an array payload, a top-level array, or text that is not JSON.
    const char *refused[] = {
        R"({"id":"i","timestamp":"t","app_id":"a","kind":"k","payload":{}})",
        R"({"id":"i","timestamp":"t","app_id":"a","tenant_id":"","kind":"k","payload":{"n":1}})",
        R"({"id":"i","timestamp":"t","app_id":"a","tenant_id":null,"kind":"k","payload":{}})",
        R"({"id":1,"timestamp":"t","app_id":"a","tenant_id":"","kind":"k","payload":{}})",
        R"({"id":"i","timestamp":"t","app_id":"a","tenant_id":"","kind":"k","payload":[]})",
        R"(["id"])",
        "not json",
    };
    for (const char *line : refused)
        EXPECT_FALSE(WorkspaceEvent::decode(QByteArray(line))) << line;
    // Extra members and any member order are accepted.
    EXPECT_TRUE(WorkspaceEvent::decode(
        QByteArray(R"({"extra":[1],"payload":{},"kind":"k","tenant_id":"","app_id":"a","timestamp":"t","id":"i"})")));
}
} // namespace
