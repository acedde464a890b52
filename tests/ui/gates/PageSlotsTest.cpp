/*
 * Tests PageSlots, which gives a limited number of page places to row keys. show(key, true or
 * false) reports a row entering or leaving the screen, open asks for a page for the user, release
 * gives a place up, and setLimit changes how many places there are. Each case runs its steps on a
 * fresh object with a limit of 2. It then checks the holders in order of last use, that they stay
 * within the limit, and that holdersChanged was emitted.
 */
#include "ui/gates/PageSlots.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
struct Case
{
    const char *name;
    std::function<void(PageSlots &)> steps;
    QStringList holders; // the one used longest ago first
};

class PageSlotsTable : public ::testing::TestWithParam<Case>
{
};

TEST_P(PageSlotsTable, HoldAtMostTheLimit)
{
    PageSlots slots;
    // With two places, a third row is enough to force a choice.
    slots.setLimit(2);
    int announced = 0;
    // Counts holdersChanged emissions. The receiver is slots itself, so the connection ends with
    // the test.
    QObject::connect(&slots, &PageSlots::holdersChanged, &slots, [&] { ++announced; });
    GetParam().steps(slots);
    EXPECT_EQ(slots.holders(), GetParam().holders);
    EXPECT_LE(slots.holders().size(), slots.limit());
    // Every case changes the holders at least once, so a change that goes unannounced fails here.
    EXPECT_GT(announced, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageSlotsTable,
    ::testing::Values(Case{"RowsOnScreenTakeFreePlaces",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                           },
                           {"a", "b"}},
                      // Every place held by a row on screen: the third row waits.
                      Case{"ARowWaitsWhileEveryPageIsOnScreen",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               s.show("c", true);
                           },
                           {"a", "b"}},
                      // A page whose row scrolled away stays until its place is wanted, then the longest unused goes.
                      Case{"APageOffScreenGivesItsPlaceToARowOnScreen",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               // Both rows leave the screen, a before b, so a has gone unused the
                               // longest and is the one given up when c arrives.
                               s.show("a", false);
                               s.show("b", false);
                               s.show("c", true);
                           },
                           {"b", "c"}},
                      Case{"AWaitingRowGetsThePlaceOfARowThatLeft",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               s.show("c", true);
                               // Releasing a frees its place at once, and the waiting c takes it.
                               s.release("a");
                           },
                           {"b", "c"}},
                      Case{"AWaitingRowGetsThePlaceOfAPageScrolledAway",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               s.show("c", true);
                               // Once b scrolls away, its place goes to the waiting c, while a
                               // stays because it is still on screen.
                               s.show("b", false);
                           },
                           {"a", "c"}},
                      // Asked for by the user, a page takes the place used longest ago, even of a row on screen.
                      Case{"OpeningTakesThePlaceUsedLongestAgo",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               s.show("c", true);
                               // c is already waiting, and open gives it the place of a, used
                               // longest ago, even though a is on screen.
                               s.open("c");
                           },
                           {"b", "c"}},
                      Case{"ARowBackOnScreenIsUsedLast",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               s.show("a", false);
                               // a is back on screen, so when c arrives only b, now off screen,
                               // can give up its place.
                               s.show("a", true);
                               s.show("b", false);
                               s.show("c", true);
                           },
                           {"a", "c"}},
                      Case{"ALowerLimitKeepsTheNewest",
                           [](PageSlots &s) {
                               s.show("a", true);
                               s.show("b", true);
                               // Lowering the limit to 1 drops a, used longest ago, and keeps b.
                               s.setLimit(1);
                           },
                           {"b"}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
} // namespace
