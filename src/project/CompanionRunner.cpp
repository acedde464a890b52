/*
 * Starts the companion program for one of two jobs and turns its outcome into the hub's sentences.
 * Each job's settings come from one static row: the mode argument, environment scrub, deadline,
 * read size, reply cap and three sentences. choose picks the program. run checks PATH with onPath
 * before launching through /usr/bin/env, and builds the not-found sentence with notFound when the
 * search fails. It then runs the child and maps truncation or a nonzero status to the row's
 * sentences.
 */
#include "project/CompanionRunner.h"

#include "core/HubError.h"
#include "core/ShownText.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace companion
{
namespace
{
// piece is the size of each read and cap the most reply bytes kept; a reply that goes past cap
// makes run throw overCap.
struct Row
{
    const char *mode;
    ChildProcess::Scrub scrub;
    std::chrono::milliseconds deadline;
    qint64 piece;
    qint64 cap;
    const char *overCap;
    const char *failed;
    const char *missing; // how the sentence of a companion that cannot be found begins
};

const QString kProgram = QStringLiteral("tavrilo-code");

// The PATH the child searches: the hub's own, which the scrub passes on; without one, the C
// library's default, as the launcher then searches.
QString searchedPath()
{
    return qEnvironmentVariableIsSet("PATH") ? qEnvironmentVariable("PATH") : QStringLiteral("/bin:/usr/bin");
}

const Row &row(Job job)
{
    static const Row changes{"--documents",
                             ChildProcess::Scrub::companion,
                             std::chrono::seconds(35),
                             8192,
                             1200000,
                             "Working-tree response exceeds its preview limit.",
                             "The local working-tree reader failed. Install the matching tavrilo-code CLI companion or "
                             "set TAVRILO_CODE_CLI.",
                             "The local working-tree reader cannot find its tavrilo-code CLI companion"};
    static const Row repository{"--project-open",
                                ChildProcess::Scrub::repository,
                                std::chrono::seconds(120),
                                4096,
                                16384,
                                "Repository companion response exceeds its limit.",
                                "The repository could not be opened. Check its address and noninteractive Git access.",
                                "The repository cannot be opened without the tavrilo-code CLI companion"};
    // Any job other than changes gets the repository row.
    return job == Job::changes ? changes : repository;
}
} // namespace

Launch choose(Job job)
{
    // Both launches pass the same two arguments after the program: "workspace" and the job's mode,
    // such as "--documents".
    const QStringList mode = {QStringLiteral("workspace"), QString::fromLatin1(row(job).mode)};
    const QString configured = qEnvironmentVariable("TAVRILO_CODE_CLI");
    // A relative or unset value, or a path this process cannot execute, falls through to the PATH
    // launch.
    if (configured.startsWith(u'/') && ::access(configured.toUtf8().constData(), X_OK) == 0)
        return {configured, mode};
    // Only the repository job refuses a set but unusable value; the changes job quietly falls back
    // to PATH.
    if (job == Job::repository && !configured.isEmpty())
        throw HubError(QStringLiteral("Configure an executable absolute CLI companion path."));
    return {QStringLiteral("/usr/bin/env"), QStringList{kProgram} + mode};
}

std::optional<QString> onPath(const QString &path)
{
    for (const QString &folder : path.split(u':')) {
        // An empty PATH entry stands for the current folder: "/a::/b" checks "/a/tavrilo-code",
        // "./tavrilo-code", then "/b/tavrilo-code".
        const QString candidate = (folder.isEmpty() ? QStringLiteral(".") : folder) + u'/' + kProgram;
        // A folder of that name, or a file without execute permission, is passed over and the
        // search goes on to the next folder.
        if (QFileInfo(candidate).isFile() && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

QString notFound(Job job, const QString &configured, const QString &path)
{
    QStringList folders;
    for (const QString &folder : path.split(u':'))
        folders << (folder.isEmpty() ? QStringLiteral(".") : showntext::name(folder));
    const QString setting = configured.isEmpty()
                                ? QStringLiteral("TAVRILO_CODE_CLI is not set")
                                : QStringLiteral("TAVRILO_CODE_CLI (") + showntext::name(configured) +
                                      QStringLiteral(") is not an executable absolute path");
    return QString::fromUtf8(row(job).missing) + QStringLiteral(": ") + setting +
           QStringLiteral(", and no tavrilo-code is in the folders of PATH (") + folders.join(QStringLiteral(", ")) +
           QStringLiteral("). Install the matching tavrilo-code CLI companion or set TAVRILO_CODE_CLI.");
}

QByteArray run(Job job, const QByteArray &input, const std::shared_ptr<ChildInterrupt> &stop)
{
    const Row &r = row(job);
    const Launch launch = choose(job);
    // Looked for before it is started: the launcher's "not found" would read as the companion's own
    // failure, which tells the user nothing of where the hub looked.
    if (launch.program == QLatin1StringView("/usr/bin/env") && !onPath(searchedPath()))
        throw HubError(notFound(job, qEnvironmentVariable("TAVRILO_CODE_CLI"), searchedPath()));
    ChildProcess::Options options;
    options.program = launch.program;
    options.arguments = launch.arguments;
    options.environment = ChildProcess::environment(r.scrub);
    options.input = input;
    options.errors = ChildProcess::ErrorOutput::discarded;
    options.limit = r.cap;
    options.keep = ChildProcess::Keep::head;
    options.readPiece = r.piece;
    options.deadline = r.deadline;
    // A companion that ignores SIGTERM is killed with its whole group this much later.
    options.stopSignal = SIGTERM;
    options.killGrace = std::chrono::seconds(5);
    if (stop)
        options.interrupts.push_back(stop);

    ChildProcess::Result result;
    try {
        // ChildProcessError means the child could not be started, fed or read; its system
        // description becomes the sentence.
        result = ChildProcess::run(options);
    } catch (const ChildProcessError &error) {
        throw HubError(error.systemDescription());
    }
    // Truncation is checked before the status: a reply cut at the cap fails with the cap sentence
    // even when the companion exited 0.
    if (result.truncated)
        throw HubError(QString::fromUtf8(r.overCap));
    if (result.status != 0)
        throw HubError(QString::fromUtf8(r.failed));
    return result.output;
}
} // namespace companion
