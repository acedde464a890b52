// The eight frames of an export, staged, and the manifest that describes them.
#include "headless/HeadlessFrames.h"

#include "core/HubError.h"
#include "headless/ActivityMetal.h"
#include "headless/HeadlessFrameStage.h"
#include "headless/StageFiles.h"
#include "session/HubModel.h"

#include <QDir>

Json HeadlessFrames::manifestFor(HubModel &model, const RenderRun &run, bool nativeHierarchy,
                                 const WindowCensus &census, const QString &device, const Json &throughput,
                                 const Json &frames)
{
    // The browser capture source is reported only for image captures; in native-hierarchy mode it
    // is null.
    const std::optional<QString> &source = model.documents()->browserCaptureSource();
    // Only the image-renderer mode produces captured pixels, so every pixels flag is false in
    // native-hierarchy mode.
    const bool pixelsCaptured = !nativeHierarchy;
    // cloudConnected needs at least one live frame besides a connection; windowCreated compares
    // the census with the count from before the export.
    return Json{
        {"renderMode", json::toStd(renderModeName(nativeHierarchy))},
        {"pixelFidelityVerified", false},
        {"logicalWidth", kLogicalWidth},
        {"logicalHeight", kLogicalHeight},
        {"scale", kScale},
        {"metalDevice", json::toStd(device)},
        {"metalTextureReadback", true},
        {"metalThroughput", throughput},
        {"layoutMutationVerified", true},
        {"cloudConnected", model.cloudConnected() && model.headlessFrameCount() > 0},
        {"liveProfile", run.liveProfile},
        {"observingExistingSession", run.observingSession},
        {"liveFramesReceived", model.headlessFrameCount()},
        {"journalEntries", model.events().size()},
        {"researchDocumentLoaded", !model.documentURL().isEmpty()},
        {"pdfPixelsCaptured", pixelsCaptured && model.hasCapturedPDF()},
        {"browserSessionPixelsCaptured", pixelsCaptured && model.hasCapturedBrowser()},
        {"browserViewerPixelsCaptured", source == QLatin1StringView("dcv-screenshot")},
        {"browserCaptureSource", pixelsCaptured && source ? Json(json::toStd(*source)) : Json(nullptr)},
        {"shellStatus", json::toStd(model.documents()->shellStatus())},
        {"shellRoundTripVerified", run.shellRoundTripVerified},
        {"windowCreated", census.windows.size() != run.windowsBefore},
        {"visibleWindowCount", census.visible},
        {"becameFrontmost", census.frontmost},
        {"frames", frames},
    };
}

QCoro::Task<HeadlessFrames::Export> HeadlessFrames::render(FrameRenderer &renderer, HubModel &model, RenderRun run,
                                                           std::map<QString, TemporalSnapshot> snapshots,
                                                           CancelToken token)
{
    // The layout check and the GPU probe run before the stage exists, so their failures leave
    // nothing to discard.
    verifyLayoutMutation();
    const QString device = ActivityMetal::render(kLanesWidth, kLanesHeight, 0, 0).device;
    const Json throughput = ActivityMetal::benchmark().manifest();
    throwIfCancelled(token);

    // The same fallback id as the local export, used to pick the default output directory.
    const QString appID = model.configuration() ? model.configuration()->appID : QStringLiteral("tavrilo-code");
    const QString output = QDir::cleanPath(run.output ? *run.output : HeadlessFrameStage::defaultOutput(appID));
    // Shared so that the Export and its caller hold the same stage to publish or discard.
    auto stage = std::make_shared<HeadlessFrameStage>(output);

    QStringList names;
    Json frames = Json::array();
    try {
        // Frames are written in the table's order, and `names` keeps that order for the
        // publication.
        for (const FrameRow &row : frameTable()) {
            throwIfCancelled(token);
            // With a configuration, the Changes frame refreshes the changes for the current
            // selection, or for the first changed file when none is selected.
            if (row.tab == QLatin1StringView("Changes") && model.configuration()) {
                // Named first: GCC 12 may destroy a temporary of a co_await expression twice.
                std::optional<QString> selected = model.selectedChangePath();
                co_await model.refreshChanges(std::move(selected));
                if (!model.selectedChangePath() && !model.changeFiles().isEmpty()) {
                    std::optional<QString> first = model.changeFiles().first().path;
                    co_await model.refreshChanges(std::move(first));
                }
            }
            // A frame snapshotted earlier in the live session is used as taken.
            const auto live = snapshots.find(row.name);
            TemporalSnapshot frame;
            if (live != snapshots.end())
                frame = live->second;
            else
                // The changes tab reads the changes again when it is shown, a web view loads its page:
                // the frame shows what they show once done.
                frame = co_await snapshotAfterReads(renderer, model, row, run.windowsBefore, run.readPatience, token);
            const QString file = row.name + QStringLiteral(".png");
            // The PNG goes into the stage directory, while its metadata records the path it will
            // have in the output.
            StageFiles::system().writeAtomically(stage->directory() + u'/' + file, frame.data);
            Json metadata = frame.metadata;
            metadata["file"] = json::toStd(output + u'/' + file);
            frames.push_back(std::move(metadata));
            names << row.name;
        }
    } catch (...) {
        // Any failure while drawing or writing removes the partial stage before it propagates.
        stage->discard();
        throw;
    }

    // The census and the check see the same window list: nothing runs in between.
    const WindowCensus census = windowCensus();
    try {
        requireOffscreen(census, run.windowsBefore, QStringLiteral("render-complete"));
    } catch (...) {
        stage->discard();
        throw;
    }
    Json manifest = manifestFor(model, run, renderer.nativeHierarchy(), census, device, throughput, frames);
    // The number of frames written, reported in the summary line.
    const qint64 count = qint64(frames.size());
    co_return Export{output, std::move(stage), names, std::move(manifest), count, device};
}
