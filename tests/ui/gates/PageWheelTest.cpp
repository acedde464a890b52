// Where a wheel over an input request's page goes: to the page while it can scroll that way, else
// to the list around it.
#include "ui/gates/PageWheel.h"

#include <gtest/gtest.h>

namespace
{
TEST(PageWheel, GoesToThePageOnlyWhileItCanScrollThatWay)
{
    const QSizeF view(400, 140);
    const QSizeF tall(400, 1000);
    struct Case
    {
        const char *name;
        QPointF delta; // y above 0: towards the top
        QPointF position;
        QSizeF contents;
        bool page;
    };
    const Case cases[] = {
        {"AShortPageDown", {0, -120}, {0, 0}, {400, 100}, false},
        {"AShortPageUp", {0, 120}, {0, 0}, {400, 100}, false},
        {"ALongPageDownFromItsTop", {0, -120}, {0, 0}, tall, true},
        {"ALongPageUpAtItsTop", {0, 120}, {0, 0}, tall, false},
        {"ALongPageDownAtItsEnd", {0, -120}, {0, 860}, tall, false},
        {"ALongPageUpFromItsEnd", {0, 120}, {0, 860}, tall, true},
        {"ALongPageDownInItsMiddle", {0, -120}, {0, 300}, tall, true},
        {"SidewaysAlwaysToThePage", {-120, 10}, {0, 0}, {400, 100}, true},
        {"APageNotLaidOutYet", {0, -120}, {0, 0}, {0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageWheel::pageTakes(c.delta, c.position, c.contents, view), c.page);
    }
}
} // namespace
