// Runs the real executable: exit statuses, the one line on standard output and the silence on
// standard error are properties of the process, not of a function.
#include "RenderedText.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"

#include "core/Json.h"
#include "vision/NativeVisionCore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Holds one finished child process. The status stays -1 when the child timed out or did not exit
// normally, so a crash never matches an expected exit code.
struct Outcome
{
    int status = -1;
    QByteArray out;
    QByteArray err;
    // Parses standard output with the trailing line feed and other surrounding whitespace trimmed.
    // Output that does not parse gives a default-constructed Json rather than an empty optional,
    // so callers need no check before comparing.
    Json json() const
    {
        auto parsed = json::tryParse(out.trimmed());
        return parsed ? *parsed : Json();
    }
};

QString hubProgram()
{
    // The program under test is expected beside the test executable. Tests use this path unless
    // they run a copy, a link or a shell instead.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tavrilo-hub");
}

Outcome runProgram(const QString &program, const QStringList &arguments,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    Outcome outcome;
    // Waits up to 60 seconds. On timeout the child is killed and given five more seconds to
    // finish, and the default Outcome is returned: status -1 and both streams empty.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return outcome;
    }
    // A crash or kill counts as -1, because exitCode() only has meaning after a normal exit.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read only after the child has finished, so each holds everything the child
    // wrote.
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

Outcome run(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    return runProgram(hubProgram(), arguments, environment);
}

// Every output is one line, ending in a line feed, and standard error stays empty.
void expectOneCleanLine(const Outcome &o)
{
    EXPECT_TRUE(o.out.endsWith('\n')) << o.out.toStdString();
    EXPECT_EQ(o.out.count('\n'), 1) << o.out.toStdString();
    EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
}

// These are the exact bytes expected when no image path is given, single trailing line feed
// included. They are checked both from the child process and from the in-process call.
const QByteArray kUsageLine =
    R"({"error":"Usage: tavrilo-hub --vision-analyze <image-path> [--fast] [--previous-feature-print <base64>]","ok":false})"
    "\n";

class VisionCommand : public testing::Test
{
protected:
    // Resolves a name inside this test's own temporary directory, which is fresh for every test.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString shot() const
    {
        const QString file = path("shot.png");
        // The PNG is rendered only on first use, so repeated shot() calls in one test return the
        // same file without rewriting it.
        if (!QFile::exists(file))
            testsupport::writeFile(file,
                                   renderedtext::png({480, 100}, {{QStringLiteral("Release notes"), {20, 25}, 32}}));
        return file;
    }
    // Deleted together with its files when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(VisionCommand, WithoutAnImagePathPrintsUsageAndExitsTwo)
{
    // Both argument lists end with the option and no value after it. In each, putting "--fast"
    // first still leaves no image path.
    for (const QStringList &arguments : {QStringList{QStringLiteral("--vision-analyze")},
                                         QStringList{QStringLiteral("--fast"), QStringLiteral("--vision-analyze")}}) {
        const Outcome o = run(arguments);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, kUsageLine);
        EXPECT_TRUE(o.err.isEmpty());
    }
}

// The command's engines are a module of their own beside the program; a program installed without
// it still answers with one failure line, and the engines are found through a link to the program.
TEST_F(VisionCommand, WithoutItsModuleSaysSoInTheFailureObject)
{
    // The copy sits alone in a fresh bin directory, so nothing beside it can supply the module the
    // program loads from its own location.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("bin")));
    const QString copy = path("bin/tavrilo-hub");
    ASSERT_TRUE(QFile::copy(hubProgram(), copy));
    const Outcome o = runProgram(copy, {QStringLiteral("--vision-analyze"), shot()});
    EXPECT_EQ(o.status, 1);
    expectOneCleanLine(o);
    const Json j = o.json();
    EXPECT_EQ(j.value("ok", true), false);
    EXPECT_TRUE(j.value("error", "").starts_with("The vision command cannot start: ")) << o.out.toStdString();

    // The link points at the real program, so resolving it leads back to the directory that holds
    // the module. Exit 0 shows the analysis ran.
    ASSERT_TRUE(QFile::link(hubProgram(), path("tavrilo-hub-link")));
    const Outcome linked = runProgram(path("tavrilo-hub-link"), {QStringLiteral("--vision-analyze"), shot()});
    EXPECT_EQ(linked.status, 0) << linked.out.toStdString();
}

// One parameter row. The name becomes the test-name suffix, the file is looked up under the
// fixture directory, and the sentence is the exact error text expected.
struct FailureCase
{
    const char *name;
    const char *file; // made by the fixture
    const char *sentence;
};

class VisionCommandFailures : public VisionCommand, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(VisionCommandFailures, ExitOneWithTheFailureObject)
{
    // Every input file is created in every instantiation, but each run uses only the file named by
    // its parameter. missing.png is never created.
    testsupport::writeFile(path("empty.png"), {});
    testsupport::writeFile(path("text.png"), "not an image");
    // The first 200 bytes of a valid PNG keep its signature but cut the image data short.
    testsupport::writeFile(path("truncated.png"),
                           shot().isEmpty() ? QByteArray() : testsupport::readFile(shot()).left(200));
    // A JPEG start-of-image and APP0 marker followed by filler bytes. The header makes it look
    // like a JPEG, but there is nothing decodable behind it.
    testsupport::writeFile(path("garbage.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(3000, '\x7F'));
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));

