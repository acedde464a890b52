// Text from outside (a specialist's summary, an evaluator's reason, a file's name) as the window
// shows it, in an off-screen window that takes the mouse: markup is shown as the characters it is
// made of and fetches nothing, and a name's invisible direction controls are shown, not obeyed.
#include "ui/OffscreenReading.h"

#include "project/DocumentOpening.h"
#include "session/SessionTestSupport.h"
#include "support/QmlWarnings.h"
#include "support/TestSupport.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/ReleaseChecksPresenter.h"
#include "ui/shared/IconTheme.h"
#include "ui/window/QuickOpenPanels.h"
#include "workspace/ShellLines.h"
#include "terminal/LocalScreen.h"
#include "workspace/ShellTranscript.h"

#include <QDir>
#include <QHostAddress>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace std::chrono_literals;
using namespace sessiontest;
using testsupport::waitUntil;

// A web server on the loopback interface that answers nothing but notes the path of every request.
class Listener
{
public:
    Listener()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QList<QByteArray> request = socket->readLine().split(' ');
                    m_paths.append(request.size() > 1 ? QString::fromLatin1(request[1]) : QString());
                    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const char *path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1StringView(path));
    }
    const QStringList &paths() const { return m_paths; }

private:
    QTcpServer m_server;
    QStringList m_paths;
};

// An approval card over the release checks, as the events card stacks them.
const char *const kGates = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    property alias card: approval.card
    property alias checks: release.checks
    property alias openDetails: release.openDetails
    // The checks' whole reasons, by check, as the section's presenter gives them.
    property var reasons: ({})
    color: HubPalette.card
    ApprovalCard { id: approval; x: 21; y: 21; width: parent.width - 42 }
    ReleaseChecks {
        id: release; x: 21; y: approval.y + approval.height + 21; width: parent.width - 42
        reasonOf: check => parent.reasons[check] ?? ""
    }
})";

// The documents card as the working screen hosts it.
const char *const kDocuments = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    color: HubPalette.card
    HubViewState { id: state; model: host.model; offscreenExport: true }
    DocumentsSection {
        anchors.fill: parent
        anchors.margins: 21
        model: host.model
        viewState: state
    }
})";

// The build shell panel over the documents' transcript rows, `lines`.
const char *const kShell = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    required property var lines
    readonly property QtObject documents: QtObject {
        readonly property var shellLines: host.lines
        property string shellStatus: "Connected"
        property var shellID: "shell-1"
        property bool shellReady: true
    }
    color: HubPalette.card
    HubViewState { id: state; model: host.model; offscreenExport: true }
    BuildShellPanel {
        anchors.fill: parent
        anchors.margins: 21
        model: host.model
        viewState: state
        documents: host.documents
    }
})";

// The events card's content: the input requests and the status line at its bottom.
const char *const kEvents = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    color: HubPalette.card
    HubViewState { id: state; model: host.model; offscreenExport: true }
    EventsSection {
        anchors.fill: parent
        anchors.margins: 21
        model: host.model
        viewState: state
    }
})";

// A form request whose one field is titled `field`.
EventProjection inputRequest(const QString &field)
{
    EventProjection::Elicitation request;
    request.id = request.requestID = QStringLiteral("req-1");
    request.mode = QStringLiteral("form");
    request.message = QStringLiteral("Which file should the release ship?");
    request.fields = {field};
    EventProjection projection;
    projection.elicitations = {request};
    return projection;
}

class OutsideTextView : public ::testing::Test
{
protected:
    OutsideTextView() { useHubIconTheme(); }
    ~OutsideTextView() override
    {
        if (m_root)
            m_root->setParentItem(nullptr);
        m_root.reset();
        EXPECT_TRUE(m_watched.warnings.isEmpty()) << m_watched.warnings.join(u'\n').toStdString();
    }

