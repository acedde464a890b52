/*
 * Exercises the companion layer from three sides: companion::choose and companion::run against
 * small shell scripts that play the companion, the request building and decoding of NativeChanges
 * and NativeRepository on literal JSON, and the tavrilo-code program found beside the test
 * executable against a repository served by GitFixtureHost. State is shared only through
 * environment variables, which EnvironmentSetting and CompanionSetting set for one scope and
 * restore when it ends, and through temporary folders removed with their fixture. Git itself
 * builds the fixture repository and, in the ref-name test, judges which names it takes.
 */
#include "core/HubError.h"
#include "project/CompanionRunner.h"
#include "project/GitRefName.h"
#include "project/NativeChanges.h"
#include "project/NativeRepository.h"

#include "support/GitFixtureHost.h"
#include "support/HostileRefs.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>

using testsupport::awaitFor;

namespace
{
// The whole description of a failed changes job: whatever the companion wrote to standard error,
// or partly to standard output, is not carried into it, as the failing script in
// RequestInReplyOutExitStatusDecides shows.
const QString kChangesFailed = QStringLiteral(
    "The local working-tree reader failed. Install the matching tavrilo-code CLI companion or set TAVRILO_CODE_CLI.");
// The repository job's failure sentence; a run cancelled while the companion is running ends with
// it too.
const QString kRepositoryFailed =
    QStringLiteral("The repository could not be opened. Check its address and noninteractive Git access.");

// Sets an environment variable for one test, and puts it back.
class EnvironmentSetting
{
public:
    // Records whether the variable existed and its value before overwriting it, so the destructor
    // can tell a variable that was unset from one set to an empty value.
    EnvironmentSetting(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Restores exactly what was found: the previous value, even an empty one, if the variable was
    // set, otherwise removes it. Nested settings of one variable restore correctly only when
    // destroyed in reverse order, which scoped locals give.
    ~EnvironmentSetting()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    // Copying is forbidden because each copy would restore the variable again on destruction,
    // possibly after a newer setting had changed it.
    EnvironmentSetting(const EnvironmentSetting &) = delete;
    EnvironmentSetting &operator=(const EnvironmentSetting &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the setting; every use here passes a
    // string literal.
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Points TAVRILO_CODE_CLI somewhere for one test.
class CompanionSetting : public EnvironmentSetting
{
public:
    explicit CompanionSetting(const QString &value) : EnvironmentSetting("TAVRILO_CODE_CLI", value.toUtf8()) {}
};

// Fixture for the script-based tests; each test gets its own temporary folder, removed with the
// fixture, so scripts of one test never reach another.
class Companion : public ::testing::Test
{
protected:
    // A companion made of a shell script.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = folder.filePath(name);
        // The shebang lets the file run once chmod gives it execute permission; without that
        // permission choose treats the path as unusable, as the plain file in ProgramChoice shows.
        testsupport::writeFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.toUtf8().constData(), 0755);
        return path;
    }
    // Turns the outcome of a run into one comparable string: the HubError's description, or a
    // marker that no error was raised, so a missing failure shows up as a mismatch rather than an
    // escaped exception.
    QString errorOf(companion::Job job, const QByteArray &input = "{}")
    {
        try {
            companion::run(job, input);
            return QStringLiteral("<no error>");
        } catch (const HubError &error) {
            return error.description();
        }
    }

    QTemporaryDir folder;
};

// A configured absolute executable is run directly; a bare name or a file without execute
// permission is not, and the changes job then falls back to the installed tavrilo-code through
// /usr/bin/env while the repository job throws a HubError instead.
TEST_F(Companion, ProgramChoice)
{
    const QString executable = script(QStringLiteral("companion"), "exit 0\n");
    const QString plain = folder.filePath(QStringLiteral("plain"));
    testsupport::writeFile(plain, "not executable");
    using companion::Job;
    const QStringList documents = {QStringLiteral("workspace"), QStringLiteral("--documents")};
    // The fallback puts the program name before the job's own arguments, so env looks tavrilo-code
    // up on PATH and passes it workspace --documents.
    const QStringList installed = QStringList{QStringLiteral("tavrilo-code")} + documents;
    {
        CompanionSetting setting(executable);
        EXPECT_EQ(companion::choose(Job::changes).program, executable);
        EXPECT_EQ(companion::choose(Job::changes).arguments, documents);
        // The repository job takes the same program with its own mode argument, --project-open, in
        // place of --documents.
        EXPECT_EQ(companion::choose(Job::repository).arguments,
                  (QStringList{QStringLiteral("workspace"), QStringLiteral("--project-open")}));
    }
    for (const QString &unusable : {QStringLiteral("companion"), plain}) {
        CompanionSetting setting(unusable);
        EXPECT_EQ(companion::choose(Job::changes).program, QStringLiteral("/usr/bin/env"));
        EXPECT_EQ(companion::choose(Job::changes).arguments, installed);
        // Unlike the changes job, opening a repository never falls back from an unusable
        // configured path.
        EXPECT_THROW(companion::choose(Job::repository), HubError);
    }
    // Set but empty counts as not configured at all, so even the repository job uses the installed
    // program.
    CompanionSetting empty(QString{});
    EXPECT_EQ(companion::choose(Job::repository).program, QStringLiteral("/usr/bin/env"));
}

TEST_F(Companion, RequestInReplyOutExitStatusDecides)
{
    // A script that echoes its input back shows the request goes to the companion's standard input
    // and its standard output comes back unchanged as the reply.
    CompanionSetting setting(script(QStringLiteral("echo"), "cat\n"));
    EXPECT_EQ(companion::run(companion::Job::changes, R"({"x":1})"), R"({"x":1})");
    // Declared after the first setting in the same scope, so the two restore in reverse order and
    // the variable ends as it was before the test.
    CompanionSetting failing(script(QStringLiteral("fail"), "echo secret detail >&2\necho partial\nexit 1\n"));
    // The script exits 1 after writing to both streams; the exit status makes it a failure, and
    // neither the stderr text nor the partial reply appears in the description.
    EXPECT_EQ(errorOf(companion::Job::changes), kChangesFailed);
    EXPECT_EQ(errorOf(companion::Job::repository), kRepositoryFailed);
}

// Each job caps its reply: changes at 1,200,000 bytes and repository at 16,384; a reply exactly at
// the cap is returned whole, one byte more fails with the job's own sentence.
TEST_F(Companion, ReplyCaps)
{
    struct Case
    {
        companion::Job job;
        int bytes;
        QString want;
    };
    for (const Case &c :
         {Case{companion::Job::changes, 1200000, QString()},
          Case{companion::Job::changes, 1200001, QStringLiteral("Working-tree response exceeds its preview limit.")},
          Case{companion::Job::repository, 16384, QString()},
          Case{companion::Job::repository, 16385,
               QStringLiteral("Repository companion response exceeds its limit.")}}) {
        // The script drains its input first, then writes exactly the row's byte count of zero
        // bytes; the count in the script's name keeps the four scripts apart in the shared folder.
        CompanionSetting setting(script(QStringLiteral("flood%1").arg(c.bytes),
                                        "cat >/dev/null; head -c " + QByteArray::number(c.bytes) + " /dev/zero\n"));
        // An empty expected sentence marks a row that must succeed, checked by the reply's size.
        if (c.want.isEmpty())
            EXPECT_EQ(companion::run(c.job, "{}").size(), c.bytes);
        else
            EXPECT_EQ(errorOf(c.job), c.want);
    }
    // A flood that never ends is cut at the cap, and its group is stopped.
    CompanionSetting endless(script(QStringLiteral("endless"), "yes\n"));
    // yes writes forever, so this ends only because reading stops at the cap.
    EXPECT_EQ(errorOf(companion::Job::changes), QStringLiteral("Working-tree response exceeds its preview limit."));
}

// Each job hands the companion a filtered environment: both drop the credential-like names,
// matched with case (lowercase aws_profile survives); GIT_CONFIG_GLOBAL reaches the changes job
// but not the repository job, and the repository job still sees TAVRILO_CODE_CLI.
TEST_F(Companion, EnvironmentIsScrubbedPerJob)
{
    const QByteArray names[] = {"AWS_PROFILE",     "GITHUB_TOKEN", "NPM_APIKEY",       "DB_PASSWORD",
                                "SSH_PRIVATE_KEY", "aws_profile",  "GIT_CONFIG_GLOBAL"};
    // Set directly, not through EnvironmentSetting, and removed again only after both runs have
    // printed their environment.
    for (const QByteArray &name : names)
        qputenv(name.constData(), "x");
    CompanionSetting setting(script(QStringLiteral("env"), "env\n"));
    // The script prints env; the line feed put before the output makes every variable, the first
    // included, follow a "\n", so the checks below match a whole name at a line start and not the
    // tail of a longer one.
    const QByteArray changes = "\n" + companion::run(companion::Job::changes, "{}");
    const QByteArray repository = "\n" + companion::run(companion::Job::repository, "{}");
    for (const QByteArray &name : names)
        qunsetenv(name.constData());
    for (const char *name : {"AWS_PROFILE=", "GITHUB_TOKEN=", "NPM_APIKEY=", "DB_PASSWORD=", "SSH_PRIVATE_KEY="}) {
        EXPECT_FALSE(changes.contains("\n" + QByteArray(name))) << name;
        EXPECT_FALSE(repository.contains("\n" + QByteArray(name))) << name;
    }
    EXPECT_TRUE(changes.contains("aws_profile=x"));
    EXPECT_TRUE(changes.contains("GIT_CONFIG_GLOBAL=x"));
    EXPECT_FALSE(repository.contains("GIT_CONFIG_GLOBAL=x"));
    EXPECT_TRUE(repository.contains("TAVRILO_CODE_CLI="));
}

// Decoding of the changes reply.
TEST(ChangeResult, DecodesStrictlyWithDefaults)
{
    // A reply with nothing but its kind is usable and takes the defaults: no files, not truncated,
    // no selection and no selection error.
    const NativeChangeResult bare = NativeChangeResult::decode(R"({"kind":"changes"})");
    EXPECT_TRUE(bare.usable());
    EXPECT_TRUE(bare.files.isEmpty());
    EXPECT_FALSE(bare.truncated);
    EXPECT_FALSE(bare.selected.has_value());
    EXPECT_FALSE(bare.selectionError.has_value());

    // An error reply is not usable; its failure is the companion's message, or a fixed sentence
    // when the message is missing.
    const NativeChangeResult refused =
        NativeChangeResult::decode(R"({"kind":"error","message":"No repository here."})");
    EXPECT_FALSE(refused.usable());
    EXPECT_EQ(refused.failure(), QStringLiteral("No repository here."));
    EXPECT_EQ(NativeChangeResult::decode(R"({"kind":"error"})").failure(),
              QStringLiteral("Working-tree changes could not be read."));

    // Keys the decoder does not know, like "extra" on a file, are ignored, and an empty diff is
    // accepted.
    const NativeChangeResult full = NativeChangeResult::decode(R"({"kind":"changes","truncated":true,
        "files":[{"path":"a.py","status":"M","extra":1},{"path":"b.txt","status":"??"}],
        "selectionError":"Too large.",
        "selected":{"path":"a.py","diff":"","ast":{"status":"parsed","language":"Python","nodes":[
            {"id":"c","kind":"class","name":"Store","change":"added","afterLine":30,"children":[
                {"id":"c.m","kind":"function","name":"load","change":"modified","beforeLine":12,"afterLine":14,"children":[]}]},
            {"id":"f","kind":"function","name":"gone","change":"removed","beforeLine":7,"children":[]}]}}})");
    EXPECT_TRUE(full.truncated);
    EXPECT_EQ(full.files, (QList<NativeChangeFile>{{QStringLiteral("a.py"), QStringLiteral("M")},
                                                   {QStringLiteral("b.txt"), QStringLiteral("??")}}));
    EXPECT_EQ(full.selectionError, QStringLiteral("Too large."));
    ASSERT_TRUE(full.selected && full.selected->ast && full.selected->ast->nodes);
    const QList<NativeASTChange> &nodes = *full.selected->ast->nodes;
    // A label reads change, kind and name, then the lines before and after, with "new" when
    // beforeLine is absent and "removed" when afterLine is: the added class at afterLine 30
    // becomes "new → 30", the removed function at beforeLine 7 becomes "7 → removed".
    EXPECT_EQ(nodes[0].label(), QStringLiteral("added \u00B7 class Store \u00B7 new \u2192 30"));
    EXPECT_EQ(nodes[0].descendants()->first().label(),
              QStringLiteral("modified \u00B7 function load \u00B7 12 \u2192 14"));
    EXPECT_EQ(nodes[1].label(), QStringLiteral("removed \u00B7 function gone \u00B7 7 \u2192 removed"));
    // An empty children array gives no descendants at all, not an empty list.
    EXPECT_FALSE(nodes[1].descendants().has_value());
}

TEST(ChangeResult, RefusesWhatIsMissingOrTooDeep)
{
    // Each reply lacks something the decoder requires or has a wrong type: no kind, a file without
    // status, a selection without diff, an ast without status, a node without children, a string
    // for truncated, and text that is not JSON.
    const QByteArray broken[] = {
        R"({"files":[]})",
        R"({"kind":"changes","files":[{"path":"a"}]})",
        R"({"kind":"changes","selected":{"path":"a"}})",
        R"({"kind":"changes","selected":{"path":"a","diff":"","ast":{}}})",
        R"({"kind":"changes","selected":{"path":"a","diff":"","ast":{"status":"parsed","nodes":[
            {"id":"x","kind":"k","name":"n","change":"c"}]}}})",
        R"({"kind":"changes","truncated":"yes"})",
        "not json",
    };
    for (const QByteArray &reply : broken)
        EXPECT_THROW(NativeChangeResult::decode(reply), HubError) << reply.constData();

    // Starts from one node and wraps it 80 times, 81 levels of children in all, which the decoder
    // must refuse with a HubError as too deep.
    QByteArray deep = R"({"id":"x","kind":"k","name":"n","change":"c","children":[]})";
    for (int i = 0; i < 80; ++i)
        deep = R"({"id":"x","kind":"k","name":"n","change":"c","children":[)" + deep + "]}";
    EXPECT_THROW(
        NativeChangeResult::decode(
            R"({"kind":"changes","selected":{"path":"a","diff":"","ast":{"status":"parsed","nodes":[)" + deep + "]}}}"),
        HubError);
}

