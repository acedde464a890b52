// The workspace window's documents card and input requests card during a live turn, by mouse and
// keyboard: the build shell, input requests answered and declined, the live browser, the turn's
// changes, and a flood of coloured shell output into the shown rows.
#include "integration/WindowFixture.h"

#include "app/HubApplication.h"
#include "session/HubModel.h"
#include "session/ProjectModelSupport.h"
#include "support/TestSupport.h"
#include "workspace/NativeDocuments.h"
#include "workspace/ShellLines.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>
#include <vector>

using namespace windowtest;

namespace
{
// The text of the window's item named `name`; empty when there is none.
QString textOf(QQuickWindow *window, const char *name)
{
    auto *item = window->findChild<QQuickItem *>(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QString();
}

// A live turn that asks for input twice, offers a live browser and stays running, driven through the
// documents card and the input requests card with the mouse and the keyboard. The project folder
// is read by the companion program for the changes tab.
class WorkingMaterialWindow : public HubWindow
{
public:
    Json extraScenario() const override
    {
        const auto form = [](const char *id, const char *message, const char *field) {
            return Json{{"requestId", id},
                        {"params",
                         {{"mode", "form"},
                          {"message", message},
                          {"requestedSchema", {{"properties", {{field, {{"type", "string"}}}}}}}}},
                        {"requestState", std::string("state-") + id}};
        };
        return {{"turn",
                 {{"*",
                   {{"default",
                     {{"elicitations", {form("req-1", "Which branch?", "branch"), form("req-2", "Which tag?", "tag")}},
                      {"browserAvailable", true}}}}}}},
                {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", Json::array()}}}}}}}};
    }

    // Opens the window, signs in and starts a turn from the working screen.
    void startTurn(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(open(hub));
        ASSERT_NO_FATAL_FAILURE(signIn(hub));
        m_window = hub.window();
        m_window->resize(1280, 960);
        HubModel *model = hub.model();
        model->setSelectedProfile(true);
        model->setPrompt(QStringLiteral("Fix the failing build"));
        ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
        ASSERT_TRUE(waitUntil([&] { return model->hasOwnedCleanup() && model->running(); }, 20s))
            << model->message().toStdString();
    }

    // Starts a turn, opens the build shell by its tab and button, and waits until the shell's text
    // holds what `shown` asks for.
    void openTheShell(HubApplication &hub, const std::function<bool(const QString &)> &shown, std::chrono::seconds within)
    {
        ASSERT_NO_FATAL_FAILURE(startTurn(hub));
        NativeDocuments *documents = hub.model()->documents();
        ASSERT_NO_FATAL_FAILURE(click(item("tab:Build shell")));
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled("openShell"));
        ASSERT_TRUE(waitUntil([&] { return shown(documents->shellText()); }, within))
            << documents->shellStatus().toStdString();
    }

    // Stops the turn, closes the window and checks the hub's QML said nothing.
    void finish(HubApplication &hub)
    {
        ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
        ASSERT_TRUE(waitUntil([&] { return !hub.model()->hasOwnedCleanup() && !hub.model()->closingSession(); }, 30s))
            << hub.model()->message().toStdString();
        EXPECT_EQ(closeAndQuit(hub), 0);
        EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
    }

    // The log entries of `kind` the stand-in wrote since the test began.
    std::vector<Json> entries(const char *kind) const
    {
        std::vector<Json> found;
        for (const Json &entry : SharedStandIn::get().logEntries(m_cursor).entries)
            if (entry["kind"] == kind)
                found.push_back(entry);
        return found;
    }

    // Waits until a pending-input refresh asked for from now on has been applied: none runs now, so the
    // next one is sent after every answer recorded so far; then the stand-in has its query and the
    // model is done with the answer (a refresh counts as an invocation from before it asks until it
    // has applied what it got).
    void awaitNextPendingRefresh(HubModel *model)
    {
        ASSERT_TRUE(waitUntil([&] { return model->activeInvocations() == 0; }, 20s));
        const qint64 from = SharedStandIn::get().logEntries().next;
        ASSERT_TRUE(waitUntil(
            [&] { return model->activeInvocations() == 0 && !variablesOf("NativePending", from).empty(); }, 20s))
            << model->message().toStdString();
    }

    // Waits until the button `name` is shown and enabled, then clicks it.
    void clickWhenEnabled(const char *name, std::chrono::milliseconds timeout = 20s)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                QQuickItem *button = itemIfShown(name);
                return button && button->isVisible() && button->isEnabled();
            },
            timeout))
            << name;
        ASSERT_NO_FATAL_FAILURE(click(item(name)));
    }

