// The screen program's confinement, tried from a process confined the same way: what the screen
// needs still works, everything else is refused (with an error, or by ending the process).

#include "platform/ChildProcess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
enum class Outcome { done, refused };

struct Attempt
{
    const char *name;
    Outcome outcome;
};

class ScreenConfinement : public ::testing::TestWithParam<Attempt>
{
};

TEST_P(ScreenConfinement, AllowsOnlyWhatTheScreenNeeds)
{
    ChildProcess::Options options;
    options.program = QCoreApplication::applicationDirPath() + QStringLiteral("/screen_confinement_probe");
    options.arguments = {QString::fromLatin1(GetParam().name)};
    // The sanitizers' options too: the probe's leak check at its end would need calls it has not.
    options.environment = ChildProcess::environment(ChildProcess::Scrub::inherited);
    options.errors = ChildProcess::ErrorOutput::discarded;
    const ChildProcess::Result result = ChildProcess::run(options);
    ASSERT_NE(result.status, 2) << "not confined";
    if (GetParam().outcome == Outcome::done) {
        EXPECT_EQ(result.status, 0);
    } else {
        // Refused by an error, or the filter ended the process (the sanitizer builds refuse with an
        // error, so that a sanitizer can still report).
        EXPECT_TRUE(result.status == 1 || result.status == 128 + SIGSYS) << "status " << result.status;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenConfinement,
                         ::testing::Values(Attempt{"write", Outcome::done}, Attempt{"allocate", Outcome::done},
                                           Attempt{"open", Outcome::refused}, Attempt{"create", Outcome::refused},
                                           Attempt{"socket", Outcome::refused}, Attempt{"fork", Outcome::refused},
                                           Attempt{"exec", Outcome::refused},
                                           Attempt{"executable-memory", Outcome::refused},
                                           Attempt{"signal-parent", Outcome::refused},
                                           Attempt{"kill-parent", Outcome::refused}),
                         [](const ::testing::TestParamInfo<Attempt> &info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

// Memory past the cap cannot be had (the sanitizer builds set no cap: their shadow memory alone is
// larger), and the process can still end itself by abort() when a library gives up.
TEST(ScreenConfinementEnds, PastTheMemoryCapAndByAbort)
{
    ChildProcess::Options options;
    options.program = QCoreApplication::applicationDirPath() + QStringLiteral("/screen_confinement_probe");
    options.environment = ChildProcess::environment(ChildProcess::Scrub::inherited);
    options.errors = ChildProcess::ErrorOutput::discarded;
#if !defined(__SANITIZE_ADDRESS__)
    options.arguments = {QStringLiteral("allocate-past-cap")};
    EXPECT_EQ(ChildProcess::run(options).status, 1);
#endif
    options.arguments = {QStringLiteral("abort")};
    EXPECT_EQ(ChildProcess::run(options).status, 128 + SIGABRT);
}
} // namespace
