#include "core/SeenSequences.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

struct OrderCase
{
    const char *name;
    std::vector<qint64> inserted;
    qsizetype runs;
};

class SeenOrder : public ::testing::TestWithParam<OrderCase>
{
};

// However the numbers arrive, neighbours make one run, each is seen once, and nothing between
// them is taken for seen.
TEST_P(SeenOrder, JoinsNeighboursIntoRuns)
{
    SeenSequences seen;
    for (const qint64 seq : GetParam().inserted)
        EXPECT_TRUE(seen.insert("t", seq)) << seq;
    for (const qint64 seq : GetParam().inserted) {
        EXPECT_TRUE(seen.contains("t", seq)) << seq;
        EXPECT_FALSE(seen.insert("t", seq)) << seq;
    }
    EXPECT_EQ(seen.runs(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SeenOrder,
    ::testing::Values(OrderCase{"InOrder", {1, 2, 3, 4}, 1}, OrderCase{"Backwards", {4, 3, 2, 1}, 1},
                      OrderCase{"GapFilledLast", {1, 3, 2}, 1}, OrderCase{"Gaps", {1, 3, 5}, 3},
                      OrderCase{"Negative", {-2, 0, -1}, 1},
                      OrderCase{"Extremes", {kMax, kMin, kMax - 1, kMin + 1}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SeenSequences, GapsAndOtherStreamsAreNotSeen)
{
    SeenSequences seen;
    seen.insert("t", 1);
    seen.insert("t", 3);
    EXPECT_FALSE(seen.contains("t", 2));
    EXPECT_FALSE(seen.contains("t", 0));
    EXPECT_FALSE(seen.contains("t", 4));
    EXPECT_FALSE(seen.contains("u", 1));
    EXPECT_TRUE(seen.insert("u", 1));
}

// Past the bound the stream used longest ago goes first; the last stream left loses its lowest run.
TEST(SeenSequences, ForgetsTheOldestStreamThenTheLowestRun)
{
    SeenSequences seen;
    seen.insert("old", 1);
    for (qint64 i = 0; i < SeenSequences::kMaxRuns - 1; ++i)
        seen.insert("new", 2 * i);
    EXPECT_EQ(seen.runs(), SeenSequences::kMaxRuns);
    seen.insert("old", 1); // a repeat: "old" is used again, and "new" is now the oldest
    seen.insert("old", 5);
    EXPECT_FALSE(seen.contains("new", 0));
    EXPECT_TRUE(seen.contains("old", 1));
    EXPECT_EQ(seen.runs(), 2);

    SeenSequences one;
    for (qint64 i = 0; i <= SeenSequences::kMaxRuns; ++i)
        one.insert("t", 2 * i);
    EXPECT_EQ(one.runs(), SeenSequences::kMaxRuns);
    EXPECT_FALSE(one.contains("t", 0));
    EXPECT_TRUE(one.contains("t", 2));
}
} // namespace