protected:
    projectmodel::EnvironmentSetting m_companion{"TAVRILO_CODE_CLI", projectmodel::companionProgram().toUtf8()};
};

// The lines the transcript shows.
QStringList transcriptLines(QQuickItem *transcript)
{
    QStringList lines;
    for (QQuickItem *row : transcript->childItems()) {
        if (row->inherits("QQuickTextEdit") && row->isVisible())
            lines << row->property("text").toString();
        lines << transcriptLines(row);
    }
    return lines;
}

TEST_F(WorkingMaterialWindow, TheBuildShellTabOpensTheShellAndShowsTheEchoOfATypedCommand)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    NativeDocuments *documents = hub.model()->documents();

    ASSERT_NO_FATAL_FAILURE(click(item("tab:Build shell")));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("shellPanel") && itemIfShown("shellPanel")->isVisible(); }));
    EXPECT_TRUE(item("shellPlaceholder")->isVisible());
    EXPECT_FALSE(item("sendShell")->isEnabled()); // nothing to send to before the shell is ready
    EXPECT_EQ(item("openShell")->property("text").toString(), QStringLiteral("Open shell"));
    ASSERT_NO_FATAL_FAILURE(click(item("openShell")));
    ASSERT_TRUE(waitUntil([&] { return documents->shellReady(); }, 20s)) << documents->shellStatus().toStdString();
    EXPECT_EQ(item("openShell")->property("text").toString(), QStringLiteral("Reconnect"));
    EXPECT_TRUE(item("closeShell")->isVisible());

    ASSERT_NO_FATAL_FAILURE(click(item("shellInput")));
    type(QStringLiteral("echo built"));
    QTest::keyClick(m_window, Qt::Key_Return);
    QQuickItem *transcript = item("shellTranscript");
    ASSERT_TRUE(
        waitUntil([&] { return transcriptLines(transcript).join(u'\n').contains(QStringLiteral("echo built")); }, 20s))
        << transcriptLines(transcript).join(u'\n').toStdString();
    EXPECT_FALSE(item("shellPlaceholder")->isVisible());
    EXPECT_TRUE(item("shellInput")->property("text").toString().isEmpty());
    const std::vector<Json> inputs = entries("commandChannel");
    EXPECT_EQ(std::count_if(inputs.cbegin(), inputs.cend(),
                            [](const Json &e) {
                                return e.value("event", "") == "input" &&
                                       e.value("text", "").find("echo built") != std::string::npos;
                            }),
              1);

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// One request answered with what was typed into it, another declined after typing into it: the
// platform receives the typed content with the accept and no content at all with the decline.
// The answered request's row leaves the card while the events section is laid out again: the card
// once crashed there, reaching the removed row from its layout. The stand-in's pending list keeps
// naming answered requests, as a platform's lagging list would: the refreshes of the poll loop
// that follow the answers must not bring the rows back.
TEST_F(WorkingMaterialWindow, AnInputRequestIsAnsweredAsTypedAndAnotherDeclinedWithoutContent)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    // Both rows, placed by their positioner: until it has run they lie on one another, and a click
    // meant for the first row's button lands on the second's.
    ASSERT_TRUE(waitUntil(
        [&] {
            QQuickItem *first = itemIfShown("inputRequest:req-1");
            QQuickItem *second = itemIfShown("inputRequest:req-2");
            return first && second && first->height() > 0 && second->y() >= first->y() + first->height();
        },
        20s));
    const auto within = [this](const char *request, const char *name) {
        QQuickItem *card = itemIfShown(request);
        QQuickItem *found = card ? itemIfShown(name, card) : nullptr;
        EXPECT_TRUE(found) << request << ' ' << name;
        return found;
    };
    // The fields may lie below the section's scrolled end; they are focused as a tab would.
    for (const auto &[request, field, text] : {std::tuple{"inputRequest:req-1", "field:req-1:branch", "main"},
                                               std::tuple{"inputRequest:req-2", "field:req-2:tag", "v2"}}) {
        QQuickItem *input = within(request, field);
        ASSERT_TRUE(input);
        input->forceActiveFocus();
        type(QString::fromLatin1(text));
    }

    HubModel *model = hub.model();
    const auto pending = [&] {
        std::string ids = model->message().toStdString() + " | requests:";
        for (const EventProjection::Elicitation &request : model->eventProjection().elicitations)
            ids += ' ' + request.requestID.toStdString();
        return ids;
    };
    // The answered request's row stays under the pointer that answered it, shown answered; once the
    // pointer has left the list it leaves, and stays gone after the next refresh, whose answer still
    // names the request; the other request stays.
    const auto answer = [&](const char *request, const char *button, std::size_t replies) {
        const std::string row = std::string("inputRequest:") + request;
        ASSERT_NO_FATAL_FAILURE(click(within(row.c_str(), button)));
        ASSERT_TRUE(waitUntil([&] { return entries("elicitation").size() == replies; }, 20s)) << pending();
        ASSERT_EQ(entries("elicitation").back()["input"].value("requestId", ""), request);
        ASSERT_TRUE(waitUntil(
            [&] {
                QQuickItem *card = itemIfShown(row.c_str());
                return card && itemIfShown("requestAnswer", card);
            },
            20s))
            << pending();
        QTest::mouseMove(m_window, QPoint(2, 2));
        ASSERT_TRUE(waitUntil([&] { return !itemIfShown(row.c_str()); }, 20s)) << pending();
        ASSERT_NO_FATAL_FAILURE(awaitNextPendingRefresh(model));
        EXPECT_FALSE(itemIfShown(row.c_str())) << request << " came back: " << pending();
        ASSERT_TRUE(waitUntil([&] { return !model->controlInFlight(); }, 20s));
    };
    ASSERT_NO_FATAL_FAILURE(answer("req-1", "respond", 1));
    EXPECT_TRUE(itemIfShown("inputRequest:req-2")) << pending();
    ASSERT_NO_FATAL_FAILURE(answer("req-2", "decline", 2));
    EXPECT_TRUE(item("noInputRequest")->isVisible()) << pending();

    const std::string session = model->sessionID().toStdString();
    const std::vector<Json> replies = entries("elicitation");
    EXPECT_EQ(replies[0]["input"], (Json{{"sessionId", session},
                                         {"requestId", "req-1"},
                                         {"requestState", "state-req-1"},
                                         {"action", "accept"},
                                         {"content", "{\"branch\":\"main\"}"}}));
    EXPECT_EQ(
        replies[1]["input"],
        (Json{{"sessionId", session}, {"requestId", "req-2"}, {"requestState", "state-req-2"}, {"action", "decline"}}));

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}
} // namespace

