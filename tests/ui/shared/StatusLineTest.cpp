#include "ui/shared/StatusLine.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/Palette.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char *name;
    const char *message;
    std::optional<QString> cleanupFailure;
    bool error;
};

// The model's ordinary sentences read muted, every other one (an error's sentence, a refusal) in the
// error colour, and a clean-up failure outranks whatever the message is.
TEST(StatusLine, FailuresReadInTheErrorColour)
{
    const Case cases[] = {
        {"Nothing yet", "", std::nullopt, false},
        {"Ready", "Your Tavrilo workspace is ready.", std::nullopt, false},
        {"UnderWay", "Opening the selected repository\u2026", std::nullopt, false},
        {"CancelledByTheUser", "Repository opening cancelled.", std::nullopt, false},
        {"WithTheWorkspacesName", "Workspace changed to Northwind Traders", std::nullopt, false},
        {"TheJournalWrittenAgain", "The event journal is written again.", std::nullopt, false},
        {"WithTheQueuesPlace", "Interjection queued: 2 \u00b7 after round 3", std::nullopt, false},
        {"AnErrorsSentence", "The platform refused the request (CONTROL_CONFLICT).", std::nullopt, true},
        {"ARefusal", "Choose an active tool call to skip.", std::nullopt, true},
        // An ordinary sentence's start, or one with more after it, is another sentence.
        {"AnOrdinaryStartAlone", "Workspace changed", std::nullopt, true},
        {"MoreAfterAnOrdinarySentence", "Resume recorded. The platform did not confirm it.", std::nullopt, true},
        {"ACleanupFailureOverAnOrdinarySentence", "Runtime session stopped.",
         QStringLiteral("Session cleanup failed. Retry Stop or close."), true},
        {"AnEmptyCleanupFailure", "Your Tavrilo workspace is ready.", QString(), true},
    };
    for (const Case &c : cases) {
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(statusline::colour(message, c.cleanupFailure), c.error ? Palette::error() : Palette::muted())
            << c.name;
        if (!c.cleanupFailure) {
            EXPECT_EQ(statusline::failure(message), c.error) << c.name;
        }
    }
}
// A field's name from the platform is bounded in its middle, so that the rule's words after or
// before it reach the line; any other long sentence is bounded as every text from outside is.
TEST(StatusLine, AFieldsLongNameIsBoundedAndItsRulesWordsKept)
{
    const QString name = QStringLiteral("jobs_") + QString(u'x').repeated(1000) + QStringLiteral("_end");
    const QString integer = name + QStringLiteral(" requires an integer.");
    const QString boundedInteger = statusline::shown(integer);
    EXPECT_TRUE(boundedInteger.startsWith(QStringLiteral("jobs_x")));
    EXPECT_TRUE(boundedInteger.endsWith(QStringLiteral("x_end requires an integer."))) << boundedInteger.toStdString();
    EXPECT_EQ(boundedInteger.size(), displaytext::kExcerptCharacters + 1 + 21);
    const QString required = statusline::shown(QStringLiteral("Complete the required field: ") + name);
    EXPECT_TRUE(required.startsWith(QStringLiteral("Complete the required field: jobs_x")));
    EXPECT_TRUE(required.endsWith(QStringLiteral("x_end")));
    EXPECT_EQ(required.count(QChar(0x2026)), 1);
    // A short name is left whole; another sentence is cut at its end.
    EXPECT_EQ(statusline::shown(QStringLiteral("port requires an integer.")), QStringLiteral("port requires an integer."));
    const QString other = QStringLiteral("The platform refused ") + name;
    EXPECT_EQ(statusline::shown(other), displaytext::shownExcerpt(other));
}
} // namespace
