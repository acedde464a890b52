/*
 * Tests the hub's status helpers and a few hub model rules through the helpers in
 * SessionTestSupport. Most cases are gtest value-parameterised tables, and each row's name becomes
 * its test name. The connection gates, usage labels and session token labels are pure functions of
 * their arguments. The gate-count note and the owned-cleanup guard are checked on a model built by
 * makeModel, with calls in a set order. The status line keeps whatever message was set last unless
 * a change forces a new one.
 */
#include "SessionTestSupport.h"

#include "session/HubStatus.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

using namespace sessiontest;

namespace
{
using sessiontest::PrintTo;

// Gates past the projection's bound are not shown anywhere until older ones are answered: the
// status line says how many wait beyond it, once per change of that number, and not again while it
// holds.
TEST(GatesPastTheBound, AreReportedInTheStatusLine)
{
    // One model is reused for every step, so each expectation depends on the message and gate
    // count left by the step before it.
    const auto model = makeModel();
    // Builds a projection holding `count` distinct pending elicitations with ids "r0", "r1", and
    // so on. They are passed as the second argument of replacePending; the first argument is left
    // empty.
    const auto pending = [](qsizetype count) {
        QList<EventProjection::Elicitation> requests;
        for (qsizetype i = 0; i < count; ++i) {
            EventProjection::Elicitation request;
            request.id = request.requestID = QStringLiteral("r%1").arg(i);
            requests.append(request);
        }
        EventProjection projection;
        projection.replacePending({}, requests);
        return projection;
    };
    model->setMessage(QStringLiteral("Ready."));
    // Exactly at the bound, nothing waits beyond it, so the message set just before stays as it
    // was.
    model->setEventProjection(pending(EventProjection::kMaxWaitingGates));
    EXPECT_EQ(model->message(), QStringLiteral("Ready."));
    // With five past the bound the count changes from zero to 5, so the status line is replaced
    // with the report.
    model->setEventProjection(pending(EventProjection::kMaxWaitingGates + 5));
    EXPECT_TRUE(model->message().startsWith(QStringLiteral("5 more gates wait than this window holds")))
        << model->message().toStdString();
    model->setMessage(QStringLiteral("Approval recorded for this session."));
    // The count is still 5, so the newer message set just before survives: the report is made only
    // when the number changes.
    model->setEventProjection(pending(EventProjection::kMaxWaitingGates + 5));
    EXPECT_EQ(model->message(), QStringLiteral("Approval recorded for this session."));
    // A move to 6 counts as a change, so the report comes back even though a newer message had
    // replaced it.
    model->setEventProjection(pending(EventProjection::kMaxWaitingGates + 6));
    EXPECT_TRUE(model->message().startsWith(QStringLiteral("6 more gates"))) << model->message().toStdString();
}

// Selects which part of the support configuration to drop. None drops the whole configuration.
enum class Config { None, Full, NoTenant, NoEndpoint };

// Starts from the full support configuration and clears only the tenant or only the GraphQL
// endpoint, so each case misses exactly one piece.
std::optional<HubConfiguration> makeConfiguration(Config kind)
{
    if (kind == Config::None)
        return std::nullopt;
    HubConfiguration c = configuration();
    if (kind == Config::NoTenant)
        c.tenantID.clear();
    if (kind == Config::NoEndpoint)
        c.graphQLEndpoint.reset();
    return c;
}

// One table row: the flags and prompt passed to the gates, then the expected results for controls,
// cloud and canRun.
struct ConnectionCase
{
    const char *name;
    bool token;
    bool identityToken;
    Config config;
    bool running;
    bool closing;
    const char *prompt;
    bool controls;
    bool cloud;
    bool canRun;
};

class Connection : public ::testing::TestWithParam<ConnectionCase>
{
};

TEST_P(Connection, GatesFollowSignInWorkspaceAndTurn)
{
    const ConnectionCase &c = GetParam();
    const std::optional<QString> identity = c.identityToken ? std::optional(QStringLiteral("identity")) : std::nullopt;
    const std::optional<HubConfiguration> configuration = makeConfiguration(c.config);
    // Controls and cloud are given only the identity token and configuration; the access token,
    // turn state and prompt affect only canRun.
    EXPECT_EQ(hubstatus::controlsConnected(identity, configuration), c.controls);
    EXPECT_EQ(hubstatus::cloudConnected(identity, configuration), c.cloud);
    // The braced argument follows canRun's field order: access token, identity, configuration,
    // running, closing and prompt.
    EXPECT_EQ(hubstatus::canRun({c.token ? std::optional(QStringLiteral("access")) : std::nullopt, identity,
                                 configuration, c.running, c.closing, QString::fromUtf8(c.prompt)}),
              c.canRun);
}

// Rows show that controls need the identity token and an endpoint but no tenant (no_workspace
// still has controls), while cloud also needs the tenant. canRun needs all of that plus an access
// token, no running turn, no closing session and a prompt with at least one visible character.
// U+2028 counts as blank.
INSTANTIATE_TEST_SUITE_P(
    HubStatus, Connection,
    ::testing::Values(
        ConnectionCase{"ready", true, true, Config::Full, false, false, "fix it", true, true, true},
        ConnectionCase{"visible_character_between_blanks", true, true, Config::Full, false, false, " \n x \t", true,
                       true, true},
        ConnectionCase{"blank_prompt", true, true, Config::Full, false, false, " \n\t \u2028", true, true, false},
        ConnectionCase{"empty_prompt", true, true, Config::Full, false, false, "", true, true, false},
        ConnectionCase{"turn_running", true, true, Config::Full, true, false, "fix it", true, true, false},
        ConnectionCase{"session_closing", true, true, Config::Full, false, true, "fix it", true, true, false},
        ConnectionCase{"no_access_token", false, true, Config::Full, false, false, "fix it", true, true, false},
        ConnectionCase{"no_identity_token", true, false, Config::Full, false, false, "fix it", false, false, false},
        ConnectionCase{"no_workspace", true, true, Config::NoTenant, false, false, "fix it", true, false, false},
        ConnectionCase{"no_endpoint", true, true, Config::NoEndpoint, false, false, "fix it", false, false, false},
        ConnectionCase{"no_configuration", true, true, Config::None, false, false, "fix it", false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Builds a usage entry. `unconfirmed` defaults to false so most rows give an exact count.
NativeUsage usage(qint64 tokens, bool observed, bool unconfirmed = false)
{
    NativeUsage entry;
    entry.tokens = tokens;
    entry.tokensObserved = observed;
    entry.unconfirmedTokens = unconfirmed;
    return entry;
}

// Adds an estimate and a currency so that the entry's own label() supplies cost text.
NativeUsage priced(NativeUsage entry)
{
    entry.estimatedAmount = 0.25;
    entry.currency = QStringLiteral("USD");
    return entry;
}

struct UsageCase
{
    const char *name;
    UsageByAgent usage;
    const char *agent;
    QString want; // without the cost label, which is the entry's own
    bool withCost;
};

class UsageLabel : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(UsageLabel, NamesTokensAndCost)
{
    const UsageCase &c = GetParam();
    const QString agent = QString::fromUtf8(c.agent);
    QString want = c.want;
    // The entry is looked up under "tavrilo_" plus the lowercased agent, so "BuiLDer" finds
    // "tavrilo_builder". Its own cost label is appended as the expected tail.
    if (c.withCost)
        want += c.usage.value(QStringLiteral("tavrilo_") + agent.toLower()).label();
    // The en_US locale groups digits with commas, so 1234567 is shown as "1,234,567".
    EXPECT_EQ(hubstatus::usageLabel(c.usage, agent, QLocale(QStringLiteral("en_US"))), want);
}

// An agent without its own entry shows "— tokens · Cost unknown" even when other agents have
// entries. An unconfirmed count reads "At least", and an entry never observed reads "Usage
// pending" even when priced.
INSTANTIATE_TEST_SUITE_P(
    HubStatus, UsageLabel,
    ::testing::Values(UsageCase{"no_entry", {}, "builder", QStringLiteral("— tokens · Cost unknown"), false},
                      UsageCase{"other_agent_only",
                                {{QStringLiteral("tavrilo_reviewer"), usage(3, true)}},
                                "builder",
                                QStringLiteral("— tokens · Cost unknown"),
                                false},
                      UsageCase{"observed_grouped",
                                {{QStringLiteral("tavrilo_builder"), priced(usage(1234567, true))}},
                                "builder",
                                QStringLiteral("Tavrilo · Live 1,234,567 tokens · "),
                                true},
                      UsageCase{"any_letter_case",
                                {{QStringLiteral("tavrilo_builder"), usage(12, true)}},
                                "BuiLDer",
                                QStringLiteral("Tavrilo · Live 12 tokens · Cost unknown"),
                                false},
                      UsageCase{"unconfirmed",
                                {{QStringLiteral("tavrilo_builder"), usage(40, true, true)}},
                                "builder",
                                QStringLiteral("Tavrilo · Live At least 40 tokens · Cost unknown"),
                                false},
                      UsageCase{"never_observed",
                                {{QStringLiteral("tavrilo_builder"), priced(usage(0, false))}},
                                "builder",
                                QStringLiteral("Tavrilo · Live Usage pending · "),
                                true}),
    [](const auto &info) { return std::string(info.param.name); });

struct SessionTokensCase
{
    const char *name;
    UsageByAgent usage;
    QString want;
};

class SessionTokens : public ::testing::TestWithParam<SessionTokensCase>
{
};

// sessionTokenLabel takes no locale, and the expected sums are not digit-grouped.
TEST_P(SessionTokens, SumsObservedTokensExactly)
{
    EXPECT_EQ(hubstatus::sessionTokenLabel(GetParam().usage), GetParam().want);
}

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Observed tokens are summed. Any unobserved or unconfirmed entry turns the sum into a lower bound
// ("At least"); with 1000 + 234 that gives "At least 1234". Two entries of 2^63−1 sum to
// 18446744073709551614, which qint64 cannot hold, and the label prints that full sum.
INSTANTIATE_TEST_SUITE_P(
    HubStatus, SessionTokens,
    ::testing::Values(
        SessionTokensCase{"nothing", {}, QStringLiteral("Live usage pending")},
        SessionTokensCase{
            "nothing_observed", {{QStringLiteral("a"), priced(usage(0, false))}}, QStringLiteral("Live usage pending")},
        SessionTokensCase{"two_observed",
                          {{QStringLiteral("a"), usage(1000, true)}, {QStringLiteral("b"), usage(234, true)}},
                          QStringLiteral("Live observed · 1234 tokens")},
        SessionTokensCase{"one_not_observed",
                          {{QStringLiteral("a"), usage(1000, true)},
                           {QStringLiteral("b"), usage(234, true)},
                           {QStringLiteral("c"), priced(usage(0, false))}},
                          QStringLiteral("Live observed · At least 1234 tokens")},
        SessionTokensCase{"one_unconfirmed",
                          {{QStringLiteral("a"), usage(7, true, true)}},
                          QStringLiteral("Live observed · At least 7 tokens")},
        SessionTokensCase{"past_64_bits",
                          {{QStringLiteral("a"), usage(kMax, true)}, {QStringLiteral("b"), usage(kMax, true)}},
                          QStringLiteral("Live observed · 18446744073709551614 tokens")}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the id varies between targets; the remaining fields are the same for every target.
ToolTarget target(const char *id)
{
    return {QString::fromUtf8(id), QStringLiteral("project_write"), QStringLiteral("tavrilo_builder"), 2};
}
} // namespace

// With one running call it is the target whatever the selection, even an empty or unknown id. With
// two calls only a selected id that exists picks one. An empty map has no target.
TEST(HubStatus, SkipTargetIsTheSelectedElseTheOnlyRunningCall)
{
    const ToolTargets one{{QStringLiteral("a"), target("a")}};
    const ToolTargets two{{QStringLiteral("a"), target("a")}, {QStringLiteral("b"), target("b")}};
    EXPECT_EQ(hubstatus::skipTarget(one, QString())->id, QStringLiteral("a"));
    EXPECT_EQ(hubstatus::skipTarget(one, QStringLiteral("gone"))->id, QStringLiteral("a"));
    EXPECT_EQ(hubstatus::skipTarget(two, QStringLiteral("b"))->id, QStringLiteral("b"));
    EXPECT_FALSE(hubstatus::skipTarget(two, QString()));
    EXPECT_FALSE(hubstatus::skipTarget(two, QStringLiteral("gone")));
    EXPECT_FALSE(hubstatus::skipTarget({}, QString()));
}

// The first role in the list is left out even while it works, and the result follows the roles'
// order rather than the set's.
TEST(HubStatus, ActiveSpecialistsInSeatOrderWithoutTheFirstSeat)
{
    const QStringList roles{QStringLiteral("lead"), QStringLiteral("architect"), QStringLiteral("builder"),
                            QStringLiteral("tester")};
    const QSet<QString> working{QStringLiteral("tester"), QStringLiteral("lead"), QStringLiteral("architect")};
    EXPECT_EQ(hubstatus::activeSpecialists(true, working, roles),
              (QStringList{QStringLiteral("architect"), QStringLiteral("tester")}));
    // When the first argument is false, no specialist is reported even though several are working.
    EXPECT_TRUE(hubstatus::activeSpecialists(false, working, roles).isEmpty());
    EXPECT_TRUE(hubstatus::activeSpecialists(true, {QStringLiteral("lead")}, roles).isEmpty());
}

TEST(HubStatus, DisplayProfileIsTheProjectFolderName)
{
    // The last path component names the profile.
    EXPECT_EQ(hubstatus::displayProfile(configuration(QStringLiteral("/srv/projects/atlas"))), QStringLiteral("atlas"));
    // The root path has no folder name, so "/" itself is returned.
    EXPECT_EQ(hubstatus::displayProfile(configuration(QStringLiteral("/"))), QStringLiteral("/"));
    // With no configuration the name comes from the default workspace root's folder.
    EXPECT_EQ(hubstatus::displayProfile(std::nullopt), QDir(HubConfiguration::defaultWorkspaceRoot()).dirName());
}

TEST(HubStatus, TransportDiagnosticListsTheFiveCounters)
{
    // The five counters are printed in the order of the braced argument, each under its fixed
    // name.
    EXPECT_EQ(hubstatus::transportDiagnostic({12, 9, 7, 2, 1}),
              QStringLiteral("messages=12, deliveries=9, accepted=7, mismatched=2, reconnects=1"));
}

// The model's own work keeps the quit guard waiting; a fresh model owns none.
TEST(HubStatus, OwnedCleanupFollowsTheModelsWork)
{
    const auto model = makeModel();
    EXPECT_FALSE(model->hasOwnedCleanup());
    // Each entry switches one kind of owned work on or off. Every one of them alone must be enough
    // to keep the guard waiting.
    const std::vector<std::pair<const char *, std::function<void(HubModel &, bool)>>> owners = {
        {"session",
         [](HubModel &m, bool on) { m.setActiveSessionID(on ? std::optional(QStringLiteral("S")) : std::nullopt); }},
        {"opening", [](HubModel &m, bool on) { m.setProjectOpening(on); }},
        {"changes task",
         [](HubModel &m, bool on) {
             // A job started from a coroutine that returns at once is expected to count while
             // held; an empty Job() releases it.
             m.setChangesReadTask(on ? Job::start([](CancelToken) -> QCoro::Task<void> { co_return; }) : Job());
         }},
        {"loading", [](HubModel &m, bool on) { m.setChangesLoading(on); }},
        {"ledger task",
         [](HubModel &m, bool on) {
             m.setLedgerTask(on ? Job::start([](CancelToken) -> QCoro::Task<void> { co_return; }) : Job());
         }},
        {"closing", [](HubModel &m, bool on) { m.setClosingSession(on); }},
    };
    for (const auto &[name, own] : owners) {
        // Names the owner in failure output, since all owners share one loop and one model.
        SCOPED_TRACE(name);
        own(*model, true);
        EXPECT_TRUE(model->hasOwnedCleanup());
        // Switching the owner off must clear the guard before the next owner is tried; otherwise
        // that owner's check would pass on leftover state.
        own(*model, false);
        EXPECT_FALSE(model->hasOwnedCleanup());
    }
}