    // Makes `qml` with `properties`, `size` points large, in an off-screen window that takes the mouse.
    void show(const char *qml, QSize size, const QVariantMap &properties)
    {
        QQmlComponent component(&m_watched.engine);
        component.setData(QByteArray(qml), QUrl());
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        ASSERT_TRUE(m_root) << component.errorString().toStdString();
        m_root->setSize(size);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        m_root->setParentItem(m_window->contentItem());
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QQuickItem *find(const QString &name, QQuickItem *under = nullptr) const
    {
        under = under ? under : m_root.get();
        if (under->objectName() == name)
            return under;
        for (QQuickItem *child : under->childItems())
            if (QQuickItem *found = find(name, child))
                return found;
        return nullptr;
    }

    // Rests the pointer on the middle of `item`.
    void hover(QQuickItem *item) const
    {
        ASSERT_TRUE(item && item->isVisible());
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseMove(m_window.get(), centre.toPoint());
    }

    // The tooltip the window shows now, if any: a pop-up's item lies in the window's overlay.
    QObject *shownToolTip(QQuickItem *under = nullptr) const
    {
        under = under ? under : m_window->contentItem();
        for (QQuickItem *child : under->childItems()) {
            if (child->isVisible() && child->inherits("QQuickPopupItem") && child->parent() &&
                child->parent()->inherits("QQuickToolTip"))
                return child->parent();
            if (QObject *found = shownToolTip(child))
                return found;
        }
        return nullptr;
    }

    // Draws the window's content at the frames' scale, keeps it when asked to and reads it back.
    offscreen::Reading read(const QString &name)
    {
        const QImage image = offscreen::render(m_root.get(), m_window->width(), m_window->height());
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
            image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") + u'/' + name + QStringLiteral(".png"));
        return offscreen::read(path).value_or(offscreen::Reading{});
    }

    // Loads a picture from `url` through the views' own engine and waits until `listener` was asked
    // for it: what the engine was asked to fetch before it has been asked for by then.
    void fetchThroughTheEngine(const Listener &listener, const QString &url, const QString &path)
    {
        QQmlComponent component(&m_watched.engine);
        component.setData(QStringLiteral("import QtQuick\nImage { source: \"%1\" }\n").arg(url).toUtf8(), QUrl());
        std::unique_ptr<QObject> image(component.create());
        ASSERT_TRUE(image) << component.errorString().toStdString();
        ASSERT_TRUE(waitUntil([&] { return listener.paths().contains(path); }, 20s));
        // The listener has no picture: the engine's fetch ends in an error, which the engine says
        // (a fault of this fetch, not of the views).
        constexpr int kImageError = 3; // Image.Error
        ASSERT_TRUE(waitUntil([&] { return image->property("status").toInt() == kImageError; }, 20s));
        qmlwarnings::expect(QStringLiteral("Error transferring ") + url);
        m_watched.warnings.clear();
    }

    offscreen::WatchedEngine m_watched;
    std::unique_ptr<HubModel> m_model = makeModel();
    std::unique_ptr<QQuickItem> m_root;
    std::unique_ptr<QQuickWindow> m_window;
    QTemporaryDir m_dir;
};

// A specialist's summary and an evaluator's reason holding an image tag, each longer than its place
// shows: hovering each shows the tag as text, and the address it names is never asked for.
TEST_F(OutsideTextView, MarkupInASummaryOrAReasonIsShownAsTypedAndFetchesNothing)
{
    Listener listener;
    const QString summary =
        QStringLiteral("Ship the parser <img src=\"%1\"> <b>now</b>").arg(listener.url("/summary.png")) +
        QStringLiteral(" Every unknown key is reported with its line.").repeated(6);
    const QString reason =
        QStringLiteral("Build failed <img src=\"%1\"> in <i>main</i>").arg(listener.url("/reason.png")) +
        QStringLiteral(" Every unknown key is reported.");

    EventProjection::Approval approval;
    approval.id = QStringLiteral("approval-1");
    approval.toolUseID = QStringLiteral("tool-use-1");
    approval.tool = QStringLiteral("approve_deploy");
    approval.summary = summary;
    // Decided: its summary keeps to two lines.
    approval.decision = QStringLiteral("approved");
    EventProjection projection;
    projection.evaluators.insert(QStringLiteral("build-green"), false);
    projection.evaluatorLabels.insert(QStringLiteral("build-green"), QStringLiteral("FAIL"));
    projection.evaluatorDetails.insert(QStringLiteral("build-green"), reason);
    ASSERT_NO_FATAL_FAILURE(
        show(kGates, {760, 560},
             {{QStringLiteral("card"), QVariant::fromValue(approvalCard(approval, {}, false, true))},
              {QStringLiteral("checks"), QVariant::fromValue(releaseChecks(projection))},
              {QStringLiteral("reasons"), QVariantMap{{QStringLiteral("build-green"), reason}}}}));

    struct Hovered
    {
        const char *item;
        QString text;
        const char *name;
        const char *tag;
    };
    for (const Hovered &hovered : {Hovered{"approvalSummary", summary, "summary-tooltip", "<b>"},
                                   Hovered{"releaseCheck:build-green", reason, "reason-tooltip", "<i>"}}) {
        SCOPED_TRACE(hovered.item);
        QTest::mouseMove(m_window.get(), QPoint(1, 1));
        ASSERT_TRUE(waitUntil([&] { return !shownToolTip(); }));
        ASSERT_NO_FATAL_FAILURE(hover(find(QString::fromLatin1(hovered.item))));
        QObject *tip = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tip = shownToolTip()) != nullptr; }));
        EXPECT_EQ(tip->property("text").toString(), hovered.text);
        // The tag's characters are read back from the drawn tooltip.
        const offscreen::Reading reading = read(QString::fromLatin1(hovered.name));
        for (const QString &shown : {QStringLiteral("<img src="), QString::fromLatin1(hovered.tag)})
            EXPECT_TRUE(reading.text.contains(shown))
                << shown.toStdString() << " not in: " << reading.text.toStdString();
    }

    // The reason's pop-up holds it whole, as text.
    m_root->setProperty("openDetails", QStringList{QStringLiteral("build-green")});
    const QQuickItem *whole = nullptr;
    const std::function<void(const QQuickItem *)> search = [&](const QQuickItem *under) {
        for (const QQuickItem *item : under->childItems()) {
            if (item->inherits("QQuickTextEdit") && item->isVisible() && !item->property("text").toString().isEmpty())
                whole = item;
            if (item->isVisible())
                search(item);
        }
    };
    ASSERT_TRUE(waitUntil([&] {
        search(m_window->contentItem());
        return whole != nullptr;
    }));
    EXPECT_EQ(whole->property("text").toString(), reason);
    EXPECT_GT(whole->property("lineCount").toInt(), 1); // wrapped within the pop-up
    const offscreen::Reading popover = read(QStringLiteral("reason-popover"));
    EXPECT_TRUE(popover.text.contains(QStringLiteral("<i>main</i>"))) << popover.text.toStdString();

    ASSERT_NO_FATAL_FAILURE(fetchThroughTheEngine(listener, listener.url("/later.png"), QStringLiteral("/later.png")));
    EXPECT_EQ(listener.paths(), QStringList{QStringLiteral("/later.png")});
}