namespace
{
// The web view of the live browser panel, once the panel shows one.
QObject *liveView(QQuickItem *viewer)
{
    // The viewer's item loads the preview from its file when it is made.
    auto *lazy = viewer ? viewer->property("item").value<QObject *>() : nullptr;
    auto *preview = lazy ? lazy->property("item").value<QObject *>() : nullptr;
    return preview ? preview->property("view").value<QObject *>() : nullptr;
}

// The browser tab during a turn that offers a live browser: the view opens on the stand-in's page,
// and control is taken and handed back from the window; the platform receives both.
TEST_F(WorkingMaterialWindow, TheLiveBrowserTabOpensThePageAndTakesAndReleasesControl)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    HubModel *model = hub.model();

    ASSERT_NO_FATAL_FAILURE(click(item("tab:Browser")));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("browserPanel") && itemIfShown("browserPanel")->isVisible(); }));
    EXPECT_EQ(textOf(m_window, "openBrowser"), QStringLiteral("Open live browser"));
    EXPECT_FALSE(item("browserControl")->isEnabled()); // nothing to control before the view is open
    ASSERT_NO_FATAL_FAILURE(clickWhenEnabled("openBrowser"));
    ASSERT_TRUE(waitUntil([&] { return model->documents()->browserAvailable(); }, 20s))
        << model->message().toStdString();
    EXPECT_EQ(textOf(m_window, "openBrowser"), QStringLiteral("Refresh live browser"));

    // The stand-in's page, loaded through the view's own profile.
    QObject *view = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            view = liveView(itemIfShown("browserViewer"));
            return view && !view->property("loading").toBool() &&
                   view->property("title").toString() == QStringLiteral("Live view");
        },
        30s))
        << (view ? view->property("title").toString().toStdString() : std::string("no view"));
    EXPECT_EQ(view->property("url").toUrl().host(), QStringLiteral("live.tavrilo.example"));

    for (const auto &[title, holder, next] : {std::tuple{"Take control", "customer", "Release control"},
                                              std::tuple{"Release control", "agent", "Take control"}}) {
        ASSERT_EQ(textOf(m_window, "browserControl"), QString::fromLatin1(title));
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled("browserControl"));
        ASSERT_TRUE(waitUntil(
            [&] { return model->browserHolder() == QLatin1String(holder) && !model->controlInFlight(); }, 20s))
            << model->message().toStdString();
        EXPECT_EQ(textOf(m_window, "browserControl"), QString::fromLatin1(next));
    }
    std::vector<std::string> holders;
    for (const Json &entry : entries("graphql"))
        if (entry.value("operation", "") == "NativeBrowser")
            holders.push_back(entry["variables"]["input"].value("holder", ""));
    EXPECT_EQ(holders, (std::vector<std::string>{"customer", "agent"}));

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// The same turn, on a project that is a git repository: a few seconds after the start, the builder
// rewrites three of its files through project calls, one of them a source file whose declarations
// the companion reads into an outline.
class WorkingMaterialTurnChanges : public WorkingMaterialWindow
{
public:
    void SetUp() override
    {
        WorkingMaterialWindow::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            projectmodel::makeRepository(m_project.path(), {{QStringLiteral("notes.txt"), "first\n"},
                                                            {QStringLiteral("src/app.txt"), "one\ntwo\n"},
                                                            {QStringLiteral("src/settings.py"), kSettingsBefore}}));
    }

    static constexpr const char *kSettingsBefore = "def load(path):\n    return {}\n";
    static constexpr const char *kSettingsAfter =
        "import errors\n\ndef load(path):\n    return {}\n\ndef check(keys):\n    return []\n";

    Json extraScenario() const override
    {
        const double deadline = double(QDateTime::currentMSecsSinceEpoch()) + 300000;
        const auto write = [deadline](int seq, const char *toolUse, const char *path, const char *content) {
            return Json{{"frame",
                         {{"seq", seq},
                          {"turnId", "t1"},
                          {"agent", "tavrilo_builder"},
                          {"kind", "project_call"},
                          {"payload",
                           {{"handsId", "$handsId"},
                            {"toolUseId", toolUse},
                            {"tool", "project_write_file"},
                            {"input", {{"path", path}, {"content", content}}},
                            {"deadline", deadline}}}}}};
        };
        Json scenario = WorkingMaterialWindow::extraScenario();
        scenario["realtime"] = {{"*",
                                 {{"queue", Json::array()},
                                  {"default",
                                   {{"send",
                                     {write(1, "tu-notes", "notes.txt", "first\nsecond\n"),
                                      write(2, "tu-app", "src/app.txt", "one\nthree\n"),
                                      write(3, "tu-settings", "src/settings.py", kSettingsAfter)}}}}}}};
        return scenario;
    }
};

