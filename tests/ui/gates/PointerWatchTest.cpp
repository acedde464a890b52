/*
 * Tests PointerWatch, which refuses a press on a row that came under a pointer the user had left
 * still, and ScrollFrames, which tells the user's own scrolling apart from other movement of the
 * list. Each step case replays calls on one watch in order. rebase records where the user left the
 * pointer, sample records what a later frame shows under it, and refusesPress is asked with a 400
 * ms interval. Each frame case feeds ScrollFrames::scrolled a sequence of frames and checks its
 * answer frame by frame.
 */
#include "ui/gates/PointerWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One thing that happens to the pointer: the user moves it (`rebase`, with the drag distance that
// still counts as holding it still; 0 for a scroll), a frame shows the list under it (`sample`), or it
// presses (`press`, whose refusal is checked).
struct Step
{
    enum Kind { rebase, sample, press } kind;
    const char *key;
    qreal top = 0;
    qreal height = 0;
    QPointF at;
    qint64 ms = 0;
    qreal still = 0;
    bool refused = false;
};

// Rows here are 80 high. By default, a move of up to 10 units still counts as holding the pointer
// still.
Step moved(const char *key, qreal top, QPointF at, qreal still = 10)
{
    return {Step::rebase, key, top, 80, at, 0, still};
}
Step shown(const char *key, qreal top, qint64 ms, qreal height = 80)
{
    // Every frame samples the same resting point, so any change under it comes from the list and
    // not the pointer.
    return {Step::sample, key, top, height, QPointF(100, 150), ms};
}
Step pressed(const char *key, qint64 ms, bool refused)
{
    return {Step::press, key, 0, 0, {}, ms, 0, refused};
}

struct Case
{
    const char *name;
    std::vector<Step> steps;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class PointerWatchSteps : public ::testing::TestWithParam<Case>
{
};

// A row shown at 1000 ms refuses a press at 1200 but not at 1400.
constexpr int kInterval = 400;
const QPointF kResting(100, 150);

TEST_P(PointerWatchSteps, APressIsRefusedOnlyOnARowThatCameUnderTheStillPointer)
{
    PointerWatch watch;
    int index = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(::testing::Message() << "step " << index++);
        // Every step builds an Under from its fields, though only rebase and sample use it.
        const PointerWatch::Under under{step.at, QString::fromLatin1(step.key), step.top, step.height};
        switch (step.kind) {
        case Step::rebase:
            watch.rebase(under, step.still);
            break;
        case Step::sample:
            watch.sample(under, step.ms);
            break;
        case Step::press:
            EXPECT_EQ(watch.refusesPress(QString::fromLatin1(step.key), step.ms, kInterval), step.refused);
            break;
        }
    }
}