TEST(ChangesRequest, SendsThePathOnlyWhenGiven)
{
    // A missing path is left out of the request while an empty one is sent as "path":"";
    // QJsonObject keeps its keys sorted, so the expected text lists them alphabetically.
    EXPECT_EQ(NativeChanges::request(QStringLiteral("/p"), std::nullopt),
              R"({"request":{"kind":"changes"},"root":"/p"})");
    EXPECT_EQ(NativeChanges::request(QStringLiteral("/p"), QString()),
              R"({"request":{"kind":"changes","path":""},"root":"/p"})");
}

// The stand-in companion on a real repository, which the fixture host serves as
// https://git.fixture.test/repo (git reads the host's configuration from `config`).
class CompanionProgram : public ::testing::Test
{
protected:
    // The temporary folder's path is resolved to its canonical form first, so paths built from
    // base compare equal to ones in which symbolic links have been resolved.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid() && config.isValid());
        base = QFileInfo(folder.path()).canonicalFilePath();
        // The host can only be made here, once base is known, which is why it is held in an
        // optional.
        host.emplace(base, config.path());
        repository = base + QStringLiteral("/repo");
        QDir().mkpath(repository);
        // The initial branch is named explicitly so the fixture's branch is main whatever the
        // user's git configuration picks by default; tests below expect main.
        git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        testsupport::writeFile(repository + QStringLiteral("/store.py"), "import os\n\ndef load():\n    return 1\n");
        testsupport::writeFile(repository + QStringLiteral("/notes.txt"), "notes\n");
        git({QStringLiteral("add"), QStringLiteral(".")});
        // The committer's identity is given on the command line so the commit does not depend on
        // an identity being configured.
        git({QStringLiteral("-c"), QStringLiteral("user.email=t@example.com"), QStringLiteral("-c"),
             QStringLiteral("user.name=T"), QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
             QStringLiteral("first")});
    }
    // Its assertions end only this helper, not the test; callers that must stop wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void git(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(repository);
        process.start(QStringLiteral("git"), arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    // Runs the companion program itself for a repository opening of `url` (at `ref` when not empty)
    // below `parent`.
    static std::unique_ptr<QProcess> openRepository(const QString &url, const QString &ref, const QString &parent)
    {
        // The ref key is present only when a ref is given, as in the requests
        // NativeRepository::request builds.
        QJsonObject origin{{QStringLiteral("kind"), QStringLiteral("git")}, {QStringLiteral("url"), url}};
        if (!ref.isEmpty())
            origin.insert(QStringLiteral("ref"), ref);
        auto companion = std::make_unique<QProcess>();
        // Started directly rather than through companion::run, so its exit code and its own
        // standard error can be read unfiltered.
        companion->start(QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-code"),
                         {QStringLiteral("workspace"), QStringLiteral("--project-open")});
        companion->write(
            QJsonDocument(QJsonObject{{QStringLiteral("origin"), origin}, {QStringLiteral("workspaceRoot"), parent}})
                .toJson(QJsonDocument::Compact));
        // Closing standard input marks the end of the request.
        companion->closeWriteChannel();
        // An EXPECT, since a helper returning a value cannot use ASSERT; the process is returned
        // in any case for the caller to inspect.
        EXPECT_TRUE(companion->waitForFinished(60000)) << "the companion did not end for " << url.toStdString();
        return companion;
    }

    // Members initialise in declaration order, and configHome reads config.path(), so both
    // temporary folders must stay declared above it.
    QTemporaryDir folder;
    QTemporaryDir config;
    QString base;
    QString repository;
    std::optional<GitFixtureHost> host;
    EnvironmentSetting configHome{"XDG_CONFIG_HOME", QFile::encodeName(config.path())};
    // Every NativeChanges and NativeRepository call in these tests reaches the companion program
    // through this setting.
    CompanionSetting setting{QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-code")};
};

// store.py gains an import and a changed return value and new.txt appears untracked, so the
// working tree has one modified and one new file.
TEST_F(CompanionProgram, ChangesOfAFixtureRepositoryWithTheirSummary)
{
    testsupport::writeFile(repository + QStringLiteral("/store.py"),
                           "import os\nimport sys\n\ndef load():\n    return 2\n");
    testsupport::writeFile(repository + QStringLiteral("/new.txt"), "fresh\n");
    const NativeChangeResult listed = awaitFor(NativeChanges::read(repository, std::nullopt), std::chrono::seconds(30));
    ASSERT_TRUE(listed.usable());
    EXPECT_EQ(listed.files, (QList<NativeChangeFile>{{QStringLiteral("store.py"), QStringLiteral("M")},
                                                     {QStringLiteral("new.txt"), QStringLiteral("??")}}));
    // Without a path the companion selects the first file.
    EXPECT_EQ(listed.selected->path, QStringLiteral("store.py"));

    const NativeChangeResult chosen =
        awaitFor(NativeChanges::read(repository, QStringLiteral("store.py")), std::chrono::seconds(30));
    ASSERT_TRUE(chosen.selected);
    EXPECT_EQ(chosen.selected->path, QStringLiteral("store.py"));
    EXPECT_TRUE(chosen.selected->diff.contains(QStringLiteral("+import sys")));
    ASSERT_TRUE(chosen.selected->ast && chosen.selected->ast->nodes);
    EXPECT_EQ(chosen.selected->ast->status, QStringLiteral("parsed"));
    QStringList labels;
    for (const NativeASTChange &node : *chosen.selected->ast->nodes)
        labels.append(node.label());
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("added \u00B7 import sys \u00B7 new \u2192 2"),
                                   QStringLiteral("modified \u00B7 function load \u00B7 3 \u2192 4")}));

    const NativeChangeResult unknown =
        awaitFor(NativeChanges::read(repository, QStringLiteral("notes.txt")), std::chrono::seconds(30));
    // notes.txt exists but is unchanged, so the reply is usable and carries a selection error for
    // it instead.
    EXPECT_EQ(unknown.selectionError, QStringLiteral("No working-tree change for notes.txt."));
    // base holds the repository but is not one itself, so the reply is an error.
    EXPECT_FALSE(awaitFor(NativeChanges::read(base, std::nullopt), std::chrono::seconds(30)).usable());
}

