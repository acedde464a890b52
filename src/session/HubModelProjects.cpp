// Switching the model to another project folder: a chosen folder, a row of the recent-project
// history, or a repository the companion checks out. Every switch first closes the session, which
// takes time, and then checks again everything that may have changed meanwhile.
#include "session/HubModel.h"

#include "core/HubError.h"
#include "core/ScopedFlag.h"
#include "project/GitRefName.h"
#include "project/NativeRepository.h"
#include "project/ProjectSelection.h"
#include "project/RepositoryAddress.h"
#include "session/OpenPanels.h"

#include <QDir>
#include <QFileInfo>

namespace
{
const QString kNotADirectory = QStringLiteral("Choose an existing project directory.");
const QString kContextChanged = QStringLiteral("The account or workspace changed before project selection completed.");
const QString kDirectoryChanged =
    QStringLiteral("The selected project directory changed during cleanup. Choose it again.");
const QString kRedirected = QStringLiteral("The selected project path was redirected during cleanup.");
const QString kRecentGone = QStringLiteral("This recent project no longer belongs to the selected workspace history.");
const QString kParentPrompt =
    QStringLiteral("Choose the parent folder for this repository checkout. Existing work is preserved.");
const QString kWorkspaceChanged = QStringLiteral("The authenticated workspace changed before repository selection.");
const QString kOpening = QStringLiteral("Opening the selected repository\u2026");
const QString kOutsideParent = QStringLiteral("The repository destination is outside the selected parent folder.");
const QString kFetchFailed = QStringLiteral("Existing checkout selected. Its remote update could not be confirmed.");
const QString kRepositorySelected = QStringLiteral("Repository project selected.");
const QString kOpeningCancelled = QStringLiteral("Repository opening cancelled.");

// The local folder a panel chose; none for a cancelled panel or an address that names no local file.
std::optional<QString> localFolder(const std::optional<QUrl> &chosen)
{
    // Three cases give none: a cancelled panel with no answer, an address with a non-file scheme,
    // or a file address whose local path comes out empty.
    if (!chosen || !chosen->isLocalFile() || chosen->toLocalFile().isEmpty())
        return std::nullopt;
    return chosen->toLocalFile();
}

// std::rethrow_exception needs a non-null pointer, and the one caller passes only the error of a
// task that failed. The stored exception is rethrown and sorted by catch: CancelledError counts as
// a cancellation, and anything else does not.
bool isCancellation(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

QCoro::Task<void> HubModel::chooseProject()
{
    // A busy model ignores the request without a message: a running turn, a close in progress, or
    // a repository opening.
    if (m_running || m_close.closing || m_projects.opening || !m_panels)
        co_return;
    QPointer self(this);
    // A local copy of the shared pointer keeps the panel object alive across the await even if
    // m_panels is replaced meanwhile.
    const std::shared_ptr<OpenPanels> panels = m_panels;
    const std::optional<QUrl> chosen = co_await panels->chooseFolder(QString());
    const std::optional<QString> folder = localFolder(chosen);
    if (!self || !folder)
        co_return;
    co_await selectProjectDirectory(*folder, false, std::nullopt);
}

QCoro::Task<void> HubModel::selectRecentProject(NativeRecentProject project)
{
    if (!controlsConnected())
        co_return;
    // The row is looked up again in the current list, and its own directory is used. A row that
    // has left the history since it was shown is dropped without a message.
    const auto row = std::find_if(m_projects.recent.cbegin(), m_projects.recent.cend(),
                                  [&](const NativeRecentProject &r) { return r.directory == project.directory; });
    if (row == m_projects.recent.cend())
        co_return;
    const QString directory = row->directory;
    // The directory is also passed as the recent path, so after the close the switch checks again
    // that this row is still in the history.
    co_await selectProjectDirectory(directory, false, directory);
}

QCoro::Task<bool> HubModel::selectProjectDirectory(QString path, bool fromRepository, std::optional<QString> recentPath)
{
    // Skipping the opening guard for repositories is needed because openRepository holds the
    // opening flag while it calls this.
    if (m_running || m_close.closing || m_controls.controlInFlight || (m_projects.opening && !fromRepository) ||
        !m_configuration)
        co_return false;
    // The tenant and user are captured so the code can tell whether the close changed the account
    // or workspace.
    HubConfiguration chosen = *m_configuration;
    const QString tenant = chosen.tenantID;
    const QString user = m_account.userID;

    QString resolved;
    std::optional<projectselection::DirectoryIdentity> before;
    try {
        // The identity is taken before the close so that a folder replaced at the same path during
        // the close can be detected.
        resolved = projectselection::resolved(path);
        before = projectselection::directoryIdentity(resolved);
    } catch (const std::exception &error) {
        setMessage(errorDescription(error));
        co_return false;
    }
    if (!before) {
        setMessage(kNotADirectory);
        co_return false;
    }

    // The close must advance the project generation by exactly one. For example, at 4 the check
    // below wants 5, and any other value is reported as a changed context.
    const qint64 expected = m_projects.generation + 1;
    // reportingFailure has already shown any error of the close, and it also returns false if the
    // model was destroyed.
    if (!co_await reportingFailure(closeSession()))
        co_return false;
    if (m_projects.generation != expected || m_account.userID != user || !m_configuration ||
        m_configuration->tenantID != tenant || (fromRepository && !controlsConnected())) {
        setMessage(kContextChanged);
        co_return false;
    }

    // A folder that is gone now is a changed folder, not a failed read.
    std::optional<projectselection::DirectoryIdentity> after;
    try {
        if (QFileInfo::exists(resolved))
            after = projectselection::directoryIdentity(resolved);
    } catch (const std::exception &error) {
        setMessage(errorDescription(error));
        co_return false;
    }
    // A folder that is missing now, or a different folder at the same path, is refused with the
    // same sentence.
    if (!after || *after != *before) {
        setMessage(kDirectoryChanged);
        co_return false;
    }

    // The copy's root is set to the resolved path first because canonicalProject works from the
    // configuration's root.
    chosen.root = resolved;
    HubConfiguration::CanonicalProject project;
    try {
        project = chosen.canonicalProject();
    } catch (const std::exception &error) {
        setMessage(errorDescription(error));
        co_return false;
    }
    chosen.root = project.root;
    chosen.rootChosen = true;
    // The canonical root must equal the resolved path after cleaning. For example, "/p/app"
    // resolving to "/p/other" is refused as redirected.
    if (QDir::cleanPath(project.root) != resolved) {
        setMessage(kRedirected);
        co_return false;
    }
    // A history selection also needs connected controls, a canonical root identical to the row,
    // and the row still present in a list that may have been refreshed during the close.
    if (recentPath && (!controlsConnected() || project.root != *recentPath ||
                       std::none_of(m_projects.recent.cbegin(), m_projects.recent.cend(),
                                    [&](const NativeRecentProject &row) { return row.directory == *recentPath; }))) {
        setMessage(kRecentGone);
        co_return false;
    }

    // The tools, the journal's view and the history move together, with nothing awaited in between.
    auto hands = std::make_shared<NativeProjectHands>(project.root);
    clearChanges();
    setConfiguration(chosen);
    setSessionID(project.sessionID);
    m_projectCalls.hands = std::move(hands);
    // This runs after setConfiguration, so recording the current root records the new project.
    refreshRecentProjects(true);
    setChangesShuttingDown(false);
    resetSessionView(ViewReset::session);
    renewHandsID();
    // True tells openRepository that the configuration now holds the new root.
    co_return true;
}

QCoro::Task<void> HubModel::openRepository(QString address, QString ref)
{
    // Opening a repository also needs a signed-in user, unlike choosing a folder.
    if (!controlsConnected() || m_running || m_close.closing || m_controls.controlInFlight || m_projects.opening ||
        !m_configuration || m_account.userID.isEmpty() || !m_panels)
        co_return;
    if (!repositoryaddress::acceptable(address)) {
        setMessage(repositoryaddress::refusal());
        co_return;
    }
    // Before the panel and the session close: a name git would take as an option is refused at once.
    if (const QString trimmed = ref.trimmed(); !trimmed.isEmpty() && !gitrefname::acceptable(trimmed)) {
        setMessage(gitrefname::refusal());
        co_return;
    }
    // Taken before the panel: the account or workspace must not change while it is open either.
    const QString user = m_account.userID;
    const QString tenant = m_configuration->tenantID;
    QPointer self(this);
    const std::shared_ptr<OpenPanels> panels = m_panels;
    const std::optional<QUrl> chosen = co_await panels->chooseFolder(kParentPrompt);
    const std::optional<QString> folder = localFolder(chosen);
    if (!self || !folder)
        co_return;

    if (!co_await reportingFailure(closeSession()))
        co_return;
    // The lambda captures by reference, so each call re-reads the account and configuration after
    // the latest await.
    const auto sameAccount = [&] {
        return controlsConnected() && m_account.userID == user && m_configuration &&
               m_configuration->tenantID == tenant;
    };
    if (!sameAccount()) {
        setMessage(kWorkspaceChanged);
        co_return;
    }

    // setProjectOpening raises the opening flag for the rest of this coroutine, including the
    // final selectProjectDirectory call.
    const ScopedFlag projectOpening(this, [this](bool on) { setProjectOpening(on); });
    // A generation that moves while the companion runs makes its result count as cancelled.
    const qint64 generation = m_projects.generation;
    setMessage(kOpening);
    const QString parent = projectselection::resolved(*folder);
    // Every early finish clears the published open task before the sentence is shown.
    const auto finish = [&](const QString &sentence) {
        setProjectOpenTask({});
        setMessage(sentence);
    };

    // The job writes its result through the shared pointer, and url, ref and parent are captured
    // by value, so nothing refers to this frame. If the job never wrote a result, the pointer
    // stays empty and counts as cancelled below.
    auto outcome = std::make_shared<std::optional<NativeRepository::Result>>();
    auto opening = [outcome, url = address.trimmed(), ref = ref.trimmed(),
                    parent](CancelToken token) -> QCoro::Task<void> {
        outcome->emplace(co_await NativeRepository::open(url, ref, parent, token));
    };
    const Job task = Job::start(std::move(opening));
    // Publishing the job announces hasOwnedCleanupChanged through setProjectOpenTask.
    setProjectOpenTask(task);
    co_await task.finished();
    if (!self)
        co_return;
    if (const std::exception_ptr error = task.error()) {
        // A companion stopped by the cancellation fails with its exit sentence: still a cancellation.
        finish(task.token().cancelled() || isCancellation(error) ? kOpeningCancelled : errorDescription(error));
        co_return;
    }
    // A job that succeeded is still discarded if the token was cancelled, a close began, the
    // generation moved, the account changed, or no result was written.
    if (task.token().cancelled() || m_close.closing || m_projects.generation != generation || !sameAccount() ||
        !*outcome) {
        finish(kOpeningCancelled);
        co_return;
    }

    const QString destination = projectselection::resolved((*outcome)->directory);
    // The check is strict, so a destination equal to the parent folder itself is refused too.
    if (!projectselection::strictlyInside(parent, destination)) {
        finish(kOutsideParent);
        co_return;
    }
    setProjectOpenTask({});
    // fromRepository is true, which bypasses the opening guard and requires connected controls
    // after the close.
    const bool switched = co_await selectProjectDirectory(destination, true, std::nullopt);
    if (!self)
        co_return;
    // The success sentence replaces the one set by the switch only when the switch happened and
    // the context still matches. Otherwise the switch's own refusal stays on screen.
    if (switched && !m_close.closing && sameAccount() && m_configuration->root == destination)
        setMessage((*outcome)->fetchFailed ? kFetchFailed : kRepositorySelected);
    setProjectOpenTask({});
}

void HubModel::setProjectOpenTask(Job task)
{
    // Assigning an equal job announces nothing.
    if (m_projects.openTask == task)
        return;
    m_projects.openTask = std::move(task);
    announce(&HubModel::hasOwnedCleanupChanged);
}
