/*
 * Works out the session model's yes/no gates and display lines as free functions in hubstatus,
 * each computed only from the values passed in. No state is kept between calls, so each function
 * gives the same answer for the same inputs. Connection checks build on each other: canRun needs
 * cloudConnected, which needs controlsConnected.
 */
#include "session/HubStatus.h"

#include "core/GraphemeText.h"
#include "core/ShownText.h"
#include "live/NativeLedgerUsage.h"

#include <QDir>

QString hubstatus::lastPathComponent(const QString &path)
{
    // cleanPath drops trailing slashes and resolves "." and ".." steps, so "/a/b/../c/" becomes
    // "/a/c" and yields "c".
    const QString clean = QDir::cleanPath(path);
    // With no slash, lastIndexOf gives -1, so mid(0) keeps the whole name.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString last = clean.mid(slash + 1);
    // Only the root itself cleans to "/" and leaves an empty last part, so it is returned as "/".
    return last.isEmpty() && clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : last;
}

QString hubstatus::displayProfile(const std::optional<HubConfiguration> &configuration)
{
    return lastPathComponent(configuration ? configuration->root : HubConfiguration::defaultWorkspaceRoot());
}

bool hubstatus::controlsConnected(const std::optional<QString> &identityToken,
                                  const std::optional<HubConfiguration> &configuration)
{
    return identityToken && configuration && configuration->graphQLEndpoint;
}

bool hubstatus::cloudConnected(const std::optional<QString> &identityToken,
                               const std::optional<HubConfiguration> &configuration)
{
    // controlsConnected has already required a configuration, so it can be dereferenced here.
    return controlsConnected(identityToken, configuration) && !configuration->tenantID.isEmpty();
}

bool hubstatus::canRun(const RunReadiness &state)
{
    return state.token && cloudConnected(state.identityToken, state.configuration) && !state.running &&
           !state.closingSession && !state.prompt.trimmed().isEmpty();
}

QStringList hubstatus::activeSpecialists(bool running, const QSet<QString> &working, const QStringList &roles)
{
    QStringList active;
    if (!running)
        return active;
    // Index 0 is never listed. The result follows the order of roles, not the order of the set.
    for (qsizetype seat = 1; seat < roles.size(); ++seat)
        if (working.contains(roles[seat]))
            active.append(roles[seat]);
    return active;
}

QString hubstatus::usageLabel(const UsageByAgent &usage, const QString &agent, const QLocale &locale)
{
    // Only the agent name is lower-cased and prefixed; for example "Planner" is looked up as
    // "tavrilo_planner".
    const auto entry = usage.constFind(QStringLiteral("tavrilo_") + agent.toLower());
    if (entry == usage.constEnd())
        return QStringLiteral("— tokens · Cost unknown");
    QString tokens = QStringLiteral("Usage pending");
    if (entry->tokensObserved)
        tokens = (entry->unconfirmedTokens ? QStringLiteral("At least ") : QString()) + locale.toString(entry->tokens) +
                 QStringLiteral(" tokens");
    return QStringLiteral("Tavrilo · Live ") + tokens + QStringLiteral(" · ") + entry->label();
}

QString hubstatus::sessionTokenLabel(const UsageByAgent &usage)
{
    QStringList observed;
    bool lowerBound = false;
    for (const NativeUsage &entry : usage) {
        if (entry.tokensObserved)
            observed.append(QString::number(entry.tokens));
        // An entry with no observed tokens still makes the total a lower bound, because its share
        // is missing from the sum.
        lowerBound = lowerBound || !entry.tokensObserved || entry.unconfirmedTokens;
    }
    if (observed.isEmpty())
        return QStringLiteral("Live usage pending");
    // Counts are never negative, so every one is a decimal total and the exact sum exists.
    const QString sum = NativeLedgerUsage::sumDecimalTotals(observed).value_or(QStringLiteral("0"));
    return QStringLiteral("Live observed · ") + (lowerBound ? QStringLiteral("At least ") : QString()) + sum +
           QStringLiteral(" tokens");
}

QString hubstatus::transportDiagnostic(const RealtimeCounters &counters)
{
    // The "mismatched" count comes from rejectedIdentities.
    return QStringLiteral("messages=%1, deliveries=%2, accepted=%3, mismatched=%4, reconnects=%5")
        .arg(counters.observedMessages)
        .arg(counters.observedDeliveries)
        .arg(counters.acceptedFrames)
        .arg(counters.rejectedIdentities)
        .arg(counters.reconnects);
}

QString hubstatus::platformTransportError(const QString &text)
{
    // Cut before the controls are shown, so that what is shown keeps whole characters.
    const std::vector<qsizetype> kept = graphemes::firstBoundaries(text, kPlatformTextCharacters + 1);
    const bool cut = qsizetype(kept.size()) > kPlatformTextCharacters;
    // When the text is cut, head ends at kept[159], so it holds 160 whole characters.
    const QStringView head = QStringView(text).first(cut ? kept[size_t(kPlatformTextCharacters - 1)] : text.size());
    return QStringLiteral("The platform reported a connection problem: \u201C") + showntext::line(head) +
           (cut ? QStringLiteral("\u2026") : QString()) + QStringLiteral("\u201D");
}

std::optional<ToolTarget> hubstatus::skipTarget(const ToolTargets &activeTools, const QString &selectedSkipID)
{
    // A selected call that is still running wins even when several calls run.
    if (const auto selected = activeTools.constFind(selectedSkipID); selected != activeTools.constEnd())
        return *selected;
    // With two or more calls and none selected, no target is chosen.
    if (activeTools.size() == 1)
        return activeTools.first();
    return std::nullopt;
}

bool hubstatus::hasOwnedCleanup(const OwnedWork &work)
{
    // Any one pending flag is enough to hold the process open.
    return work.activeSession || work.projectOpenTask || work.projectOpening || work.changesReadTask ||
           work.changesLoading || work.ledgerTask || work.cleanupTask || work.closingSession;
}