// The changes tab once the turn has changed the three files: all are listed; pressing the source
// file shows its declarations' outline (and the window says nothing of it), and pressing a text file
// not shown selects it and shows its diff.
TEST_F(WorkingMaterialTurnChanges, TheChangesTabListsTheTurnsFilesAndShowsTheDiffOfTheOnePressed)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(startTurn(hub));
    const QString root = m_project.path();
    ASSERT_TRUE(waitUntil(
        [&] {
            return testsupport::readFile(root + QStringLiteral("/notes.txt")) == "first\nsecond\n" &&
                   testsupport::readFile(root + QStringLiteral("/src/app.txt")) == "one\nthree\n" &&
                   testsupport::readFile(root + QStringLiteral("/src/settings.py")) == kSettingsAfter;
        },
        30s))
        << hub.model()->message().toStdString();
    // Each write is answered once the read of the changes it made has ended: after the third
    // answer, no read of the turn's own is left to change the selection under the clicks below.
    ASSERT_TRUE(waitUntil([&] { return requests("NativeAnswer") >= 3; }, 30s));
    HubModel *model = hub.model();

    ASSERT_NO_FATAL_FAILURE(click(item("tab:Changes")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return itemIfShown("changeFile:notes.txt") && itemIfShown("changeFile:src/app.txt") &&
                   itemIfShown("changeFile:src/settings.py");
        },
        30s))
        << model->changesError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !model->changesLoading(); }, 30s));

    ASSERT_NO_FATAL_FAILURE(click(item("changeFile:src/settings.py")));
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("astOutline") != nullptr; }, 30s))
        << model->changesError().toStdString() << textOf(m_window, "astNote").toStdString();
    EXPECT_EQ(textOf(m_window, "changesTitle"), QStringLiteral("src/settings.py"));
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !model->changesLoading(); }, 30s));
    // The read may come back with a file already selected; the other one is pressed.
    const bool notesShown = model->selectedChangePath() == QStringLiteral("notes.txt");
    const QString pressed = notesShown ? QStringLiteral("src/app.txt") : QStringLiteral("notes.txt");
    const auto [added, removed] = notesShown ? std::pair{"+three", "-two"} : std::pair{"+second", " first"};

    ASSERT_NO_FATAL_FAILURE(click(item(("changeFile:" + pressed).toUtf8().constData())));
    ASSERT_TRUE(waitUntil([&] { return textOf(m_window, "changeDiff").contains(QLatin1String(added)); }, 30s))
        << model->changesError().toStdString() << textOf(m_window, "changeDiff").toStdString();
    const QString diff = textOf(m_window, "changeDiff");
    EXPECT_TRUE(diff.contains(QLatin1String(removed))) << diff.toStdString();
    EXPECT_EQ(textOf(m_window, "changesTitle"), pressed);
    EXPECT_FALSE(item("diffPlaceholder")->isVisible());

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// The same turn, with a shell that floods the window with 4 MiB of coloured build output as soon as
// it is connected.
class WorkingMaterialShellFlood : public WorkingMaterialWindow
{
public:
    Json extraScenario() const override
    {
        std::string chunk;
        for (int line = 0; chunk.size() < 64 * 1024 - 80; ++line)
            chunk += "\x1b[1;32m   Compiling\x1b[0m unit_" + std::to_string(line) + " \x1b[2m(debug)\x1b[0m\r\n";
        Json scenario = WorkingMaterialWindow::extraScenario();
        scenario["commandChannel"] = {{"*",
                                       {{"default",
                                         {{"send",
                                           {{{"stdout", chunk}, {"repeat", 4 * 1024 * 1024 / int(chunk.size()) + 1}},
                                            {{"stdout", "\x1b[32mFLOOD DONE\x1b[0m\r\n"}}}}}}}}};
        return scenario;
    }
};