    // The full path is passed in, yet only the file name is expected in the sentence.
    const Outcome o = run({QStringLiteral("--vision-analyze"), path(GetParam().file)});
    EXPECT_EQ(o.status, 1);
    expectOneCleanLine(o);
    const Json j = o.json();
    // Compares the whole object, so any extra key in the failure output fails the case.
    EXPECT_EQ(j, (Json{{"ok", false}, {"error", GetParam().sentence}})) << o.out.toStdString();
}

// The lambda names each instantiation after its row, for example
// Vision/VisionCommandFailures.ExitOneWithTheFailureObject/Missing.
INSTANTIATE_TEST_SUITE_P(
    Vision, VisionCommandFailures,
    testing::Values(FailureCase{"Missing", "missing.png",
                                "The file \u201Cmissing.png\u201D couldn\u2019t be opened: No such file or directory."},
                    FailureCase{"Empty", "empty.png", "Vision input must be a regular image file up to 20 MiB."},
                    FailureCase{"Directory", "folder", "Vision input must be a regular image file up to 20 MiB."},
                    FailureCase{"NotAnImage", "text.png", "QImageReader could not decode preview frame."},
                    FailureCase{"TruncatedPng", "truncated.png", "QImageReader could not decode preview frame."},
                    FailureCase{"GarbageJpeg", "garbage.jpg", "QImageReader could not decode preview frame."}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(VisionCommand, ReportsAndExitsZeroWhateverOtherModesAreAsked)
{
    // Another mode, an unknown option and a trailing --previous-feature-print with no value are
    // all tolerated together. With no print supplied, no perceptualDistance is reported.
    const Outcome o =
        run({QStringLiteral("--dump-frames"), QStringLiteral("--vision-analyze"), shot(), QStringLiteral("--fast"),
             QStringLiteral("--unknown"), QStringLiteral("--previous-feature-print")});
    EXPECT_EQ(o.status, 0);
    expectOneCleanLine(o);
    const Json j = o.json();
    EXPECT_EQ(j.value("ok", false), true);
    EXPECT_FALSE(j.contains("perceptualDistance"));
    ASSERT_TRUE(j.contains("ocrBlocks"));
    ASSERT_EQ(j["ocrBlocks"].size(), 1u) << o.out.toStdString();
    EXPECT_EQ(j["ocrBlocks"][0].value("text", ""), "Release notes");
    // No slash goes out unescaped, in Base64 or anywhere else.
    EXPECT_FALSE(o.out.contains(QByteArrayLiteral("/")) && !o.out.contains(QByteArrayLiteral("\\/")));
    // Every slash must be part of an escaped pair. For example, output with two escaped slashes
    // and no bare ones gives a count of 2 on both sides.
    EXPECT_EQ(o.out.count('/'), o.out.count(QByteArrayLiteral("\\/")));
}

// The command runs before any application object exists; the JPEG reader is a plugin all the same.
TEST_F(VisionCommand, ReadsJpegWithoutAnApplicationObject)
{
    // The same picture as shot(), encoded as JPEG, so the program has to load the JPEG format
    // plugin.
    const QString jpeg = path("shot.jpg");
    testsupport::writeFile(
        jpeg,
        renderedtext::encode(renderedtext::draw({480, 100}, {{QStringLiteral("Release notes"), {20, 25}, 32}}), "JPG"));
    const Outcome o = run({QStringLiteral("--vision-analyze"), jpeg});
    EXPECT_EQ(o.status, 0);
    expectOneCleanLine(o);
    EXPECT_EQ(o.json()["ocrBlocks"][0].value("text", ""), "Release notes") << o.out.toStdString();
}

TEST_F(VisionCommand, FeedsAnEarlierPrintBackForADistance)
{
    // The first run must yield a non-empty featurePrint string. Fed back with the same image, it
    // must give a distance of exactly 0.0.
    const Outcome first = run({QStringLiteral("--vision-analyze"), shot(), QStringLiteral("--accurate")});
    ASSERT_EQ(first.status, 0);
    const std::string print = first.json().value("featurePrint", "");
    ASSERT_FALSE(print.empty());

    const Outcome again = run({QStringLiteral("--vision-analyze"), shot(), QStringLiteral("--previous-feature-print"),
                               QString::fromStdString(print)});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.json().value("perceptualDistance", -1.0), 0.0) << again.out.toStdString();

    // A print that is not Base64 still ends in exit 0 with one clean line. Only the distance is
    // left out.
    const Outcome hostile = run({QStringLiteral("--vision-analyze"), shot(), QStringLiteral("--previous-feature-print"),
                                 QStringLiteral("!!not-base64!!")});
    EXPECT_EQ(hostile.status, 0);
    expectOneCleanLine(hostile);
    EXPECT_FALSE(hostile.json().contains("perceptualDistance"));
}

TEST_F(VisionCommand, UnusableRecognitionDataIsNamedInTheFailure)
{
    // The English data file exists under the expected name but its content is not a model.
    testsupport::writeFile(path("tessdata/eng.traineddata"), "not a model");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable is set only in the child's environment, which points text recognition at that
    // directory.
    environment.insert(QStringLiteral("TESSDATA_PREFIX"), path("tessdata"));
    const Outcome o = run({QStringLiteral("--vision-analyze"), shot()}, environment);
    EXPECT_EQ(o.status, 1);
    expectOneCleanLine(o);
    EXPECT_EQ(o.json(), (Json{{"ok", false},
                              {"error", "Text recognition could not load its English data from " +
                                            path("tessdata").toStdString() + "."}}));
}

// File names are bytes. QProcess hands over arguments as UTF-8, so a shell makes the name's bytes.
TEST_F(VisionCommand, APathThatIsNotUtf8NamesItsFileUnchanged)
{
    // Bytes 0xFF and 0xFE never occur in valid UTF-8, so this name cannot pass through a QString
    // argument unchanged.
    const QByteArray existing = QFile::encodeName(m_dir.path()) + "/shot-\xff\xfe.png";
    const QByteArray png = testsupport::readFile(shot());
    // O_EXCL makes the create fail if the name already exists. Raw system calls keep the name's
    // bytes exactly as given.
    const int fd = ::open(existing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, png.constData(), size_t(png.size())), ssize_t(png.size()));
    ::close(fd);

    const auto analyse = [this](const char *name) {
        // The shell gets the program as $0, the directory as $1 and a printf format as $2. printf
        // expands the octal escapes into raw bytes, and exec passes the resulting path on. For
        // example, "%s/shot-\377\376.png" becomes the file written above.
        return runProgram(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --vision-analyze \"$(printf \"$2\" \"$1\")\""),
                           hubProgram(), m_dir.path(), QString::fromLatin1(name)});
    };
    const Outcome found = analyse("%s/shot-\\377\\376.png");
    EXPECT_EQ(found.status, 0) << found.out.toStdString();
    expectOneCleanLine(found);
    EXPECT_EQ(found.json()["ocrBlocks"][0].value("text", ""), "Release notes") << found.out.toStdString();

    // A missing one is named in the sentence as well as its bytes allow, in valid JSON.
    const Outcome missing = analyse("%s/gone-\\377.png");
    EXPECT_EQ(missing.status, 1);
    expectOneCleanLine(missing);
    EXPECT_EQ(missing.json(),
              (Json{{"ok", false},
                    {"error", "The file \u201Cgone-\uFFFD.png\u201D couldn\u2019t be opened: No such file or directory."}}))
        << missing.out.toStdString();
}

