// What big text costs the window: the views drawn by the software scene graph into an image, one
// synchronous frame at a time, as the headless export draws them. Each case names what it opens or
// appends; the time is that of the whole step up to the frame that shows it, on the window thread.
//
// - OpenDocument: the research tab shows a document of 10 MB, in one line or in many, its first
//   screen drawn. Beside it, today's earlier panel (the whole text in one TextEdit) with 1 MB in
//   many lines and 256 KiB in one, the most it can lay out within a benchmark's patience.
// - ScrollDocument: a page down through a document of 10 MB; "worst_ms" is the slowest step.
// - LongWord: a word of 100,000 characters through the positions presenter and laid out as its
//   label lays it out (the position text at 300 points, a cell at 75), against the raw word laid
//   out, which is what the presenter passed on before.
// - GatesFrame: the reconciliation and gates section, every block open, with such a word in one
//   place and in every place, against the same section with a sentence in each.
// - OpenDiff, ScrollDiff: a minified file's diff (a line of 100,000 characters) in the changes panel,
//   shown and scrolled, against the diff in one field that does not wrap, as the panel showed it.
// - ShellLine: a shell line of 1 MiB (and of 256 KiB) arriving at once into the transcript, its rows
//   synced and the build shell panel drawn, against 1 MiB of short lines, and against the earlier
//   line model that gave the whole line one row.
#include "BenchMain.h"
#include "BenchModel.h"
#include "ui/LongWordTurn.h"
#include "ui/gates/PositionsPresenter.h"
#include "terminal/LocalScreen.h"
#include "workspace/ShellLines.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QTextLayout>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
constexpr int kWidth = 1000;
constexpr int kHeight = 700;

QQmlEngine &engine()
{
    static QQmlEngine *const shared = [] {
        auto *made = new QQmlEngine;
        made->addImportPath(QStringLiteral("qrc:/qt/qml"));
        return made;
    }();
    return *shared;
}

// A view made from `qml` with `properties`, drawn by a render control into an image of its size.
class Frames
{
public:
    Frames(const char *qml, const QVariantMap &properties) : m_window(&m_control)
    {
        QQmlComponent component(&engine());
        component.setData(QByteArray(qml), QUrl(QStringLiteral("qrc:/bench/View.qml")));
        m_root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!m_root) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::abort();
        }
        m_root->setSize(QSizeF(kWidth, kHeight));
        m_window.setGeometry(0, 0, kWidth, kHeight);
        m_root->setParentItem(m_window.contentItem());
        m_image = QImage(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        m_window.setRenderTarget(QQuickRenderTarget::fromPaintDevice(&m_image));
    }
    ~Frames()
    {
        m_root->setParentItem(nullptr);
        m_root.reset();
        settle();
    }

    // Lets the items a change took away go, as the window's event loop does between frames.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    void draw()
    {
        m_control.polishItems();
        m_control.beginFrame();
        m_control.sync();
        m_control.render();
        m_control.endFrame();
    }
    // The item called `name` in the view's visual tree.
    QQuickItem *find(const QString &name) const { return find(m_root.get(), name); }
    QQuickItem *root() const { return m_root.get(); }

private:
    static QQuickItem *find(QQuickItem *under, const QString &name)
    {
        if (under->objectName() == name)
            return under;
        for (QQuickItem *child : under->childItems())
            if (QQuickItem *found = find(child, name))
                return found;
        return nullptr;
    }

    QQuickRenderControl m_control;
    QQuickWindow m_window;
    QImage m_image;
    std::unique_ptr<QQuickItem> m_root;
};

QString document(bool oneLine, qsizetype size)
{
    if (oneLine)
        return QStringLiteral("var a=1;function f(b){return b+a}").repeated(size / 34 + 1).left(size);
    QString text;
    text.reserve(size + 100);
    for (int line = 0; text.size() < size; ++line)
        text += QStringLiteral("2026-01-01T10:00:%1 build step %2 finished without warnings\n")
                    .arg(line % 60, 2, 10, QLatin1Char('0'))
                    .arg(line);
    return text.left(size);
}