// Another row, or the same row moved or resized, under the still pointer is refused for the
// interval. A move of 20 units counts as new aim and lifts the refusal, while a move of (1, 2),
// inside the 10 allowed, does not. A rebase with still 0, as a scroll makes, accepts what is
// shown. A press on a different row, or off the list, is never refused.
INSTANTIATE_TEST_SUITE_P(
    Steps, PointerWatchSteps,
    ::testing::Values(
        Case{"NothingMovedDecides", {moved("a", 100, kResting), shown("a", 100, 1000), pressed("a", 1010, false)}},
        Case{"ANextRowSlidUnderThePointer",
             {moved("a", 100, kResting), shown("b", 60, 1000), pressed("b", 1200, true)}},
        Case{"OnceTheIntervalHasPassedItDecides",
             {moved("a", 100, kResting), shown("b", 60, 1000), pressed("b", 1400, false)}},
        Case{"TheSecondPressOfADoubleClickIsRefusedWithTheFirst",
             {moved("a", 100, kResting), shown("b", 60, 1000), pressed("b", 1200, true), pressed("b", 1500, true),
              pressed("b", 1900, false)}},
        Case{"TheSameRowMovedUnderIt", {moved("a", 100, kResting), shown("a", 60, 1000), pressed("a", 1100, true)}},
        Case{"TheSameRowGrewUnderIt",
             {moved("a", 100, kResting), shown("a", 100, 1000, 120), pressed("a", 1100, true)}},
        Case{"ThePointerTakenOntoItIsAimedAnew",
             {moved("a", 100, kResting), shown("b", 60, 1000), moved("b", 60, kResting + QPointF(0, 20)),
              pressed("b", 1100, false)}},
        Case{"AHandsTremorIsNoAim",
             {moved("a", 100, kResting), shown("b", 60, 1000), moved("b", 60, kResting + QPointF(1, 2)),
              pressed("b", 1100, true)}},
        Case{"AScrollShowsWhatTheUserScrolledTo",
             {moved("a", 100, kResting), shown("b", 60, 1000), moved("b", 40, kResting, 0), pressed("b", 1100, false)}},
        Case{"AnotherRowThanTheOneThatCame",
             {moved("a", 100, kResting), shown("b", 60, 1000), pressed("a", 1100, false)}},
        Case{"OffTheListNothingIsRefused", {moved("a", 100, kResting), shown("", 0, 1000), pressed("", 1100, false)}},
        Case{"TheRowComingBackIsRefusedAgain",
             {moved("a", 100, kResting), shown("b", 60, 1000), shown("a", 100, 1500), pressed("a", 1700, true)}}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

namespace
{
// Frames of the gates list, in order, and whether each shows what the user scrolled to.
struct ScrollCase
{
    const char *name;
    std::vector<std::pair<ScrollFrames::Frame, bool>> frames;
};

void PrintTo(const ScrollCase &c, std::ostream *out)
{
    *out << c.name;
}

// A frame at `contentY`: the wheel's turn, the list moving, the rows changed, or none of them.
ScrollFrames::Frame still(qreal contentY, qreal originY = 0)
{
    // Field order is: wheel turned, list moving, rows changed, then contentY and originY.
    return {false, false, false, contentY, originY};
}
ScrollFrames::Frame turned(qreal contentY)
{
    return {true, false, false, contentY, 0};
}
ScrollFrames::Frame moving(qreal contentY)
{
    return {false, true, false, contentY, 0};
}
ScrollFrames::Frame rowsChanged(qreal contentY)
{
    return {false, false, true, contentY, 0};
}

class ScrollFrameSteps : public ::testing::TestWithParam<ScrollCase>
{
};

TEST_P(ScrollFrameSteps, TheUsersScrollingLastsUntilTheListStandsOrItsRowsChange)
{
    ScrollFrames frames;
    int index = 0;
    for (const auto &[frame, scrolled] : GetParam().frames)
        EXPECT_EQ(frames.scrolled(frame), scrolled) << "frame " << index++;
}

// A wheel turn starts the user's scrolling. It lasts through moving frames and one still frame
// that changed contentY or originY. It ends at the next still frame that changes nothing, or at a
// change of rows. Without a turn, no frame counts.
INSTANTIATE_TEST_SUITE_P(
    Frames, ScrollFrameSteps,
    ::testing::Values(
        ScrollCase{"TheGlidesLastStepAfterItStoppedMoving",
                   {{still(0), false}, {turned(0), true}, {moving(30), true}, {still(36), true}, {still(36), false}}},
        ScrollCase{"ItsBoundsCorrectedAsItStops",
                   {{turned(0), true}, {moving(30), true}, {still(30, -40), true}, {still(30, -40), false}}},
        ScrollCase{"AStillFrameEndsIt",
                   {{turned(0), true}, {moving(30), true}, {still(30), false}, {still(12), false}}},
        ScrollCase{"ItsRowsChangedEndIt", {{turned(0), true}, {moving(30), true}, {rowsChanged(12), false}}},
        ScrollCase{"TheListMovedWithoutTheUser", {{still(0), false}, {still(40), false}, {rowsChanged(20), false}}}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
