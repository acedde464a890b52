// One frame of the export: the window's root view drawn off screen and described.
#include "headless/HeadlessFrames.h"

#include "core/HubError.h"
#include "core/async/Sleep.h"
#include "headless/ActivityMetal.h"
#include "headless/FrameAnimations.h"
#include "headless/WebViewWatch.h"
#include "platform/BrowserEngineHelper.h"
#include "session/HubModel.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QScopeGuard>

#include <algorithm>

Q_LOGGING_CATEGORY(lcExport, "tavrilo.export")

namespace
{
using namespace std::chrono_literals;
const QString kRootView = QStringLiteral("qrc:/qt/qml/Tavrilo/Ui/window/HubView.qml");

// Passes a page's look must hold still for, 100 ms apart.
constexpr int kStillPasses = 5;

// What the frame's image shows in `areas` (in points), as one digest.
QByteArray shownDigest(const QImage &image, const QList<QRectF> &areas)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QRectF &area : areas) {
        const qreal scale = image.devicePixelRatio();
        const QImage part =
            image.copy(QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect().intersected(image.rect()));
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(part.constBits()), part.sizeInBytes()));
    }
    return digest.result();
}

QByteArray encodePNG(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}
} // namespace

const QList<HeadlessFrames::FrameRow> &HeadlessFrames::frameTable()
{
    static const QList<FrameRow> table{
        {QStringLiteral("01-app-selector"), false, QString(), QStringLiteral("Research")},
        {QStringLiteral("02-workspace-overview"), true, QString(), QStringLiteral("Research")},
        {QStringLiteral("03-parallel-workforce-metal"), true, QStringLiteral("workforce"), QStringLiteral("Research")},
        {QStringLiteral("04-documents-preview-shell"), true, QStringLiteral("documents"), QStringLiteral("Browser")},
        {QStringLiteral("05-events-reconciliation-gates"), true, QStringLiteral("events"), QStringLiteral("Research")},
        {QStringLiteral("06-documents-changes"), true, QStringLiteral("documents"), QStringLiteral("Changes")},
        {QStringLiteral("07-documents-browser"), true, QStringLiteral("documents"), QStringLiteral("Browser")},
        {QStringLiteral("08-documents-build-shell"), true, QStringLiteral("documents"), QStringLiteral("Build shell")},
    };
    return table;
}

const HeadlessFrames::FrameRow &HeadlessFrames::frameRow(const QString &name)
{
    const QList<FrameRow> &table = frameTable();
    const auto found = std::find_if(table.begin(), table.end(), [&](const FrameRow &row) { return row.name == name; });
    Q_ASSERT(found != table.end());
    return *found;
}

QString HeadlessFrames::renderModeName(bool nativeHierarchy)
{
    return nativeHierarchy ? QStringLiteral("windowless-native-hierarchy")
                           : QStringLiteral("image-renderer-capture-representation");
}

HeadlessFrames::FrameRenderer::FrameRenderer(bool nativeHierarchy)
    : m_nativeHierarchy(nativeHierarchy), m_engine(std::make_unique<QQmlEngine>())
{
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Compiled once for the export; each frame makes a new instance of it.
    m_component = std::make_unique<QQmlComponent>(m_engine.get(), QUrl(kRootView), QQmlComponent::PreferSynchronous);
    // The window exactly as it shows: its transitions have ended by the time it is looked at.
    if (m_nativeHierarchy)
        m_animations = std::make_unique<FrameAnimations>();
}

HeadlessFrames::FrameRenderer::~FrameRenderer()
{
    m_component.reset();
    m_engine.reset();
}

HeadlessFrames::FrameRenderer::Frame::~Frame()
{
    // The view leaves the window before the window goes; the view itself goes last.
    if (auto *root = qobject_cast<QQuickItem *>(view.get()))
        root->setParentItem(nullptr);
    window.reset();
    control.reset();
}

QImage HeadlessFrames::FrameRenderer::draw(HubModel &model, const QString &name)
{
    const std::unique_ptr<Frame> frame = make(model, name);
    return paint(*frame, name);
}