// The documents card on its research tab, as the window shows it.
const char *const kDocuments = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    color: HubPalette.card
    HubViewState { id: state; model: host.model }
    DocumentsSection { anchors.fill: parent; anchors.margins: 21; model: host.model; viewState: state }
})";

// The research panel and the diff as they were: the whole text in one field in the viewport, which
// for a diff does not wrap and scrolls both ways.
const char *const kWholeText = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    property string text
    property bool diff: false
    color: HubPalette.card
    WorkspaceViewport {
        anchors.fill: parent; anchors.margins: 21
        offscreenExport: false
        horizontal: host.diff
        TextEdit {
            text: host.text
            textFormat: TextEdit.PlainText
            font: HubFonts.font("monospaced", host.diff ? 10 : 11)
            wrapMode: host.diff ? TextEdit.NoWrap : TextEdit.Wrap
            readOnly: true
            selectByMouse: true
        }
    }
})";

// Times showing `text` in a view emptied, drawn and settled before each round; `show` puts a text
// in the view.
template <typename Show>
void timeShowing(benchmark::State &state, Frames &frames, const QString &text, Show show)
{
    for (auto _ : state) {
        state.PauseTiming();
        show(QString());
        frames.draw();
        Frames::settle();
        state.ResumeTiming();
        show(text);
        frames.draw();
    }
}

