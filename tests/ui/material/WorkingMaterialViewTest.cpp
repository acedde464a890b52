// The working material section and the input requests card as the window shows them: driven with
// mouse and keys in an off-screen window, and drawn off screen for the vision command.
#include "ui/OffscreenReading.h"

#include "core/HubError.h"
#include "core/TextBreaks.h"
#include "session/SessionTestSupport.h"
#include "support/TestSupport.h"
#include "ui/material/BuildShellActions.h"
#include "ui/material/WorkingMaterialPresenter.h"
#include "ui/material/WorkingMaterialViews.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/IconTheme.h"
#include "ui/shared/Palette.h"
#include "terminal/LocalScreen.h"
#include "terminal/ScreenDrawing.h"
#include "workspace/ShellLines.h"

#include <QJSValue>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

// Links the statically built Tavrilo.Ui plugin, so the `import Tavrilo.Ui` in the sources below
// resolves.
Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace sessiontest;
using namespace testsupport;
using offscreen::expectFound;

// The documents card as the working screen hosts it.
const char *const kSection = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    property bool offscreen: false
    readonly property HubViewState viewState: state
    color: HubPalette.card
    HubViewState { id: state; model: host.model; offscreenExport: host.offscreen }
    DocumentsSection {
        objectName: "section"
        anchors.fill: parent
        anchors.margins: 21
        model: host.model
        viewState: state
    }
})";

// The build shell panel over a stand-in of the documents object: its own few lines, or `lines`.
const char *const kShell = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    property bool offscreen: false
    property var lines: null
    readonly property HubViewState viewState: state
    readonly property QtObject documents: QtObject {
        readonly property var shellLines: host.lines ? host.lines : few
        readonly property ListModel few: ListModel {
            ListElement { text: "$ make test" }
            ListElement { text: "[1/2] Building parser.o" }
            ListElement { text: "[2/2] Linking parser" }
            ListElement { text: "$ " }
        }
        property string shellStatus: "Connected"
        property var shellID: "shell-1"
        property bool shellReady: true
    }
    color: HubPalette.card
    HubViewState { id: state; model: host.model; offscreenExport: host.offscreen }
    BuildShellPanel {
        anchors.fill: parent
        anchors.margins: 21
        model: host.model
        viewState: state
        documents: host.documents
    }
})";

// The gates content over the model's projection, as the events card lists it, with actions that note
// each reply.
const char *const kInputRequests = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    property bool offscreen: false
    property var replies: []
    readonly property HubViewState viewState: state
    readonly property QtObject stand: QtObject {
        property bool controlsConnected: true
        readonly property QtObject actions: QtObject {
            function replyElicitation(requestID, action, content) {
                host.replies = host.replies.concat([{ requestID: requestID, action: action, content: content }])
            }
        }
    }
    color: HubPalette.card
    HubViewState { id: state; offscreenExport: host.offscreen }
    GatesPresenter { id: gates; model: host.model; viewState: state }
    PageSlots { id: pageSlots }
    ListView {
        x: 12; y: 12; width: parent.width - 24; height: parent.height - 24
        interactive: false
        model: gates.contentRows
        delegate: GatesRow {
            width: ListView.view.width; presenter: gates; hub: host.stand; viewState: host.viewState; pages: pageSlots
        }
    }
})";

// Each test gets its own watched engine, a fresh model and a folder for renders. Tests create an
// item from one of the sources above, show it when it must take input, then find, click and type
// into items by object name. renderAndRead draws an item off screen and reads the picture back.
class WorkingMaterialView : public ::testing::Test
{
protected:
    // Set before the test body creates any component.
    WorkingMaterialView() { useHubIconTheme(); }
    ~WorkingMaterialView() override
    {
        // Checked at teardown, so a QML warning anywhere in a test fails it, all warnings listed
        // one per line.
        EXPECT_TRUE(m_watched.warnings.isEmpty()) << m_watched.warnings.join(u'\n').toStdString();
    }