// The companion is given what the hub would never send: each ref is refused, in the hub's sentence,
// before git is asked anything. An existing clone whose user has work in it is left exactly as it
// was ("--orphan=x" taken as an option would have emptied it), and no clone is made. A plain branch
// or tag still moves the clone, and the work goes along.
TEST_F(CompanionProgram, AHostileRefLeavesAnExistingCloneAndItsWorkAlone)
{
    // Tagged before the clone, so v1 is there for the final checks.
    git({QStringLiteral("tag"), QStringLiteral("v1")});
    const QString parent = base + QStringLiteral("/workspace");
    const QString fresh = base + QStringLiteral("/fresh");
    QDir().mkpath(parent);
    QDir().mkpath(fresh);
    const QString url = QStringLiteral("https://git.fixture.test/repo");
    const QString clone =
        awaitFor(NativeRepository::open(url, QString(), parent, {}), std::chrono::seconds(60)).directory;
    // Uncommitted work in the clone, which every opening below must leave as it is.
    const std::string work = "import os\n\ndef load():\n    return 'unsaved'\n";
    testsupport::writeFile(clone + QStringLiteral("/store.py"), QByteArray::fromStdString(work));
    // --abbrev-ref gives the branch name, or HEAD when the checkout is detached, as after checking
    // out a tag.
    const auto head = [&] {
        QProcess git;
        git.setWorkingDirectory(clone);
        git.start(QStringLiteral("git"),
                  {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")});
        EXPECT_TRUE(git.waitForFinished(30000));
        return git.readAllStandardOutput().trimmed().toStdString();
    };
    const auto stored = [&] { return testsupport::readFile(clone + QStringLiteral("/store.py")).toStdString(); };
    const auto open = [&](const QString &ref, const QString &into) { return openRepository(url, ref, into); };

    // For every hostile ref the companion exits 1 with exactly the hub's refusal on standard
    // error, in the reused clone and in an empty parent alike; the clone keeps its work and stays
    // on main, and the empty parent stays empty.
    for (const HostileRef &hostile : hostileRefs()) {
        const auto reused = open(hostile.ref, parent);
        EXPECT_EQ(reused->exitCode(), 1) << hostile.name;
        EXPECT_EQ(reused->readAllStandardError().toStdString(), kRefRefused.toStdString() + '\n') << hostile.name;
        EXPECT_EQ(stored(), work) << hostile.name;
        EXPECT_EQ(head(), "main") << hostile.name;

        const auto cloned = open(hostile.ref, fresh);
        EXPECT_EQ(cloned->exitCode(), 1) << hostile.name;
        EXPECT_EQ(cloned->readAllStandardError().toStdString(), kRefRefused.toStdString() + '\n') << hostile.name;
        EXPECT_TRUE(QDir(fresh).isEmpty()) << hostile.name;
    }

    // A branch made on the remote after the clone becomes a local tracking branch, as checkout makes it.
    git({QStringLiteral("branch"), QStringLiteral("feature")});
    // A tag detaches HEAD, a branch made on the remote after cloning is checked out by name, and
    // main returns; each time the clone is reused and the unsaved work goes along.
    for (const auto &[ref, want] :
         {std::pair{QStringLiteral("v1"), "HEAD"}, std::pair{QStringLiteral("feature"), "feature"},
          std::pair{QStringLiteral("main"), "main"}}) {
        EXPECT_EQ(awaitFor(NativeRepository::open(url, ref, parent, {}), std::chrono::seconds(60)).directory, clone);
        EXPECT_EQ(head(), want) << ref.toStdString();
        EXPECT_EQ(stored(), work) << ref.toStdString();
    }
}

TEST_F(CompanionProgram, OpensAndReusesAClone)
{
    const QString parent = base + QStringLiteral("/workspace");
    QDir().mkpath(parent);
    const QString url = QStringLiteral("https://git.fixture.test/repo");
    const NativeRepository::Result opened =
        awaitFor(NativeRepository::open(url, QString(), parent, {}), std::chrono::seconds(60));
    // The clone is made in parent under the address's last path segment, here repo.
    EXPECT_EQ(opened.directory, parent + QStringLiteral("/repo"));
    EXPECT_EQ(opened.origin, QStringLiteral("git"));
    // A fresh clone reports no fetch failure.
    EXPECT_FALSE(opened.fetchFailed.has_value());
    EXPECT_TRUE(QFileInfo::exists(opened.directory + QStringLiteral("/store.py")));

    // The clone is reused; with its remote gone, the update cannot be confirmed.
    QDir(repository).removeRecursively();
    // Reusing the clone after its remote is deleted still succeeds, with the failed update
    // reported in fetchFailed instead of an error.
    const NativeRepository::Result again =
        awaitFor(NativeRepository::open(url, QString(), parent, {}), std::chrono::seconds(60));
    EXPECT_EQ(again.directory, opened.directory);
    EXPECT_TRUE(again.fetchFailed.has_value());
}

const QString kAddressRefused =
    QStringLiteral("Use an HTTPS repository address without embedded credentials, query parameters, or fragments.");

// One opening to try: its address and ref, whether a clone with the user's work exists first, and
// the exit status and standard error expected.
struct OpeningCase
{
    const char *name;
    QString url; // "%1" stands for the fixture folder
    QString ref;
    // The address (without the ref) is cloned first, and its clone holds work of the user's.
    bool existingClone = false;
    int status = 1;
    QString said; // the whole of standard error, without its line feed
};

// The CompanionProgram fixture with a table row, so each row gets its own fixture repository, host
// and git configuration.
class CompanionOpening : public CompanionProgram, public ::testing::WithParamInterface<OpeningCase>
{
};

// The companion program alone refuses every address and ref the hub refuses, in the hub's words,
// before git is asked anything; lets git speak nothing but HTTPS, however the user's configuration
// rewrites an address; never lets git ask for a password (not even through the helper the user's
// configuration names); and says so when a branch or tag does not exist. Nothing is cloned for a
// failed opening, and an existing clone keeps its work and its branch.
TEST_P(CompanionOpening, RefusesWhatTheHubRefusesAndSaysWhy)
{
    const OpeningCase &c = GetParam();
    // An empty bare repository beside the fixture, for the rows that open empty.git.
    ASSERT_NO_FATAL_FAILURE(git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                                 QStringLiteral("-b"), QStringLiteral("main"), base + QStringLiteral("/empty.git")}));
    const QString asked = base + QStringLiteral("/asked");
    const QString askPass = base + QStringLiteral("/askpass"); // answers at once, and leaves a trace that it was asked
    testsupport::writeFile(askPass, "#!/bin/sh\ntouch '" + asked.toUtf8() + "'\necho secret\n");
    ::chmod(askPass.toUtf8().constData(), 0755);
    QFile configuration(config.path() + QStringLiteral("/git/config"));
    ASSERT_TRUE(configuration.open(QIODevice::Append));
    configuration.write("[url \"file://" + base.toUtf8() +
                        "/\"]\n\tinsteadOf = https://local.fixture.test/\n[core]\n"
                        "\taskPass = " +
                        askPass.toUtf8() + "\n");
    configuration.close();

    // Only addresses holding a placeholder get base; arg replaces %1 alone, so the other % in the
    // command transport row stays as it is.
    const QString url = c.url.contains(u'%') ? c.url.arg(base) : c.url;
    const QString parent = base + QStringLiteral("/workspace");
    QDir().mkpath(parent);
    QString clone;
    QString head;
    // For rows that need an existing clone, open it first without a ref, read its directory from
    // the companion's JSON reply, add unsaved work and keep the text of .git/HEAD to compare
    // later.
    if (c.existingClone) {
        const auto first = openRepository(url, QString(), parent);
        ASSERT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
        clone = QJsonDocument::fromJson(first->readAllStandardOutput())[QStringLiteral("directory")].toString();
        testsupport::writeFile(clone + QStringLiteral("/work.txt"), "unsaved\n");
        head = QString::fromUtf8(testsupport::readFile(clone + QStringLiteral("/.git/HEAD")));
    }

    const auto opened = openRepository(url, c.ref, parent);
    EXPECT_EQ(opened->exitCode(), c.status);
    const QByteArray said = opened->readAllStandardError();
    // An empty expected sentence means standard error must be empty; otherwise it must be the
    // sentence followed by a single line feed.
    EXPECT_EQ(QString::fromUtf8(said), c.said.isEmpty() ? QString() : c.said + u'\n');
    // A success must have produced a clone holding the fixture's store.py; a failure must leave an
    // existing clone's work and HEAD unchanged, or the parent empty when there was no clone.
    if (c.status == 0) {
        EXPECT_TRUE(QFileInfo::exists(
            QJsonDocument::fromJson(opened->readAllStandardOutput())[QStringLiteral("directory")].toString() +
            QStringLiteral("/store.py")));
    } else if (c.existingClone) {
        EXPECT_EQ(testsupport::readFile(clone + QStringLiteral("/work.txt")), "unsaved\n");
        EXPECT_EQ(QString::fromUtf8(testsupport::readFile(clone + QStringLiteral("/.git/HEAD"))), head);
    } else {
        EXPECT_TRUE(QDir(parent).isEmpty());
    }
    // Checked for every row, successes included.
    EXPECT_FALSE(QFileInfo::exists(asked)) << "git asked the configured password helper";
}

