// The live tool proofs: the observed session's browser and build shell shown to work end to end
// before their frames are exported.
#include "headless/HeadlessFrames.h"

#include "cloud/NativeControls.h"
#include "core/HubError.h"
#include "core/async/Sleep.h"
#include "session/HubModel.h"

#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace
{
// A deadline on the monotonic clock.
class Deadline
{
public:
    // Starts counting at construction; before() stays true while less than `span` has elapsed.
    explicit Deadline(std::chrono::milliseconds span) : m_span(span) { m_clock.start(); }
    bool before() const { return m_clock.elapsed() < m_span.count(); }

private:
    QElapsedTimer m_clock;
    std::chrono::milliseconds m_span;
};

std::chrono::milliseconds longWait(double wait)
{
    // At least two minutes, truncating rather than rounding: 300.9 s gives 300900 ms, 30 s gives
    // 120000 ms.
    return std::max(std::chrono::milliseconds(qint64(wait * 1000)), std::chrono::milliseconds(120'000));
}

} // namespace

HubError HeadlessFrames::turnEnded(const QString &code)
{
    return HubError(QStringLiteral("The observed turn ended (") + code +
                    QStringLiteral(") before the requested specialist activity; no connected frame was exported."));
}

HubError HeadlessFrames::turnNotFollowed(const HubModel &model, const QString &sentence)
{
    // The frame journal's sentence, when it has one, is appended to explain what the session did
    // instead.
    const QString journal = model.frameJournal().sentence();
    return HubError(journal.isEmpty() ? sentence : sentence + u' ' + journal);
}

// Without a turn id nothing can match, so navigation stays pending.
HeadlessFrames::BrowserNavigationState HeadlessFrames::browserNavigationState(const QList<WorkspaceEvent> &events,
                                                                             const std::optional<QString> &turnID)
{
    if (!turnID)
        return BrowserNavigationState::Pending;
    bool failed = false;
    // Scans newest first; any successful navigation of this turn wins, even an older one, and
    // failures count only when there is no success.
    for (auto event = events.crbegin(); event != events.crend(); ++event) {
        if (event->kind != QLatin1StringView("tool_end") || event->payload.value(QStringLiteral("turnId")) != *turnID ||
            event->payload.value(QStringLiteral("tool")) != QLatin1StringView("tavrilo_owned_browser_goto"))
            continue;
        // The id key is preferred and toolUseId read only when id is absent; an empty id skips the
        // event.
        const QString call = event->payload.contains(QStringLiteral("id")) ? event->payload.value(QStringLiteral("id"))
                                                                           : event->payload.value(QStringLiteral("toolUseId"));
        if (call.isEmpty())
            continue;
        const QString ok = event->payload.value(QStringLiteral("resultOk"));
        if (ok == QLatin1StringView("true"))
            return BrowserNavigationState::Succeeded;
        // A result that is neither "true" nor "false" leaves the state pending.
        if (ok == QLatin1StringView("false"))
            failed = true;
    }
    return failed ? BrowserNavigationState::Failed : BrowserNavigationState::Pending;
}

QCoro::Task<void> HeadlessFrames::browserProof(HubModel &model, double wait, qint64 windowsBefore, CancelToken token)
{
    // One deadline covers both the wait for navigation and the opening of the browser.
    const Deadline deadline(longWait(wait));
    for (;;) {
        token.throwIfCancelled();
        const BrowserNavigationState state =
            browserNavigationState(model.events(), model.headlessTurnProgress().turnID);
        if (state == BrowserNavigationState::Succeeded)
            break;
        // At the deadline a navigation never seen fails with the journal's explanation; one seen
        // to fail gets its own message.
        if (!deadline.before())
            throw state == BrowserNavigationState::Pending
                ? turnNotFollowed(model,
                                  QStringLiteral("The connected specialist did not complete a browser navigation before capture."))
                : HubError(QStringLiteral("The connected specialists' browser navigations did not succeed."));
        // Polls the events every 250 ms.
        co_await sleepFor(250ms, token);
    }

    // One deadline for the navigation and the opening: a live view the platform is still preparing
    // is asked for again until then.
    for (;;) {
        token.throwIfCancelled();
        try {
            co_await model.documents()->openBrowser();
            break;
        } catch (const NativeControls::Refusal &refusal) {
            // Only BROWSER_UNAVAILABLE is retried, and only while time remains; any other refusal
            // passes through at once.
            if (refusal.code() != QLatin1StringView("BROWSER_UNAVAILABLE") || !deadline.before())
                throw;
        }
        co_await sleepFor(500ms, token);
        // The deadline is checked again after the pause, so the last refusal is thrown rather than
        // one more attempt made.
        if (!deadline.before())
            throw NativeControls::Refusal(QStringLiteral("BROWSER_UNAVAILABLE"));
    }
    // After a two-second pause, a turn that has ended fails the proof before the capture.
    co_await sleepFor(2s, token);
    if (const std::optional<QString> &code = model.headlessTurnProgress().terminalCode)
        throw turnEnded(*code);
    model.setCapturedBrowser(co_await model.documents()->captureBrowserSession());
    // The captured browser session must not have created a visible window.
    requireOffscreen(windowsBefore, QStringLiteral("browser-snapshot"));
}

QString HeadlessFrames::newProofMarker()
{
    // The marker is the fixed prefix plus the 32 uppercase hex digits of a random UUID.
    return QStringLiteral("TAVRILO_SHELL_PROOF_") +
           QUuid::createUuid().toString(QUuid::WithoutBraces).remove(u'-').toUpper();
}

QString HeadlessFrames::proofCommand(const QString &marker)
{
    // Two arguments printed without a separator: the echoed command line keeps the space between
    // them, so only the command's output holds the marker whole.
    const QString prefix = QStringLiteral("TAVRILO_SHELL_PROOF_");
    // For marker "TAVRILO_SHELL_PROOF_AB12" the command is printf '%s%s\n' TAVRILO_SHELL_PROOF_
    // AB12: the output joins them, the echoed input keeps the space.
    return QStringLiteral("printf '%s%s\\n' ") + prefix + u' ' + marker.mid(prefix.size()) + u'\n';
}

QCoro::Task<void> HeadlessFrames::shellProof(HubModel &model, CancelToken token)
{
    NativeDocuments &documents = *model.documents();
    co_await documents.openShell();
    // The shell is opened and sized to 100 columns by 30 rows before waiting for its connection.
    co_await documents.resize(100, 30);
    // The connection gets 15 s, polled every 100 ms.
    const Deadline connection(15s);
    while (!documents.shellReady()) {
        token.throwIfCancelled();
        if (!connection.before())
            throw HubError(QStringLiteral("The actual build shell did not complete its connection before capture."));
        co_await sleepFor(100ms, token);
    }

    const QString marker = newProofMarker();
    co_await documents.send(proofCommand(marker));
    // After sending, the output must show the whole marker within 20 s, and the shell must stay
    // ready meanwhile.
    const Deadline output(20s);
    while (!documents.shellText().contains(marker)) {
        token.throwIfCancelled();
        if (!documents.shellReady() || !output.before())
            throw HubError(QStringLiteral("The actual build shell did not return the harmless stdout proof marker."));
        co_await sleepFor(100ms, token);
    }
}