    // The model is a required property and so is given at creation, as is offscreen. Returns an
    // empty pointer when creation fails or the root is no QQuickItem, in which case `made`
    // destroys the object. Otherwise ownership moves to the returned pointer typed as an item.
    std::unique_ptr<QQuickItem> create(const char *qml, int width, int height, bool offscreen = false)
    {
        QQmlComponent component(&m_watched.engine);
        component.setData(QByteArray(qml), QUrl());
        std::unique_ptr<QObject> made(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(m_model.get())}, {QStringLiteral("offscreen"), offscreen}}));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        auto *item = qobject_cast<QQuickItem *>(made.get());
        if (!item)
            return {};
        made.release();
        item->setSize(QSizeF(width, height));
        return std::unique_ptr<QQuickItem>(item);
    }

    // Shows `root` in an off-screen window that takes mouse and keys.
    void show(QQuickItem *root)
    {
        // A new window for each show, replacing and destroying any earlier one.
        m_window = std::make_unique<QQuickWindow>();
        // Sized to the root, so that scene coordinates are window coordinates for the clicks.
        m_window->resize(int(root->width()), int(root->height()));
        root->setParentItem(m_window->contentItem());
        m_window->show();
        // Activation lets key clicks reach the focused field.
        m_window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The item called `name` among `root`'s visual descendants (views' delegates have no object
    // parent), or an object of `root`'s.
    static QObject *search(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QObject *found = search(child, name))
                return found;
        // Each visited item's direct object children are tried after its visual subtree, so the
        // first match in that order wins.
        return root->findChild<QObject *>(name, Qt::FindDirectChildrenOnly);
    }
    template <typename T = QQuickItem> T *find(QQuickItem *root, const QString &name)
    {
        // Records a failure when nothing matches or the type is wrong but still returns null, so
        // callers either assert on the result or pass it to click, which asserts.
        T *found = qobject_cast<T *>(search(root, name));
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    void click(QQuickItem *item)
    {
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isVisible());
        // The item's centre in scene coordinates, which equal window coordinates since the root
        // sits at the content item's origin.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    void type(QQuickItem *field, const QString &text)
    {
        click(field);
        // The click must have given the field focus, or the keys below would go elsewhere.
        ASSERT_TRUE(field->hasActiveFocus());
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }

    // The build shell panel at `size`, showing `lines`, once its transcript has made them all.
    std::unique_ptr<QQuickItem> showShell(ShellLines &lines, QSize size)
    {
        // Widths over 1000, the 1440 frame size, render as the export does; 1000 is the window at
        // its smallest.
        auto root = create(kShell, size.width(), size.height(), size.width() > 1000);
        if (!root)
            return root;
        root->setProperty("lines", QVariant::fromValue<QObject *>(&lines));
        show(root.get());
        auto *view = find<QQuickItem>(root.get(), QStringLiteral("shellTranscript"));
        // The transcript view's count reaching the model's row count shows the view has taken
        // every line.
        EXPECT_TRUE(waitUntil([&] { return view->property("count").toInt() == lines.rowCount(); }));
        return root;
    }

    // The panel the documents card shows now.
    QString panel(QQuickItem *root)
    {
        // The card's panel slot is a loader, and the panel's name is its loaded item's object
        // name; empty when either is missing.
        QObject *loader = find<QObject>(root, QStringLiteral("documentsPanel"));
        QObject *item = loader ? loader->property("item").value<QObject *>() : nullptr;
        return item ? item->objectName() : QString();
    }

    offscreen::Reading renderAndRead(QQuickItem *root, const QString &name)
    {
        const QImage image = offscreen::render(root, int(root->width()), int(root->height()));
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        // Saved in the fixture's folder, since the reader reads from a file.
        EXPECT_TRUE(image.save(path));
        // Setting HUB_KEEP_RENDERS to a folder keeps a copy of each render there for inspection.
        if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
            image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") + u'/' + name + QStringLiteral(".png"));
        // A failed read gives an empty reading, so the test goes on and its text checks fail
        // instead.
        return offscreen::read(path).value_or(offscreen::Reading());
    }

    offscreen::WatchedEngine m_watched;
    // Replaced in EachTabRendersItsTexts so that each frame starts from a fresh model.
    std::unique_ptr<HubModel> m_model = makeModel();
    std::unique_ptr<QQuickWindow> m_window;
    // Removed with the fixture, and the renders in it.
    QTemporaryDir m_dir;
};

// Signed in with a usable configuration.
void connect(HubModel &model)
{
    // Browser and shell frames need a signed-in model to show their connected states.
    model.setIdentityToken(QStringLiteral("identity"));
    model.setConfiguration(configuration());
}