// Four megabytes of coloured build output stream into the open Build shell tab. How the output is
// taken (in slices, the window's loop running between them) is the documents' own test's, and how
// long the window's thread is held at most is measured by shell_output_bench; here the whole road
// from the platform to the rows on screen.
TEST_F(WorkingMaterialShellFlood, ColouredOutputStreamsIntoTheShownRows)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(openTheShell(
        hub, [](const QString &text) { return text.contains(QStringLiteral("FLOOD DONE")); }, 60s));
    NativeDocuments *documents = hub.model()->documents();

    // The rows end with the last line sent, colours cleaned; the view shows rows of the flood, and
    // the transcript keeps only its end.
    ShellLines *lines = documents->shellLines();
    ASSERT_TRUE(waitUntil([&] {
        const int rows = lines->rowCount();
        return rows > 0 &&
               lines->data(lines->index(rows - 1), ShellLines::TextRole).toString() == QStringLiteral("FLOOD DONE");
    }));
    QStringList shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = transcriptLines(item("shellTranscript"));
        return std::any_of(shown.cbegin(), shown.cend(),
                           [](const QString &line) { return line.startsWith(QStringLiteral("   Compiling unit_")); });
    })) << shown.join(u'\n').left(400).toStdString();
    EXPECT_LE(documents->shellText().toUtf8().size(), 262144);

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// The same turn, with a shell whose first output is what libvterm 0.1.4 could not take: a repeat
// with nothing to repeat (a loop without end), control sequences with more parameters than it
// holds (a write past its array), a message of 64 KB of parameters, and a string's end cut between
// two messages after a control (a read past the write).
class WorkingMaterialShellHostileOutput : public WorkingMaterialWindow
{
public:
    Json extraScenario() const override
    {
        std::string parameters = "\x1b[";
        while (parameters.size() < 64000)
            parameters += "0;1;2;3;";
        std::string colours = "\x1b[";
        for (int i = 0; i < 10; ++i)
            colours += "38;5;1;";
        const Json send = {{{"stdout", "\x1b[3b"}},
                           {{"stdout", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17mseventeen\r\n"}},
                           {{"stdout", colours + "mcolours\r\n"}},
                           {{"stdout", parameters + "mparameters\r\n"}},
                           {{"stdout", "\x1bP$q\x01\x1b"}},
                           {{"stdout", "\\string\r\n"}},
                           {{"stdout", "done\r\n"}}};
        Json scenario = WorkingMaterialWindow::extraScenario();
        scenario["commandChannel"] = {{"*", {{"default", {{"send", send}}}}}};
        return scenario;
    }
};

// The window goes on: the transcript shows the text around the sequences and nothing of them, and a
// command typed after them is echoed.
TEST_F(WorkingMaterialShellHostileOutput, TheWindowGoesOnAndShowsOnlyTheText)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(openTheShell(
        hub, [](const QString &text) { return text.contains(QStringLiteral("done")); }, 20s));
    NativeDocuments *documents = hub.model()->documents();
    EXPECT_EQ(documents->shellText(), QStringLiteral("seventeen\ncolours\nparameters\nstring\ndone"));

    ASSERT_NO_FATAL_FAILURE(click(item("shellInput")));
    type(QStringLiteral("echo after"));
    QTest::keyClick(m_window, Qt::Key_Return);
    QStringList shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            shown = transcriptLines(item("shellTranscript"));
            return shown.join(u'\n').contains(QStringLiteral("echo after"));
        },
        20s))
        << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("parameters"))) << shown.join(u'\n').toStdString();
    EXPECT_EQ(documents->shellStatus(), QStringLiteral("Connected"));

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}