// Arguments: 0, 1 are 10 MB in one line and in many lines; 2 and 3 today's earlier panel with
// 1 MB in many lines and 256 KiB in one.
void OpenDocument(benchmark::State &state)
{
    const int kind = int(state.range(0));
    const bool rows = kind < 2;
    const bool oneLine = kind == 0 || kind == 3;
    const QString text = document(oneLine, kind < 2 ? 10'000'000 : kind == 2 ? 1'000'000 : 256 * 1024);
    auto model = benchmodel::configuredModel();
    model->setSelectedDocumentTab(QStringLiteral("Research"));
    Frames frames(rows ? kDocuments : kWholeText, {{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    timeShowing(state, frames, text, [&](const QString &shown) {
        if (rows)
            model->setDocument(shown);
        else
            frames.root()->setProperty("text", shown);
    });
    static const char *const labels[] = {"10 MB in one line, rows", "10 MB in many lines, rows",
                                         "1 MB in many lines, whole text (before)",
                                         "256 KiB in one line, whole text (before)"};
    state.SetLabel(labels[kind]);
}
BENCHMARK(OpenDocument)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2);

void ScrollDocument(benchmark::State &state)
{
    auto model = benchmodel::configuredModel();
    model->setSelectedDocumentTab(QStringLiteral("Research"));
    model->setDocument(document(state.range(0) == 0, 10'000'000));
    Frames frames(kDocuments, {{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    frames.draw();
    QQuickItem *view = frames.find(QStringLiteral("documentText"));
    if (!view) {
        state.SkipWithError("no document view");
        return;
    }
    double worst = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        view->setProperty("contentY", view->property("contentY").toDouble() + 600);
        frames.draw();
        worst = std::max(worst, clock.nsecsElapsed() / 1e6);
    }
    state.counters["worst_ms"] = worst;
    state.SetLabel(state.range(0) == 0 ? "10 MB in one line" : "10 MB in many lines");
}
BENCHMARK(ScrollDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

// A minified file's diff: a line of 100,000 characters between two short ones.
QString minifiedDiff()
{
    return QStringLiteral("@@ -1 +1 @@\n-var a=1;\n+") + document(true, 100'000) + u'\n';
}

// The changes panel with a selected file's diff, as the window shows it (no read starts: the
// model's changes reader is shut down).
const char *const kChanges = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    color: HubPalette.card
    HubViewState { id: state; model: host.model }
    ChangesPanel { anchors.fill: parent; anchors.margins: 21; model: host.model; viewState: state }
})";

// The panel's properties, or the field's.
QVariantMap diffProperties(bool rows, HubModel &model)
{
    if (rows)
        return {{QStringLiteral("model"), QVariant::fromValue(&model)}};
    return {{QStringLiteral("diff"), true}};
}

std::unique_ptr<HubModel> changesModel()
{
    auto model = benchmodel::configuredModel();
    model->setChangesShuttingDown(true);
    model->setChangeFiles({{QStringLiteral("dist/app.min.js"), QStringLiteral("M")}});
    model->setSelectedChangePath(QStringLiteral("dist/app.min.js"));
    return model;
}

// Arguments: 0 the panel's rows, 1 the whole diff in one field (before).
void OpenDiff(benchmark::State &state)
{
    const bool rows = state.range(0) == 0;
    const QString diff = minifiedDiff();
    auto model = changesModel();
    Frames frames(rows ? kChanges : kWholeText, diffProperties(rows, *model));
    timeShowing(state, frames, diff, [&](const QString &shown) {
        if (rows)
            model->setSelectedChangeDiff(shown);
        else
            frames.root()->setProperty("text", shown);
    });
    state.SetLabel(rows ? "a line of 100,000 characters, rows" : "the same in one field (before)");
}
BENCHMARK(OpenDiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1);

// Steps of 600 points through the same diff: down through the rows, and (before) along the one
// field's line. "worst_ms" is the slowest step.
void ScrollDiff(benchmark::State &state)
{
    const bool rows = state.range(0) == 0;
    auto model = changesModel();
    model->setSelectedChangeDiff(minifiedDiff());
    Frames frames(rows ? kChanges : kWholeText, diffProperties(rows, *model));
    if (!rows)
        frames.root()->setProperty("text", minifiedDiff());
    frames.draw();
    QQuickItem *view = frames.find(rows ? QStringLiteral("changeDiff") : QStringLiteral("viewportFlickable"));
    if (!view) {
        state.SkipWithError("no diff view");
        return;
    }
    const char *const axis = rows ? "contentY" : "contentX";
    const double end = view->property(rows ? "contentHeight" : "contentWidth").toDouble();
    double worst = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        const double next = view->property(axis).toDouble() + 600;
        view->setProperty(axis, next < end ? next : 0.0);
        frames.draw();
        worst = std::max(worst, clock.nsecsElapsed() / 1e6);
    }
    state.counters["worst_ms"] = worst;
    state.SetLabel(rows ? "down the rows" : "along the line in one field (before)");
}
BENCHMARK(ScrollDiff)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100);

// Lays `text` out whole as a wrapping label `width` points wide does.
int layOut(const QString &text, qreal width)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(9);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Arguments: the width (300: the position text, 75: a cell), and 1 through the presenter or 0 raw.
void LongWord(benchmark::State &state)
{
    const qreal width = qreal(state.range(0));
    const bool presented = state.range(1) == 1;
    EventProjection::Position position{QStringLiteral("p-1"),  QStringLiteral("tavrilo_builder"),
                                       longword::word(),       longword::word(),
                                       QStringLiteral("None"), QStringLiteral("None")};
    const QSet<QString> opened{position.owner};
    for (auto _ : state) {
        QString shown = longword::word();
        if (presented) {
            const PositionRow row = positionrules::row(position, opened);
            shown = width > 100 ? row.position : row.confidence;
        }
        benchmark::DoNotOptimize(layOut(shown, width));
    }
    state.SetLabel(presented ? "through the presenter" : "raw (before)");
}
BENCHMARK(LongWord)
    ->Args({300, 1})
    ->Args({300, 0})
    ->Args({75, 1})
    ->Args({75, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

// The events card, every block open.
const char *const kEvents = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    color: HubPalette.paper
    HubViewState {
        id: state
        model: host.model
        expandedPositionOwners: ["tavrilo_builder"]
        expandedResponseOwners: ["tavrilo_builder"]
        expandedApprovalIDs: ["approval-2"]
        expandedReviewReason: true
        thinkingOverride: true
    }
    SectionCard { label: "Events"; anchors.fill: parent; EventsSection { model: host.model; viewState: state } }
})";

// Arguments: where the word of 100,000 characters is (Nowhere: a sentence in every place).
void GatesFrame(benchmark::State &state)
{
    const int place = int(state.range(0));
    auto model = benchmodel::configuredModel();
    model->setExpandedInspector(QStringLiteral("events"));
    Frames frames(kEvents, {{QStringLiteral("model"), QVariant::fromValue(model.get())}});
    for (auto _ : state) {
        state.PauseTiming();
        model->setEventProjection(EventProjection());
        frames.draw();
        Frames::settle();
        state.ResumeTiming();
        model->setEventProjection(longword::turn(longword::word(), place));
        frames.draw();
    }
    static const char *const labels[] = {"a sentence everywhere", "position",         "update",        "thinking",
                                         "approval summary",      "approval details", "review reason", "release checks",
                                         "input request",         "everywhere"};
    state.SetLabel(labels[place]);
}
BENCHMARK(GatesFrame)->DenseRange(longword::Nowhere, longword::Everywhere)->Unit(benchmark::kMillisecond)->MinTime(1);

// The line model as it was for a transcript of one open line: the line whole, in one row.
class OneRow : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() || m_row.isEmpty() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return index.row() == 0 && role == Qt::UserRole + 1 ? QVariant(m_row) : QVariant();
    }
    QHash<int, QByteArray> roleNames() const override { return {{Qt::UserRole + 1, "text"}}; }
    void set(const QString &row)
    {
        beginResetModel();
        m_row = row;
        endResetModel();
    }

private:
    QString m_row;
};