std::unique_ptr<HeadlessFrames::FrameRenderer::Frame> HeadlessFrames::FrameRenderer::make(HubModel &model,
                                                                                        const QString &name)
{
    const HubError unrendered(m_nativeHierarchy ? QStringLiteral("Cannot allocate windowless native-hierarchy capture.")
                                                : QStringLiteral("Cannot render temporal frame ") + name);
    if (!m_component->isReady()) {
        // The view's own errors say why; the sentence says which frame.
        qCWarning(lcExport).noquote() << m_component->errorString();
        throw unrendered;
    }
    // The window's views hold pages: an engine that would end the process at its first page is
    // refused before the first view is made.
    if (!m_engineChecked) {
        if (const std::optional<QString> engine = browserhelper::unavailable())
            throw HubError(*engine);
        m_engineChecked = true;
    }
    auto frame = std::make_unique<Frame>();
    // The window's root view exactly (native hierarchy) or built for export; a new one per frame.
    frame->view.reset(
        m_component->createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)},
                                                  {QStringLiteral("offscreenExport"), !m_nativeHierarchy},
                                                  {QStringLiteral("width"), kLogicalWidth},
                                                  {QStringLiteral("height"), kLogicalHeight}}));
    auto *root = qobject_cast<QQuickItem *>(frame->view.get());
    if (!root)
        throw unrendered;

    frame->image = QImage(kLogicalWidth * kScale, kLogicalHeight * kScale, QImage::Format_ARGB32_Premultiplied);
    if (frame->image.isNull())
        throw unrendered;
    frame->image.fill(Qt::transparent);
    frame->image.setDevicePixelRatio(kScale);
    // The window a render control draws for is never created on the platform: nothing can appear,
    // and the guard never counts it. The view lives in it from the start, as a window's view does,
    // so that what it holds (a page) is drawn for it while the frame waits.
    frame->control = std::make_unique<QQuickRenderControl>();
    frame->window = std::make_unique<QQuickWindow>(frame->control.get());
    frame->window->setGeometry(0, 0, kLogicalWidth, kLogicalHeight);
    root->setParentItem(frame->window->contentItem());
    QQuickRenderTarget target = QQuickRenderTarget::fromPaintDevice(&frame->image);
    target.setDevicePixelRatio(kScale);
    frame->window->setRenderTarget(target);
    if (frame->window->handle())
        throw unrendered;
    return frame;
}

void HeadlessFrames::FrameRenderer::pass(Frame &frame)
{
    // Laying the view out can start a transition (a panel shown fades in), and a transition's end
    // can change the layout: both until nothing moves, or a few rounds of what never ends.
    frame.control->polishItems();
    for (int round = 0; m_animations && m_animations->isRunning() && round < 4; ++round) {
        m_animations->runToTheirEnds();
        frame.control->polishItems();
    }
    // The software renderer draws only what changed since its last drawing into the same image.
    frame.control->beginFrame();
    frame.control->sync();
    frame.control->render();
    frame.control->endFrame();
}

QImage HeadlessFrames::FrameRenderer::paint(Frame &frame, const QString &name)
{
    const HubError uncaptured(m_nativeHierarchy ? QStringLiteral("Cannot capture the windowless native hierarchy.")
                                                : QStringLiteral("Cannot render temporal frame ") + name);
    pass(frame);
    if (frame.window->handle() || frame.image.isNull())
        throw uncaptured;
    return frame.image.copy();
}

namespace
{
// The model in a frame's view selection for as long as this lives, and as it was afterwards, on
// every way out.
class FrameSelection
{
public:
    FrameSelection(HubModel &model, const HeadlessFrames::FrameRow &row)
        : m_model(model), m_selected(model.selectedProfile()), m_tab(model.selectedDocumentTab()),
          m_inspector(model.expandedInspector())
    {
        model.setSelectedProfile(row.selected);
        model.setSelectedDocumentTab(row.tab);
        model.setExpandedInspector(row.inspector);
    }
    ~FrameSelection()
    {
        m_model.setSelectedProfile(m_selected);
        m_model.setSelectedDocumentTab(m_tab);
        m_model.setExpandedInspector(m_inspector);
    }
    FrameSelection(const FrameSelection &) = delete;
    FrameSelection &operator=(const FrameSelection &) = delete;

private:
    HubModel &m_model;
    bool m_selected;
    QString m_tab;
    QString m_inspector;
};

void drawLanes(HubModel &model, const HeadlessFrames::LanesDrawer &lanes)
{
    const bool running = model.running();
    const NativePresence &presence = model.presence();
    model.setRenderedActivity(
        lanes(NativePresence::mask(running ? presence.working : QSet<QString>()), running ? presence.velocity : 0.0F));
}

QImage gpuLanes(qint64 mask, float velocity)
{
    return ActivityMetal::render(HeadlessFrames::kLanesWidth, HeadlessFrames::kLanesHeight, int(mask), velocity).image;
}
} // namespace

HeadlessFrames::TemporalSnapshot HeadlessFrames::snapshot(FrameRenderer &renderer, HubModel &model, const FrameRow &row,
                                                          qint64 windowsBefore)
{
    return snapshot(renderer, model, row, windowsBefore, gpuLanes);
}