void seedChanges(HubModel &model)
{
    // Status letters M, A and D; the row tints checked in
    // TheChangesPanelListsTheFilesAndTheSelectedDiff depend on them.
    model.setChangeFiles({{QStringLiteral("src/app.ts"), QStringLiteral("M")},
                          {QStringLiteral("src/parser/settings.ts"), QStringLiteral("A")},
                          {QStringLiteral("README.md"), QStringLiteral("D")}});
    // Gives the "First 200 changed files shown." line that the changes frame reads.
    model.setChangesTruncated(true);
    model.setSelectedChangePath(QStringLiteral("src/app.ts"));
    // Its added line holds "render(view)", which the diff checks look for.
    model.setSelectedChangeDiff(QStringLiteral("@@ -10,3 +10,6 @@\n export function main() {\n+  render(view);\n }\n"));
    NativeASTChange render;
    render.id = QStringLiteral("n1");
    render.kind = QStringLiteral("function");
    render.name = QStringLiteral("render");
    render.change = QStringLiteral("added");
    render.afterLine = 12;
    NativeASTResult ast;
    ast.status = QStringLiteral("parsed");
    ast.language = QStringLiteral("TypeScript");
    ast.scope = QStringLiteral("module src/app.ts");
    // One node, so the outline shows exactly one row.
    ast.nodes = QList<NativeASTChange>{render};
    model.setSelectedChangeAST(ast);
}

// A captured picture holding one line of text, as the export's captures hold pages.
QImage picture(const QString &text)
{
    // White, with 40-pixel black text, large enough for the reader to find.
    QImage image(900, 560, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(40, 40, 820, 80), Qt::AlignLeft, text);
    return image;
}

EventProjection::Elicitation request(const char *id, const char *mode, QStringList fields,
                                     std::optional<QString> url = std::nullopt)
{
    EventProjection::Elicitation r;
    // The id and the request id are the same, and the card names its items by it, as in
    // "field:req-1:a".
    r.id = r.requestID = QString::fromLatin1(id);
    r.mode = QString::fromLatin1(mode);
    r.message = QStringLiteral("Which database should the migration target?");
    r.fields = std::move(fields);
    r.url = std::move(url);
    return r;
}

// The tabs are clicked in an order that ends on Research, so the card ends where it began, on the
// empty state.
TEST_F(WorkingMaterialView, TabsPickThePanelAndAnUnknownValueShowsTheEmptyState)
{
    const auto root = create(kSection, 760, 520);
    ASSERT_TRUE(root);
    show(root.get());
    EXPECT_EQ(panel(root.get()), QStringLiteral("emptyPanel"));
    EXPECT_TRUE(find(root.get(), QStringLiteral("openADocument"))->isVisible());
    EXPECT_FALSE(find(root.get(), QStringLiteral("documentNameLine"))->isVisible());

    const std::vector<std::pair<QString, QString>> tabs{{"Changes", "changesPanel"},
                                                        {"Browser", "browserPanel"},
                                                        {"Build shell", "shellPanel"},
                                                        {"Research", "emptyPanel"}};
    for (const auto &[tab, shown] : tabs) {
        click(find(root.get(), QStringLiteral("tab:") + tab));
        // A click writes the tab into the model, and the loader follows the model.
        EXPECT_EQ(m_model->selectedDocumentTab(), tab);
        EXPECT_EQ(panel(root.get()), shown) << tab.toStdString();
        for (const QString &other : WorkingMaterial::tabs())
            EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("tab:") + other)->property("selected").toBool(),
                      other == tab);
    }

    // A value another writer put there: no tab highlighted, the plain document symbol, no button.
    m_model->setSelectedDocumentTab(QStringLiteral("Notes"));
    EXPECT_EQ(panel(root.get()), QStringLiteral("emptyPanel"));
    for (const QString &tab : WorkingMaterial::tabs())
        EXPECT_FALSE(find<QObject>(root.get(), QStringLiteral("tab:") + tab)->property("selected").toBool());
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("emptyIcon"))->property("symbol").toString(),
              QStringLiteral("doc"));
    EXPECT_FALSE(find(root.get(), QStringLiteral("openADocument"))->isVisible());

    // An opened text document on the research tab, with its name line.
    m_model->setDocumentURL(QUrl::fromLocalFile(QStringLiteral("/work/notes.md")));
    m_model->setDocument(QStringLiteral("# Notes\nThe parser rejects unknown keys."));
    // Clicking Research brings the tab back from the "Notes" value.
    click(find(root.get(), QStringLiteral("tab:Research")));
    EXPECT_EQ(panel(root.get()), QStringLiteral("textPanel"));
    EXPECT_TRUE(find(root.get(), QStringLiteral("documentNameLine"))->isVisible());
    // The name line belongs to the research tab only.
    click(find(root.get(), QStringLiteral("tab:Changes")));
    EXPECT_FALSE(find(root.get(), QStringLiteral("documentNameLine"))->isVisible());
}

