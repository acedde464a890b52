/*
 * Opens a git repository through the repository companion. request builds and checks the JSON
 * sent, execute runs the companion under an Owner, and decode checks the reply. Owner ties a
 * cancellation flag to one shared interrupt under a mutex. Cancelling before admit makes the run
 * refuse to start; cancelling later triggers the interrupt that stops the running child.
 */
#include "project/NativeRepository.h"

#include "core/HubError.h"
#include "core/Json.h"
#include "core/StrictDecoder.h"
#include "platform/ChildProcess.h"
#include "project/CompanionRunner.h"
#include "project/Detached.h"
#include "project/GitRefName.h"

namespace NativeRepository
{
namespace
{
constexpr qsizetype kRequestLimit = 16384;
}

// One interrupt per owner: admit hands out the same interrupt that cancel triggers.
Owner::Owner() : m_stop(std::make_shared<ChildInterrupt>()) {}

void Owner::cancel()
{
    std::lock_guard guard(m_lock);
    if (m_cancelled)
        return;
    m_cancelled = true;
    // The flag is set and the interrupt triggered under one lock, so admit either throws or
    // returns an interrupt that this trigger reaches.
    m_stop->trigger();
}

bool Owner::cancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

std::shared_ptr<ChildInterrupt> Owner::admit() const
{
    std::lock_guard guard(m_lock);
    if (m_cancelled)
        throw CancelledError();
    return m_stop;
}

QByteArray request(const QString &url, const QString &ref, const QString &workspaceRoot)
{
    Json origin = {{"kind", "git"}, {"url", url.toStdString()}};
    if (!ref.isEmpty()) {
        if (!gitrefname::acceptable(ref))
            throw HubError(gitrefname::refusal());
        origin["ref"] = ref.toStdString();
    }
    const QByteArray bytes =
        json::dump(Json{{"origin", std::move(origin)}, {"workspaceRoot", workspaceRoot.toStdString()}});
    // The size is checked on the encoded bytes, after a long url or workspace root has been
    // escaped.
    if (bytes.size() > kRequestLimit)
        throw HubError(QStringLiteral("Repository request exceeds its limit."));
    return bytes;
}

Result decode(const QByteArray &reply)
{
    const Json document = json::parse(reply);
    const StrictDecoder fields(document);
    Result result;
    result.directory = fields.text("directory");
    const Json *origin = fields.optionalObject("origin");
    if (!origin)
        throw HubError(json::decodingErrorSentence());
    result.origin = StrictDecoder(*origin).text("kind");
    result.fetchFailed = fields.optionalText("fetchFailed");
    // Checked after every field has decoded, so a missing field yields the decoder's sentence and
    // a wrong value this one.
    if (result.origin != u"git" || !result.directory.startsWith(u'/'))
        throw HubError(QStringLiteral("The repository companion returned an invalid project."));
    return result;
}

Result execute(const QByteArray &input, const std::shared_ptr<Owner> &owner)
{
    const std::shared_ptr<ChildInterrupt> stop = owner->admit();
    try {
        return decode(companion::run(companion::Job::repository, input, stop));
    } catch (...) {
        // A failed or stopped run leaves the opening cancelled: nothing may start for it again.
        owner->cancel();
        throw;
    }
}

QCoro::Task<Result> open(QString url, QString ref, QString workspaceRoot, CancelToken token)
{
    const QByteArray input = request(url, ref, workspaceRoot);
    auto owner = std::make_shared<Owner>();
    // Held as a local for the whole coroutine, across the awaited run.
    const CancelRegistration onCancel = token.onCancel([owner] { owner->cancel(); });
    auto work = [input, owner] { return execute(input, owner); };
    co_return co_await detached(std::move(work));
}
} // namespace NativeRepository