HeadlessFrames::TemporalSnapshot HeadlessFrames::snapshot(FrameRenderer &renderer, HubModel &model, const FrameRow &row,
                                                          qint64 windowsBefore, const LanesDrawer &lanes)
{
    const FrameSelection selection(model, row);
    drawLanes(model, lanes);
    return describe(renderer, model, row, renderer.draw(model, row.name), windowsBefore);
}

QCoro::Task<HeadlessFrames::TemporalSnapshot>
HeadlessFrames::snapshotAfterReads(FrameRenderer &renderer, HubModel &model, FrameRow row, qint64 windowsBefore,
                                   std::chrono::milliseconds patience, CancelToken token)
{
    const FrameSelection selection(model, row);
    drawLanes(model, gpuLanes);
    const std::unique_ptr<FrameRenderer::Frame> frame = renderer.make(model, row.name);
    QElapsedTimer clock;
    clock.start();
    co_await changesSettled(model, patience, token);
    co_await renderer.settle(*frame, std::max(patience - std::chrono::milliseconds(clock.elapsed()), 0ms), token);
    co_return describe(renderer, model, row, renderer.paint(*frame, row.name), windowsBefore);
}

QCoro::Task<void> HeadlessFrames::FrameRenderer::settle(Frame &frame, std::chrono::milliseconds patience,
                                                        CancelToken token)
{
    // A transition started while the view was made or laid out joins the animations' clock on the
    // event loop's next turn: run to its end then, and again for what its end starts.
    for (int round = 0; m_animations && round < 4; ++round) {
        co_await sleepFor(0ms, token);
        pass(frame);
        co_await sleepFor(0ms, token);
        if (!m_animations->isRunning())
            break;
    }
    const WebViewWatch pages(qobject_cast<QQuickItem *>(frame.view.get()));
    if (pages.isEmpty())
        co_return;
    QElapsedTimer clock;
    clock.start();
    // The view is drawn as a window draws it while its pages load: the engine draws a page for a
    // view that is shown.
    while (pages.loading() && clock.elapsed() < patience.count()) {
        pages.throwIfEnded();
        pass(frame);
        co_await sleepFor(50ms, token);
    }
    // Loaded, a page is shown once the engine has drawn it for the view, a few of its frames later:
    // until what the web views show has held still for half a second.
    QByteArray last;
    for (int still = 0; still < kStillPasses && clock.elapsed() < patience.count();) {
        pages.throwIfEnded();
        pass(frame);
        const QByteArray now = shownDigest(frame.image, pages.shownAreas());
        still = now == last ? still + 1 : 0;
        last = now;
        co_await sleepFor(100ms, token);
    }
    pages.throwIfEnded();
}

QCoro::Task<void> HeadlessFrames::changesSettled(HubModel &model, std::chrono::milliseconds patience, CancelToken token)
{
    QElapsedTimer clock;
    clock.start();
    while (model.changesLoading() && clock.elapsed() < patience.count()) {
        throwIfCancelled(token);
        co_await sleepFor(std::chrono::milliseconds(50), token);
    }
}

HeadlessFrames::TemporalSnapshot HeadlessFrames::describe(FrameRenderer &renderer, HubModel &model, const FrameRow &row,
                                                          const QImage &image, qint64 windowsBefore)
{
    const QByteArray png = encodePNG(image);
    if (png.isEmpty())
        throw HubError(QStringLiteral("Cannot encode temporal frame ") + row.name);
    requireOffscreen(windowsBefore, QStringLiteral("snapshot-") + row.name);

    Json agents = Json::array();
    if (model.running()) {
        QStringList working(model.presence().working.begin(), model.presence().working.end());
        working.sort();
        for (const QString &agent : working)
            agents.push_back(json::toStd(agent));
    }
    const TurnProgress &progress = model.headlessTurnProgress();
    Json metadata{
        {"name", json::toStd(row.name)},
        {"renderMode", json::toStd(renderModeName(renderer.nativeHierarchy()))},
        {"pixelFidelityVerified", false},
        {"documentTab", json::toStd(row.tab)},
        {"pixelWidth", image.width()},
        {"pixelHeight", image.height()},
        {"cloudConnected", model.cloudConnected() && model.headlessFrameCount() > 0},
        {"activeSpecialists", model.activeSpecialists().size()},
        {"activeAgents", agents},
        {"capturedAt", json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODate))},
        {"turnId", json::toStd(progress.turnID.value_or(QString()))},
        {"terminalCode", json::toStd(progress.terminalCode.value_or(QString()))},
        {"liveFramesReceived", model.headlessFrameCount()},
        {"persistedLedger", model.ledgerCaptureEvidence()},
        {"sha256", QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex().toStdString()},
    };
    return {png, std::move(metadata)};
}