// A research document of ten megabytes, in one line or in many, shows its first rows and makes
// only the rows on screen: the text panel is a list of the document's rows, a long line in pieces.
TEST_F(WorkingMaterialView, ALargeDocumentShowsItsFirstRows)
{
    for (const bool oneLine : {true, false}) {
        SCOPED_TRACE(oneLine ? "one line" : "many lines");
        // In the window at its smallest, and off screen at the frames' size.
        const QSize size = oneLine ? QSize(1000, 700) : QSize(1440, 900);
        QString text;
        if (oneLine) {
            // 9,999,999 units with no line end, cut into rows only by textbreaks.
            text = QString(9999999, u'x');
        } else {
            const QString line = QStringLiteral("The parser rejects unknown keys and reports each one.");
            // Each line ends with the text's length so far, so no two lines are the same; the loop
            // stops before 9,999,999 units.
            while (text.size() < 9999999 - line.size())
                text += line + QString::number(text.size()) + u'\n';
        }
        // Marks the start so that the first row can be recognised.
        text.replace(0, 5, QStringLiteral("start"));
        m_model->setSelectedDocumentTab(QStringLiteral("Research"));
        m_model->setDocumentURL(QUrl::fromLocalFile(QStringLiteral("/work/build.log")));
        m_model->setDocument(text);
        // The document is set before the card is made, so the panel opens with it; only the
        // many-lines case renders as the export does.
        const auto root = create(kSection, size.width(), size.height(), !oneLine);
        ASSERT_TRUE(root);
        show(root.get());
        ASSERT_EQ(panel(root.get()), QStringLiteral("textPanel"));
        auto *rows = find<QQuickItem>(root.get(), QStringLiteral("documentText"));
        ASSERT_TRUE(waitUntil([&] { return rows->property("count").toInt() > 0; }));
        // The one line needs at least 9,999,999 / kRowUnits pieces; the lines of about 60 units
        // give well over 100,000.
        EXPECT_GE(rows->property("count").toInt(), oneLine ? 9999999 / textbreaks::kRowUnits : 100000);
        // The rows made are a screenful, each bounded, the first the document's start.
        QList<QQuickItem *> made;
        for (QQuickItem *item : rows->property("contentItem").value<QQuickItem *>()->childItems())
            if (item->inherits("QQuickTextEdit") && item->isVisible())
                made.append(item);
        ASSERT_FALSE(made.isEmpty());
        // Far fewer than the rows in the list, so the view makes only what is near the screen.
        EXPECT_LT(made.size(), 200);
        // Child order need not follow position, so the rows are sorted top to bottom.
        std::sort(made.begin(), made.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        EXPECT_TRUE(made.constFirst()->property("text").toString().startsWith(QStringLiteral("start")));
        for (const QQuickItem *row : made)
            EXPECT_LE(row->property("text").toString().size(), textbreaks::kRowUnits);
        // In the window the panel fades in first.
        QQuickItem *slot = find<QQuickItem>(root.get(), QStringLiteral("documentsPanel"));
        // Rendering earlier would draw the panel faint.
        ASSERT_TRUE(waitUntil([&] { return slot->opacity() == 1; }));
        const offscreen::Reading reading =
            renderAndRead(root.get(), oneLine ? QStringLiteral("large-line") : QStringLiteral("large-document"));
        // A line of 'x' gives the reader no words, so only the many-lines render is read.
        if (!oneLine)
            expectFound(reading, {QStringLiteral("The parser rejects unknown keys")});
    }
}

// A shell line of a megabyte arriving at once shows in rows of bounded length, only those on screen
// made, its start first.
TEST_F(WorkingMaterialView, AMegabyteShellLineShowsInRows)
{
    // A transcript whose lines are drawn by the local screen.
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    // 42 bytes repeated 25,000 times: 1,050,000 bytes in one line with no line end.
    transcript.append(QByteArray("function render(view){return view.draw()};").repeated(25000), 1);
    // The lines model copies the transcript's state once; both sizes below show the same lines.
    lines.sync(transcript);
    for (const QSize size : {QSize(1000, 700), QSize(1440, 900)}) {
        const auto root = showShell(lines, size);
        ASSERT_TRUE(root);
        auto *view = find<QQuickItem>(root.get(), QStringLiteral("shellTranscript"));
        // The transcript keeps up to kMaximumBytes of the line, which the rows then cut into
        // pieces of at most kRowUnits.
        EXPECT_GE(lines.rowCount(), ShellTranscript::kMaximumBytes / textbreaks::kRowUnits);
        const QList<QQuickItem *> made = view->property("contentItem").value<QQuickItem *>()->childItems();
        // Every child counts here, and fewer than 40 means only a screenful is made.
        EXPECT_LT(made.size(), 40);
        for (const QQuickItem *row : made)
            EXPECT_LE(row->property("text").toString().size(), textbreaks::kRowUnits);
        const offscreen::Reading reading = renderAndRead(root.get(), QStringLiteral("shell-line-%1").arg(size.width()));
        expectFound(reading, {QStringLiteral("render(view)")});
    }
}

// A screen that fails at its first request, as one that crashed on what it was sent would.
class FailingScreen : public ScreenDrawing
{
public:
    // Keeps the events, so a later send can report a failure through them.
    void start(Events events) override { m_events = std::move(events); }
    void send(QByteArrayView) override
    {
        // The failure is reported on a later turn of the event loop, not within send. Tying the
        // timer to m_context drops the call if the screen is destroyed first.
        QTimer::singleShot(0, &m_context, [failed = m_events.failed] { failed(QStringLiteral("ended by signal 11")); });
    }

private:
    Events m_events;
    QObject m_context;
};

// A screen program that cannot be started.
class UnstartableScreen : public ScreenDrawing
{
public:
    // Throws as a program that is missing would.
    void start(Events) override { throw StartError("No such file or directory"); }
    void send(QByteArrayView) override {}
};

// The notices of a screen that failed, and the output it had not drawn, show in the transcript as
// any line does: after a screen started again, and when none could be started.
TEST_F(WorkingMaterialView, AShellWhoseScreenFailedShowsTheNoticeAndItsOutput)
{
    struct Case
    {
        const char *name;
        ShellTranscript::DrawingFactory factory;
        QString notice;
    };
    // Counts the drawings made: the first is the failing screen and every later one a real local
    // screen, so the transcript has to start a screen again.
    int made = 0;
    const Case cases[] = {
        {"restarted",
         [&made]() -> std::unique_ptr<ScreenDrawing> {
             if (made++ == 0)
                 return std::make_unique<FailingScreen>();
             return LocalScreen::factory()();
         },
         QStringLiteral("could not be drawn")},
        {"plain",
         []() -> std::unique_ptr<ScreenDrawing> { return std::make_unique<UnstartableScreen>(); },
         QStringLiteral("shown as plain text")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh transcript for each case, built on that case's factory.
        ShellTranscript transcript(c.factory);
        ShellLines lines;
        // Output with bold escape sequences and CRLF line ends, as a shell sends it.
        transcript.append("$ \x1b[1mcargo build\x1b[0m\r\n   Compiling parser v0.4.2\r\n", 1);
        // Each append is waited for before the next, so the screen's failure and any restart fall
        // between the two parts of the output.
        ASSERT_TRUE(waitUntil([&] { return transcript.utf8().contains("Compiling parser"); }));
        transcript.append("    Finished dev profile in 4.81s\r\n$ ", 1);
        ASSERT_TRUE(waitUntil([&] { return transcript.utf8().contains("Finished dev profile"); }));
        lines.sync(transcript);
        for (const QSize size : {QSize(1000, 700), QSize(1440, 900)}) {
            const auto root = showShell(lines, size);
            ASSERT_TRUE(root);
            const offscreen::Reading reading =
                renderAndRead(root.get(), QStringLiteral("shell-%1-%2").arg(QLatin1String(c.name)).arg(size.width()));
            // Each case's own notice must show beside both parts of the output.
            expectFound(reading, {c.notice, QStringLiteral("Compiling parser"), QStringLiteral("Finished dev profile")});
        }
    }
}

TEST_F(WorkingMaterialView, TheChangesPanelListsTheFilesAndTheSelectedDiff)
{
    seedChanges(*m_model);
    m_model->setSelectedDocumentTab(QStringLiteral("Changes"));
    const auto root = create(kSection, 760, 520);
    ASSERT_TRUE(root);
    show(root.get());
    // Held across the clear below, since the same list is expected to empty in place.
    auto *files = find<QObject>(root.get(), QStringLiteral("changeFiles"));
    ASSERT_TRUE(files);
    EXPECT_EQ(files->property("count").toInt(), 3);
    // The modified file is tinted green, the deleted one plain ink.
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("changeFile:src/app.ts"))->property("tint").value<QColor>(),
              Palette::green());
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("changeFile:README.md"))->property("tint").value<QColor>(),
              Palette::ink());
    EXPECT_TRUE(find<QObject>(root.get(), QStringLiteral("changeDiff"))
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("render(view)")));
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("changesTitle"))->property("text").toString(),
              QStringLiteral("src/app.ts"));
    // The outline's one row comes from the single node seedChanges sets.
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("astOutline"))->property("rows").toInt(), 1);

    // The model clears its changes (a project switch): the empty texts.
    m_model->clearChanges();
    // Clearing empties the list the card already shows.
    EXPECT_EQ(files->property("count").toInt(), 0);
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("diffPlaceholder"))->property("text").toString(),
              QStringLiteral("Select a file to inspect its working-tree diff."));
}