// Two rows succeed; addresses that are not plain HTTPS, or carry credentials, a query or a
// fragment, are refused with kAddressRefused; a rewritten address and one needing credentials fail
// with nothing on standard error; a missing ref is named in its sentence, for a fresh clone and an
// existing one alike.
INSTANTIATE_TEST_SUITE_P(
    Table, CompanionOpening,
    ::testing::Values(
        OpeningCase{"Plain", QStringLiteral("https://git.fixture.test/repo"), QString(), false, 0, {}},
        OpeningCase{"ABranch", QStringLiteral("https://git.fixture.test/repo"), QStringLiteral("main"), false, 0, {}},
        // A transport that talks on a descriptor waited for ever.
        OpeningCase{"DescriptorTransport", QStringLiteral("fd::3"), {}, false, 1, kAddressRefused},
        OpeningCase{
            "CommandTransport", QStringLiteral("ext::sh -c touch% %1/workspace/ran"), {}, false, 1, kAddressRefused},
        OpeningCase{"LocalFile", QStringLiteral("file://%1/repo"), {}, false, 1, kAddressRefused},
        OpeningCase{"LocalPath", QStringLiteral("%1/repo"), {}, false, 1, kAddressRefused},
        OpeningCase{"PlainHttp", QStringLiteral("http://git.fixture.test/repo"), {}, false, 1, kAddressRefused},
        OpeningCase{"Ssh", QStringLiteral("ssh://git.fixture.test/repo"), {}, false, 1, kAddressRefused},
        OpeningCase{"ScpLike", QStringLiteral("git.fixture.test:repo"), {}, false, 1, kAddressRefused},
        OpeningCase{"GitProtocol", QStringLiteral("git://git.fixture.test/repo"), {}, false, 1, kAddressRefused},
        OpeningCase{
            "Credentials", QStringLiteral("https://me:pw@git.fixture.test/repo"), {}, false, 1, kAddressRefused},
        OpeningCase{"Query", QStringLiteral("https://git.fixture.test/repo?x=1"), {}, false, 1, kAddressRefused},
        OpeningCase{"Fragment", QStringLiteral("https://git.fixture.test/repo#main"), {}, false, 1, kAddressRefused},
        // An HTTPS address that the user's configuration turns into a local one: git refuses it.
        OpeningCase{"RewrittenToAnotherTransport", QStringLiteral("https://local.fixture.test/repo"), {}, false, 1, {}},
        // The host asks for credentials: nobody is asked, and the opening fails at once.
        OpeningCase{"CredentialsAsked", QStringLiteral("https://git.fixture.test/private/repo"), {}, false, 1, {}},
        OpeningCase{"MissingBranch", QStringLiteral("https://git.fixture.test/repo"), QStringLiteral("nope"), false, 1,
                    QStringLiteral("The repository has no branch or tag named nope.")},
        OpeningCase{"MissingBranchOfAClone", QStringLiteral("https://git.fixture.test/repo"), QStringLiteral("nope"),
                    true, 1, QStringLiteral("The repository has no branch or tag named nope.")},
        OpeningCase{"HeadOfAnEmptyClone", QStringLiteral("https://git.fixture.test/empty.git"), QStringLiteral("HEAD"),
                    true, 1, QStringLiteral("The repository has no branch or tag named HEAD.")},
        OpeningCase{"AnyBranchOfAnEmptyRepository", QStringLiteral("https://git.fixture.test/empty.git"),
                    QStringLiteral("main"), false, 1,
                    QStringLiteral("The repository has no branch or tag named main.")}),
    [](const auto &info) { return std::string(info.param.name); });