// An evaluator's reason of a megabyte, one word (a hash, base64) or many: its tooltip shows a few
// lines of it, ending with an ellipsis, inside the window; the whole reason stays in its pop-up.
TEST_F(OutsideTextView, AMegabyteReasonGivesATooltipOfAFewLines)
{
    for (const QString &reason : {QString(1 << 20, u'f'), QStringLiteral("word ").repeated((1 << 20) / 5)}) {
        EventProjection projection;
        projection.evaluatorDetails.insert(QStringLiteral("build-green"), reason);
        ASSERT_NO_FATAL_FAILURE(show(kGates, {760, 560},
                                     {{QStringLiteral("card"), QVariant::fromValue(approvalCard({}, {}, false, true))},
                                      {QStringLiteral("checks"), QVariant::fromValue(releaseChecks(projection))}}));
        QTest::mouseMove(m_window.get(), QPoint(1, 1));
        ASSERT_NO_FATAL_FAILURE(hover(find(QStringLiteral("releaseCheck:build-green"))));
        QObject *tip = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (tip = shownToolTip()) != nullptr; }));
        const auto *label = tip->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(label);
        EXPECT_LE(label->property("lineCount").toInt(), 8);
        EXPECT_TRUE(label->property("text").toString().endsWith(u'\u2026'));
        const auto *shown = qobject_cast<QQuickItem *>(label->parentItem());
        ASSERT_TRUE(shown);
        const QRectF placed = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
        EXPECT_TRUE(QRectF(0, 0, 760, 560).contains(placed)) << placed.width() << "x" << placed.height();
        m_root->setParentItem(nullptr);
        m_root.reset();
    }
}

// An input request's field title holding an image tag: its hint shows the tag as text, and the
// address it names is never asked for (the style's own placeholder drew it as markup).
TEST_F(OutsideTextView, MarkupInAFieldTitleIsShownAsTypedAndFetchesNothing)
{
    Listener listener;
    m_model->setEventProjection(
        inputRequest(QStringLiteral("Branch <img src=\"%1\"> <b>now</b>").arg(listener.url("/field.png"))));
    ASSERT_NO_FATAL_FAILURE(
        show(kEvents, {760, 700}, {{QStringLiteral("model"), QVariant::fromValue(m_model.get())}}));
    const offscreen::Reading reading = read(QStringLiteral("field-hint-markup"));
    EXPECT_TRUE(reading.text.contains(QStringLiteral("<img src="))) << reading.text.toStdString();

    ASSERT_NO_FATAL_FAILURE(fetchThroughTheEngine(listener, listener.url("/later.png"), QStringLiteral("/later.png")));
    EXPECT_EQ(listener.paths(), QStringList{QStringLiteral("/later.png")});
}

