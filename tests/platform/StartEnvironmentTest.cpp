#include "platform/StartEnvironment.h"
#include "platform/ChildProcess.h"
#include "platform/SceneGraphChoice.h"
#include "platform/TextAntialiasing.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>

// What the program settles in its environment, and what it reads there, is settled in main before
// any thread exists; writing it in this test program, whose application object has threads, is the
// very fault it guards against. So each case runs in a child of its own (this program, started with
// the case's name and the environment the case gives it), which does as the program's main does and
// prints what came of it, one "name=value" line each.

namespace
{
using Lines = std::map<QByteArray, QByteArray>;

// One line per variable of `names` found in `entries` ("NAME=value" entries), under `prefix`.
void printEntries(const char *prefix, const QByteArrayList &entries, const QByteArrayList &names)
{
    for (const QByteArray &entry : entries)
        for (const QByteArray &name : names)
            if (entry.startsWith(name + '='))
                std::printf("%s.%s\n", prefix, entry.constData());
}

void printVariable(const char *name)
{
    std::printf("%s=%s\n", name, qEnvironmentVariableIsSet(name) ? qgetenv(name).constData() : "(unset)");
}

int runChild(const QByteArray &what, int argc, char **argv)
{
    if (what == "settings") {
        startenvironment::set("HUB_TEST_GIVEN", "hub");
        startenvironment::set("HUB_TEST_ABSENT", "hub");
        startenvironment::set("HUB_TEST_GIVEN", "again");
        const std::optional<QByteArray> taken = startenvironment::take("HUB_TEST_TAKEN");
        const std::optional<QByteArray> never = startenvironment::take("HUB_TEST_NEVER");
        std::printf("taken=%s\nnever=%s\n", taken ? taken->constData() : "(none)",
                    never ? never->constData() : "(none)");
        printVariable("HUB_TEST_GIVEN");
        printVariable("HUB_TEST_ABSENT");
        printVariable("HUB_TEST_TAKEN");
        const QByteArrayList names{"HUB_TEST_GIVEN", "HUB_TEST_ABSENT", "HUB_TEST_OTHER", "HUB_TEST_TAKEN"};
        printEntries("given", startenvironment::asGiven(), names);
        printEntries("child", ChildProcess::environment(ChildProcess::Scrub::inherited), names);
    } else if (what == "antialiasing") {
        const QByteArray mode = textantialiasing::settle(textantialiasing::displayName(argc, argv));
        std::printf("mode=%s\n", mode.constData());
        printVariable("QSG_DISTANCEFIELD_ANTIALIASING");
        printEntries("given", startenvironment::asGiven(), {"QSG_DISTANCEFIELD_ANTIALIASING"});
    } else if (what == "scene-graph") {
        std::printf("chooses=%d\n", scenegraphchoice::environmentChooses() ? 1 : 0);
    } else {
        return 2;
    }
    return 0;
}

// Runs this program as a child doing `what` with the test's environment changed by `changes` (a
// value, or none to remove the variable); its lines.
Lines child(const char *what, const std::map<QString, std::optional<QString>> &changes)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : changes) {
        if (value)
            environment.insert(name, *value);
        else
            environment.remove(name);
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child=%1").arg(QLatin1String(what))});
    EXPECT_TRUE(program.waitForFinished(60000)) << what;
    EXPECT_EQ(program.exitCode(), 0) << what << ": " << program.readAllStandardError().toStdString();
    Lines lines;
    for (const QByteArray &line : program.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            lines[line.left(equals)] = line.mid(equals + 1);
    }
    return lines;
}

// The hub's settings are its own: the process and its libraries read them, the programs it starts
// get the user's environment (the user's value, or none where the user had none). A variable taken
// for this process alone (a launcher's startup id) is gone from both.
TEST(StartEnvironment, TheProgramsTheHubStartsGetTheUsersEnvironment)
{
    const Lines lines = child("settings", {{QStringLiteral("HUB_TEST_GIVEN"), QStringLiteral("user")},
                                           {QStringLiteral("HUB_TEST_ABSENT"), std::nullopt},
                                           {QStringLiteral("HUB_TEST_OTHER"), QStringLiteral("kept")},
                                           {QStringLiteral("HUB_TEST_TAKEN"), QStringLiteral("launch-1")},
                                           {QStringLiteral("HUB_TEST_NEVER"), std::nullopt}});
    EXPECT_EQ(lines, (Lines{{"taken", "launch-1"},
                            {"never", "(none)"},
                            {"HUB_TEST_TAKEN", "(unset)"},
                            {"HUB_TEST_GIVEN", "again"},
                            {"HUB_TEST_ABSENT", "hub"},
                            {"given.HUB_TEST_GIVEN", "user"},
                            {"given.HUB_TEST_OTHER", "kept"},
                            {"child.HUB_TEST_GIVEN", "user"},
                            {"child.HUB_TEST_OTHER", "kept"}}));
}

// The text's antialiasing, decided for the desktop without a display (fontconfig's alone, which
// depends on the machine), is the one set, and stays the hub's; a value the user set is left as it is.
TEST(StartEnvironment, TheTextAntialiasingDecidedIsTheOneSetAndAUsersIsLeftAsItIs)
{
    const Lines decided = child("antialiasing", {{QStringLiteral("QSG_DISTANCEFIELD_ANTIALIASING"), std::nullopt},
                                                 {QStringLiteral("DISPLAY"), std::nullopt}});
    const QByteArray mode = decided.at("mode");
    EXPECT_EQ(decided.at("QSG_DISTANCEFIELD_ANTIALIASING"), mode.isEmpty() ? QByteArray("(unset)") : mode);
    EXPECT_FALSE(decided.contains("given.QSG_DISTANCEFIELD_ANTIALIASING"));

    const Lines users =
        child("antialiasing", {{QStringLiteral("QSG_DISTANCEFIELD_ANTIALIASING"), QStringLiteral("subpixel")}});
    EXPECT_EQ(users.at("mode"), QByteArray());
    EXPECT_EQ(users.at("QSG_DISTANCEFIELD_ANTIALIASING"), QByteArray("subpixel"));
    EXPECT_EQ(users.at("given.QSG_DISTANCEFIELD_ANTIALIASING"), QByteArray("subpixel"));
}

// Each variable Qt Quick reads its scene graph from counts as the user's choice; an empty one does not.
TEST(StartEnvironment, EachOfQtQuicksSceneGraphVariablesIsTheUsersChoice)
{
    const QStringList names{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("QMLSCENE_DEVICE"),
                            QStringLiteral("QSG_RHI_BACKEND")};
    std::map<QString, std::optional<QString>> none;
    for (const QString &name : names)
        none[name] = std::nullopt;
    EXPECT_EQ(child("scene-graph", none).at("chooses"), QByteArray("0"));
    for (const QString &name : names) {
        std::map<QString, std::optional<QString>> changes = none;
        changes[name] = QString();
        EXPECT_EQ(child("scene-graph", changes).at("chooses"), QByteArray("0")) << name.toStdString() << " empty";
        changes[name] = QStringLiteral("software");
        EXPECT_EQ(child("scene-graph", changes).at("chooses"), QByteArray("1")) << name.toStdString();
    }
}
} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--child="))
            return runChild(argument.mid(8), argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