const char *const kShell = R"(
import QtQuick
import Tavrilo.Ui
Rectangle {
    id: host
    required property var model
    required property var lines
    color: HubPalette.card
    HubViewState { id: state; model: host.model }
    readonly property QtObject documents: QtObject {
        readonly property var shellLines: host.lines
        property string shellStatus: "Connected"
        property var shellID: "shell-1"
        property bool shellReady: true
    }
    BuildShellPanel {
        anchors.fill: parent; anchors.margins: 21
        model: host.model; viewState: state; documents: host.documents
    }
})";

// Arguments: the bytes, and 0 one line in rows, 1 short lines in rows, 2 one line in one row (before).
void ShellLine(benchmark::State &state)
{
    const qsizetype bytes = state.range(0);
    const int kind = int(state.range(1));
    QByteArray output = QByteArray("var a=1;function f(b){return b+a}").repeated(bytes / 34 + 1).left(bytes);
    if (kind == 1)
        for (qsizetype at = 99; at < output.size(); at += 100)
            output[at] = '\n';
    auto model = benchmodel::configuredModel();
    ShellLines lines;
    OneRow one;
    Frames frames(kShell, {{QStringLiteral("model"), QVariant::fromValue(model.get())},
                           {QStringLiteral("lines"),
                            QVariant::fromValue<QObject *>(kind == 2 ? static_cast<QObject *>(&one) : &lines)}});
    ShellTranscript transcript(LocalScreen::factory());
    for (auto _ : state) {
        state.PauseTiming();
        transcript.clear();
        lines.clear();
        one.set(QString());
        frames.draw();
        Frames::settle();
        state.ResumeTiming();
        transcript.append(output, 1);
        if (kind == 2)
            one.set(QString::fromUtf8(transcript.utf8()));
        else
            lines.sync(transcript);
        frames.draw();
    }
    static const char *const labels[] = {"one line, in rows", "lines of 100 bytes", "one line in one row (before)"};
    state.SetLabel(labels[kind]);
}
BENCHMARK(ShellLine)
    ->Args({1 << 20, 0})
    ->Args({256 << 10, 0})
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 2})
    ->Args({256 << 10, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);
} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    return benchmain::run(argc, argv);
}