// A name holding a right-to-left override before "gnp.yp" reads "py.png" where the override is
// obeyed, the classic way to disguise a file's type, and the override turns the rest of a sentence
// around. Wherever the window shows such a name, it shows what the name holds: a changed file, a
// sentence of the status line, a line of the build shell, an input request's field title.
TEST_F(OutsideTextView, ANameShowsItsDirectionOverrideInsteadOfObeyingIt)
{
    const QString disguised = QStringLiteral("invoice\u202Egnp.yp");
    ShellTranscript transcript(LocalScreen::factory());
    ShellLines lines;
    transcript.append("$ ls\r\n" + disguised.toUtf8() + "\r\nnotes.txt\r\n$ ", 1);
    lines.sync(transcript);

    struct Place
    {
        const char *name;
        std::function<void(HubModel &)> seed;
        const char *qml;
        QSize size;
    };
    const std::vector<Place> places{
        {"changes-file",
         [&](HubModel &m) {
             m.setSelectedDocumentTab(QStringLiteral("Changes"));
             m.setChangeFiles({{disguised, QStringLiteral("A")}, {QStringLiteral("notes.txt"), QStringLiteral("M")}});
             m.setSelectedChangePath(disguised);
         },
         kDocuments, {760, 360}},
        {"status-line",
         [&](HubModel &m) {
             m.setMessage(documentopening::unopenable(QStringLiteral("/work/") + disguised, ENOENT).description());
         },
         kEvents, {760, 500}},
        {"shell-line", [](HubModel &) {}, kShell, {760, 360}},
        {"field-hint", [&](HubModel &m) { m.setEventProjection(inputRequest(disguised)); }, kEvents, {760, 700}},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        m_model = makeModel();
        place.seed(*m_model);
        QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue(m_model.get())}};
        if (place.qml == kShell)
            properties.insert(QStringLiteral("lines"), QVariant::fromValue<QObject *>(&lines));
        ASSERT_NO_FATAL_FAILURE(show(place.qml, place.size, properties));
        const offscreen::Reading reading = read(QString::fromLatin1(place.name) + QStringLiteral("-override"));
        EXPECT_TRUE(reading.text.contains(QStringLiteral("gnp.yp"))) << reading.text.toStdString();
        EXPECT_FALSE(reading.text.contains(QStringLiteral("py.png"))) << reading.text.toStdString();
        m_root->setParentItem(nullptr);
        m_root.reset();
    }
}
// The window's own chooser (a desktop without a chooser portal) lists what the disk holds: a
// folder named with a right-to-left override before "gnp.yp" and a document named with tags (a name
// holds no "/") are shown as typed, never as "py.png" nor as bold and an image.
TEST_F(OutsideTextView, TheChooserShowsFileNamesAsTyped)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("invoice\u202Egnp.yp")));
    testsupport::writeFile(folder.filePath(QStringLiteral("Acme <b>bold <img src=x.png>.txt")), "x\n");
    ASSERT_NO_FATAL_FAILURE(show("import QtQuick\nItem {}", {760, 560}, {}));
    QuickOpenPanels panels(&m_watched.engine);
    panels.setWindow(m_window.get());
    QCoro::Task<std::optional<QUrl>> choice = panels.chooseDocument(QString());
    QObject *dialog = nullptr;
    for (QObject *child : m_window->findChildren<QObject *>())
        if (child->objectName() == QLatin1StringView("documentChooser"))
            dialog = child;
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path())));
    auto *shown = dialog->property("contentItem").value<QQuickItem *>();
    ASSERT_TRUE(shown && shown->parentItem());
    QQuickItem *popup = shown->parentItem();
    ASSERT_TRUE(waitUntil([&] {
        return find(QStringLiteral("chooserEntry:invoice\u202Egnp.yp"), popup) &&
               find(QStringLiteral("chooserEntry:Acme <b>bold <img src=x.png>.txt"), popup);
    }));

    const QImage image = offscreen::render(popup, int(popup->width()), int(popup->height()));
    const QString path = m_dir.filePath(QStringLiteral("chooser-names.png"));
    ASSERT_TRUE(image.save(path));
    if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
        image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") + QStringLiteral("/chooser-names.png"));
    const QString read = offscreen::read(path).value_or(offscreen::Reading{}).text;
    for (const char *typed : {"gnp.yp", "<b>bold", "<img src="})
        EXPECT_TRUE(read.contains(QString::fromLatin1(typed))) << typed << " not in: " << read.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("py.png"))) << read.toStdString();
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_EQ(testsupport::awaitFor(std::move(choice)), std::nullopt);
}
} // namespace
