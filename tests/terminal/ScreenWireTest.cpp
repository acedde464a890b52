// What the hub and the screen program say to each other: frames cut anywhere arrive whole, an update
// comes back as it was sent, and the hub takes no update that breaks the bounds.

#include "terminal/ScreenWire.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace
{
using screenwire::Row;
using screenwire::Update;

Update sample()
{
    Update update;
    // Three in the high 32 bits and 17 in the low, so the round trip checks both halves of the
    // number.
    update.taken = (std::uint64_t(3) << 32) + 17;
    // Rows with plain text, non-ASCII UTF-8 text, nothing at all, and a third field of 70000, more
    // than 16 bits hold.
    update.scrolledOff = {Row{"$ ls", false}, Row{"caf\xC3\xA9", true}, Row{}, Row{{}, false, 70000}};
    update.rows = 3;
    update.alternate = true;
    update.changed = {{false, 0, Row{"top", false}}, {true, 2, Row{"vi", true}}};
    return update;
}

QByteArray payloadOf(const QByteArray &frame)
{
    // decodeUpdate reads the payload alone, so the fixed header that appendUpdate writes first is
    // dropped.
    return frame.mid(screenwire::kHeaderBytes);
}

TEST(ScreenWire, AnUpdateArrivesAsItWasSent)
{
    QByteArray frame;
    screenwire::appendUpdate(frame, sample());
    const std::optional<Update> back = screenwire::decodeUpdate(payloadOf(frame));
    ASSERT_TRUE(back);
    const Update expected = sample();
    EXPECT_EQ(back->taken, expected.taken);
    EXPECT_EQ(back->scrolledOff, expected.scrolledOff);
    EXPECT_EQ(back->rows, 3);
    EXPECT_TRUE(back->alternate);
    ASSERT_EQ(back->changed.size(), 2U);
    EXPECT_EQ(back->changed[1].row, 2);
    EXPECT_TRUE(back->changed[1].alternate);
    EXPECT_EQ(back->changed[1].line, expected.changed[1].line);
}

// Requests of every kind, cut at every byte: the reader hands out each whole and in order.
TEST(ScreenWire, FramesCutAnywhereArriveWhole)
{
    QByteArray stream;
    screenwire::appendOutput(stream, "hello\r\n", 1);
    screenwire::appendResize(stream, 80, 24);
    screenwire::appendFinish(stream);
    screenwire::appendOutput(stream, QByteArray(5000, 'x'), 2);
    // Every cut in the first 40 bytes, where the short frames lie, then steps of 997 through the
    // long one; cut == size puts the whole stream in the first part and an empty view in the
    // second.
    for (qsizetype cut = 0; cut <= stream.size(); cut += cut < 40 ? 1 : 997) {
        screenwire::FrameReader reader(screenwire::kMaximumRequest);
        std::vector<std::pair<char, qsizetype>> frames;
        for (const QByteArrayView part : {QByteArrayView(stream).first(cut), QByteArrayView(stream).sliced(cut)}) {
            reader.append(part);
            while (const auto frame = reader.next())
                frames.emplace_back(frame->kind, frame->payload.size());
        }
        // An output payload is its text and one byte more (7 + 1 = 8, 5000 + 1 = 5001), a resize
        // holds its two numbers in 4 bytes, and a finish holds none.
        const std::vector<std::pair<char, qsizetype>> expected{{'o', 8}, {'r', 4}, {'f', 0}, {'o', 5001}};
        ASSERT_EQ(frames, expected) << "cut at " << cut;
        EXPECT_TRUE(reader.empty());
    }
}

TEST(ScreenWire, AFrameOverItsBoundBreaksTheReader)
{
    // A bound of 16 with a 16-byte text: the payload is 17 bytes, one past the bound, so next()
    // yields nothing and broken() holds.
    screenwire::FrameReader reader(16);
    QByteArray stream;
    screenwire::appendOutput(stream, QByteArray(16, 'x'), 1);
    reader.append(stream);
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.broken());
}

struct Broken
{
    const char *name;
    std::function<void(QByteArray &)> breakIt;
};

class BrokenUpdate : public ::testing::TestWithParam<Broken>
{
};

// The offset of the screen's part: after the taken count, the rows handed off and their count.
qsizetype screenPart(const QByteArray &payload)
{
    // A payload opens with the 8-byte taken count, then the 4-byte count of rows handed off.
    qsizetype at = 8;
    const quint32 scrolled = qFromLittleEndian<quint32>(payload.constData() + at);
    at += 4;
    for (quint32 i = 0; i < scrolled; ++i)
        at += payload[at] == 2 ? 5 : 5 + qFromLittleEndian<quint32>(payload.constData() + at + 1); // repeated: a count
    return at;
}

TEST_P(BrokenUpdate, IsNotTaken)
{
    QByteArray frame;
    screenwire::appendUpdate(frame, sample());
    QByteArray payload = payloadOf(frame);
    // The unbroken payload must decode first, so a refusal after breakIt comes from the break
    // alone.
    ASSERT_TRUE(screenwire::decodeUpdate(payload));
    GetParam().breakIt(payload);
    EXPECT_FALSE(screenwire::decodeUpdate(payload));
}

void setNumber(QByteArray &payload, qsizetype at, quint32 value)
{
    qToLittleEndian(value, payload.data() + at);
}

// Offsets in the sample: 8 holds the handed-off row count (4 sent), 12 the first row's leading
// byte, 13 its 4-byte length and 17 the first byte of its text; a changed row's index is set to 3
// where a screen of 3 rows has indices 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenUpdate,
    ::testing::Values(
        Broken{"Cut", [](QByteArray &p) { p.chop(1); }}, Broken{"TrailingBytes", [](QByteArray &p) { p.append('x'); }},
        Broken{"MoreRowsHandedOffThanSent", [](QByteArray &p) { setNumber(p, 8, 5); }},
        Broken{"AHugeCount", [](QByteArray &p) { setNumber(p, 8, 0xFFFFFFFF); }},
        Broken{"ARowLongerThanARowCanBe",
               [](QByteArray &p) { setNumber(p, 13, quint32(screenwire::kMaximumRowBytes + 1)); }},
        Broken{"TextThatIsNotUtf8", [](QByteArray &p) { p[17] = char(0xFF); }},
        Broken{"NoRows", [](QByteArray &p) { setNumber(p, screenPart(p), 0); }},
        Broken{"MoreRowsThanAScreenHas", [](QByteArray &p) { setNumber(p, screenPart(p), 1001); }},
        Broken{"AChangedRowPastTheScreen", [](QByteArray &p) { setNumber(p, screenPart(p) + 4 + 1 + 4 + 1, 3); }},
        Broken{"AContinuedFlagThatIsNoFlag", [](QByteArray &p) { p[12] = 2; }}),
    [](const ::testing::TestParamInfo<Broken> &info) { return std::string(info.param.name); });
} // namespace