// What libvterm 0.1.4 took for glyphs wider than the row (a letter and fifty Hangul tone marks,
// joined into one glyph of 101 columns: the hub ended with SIGSEGV), marks it joins without end
// (60 KB of one after a letter), 8-bit answers to the screen's own questions, and a letter's accent
// cut off into the next message before a run of line feeds scrolled at once.
class WorkingMaterialShellMarksAndWidths : public WorkingMaterialWindow
{
public:
    static std::string repeated(const char *character, int times)
    {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += character;
        return out;
    }
    Json extraScenario() const override
    {
        const Json send = {{{"stdout", "v" + repeated("\xE3\x80\xAF", 50) + "\r\nafter the tone marks\r\n"}},
                           {{"stdout", "x" + repeated("\xE1\x9C\xB4", 20000) + "\r\nafter the joined marks\r\n"}},
                           {{"stdout", "\x1b G\x1b[1mbold\x1b[m\r\n" + repeated("line\r\n", 40)}},
                           {{"stdout", "$ ls\r\ncafe"}},
                           {{"stdout", "\xCC\x81.txt\r\nnotes.txt\r\n$ \r\n"}},
                           {{"stdout", "done\r\n"}}};
        Json scenario = WorkingMaterialWindow::extraScenario();
        scenario["commandChannel"] = {{"*", {{"default", {{"send", send}}}}}};
        return scenario;
    }
};

// The window goes on and the screen with it: no screen failed, the text after each is shown, and the
// accent stays with its letter.
TEST_F(WorkingMaterialShellMarksAndWidths, TheScreenDrawsThemAsATerminalDoes)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_NO_FATAL_FAILURE(openTheShell(
        hub, [](const QString &text) { return text.endsWith(QStringLiteral("done")); }, 20s));
    NativeDocuments *documents = hub.model()->documents();
    const QString text = documents->shellText();
    for (const char *line : {"after the tone marks", "after the joined marks", "bold", "caf\u00E9.txt"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line).normalized(QString::NormalizationForm_D)))
            << line << " in " << text.right(400).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("could not be drawn"))) << text.right(400).toStdString();
    EXPECT_EQ(documents->shellStatus(), QStringLiteral("Connected"));

    ASSERT_NO_FATAL_FAILURE(finish(hub));
}
} // namespace