// What git's own format check takes as a branch or tag name, with two refusals of ours on top: a
// leading "-" (an option to git) and more bytes than a ref file's name can hold. Git is asked too,
// so the rule cannot drift from git's.
TEST(GitRefName, IsWhatGitTakesAsABranchOrTagName)
{
    // gitDecides is false for rows git is not asked about, among them our own refusals of a
    // leading "-" and of too many bytes.
    struct Case
    {
        QString name;
        bool acceptable;
        bool gitDecides = true;
    };
    // The limit counts UTF-8 bytes, not characters: 255 a's pass and 256 do not, and 128 é's are
    // only 128 characters but 256 bytes, so they fail too.
    const Case cases[] = {
        {QStringLiteral("main"), true},
        {QStringLiteral("v2.1"), true},
        {QStringLiteral("feature/login-form"), true},
        {QStringLiteral("release_2024@q1"), true},
        {QStringLiteral("caf\u00e9"), true},
        {QStringLiteral("HEAD"), true},
        {QString(255, u'a'), true},
        {QString(256, u'a'), false, false},
        {QString(128, u'\u00e9'), false, false}, // 128 characters, 256 bytes
        {QStringLiteral("-f"), false, false},
        {QStringLiteral("--orphan=x"), false, false},
        {QStringLiteral("@"), false, false},
        {QString(), false, false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("a\tb"), false},
        {QStringLiteral("a\u007fb"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a~1"), false},
        {QStringLiteral("a^"), false},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("a?"), false},
        {QStringLiteral("a*"), false},
        {QStringLiteral("a[b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a@{1}"), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("a/.b"), false},
        {QStringLiteral("a.lock"), false},
        {QStringLiteral("a/b.lock/c"), false},
        {QStringLiteral("a."), false},
        {QStringLiteral("a/"), false},
        {QStringLiteral("/a"), false},
        {QStringLiteral("a//b"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(gitrefname::acceptable(c.name), c.acceptable) << c.name.toStdString();
        if (!c.gitDecides)
            continue;
        QProcess git;
        // Each name is checked as a tag under refs/tags/, giving git's check a full ref name.
        git.start(QStringLiteral("git"), {QStringLiteral("check-ref-format"), QStringLiteral("refs/tags/") + c.name});
        ASSERT_TRUE(git.waitForFinished(30000));
        // Git's exit status 0 means it takes the name; that must agree with
        // gitrefname::acceptable.
        EXPECT_EQ(git.exitCode() == 0, c.acceptable) << "git on " << c.name.toStdString();
    }
}

TEST(RepositoryRequest, RefOnlyWhenGivenAndWithinItsLimit)
{
    // The ref key appears only for a non-empty ref, and QJsonObject's sorted keys fix the order of
    // the expected text.
    EXPECT_EQ(NativeRepository::request(QStringLiteral("https://h/r.git"), QString(), QStringLiteral("/w")),
              R"({"origin":{"kind":"git","url":"https://h/r.git"},"workspaceRoot":"/w"})");
    EXPECT_EQ(
        NativeRepository::request(QStringLiteral("https://h/r.git"), QStringLiteral("main"), QStringLiteral("/w")),
        R"({"origin":{"kind":"git","ref":"main","url":"https://h/r.git"},"workspaceRoot":"/w"})");
    // The request holds 65 bytes besides the filler.
    const QString filler = QString(16384 - 65, u'a');
    // With 65 bytes besides the filler this request is exactly 16,384 bytes (65 + 16,319) and is
    // built; the one extra "a" below makes 16,385 and throws.
    EXPECT_NO_THROW(NativeRepository::request(QStringLiteral("https://h/") + filler, QString(), QStringLiteral("/w")));
    EXPECT_THROW(NativeRepository::request(QStringLiteral("https://h/a") + filler, QString(), QStringLiteral("/w")),
                 HubError);
    // A ref that is an option is refused while the request is built, with the hub's refusal
    // sentence, so no request text is produced.
    try {
        NativeRepository::request(QStringLiteral("https://h/r.git"), QStringLiteral("-f"), QStringLiteral("/w"));
        ADD_FAILURE() << "a ref that is an option was sent";
    } catch (const HubError &error) {
        EXPECT_EQ(error.description(), kRefRefused);
    }
}

// A relative directory or an origin kind other than git is an invalid project; a missing origin or
// an origin without kind fails as malformed data, with a different sentence.
TEST(RepositoryReply, IsChecked)
{
    const QString invalid = QStringLiteral("The repository companion returned an invalid project.");
    struct Case
    {
        QByteArray reply;
        QString error;
    };
    for (const Case &c : {Case{R"({"directory":"relative","origin":{"kind":"git"}})", invalid},
                          Case{R"({"directory":"/abs","origin":{"kind":"svn"}})", invalid},
                          Case{R"({"directory":"/abs"})",
                               QStringLiteral("The data couldn't be read because it isn't in the correct format.")},
                          Case{R"({"directory":"/abs","origin":{}})",
                               QStringLiteral("The data couldn't be read because it isn't in the correct format.")}}) {
        try {
            NativeRepository::decode(c.reply);
            ADD_FAILURE() << c.reply.constData();
        } catch (const HubError &error) {
            EXPECT_EQ(error.description(), c.error) << c.reply.constData();
        }
    }
    // An empty fetchFailed string is kept as a present, empty value, distinct from an absent one.
    const NativeRepository::Result fetched =
        NativeRepository::decode(R"({"directory":"/abs","origin":{"kind":"git"},"fetchFailed":""})");
    EXPECT_EQ(fetched.fetchFailed, QString());
}

// Cancelling before the open starts throws CancelledError and the script never runs; cancelling
// while it runs ends the open with the repository failure sentence, even though a grandchild still
// holds the reply pipe open.
TEST_F(Companion, RepositoryCancellationBeforeAndDuringTheRun)
{
    const QString started = folder.filePath(QStringLiteral("started"));
    // A companion that hangs and leaves a grandchild holding the reply pipe.
    CompanionSetting setting(
        script(QStringLiteral("hang"), "touch '" + started.toUtf8() + "'\nsleep 100 &\nsleep 100\n"));

    CancelSource before;
    before.cancel();
    EXPECT_THROW(
        awaitFor(NativeRepository::open(QStringLiteral("https://h/r"), QString(), folder.path(), before.token())),
        CancelledError);
    EXPECT_FALSE(QFileInfo::exists(started));

    CancelSource during;
    auto outcome = std::make_shared<std::optional<QString>>();
    // The task and the shared outcome are taken by value so the coroutine owns them for as long as
    // it runs; the test only watches the outcome.
    auto drive = [](QCoro::Task<NativeRepository::Result> task,
                    std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            *out = QStringLiteral("<opened>");
        } catch (const HubError &error) {
            *out = error.description();
        }
    };
    drive(NativeRepository::open(QStringLiteral("https://h/r"), QString(), folder.path(), during.token()), outcome);
    // Waiting for the script's marker file makes the cancel land while the companion is running,
    // not before.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(started); }, std::chrono::seconds(10)));
    during.cancel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return outcome->has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(**outcome, kRepositoryFailed);
}

// A relative configured path is refused with its own sentence rather than run or replaced by the
// installed program.
TEST_F(Companion, AnUnusableConfiguredCompanionLaunchesNothingForARepository)
{
    CompanionSetting setting(QStringLiteral("relative/tavrilo-code"));
    try {
        awaitFor(NativeRepository::open(QStringLiteral("https://h/r"), QString(), folder.path(), {}));
        FAIL() << "opened";
    } catch (const HubError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Configure an executable absolute CLI companion path."));
    }
}
} // namespace