// The command hands its status back to the program entry, which may go on to other work: standard
// error and Qt's messages are the caller's again once it returns.
TEST(VisionCommandInProcess, ReturnsItsStatusAndGivesStandardErrorBack)
{
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    // Flushed first so that earlier buffered output does not end up in the capture file.
    std::fflush(stdout);
    // Standard output is redirected at the descriptor level, so whatever runCLI writes lands in
    // the temporary file. The saved descriptor puts the real output back afterwards.
    const int savedOut = ::dup(STDOUT_FILENO);
    ::dup2(captured.handle(), STDOUT_FILENO);
    // The device and inode of standard error, taken before and after, identify the open file.
    // Matching values show the command restored any redirection of its own.
    struct stat before
    {
    };
    ::fstat(STDERR_FILENO, &before);
    // Qt's messages reach the handler installed before the command (the test program's), and this
    // tap through it.
    const qmlwarnings::Tap messages;

    // Three arguments with no image path, so runCLI takes the usage branch and returns 2.
    const char *arguments[] = {"tavrilo-hub", "--fast", "--vision-analyze"};
    const int status = NativeVisionCore::runCLI(3, arguments);
    // Sent after runCLI returns. It must be the only line the tap records, showing the command
    // emitted nothing through it and left message handling as it found it.
    qWarning("after the command");

    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    struct stat after
    {
    };
    ::fstat(STDERR_FILENO, &after);

    EXPECT_EQ(status, 2);
    captured.seek(0);
    EXPECT_EQ(captured.readAll(), kUsageLine);
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(messages.lines(), QStringList{QStringLiteral("after the command")});
}

TEST_F(VisionCommand, WithoutTheVisionOptionTheOtherModesRun)
{
    // "--vision-analyzer" is not "--vision-analyze": only whole arguments select the command. The
    // export's refusal of a descriptor below 3 shows which mode ran, at once, where the window
    // would run until it is closed.
    const Outcome o =
        run({QStringLiteral("--vision-analyzer"), shot(), QStringLiteral("--capture-session-fd"), QStringLiteral("2")});
    // Exit 1, empty standard output and the frame-dump error on standard error together show that
    // the vision command never ran. The refused descriptor 2 is below 3.
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    EXPECT_TRUE(o.err.contains("Frame dump failed: --capture-session-fd requires")) << o.err.toStdString();
}
} // namespace