// A minified file's diff: its line of a hundred thousand characters is shown as rows, of which the
// view makes a screenful, in the window at its smallest and off screen at the frames' size.
TEST_F(WorkingMaterialView, AMinifiedFilesDiffShowsItsLongLineInRows)
{
    seedChanges(*m_model);
    // 46 units repeated 2000 times: a line of 92,000 units.
    const QString line = QStringLiteral("var render=function(view){return view.draw()};").repeated(2000);
    // A hunk header, a removed line, then the long line added.
    m_model->setSelectedChangeDiff(QStringLiteral("@@ -1 +1 @@\n-var old=1;\n+") + line + u'\n');
    m_model->setSelectedDocumentTab(QStringLiteral("Changes"));
    for (const QSize size : {QSize(1000, 700), QSize(1440, 900)}) {
        SCOPED_TRACE(size.width());
        // Only the frame size renders as the export does.
        const auto root = create(kSection, size.width(), size.height(), size.width() == 1440);
        ASSERT_TRUE(root);
        show(root.get());
        auto *rows = find<QQuickItem>(root.get(), QStringLiteral("changeDiff"));
        ASSERT_TRUE(waitUntil([&] { return rows->property("count").toInt() > 0; }));
        // The header and the removed line are a row each, and the long line with its "+" needs at
        // least line.size() / kRowUnits more.
        EXPECT_GE(rows->property("count").toInt(), 2 + line.size() / textbreaks::kRowUnits);
        // The view's text still ends with the whole long line: rows cut only what is shown.
        EXPECT_TRUE(rows->property("text").toString().endsWith(line + u'\n'));
        QList<QQuickItem *> made;
        for (QQuickItem *item : rows->property("contentItem").value<QQuickItem *>()->childItems())
            if (item->inherits("QQuickTextEdit") && item->isVisible())
                made.append(item);
        ASSERT_FALSE(made.isEmpty());
        EXPECT_LT(made.size(), 40);
        std::sort(made.begin(), made.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        // The view starts at its top, so the first made row is the hunk header.
        EXPECT_EQ(made.constFirst()->property("text").toString(), QStringLiteral("@@ -1 +1 @@"));
        for (const QQuickItem *row : made) {
            EXPECT_LE(row->property("text").toString().size(), textbreaks::kRowUnits);
            // Wrapped within the view: nothing to scroll sideways for.
            EXPECT_LE(row->width(), rows->width());
        }
        // In the window the panel fades in first.
        QQuickItem *slot = find<QQuickItem>(root.get(), QStringLiteral("documentsPanel"));
        ASSERT_TRUE(waitUntil([&] { return slot->opacity() == 1; }));
        // The syntax tree's part above the rows, whole: the view starts at its top.
        const offscreen::Reading reading = renderAndRead(root.get(), QStringLiteral("minified-diff-%1").arg(size.width()));
        expectFound(reading, {QStringLiteral("TypeScript AST declaration changes"), QStringLiteral("var old=1;")});
    }
}

TEST_F(WorkingMaterialView, TheBuildShellShowsItsTranscriptAndSendsTheTypedLine)
{
    const auto root = create(kShell, 760, 420);
    ASSERT_TRUE(root);
    show(root.get());
    EXPECT_EQ(find<QObject>(root.get(), QStringLiteral("shellTranscript"))->property("count").toInt(), 4);
    EXPECT_FALSE(find(root.get(), QStringLiteral("shellPlaceholder"))->isVisible());
    EXPECT_TRUE(find(root.get(), QStringLiteral("closeShell"))->isVisible());

    // The actions object sits among the panel's object children, and setSender replaces how lines
    // are sent.
    auto *actions = find<BuildShellActions>(root.get(), QStringLiteral("shellActions"));
    ASSERT_TRUE(actions);
    QStringList sent;
    bool fail = false;
    // Records each sent text and throws when `fail` is set, as a shell that is not ready would.
    actions->setSender([&](QString text) -> QCoro::Task<void> {
        sent.append(text);
        if (fail)
            throw HubError(QStringLiteral("Wait for the shell's initial STATUS before sending input."));
        co_return;
    });
    auto *state = root->property("viewState").value<HubViewState *>();
    QQuickItem *field = find(root.get(), QStringLiteral("shellInput"));

    type(field, QStringLiteral("ls -la"));
    EXPECT_EQ(state->shellInput(), QStringLiteral("ls -la"));
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    // Return sends the typed line with a line feed added, and clears both the view state and the
    // field.
    EXPECT_EQ(sent, QStringList{"ls -la\n"});
    EXPECT_TRUE(state->shellInput().isEmpty());
    EXPECT_TRUE(field->property("text").toString().isEmpty());

    // "Send" with nothing typed sends one line feed.
    click(find(root.get(), QStringLiteral("sendShell")));
    EXPECT_EQ(sent.last(), QStringLiteral("\n"));

    // A send that fails keeps the line: it is back in the field, the failure in the status line.
    fail = true;
    type(field, QStringLiteral("make"));
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    // The line comes back only once the failed send has finished, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !state->shellInput().isEmpty(); }));
    EXPECT_EQ(state->shellInput(), QStringLiteral("make"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("make"));
    // The error's text reaches the model's status message.
    EXPECT_EQ(m_model->message(), QStringLiteral("Wait for the shell's initial STATUS before sending input."));
}

TEST(ShellInput, AFailedSendLeavesWhatTheUserTypedSince)
{
    // The getter and setter below are all that send sees of the field.
    QString field = QStringLiteral("first");
    QString report;
    const shellinput::Field access{[&] { return field; }, [&](const QString &text) { field = text; }};
    // awaitFor runs the send to its end here.
    awaitFor(shellinput::send(
        access,
        [&](QString) -> QCoro::Task<void> {
            field = QStringLiteral("second"); // typed while the send was under way
            throw HubError(QStringLiteral("The shell connection closed."));
            co_return;
        },
        [&](const QString &sentence) { report = sentence; }));
    // Unlike the earlier failure, where the field was empty and got the sent line back, text typed
    // during the send is not overwritten.
    EXPECT_EQ(field, QStringLiteral("second"));
    EXPECT_EQ(report, QStringLiteral("The shell connection closed."));
}

TEST_F(WorkingMaterialView, AnAnswerCarriesEveryTypedFieldAndADeclineNothing)
{
    EventProjection projection;
    // Two requests both with a field "a", to show that values are kept per request.
    projection.elicitations = {request("req-1", "form", {"a", "b"}), request("req-2", "form", {"a"})};
    m_model->setEventProjection(projection);
    const auto root = create(kInputRequests, 520, 720);
    ASSERT_TRUE(root);
    show(root.get());
    EXPECT_FALSE(find(root.get(), QStringLiteral("noInputRequest"))->isVisible());

    // The same field name in two requests keeps two values.
    type(find(root.get(), QStringLiteral("field:req-1:b")), QStringLiteral("postgres "));
    type(find(root.get(), QStringLiteral("field:req-2:a")), QStringLiteral("kept here"));
    EXPECT_TRUE(find<QObject>(root.get(), QStringLiteral("field:req-1:a"))->property("text").toString().isEmpty());

    auto *req1 = find(root.get(), QStringLiteral("inputRequest:req-1"));
    auto *req2 = find(root.get(), QStringLiteral("inputRequest:req-2"));
    // Respond on the first request, decline on the second, in that order of replies.
    click(find(req1, QStringLiteral("respond")));
    click(find(req2, QStringLiteral("decline")));

    QVariant replies = root->property("replies");
    // A JavaScript array may arrive as a QJSValue, which is turned into a variant list first.
    if (replies.metaType() == QMetaType::fromType<QJSValue>())
        replies = replies.value<QJSValue>().toVariant();
    const QVariantList list = replies.toList();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap respond = list.at(0).toMap();
    EXPECT_EQ(respond.value("requestID").toString(), QStringLiteral("req-1"));
    EXPECT_EQ(respond.value("action").toString(), QStringLiteral("accept"));
    // Every field of the request is sent, an untyped one as an empty string.
    EXPECT_EQ(respond.value("content").toMap(), (QVariantMap{{"a", QString()}, {"b", "postgres "}}));
    const QVariantMap decline = list.at(1).toMap();
    EXPECT_EQ(decline.value("requestID").toString(), QStringLiteral("req-2"));
    EXPECT_EQ(decline.value("action").toString(), QStringLiteral("decline"));
    EXPECT_TRUE(decline.value("content").toMap().isEmpty());

    // Signed out: no answer can be pressed, but the fields still take typing.
    root->property("stand").value<QObject *>()->setProperty("controlsConnected", false);
    EXPECT_FALSE(find(req1, QStringLiteral("respond"))->isEnabled());
    EXPECT_FALSE(find(req1, QStringLiteral("decline"))->isEnabled());
    type(find(root.get(), QStringLiteral("field:req-1:a")), QStringLiteral("x"));
    // Typed values are stored in the view state under "request:field".
    EXPECT_EQ(root->property("viewState").value<HubViewState *>()->elicitationValues().value("req-1:a").toString(),
              QStringLiteral("x"));

    // Answered and gone: the empty text; a url request with an http address shows no page or field.
    projection.elicitations = {request("req-3", "url", {"token"}, QStringLiteral("http://example.test/"))};
    m_model->setEventProjection(projection);
    EXPECT_EQ(search(root.get(), QStringLiteral("field:req-3:token")), nullptr);
    // With no requests left, the empty text shows again.
    m_model->setEventProjection(EventProjection());
    EXPECT_TRUE(find(root.get(), QStringLiteral("noInputRequest"))->isVisible());
}

// Each tab of the card as the headless export draws it, read back by the vision command.
TEST_F(WorkingMaterialView, EachTabRendersItsTexts)
{
    // A frame is named for its render file, seeds a model, and lists the texts the reader must
    // find in it.
    struct Frame
    {
        QString name;
        std::function<void(HubModel &)> seed;
        QStringList texts;
    };
    const std::vector<Frame> frames{
        {"research-empty",
         [](HubModel &) {},
         {"Documents", "WORKING MATERIAL", "Research", "Changes", "Browser", "Build shell", "Research documents",
          "Open a project document or PDF", "Open a document"}},
        {"research-text",
         [](HubModel &m) {
             m.setDocumentURL(QUrl::fromLocalFile(QStringLiteral("/work/notes/release-plan.md")));
             m.setDocument(QStringLiteral("Release plan\n\nThe parser rejects unknown keys and reports each one."));
         },
         {"release-plan.md", "Release plan", "rejects unknown keys"}},
        {"changes",
         [](HubModel &m) {
             seedChanges(m);
             m.setSelectedDocumentTab(QStringLiteral("Changes"));
         },
         {"src/app.ts", "Refresh", "TypeScript AST declaration changes", "First 200 changed files shown.",
          "function render", "render(view)"}},
        {"browser",
         [](HubModel &m) {
             connect(m);
             m.setBrowserSessionPresent(true);
             m.setSelectedDocumentTab(QStringLiteral("Browser"));
         },
         // "Take control" is disabled without a grant: too faint for the reader.
         {"Open live browser", "The live browser is ready. Open its secure view."}},
        {"research-captured-pdf",
         [](HubModel &m) {
             m.setDocumentURL(QUrl::fromLocalFile(QStringLiteral("/work/papers/quarterly.pdf")));
             m.setCapturedPDF(picture(QStringLiteral("Quarterly report")));
         },
         {"quarterly.pdf", "Quarterly report"}},
        {"browser-captured",
         [](HubModel &m) {
             m.setCapturedBrowser(picture(QStringLiteral("Checkout page")));
             m.setSelectedDocumentTab(QStringLiteral("Browser"));
         },
         {"Checkout page"}},
        {"build-shell",
         [](HubModel &m) {
             connect(m);
             m.setRunning(true);
             m.setSelectedDocumentTab(QStringLiteral("Build shell"));
         },
         {"Not opened", "Open shell", "Shell output appears here after connection.", "Shell input"}},
    };
    for (const Frame &frame : frames) {
        // A fresh model for each frame, so no seed carries into the next.
        m_model = makeModel();
        frame.seed(*m_model);
        // Created with the off-screen flag and drawn without a window.
        const auto root = create(kSection, 760, 520, true);
        ASSERT_TRUE(root);
        SCOPED_TRACE(frame.name.toStdString());
        expectFound(renderAndRead(root.get(), frame.name), frame.texts);
    }

    connect(*m_model);
    const auto shell = create(kShell, 760, 360, true);
    ASSERT_TRUE(shell);
    expectFound(renderAndRead(shell.get(), QStringLiteral("shell-transcript")),
                {"Connected", "Reconnect", "Close", "make test", "Linking parser", "Shell input"});

    EventProjection projection;
    projection.elicitations = {request("req-1", "form", {"database", "schema"})};
    m_model->setEventProjection(projection);
    const auto card = create(kInputRequests, 520, 400, true);
    ASSERT_TRUE(card);
    // The reader must find the request's message, its field names and both buttons.
    expectFound(renderAndRead(card.get(), QStringLiteral("input-requests")),
                {"MCP input", "Which database should the migration target?", "database", "schema",
                 "Original request state retained", "Decline", "Respond"});
}
} // namespace
