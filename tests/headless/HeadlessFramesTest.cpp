// The export's frames: the window's root view drawn off screen into one frame, the view selection
// put back whatever happens, and the manifest's description of a run.
#include "headless/HeadlessFrames.h"

#include "ui/LongWordTurn.h"

#include "core/HubError.h"
#include "core/HubLayout.h"
#include "platform/MemoryKeyring.h"
#include "session/HubModel.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
std::unique_ptr<HubModel> makeModel()
{
    return std::make_unique<HubModel>(HubModel::Dependencies{std::make_shared<MemoryKeyring>(), {}, {}});
}

struct Selection
{
    bool profile;
    QString tab;
    QString inspector;
    bool operator==(const Selection &) const = default;
};
Selection selectionOf(const HubModel &model)
{
    return {model.selectedProfile(), model.selectedDocumentTab(), model.expandedInspector()};
}

TEST(HeadlessFrames, TheEightFramesInTheirOrder)
{
    QStringList names;
    for (const HeadlessFrames::FrameRow &row : HeadlessFrames::frameTable())
        names << row.name;
    EXPECT_EQ(names, QStringList({"01-app-selector", "02-workspace-overview", "03-parallel-workforce-metal",
                                  "04-documents-preview-shell", "05-events-reconciliation-gates",
                                  "06-documents-changes", "07-documents-browser", "08-documents-build-shell"}));
    const HeadlessFrames::FrameRow &shell = HeadlessFrames::frameRow(QStringLiteral("08-documents-build-shell"));
    EXPECT_EQ(shell.inspector, QStringLiteral("documents"));
    EXPECT_EQ(shell.tab, QStringLiteral("Build shell"));
    EXPECT_FALSE(HeadlessFrames::frameRow(QStringLiteral("01-app-selector")).selected);
}

TEST(HeadlessFrames, ASnapshotDrawsTheRootViewAndPutsTheSelectionBack)
{
    const auto model = makeModel();
    model->setExpandedInspector(QStringLiteral("events"));
    model->setSelectedDocumentTab(QStringLiteral("Changes"));
    const Selection before = selectionOf(*model);
    HeadlessFrames::FrameRenderer renderer(false);

    // The lanes follow the running turn's presence; none without a turn.
    std::vector<std::pair<qint64, float>> lanes;
    const auto drawer = [&](qint64 mask, float velocity) {
        lanes.emplace_back(mask, velocity);
        QImage image(HeadlessFrames::kLanesWidth, HeadlessFrames::kLanesHeight, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::darkGreen);
        return image;
    };
    const HeadlessFrames::TemporalSnapshot frame = HeadlessFrames::snapshot(
        renderer, *model, HeadlessFrames::frameRow(QStringLiteral("04-documents-preview-shell")), 0, drawer);
    EXPECT_EQ(selectionOf(*model), before);
    EXPECT_FALSE(model->renderedActivity().isNull());
    ASSERT_EQ(lanes.size(), 1U);
    EXPECT_EQ(lanes[0], std::make_pair(qint64(0), 0.0F));

    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(frame.data, "PNG"));
    EXPECT_EQ(decoded.size(), QSize(2880, 1800));
    const Json &m = frame.metadata;
    EXPECT_EQ(m.size(), 15U) << m.dump();
    EXPECT_EQ(m["name"], "04-documents-preview-shell");
    EXPECT_EQ(m["renderMode"], "image-renderer-capture-representation");
    EXPECT_EQ(m["documentTab"], "Browser");
    EXPECT_EQ(m["pixelWidth"], 2880);
    EXPECT_EQ(m["pixelHeight"], 1800);
    EXPECT_EQ(m["cloudConnected"], false);
    EXPECT_EQ(m["activeAgents"], Json::array());
    EXPECT_EQ(m["turnId"], "");
    EXPECT_EQ(m["terminalCode"], "");
    EXPECT_EQ(m["pixelFidelityVerified"], false);
    EXPECT_EQ(m["sha256"], QCryptographicHash::hash(frame.data, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_TRUE(m["persistedLedger"].is_object());

    // A running turn's working specialists light their lanes and are listed in order.
    NativePresence presence;
    presence.working = {QStringLiteral("tavrilo_builder"), QStringLiteral("tavrilo_architect")};
    presence.velocity = 42;
    model->setPresence(presence);
    model->setRunning(true);
    const Json running = HeadlessFrames::snapshot(
                             renderer, *model, HeadlessFrames::frameRow(QStringLiteral("01-app-selector")), 0, drawer)
                             .metadata;
    EXPECT_EQ(lanes.back(), std::make_pair(NativePresence::mask(presence.working), 42.0F));
    EXPECT_EQ(running["activeAgents"], Json::array({"tavrilo_architect", "tavrilo_builder"}));

    // A failure on the way leaves the selection as it found it.
    const auto failing = [](qint64, float) -> QImage { throw HubError(QStringLiteral("no GPU")); };
    EXPECT_THROW(HeadlessFrames::snapshot(renderer, *model,
                                          HeadlessFrames::frameRow(QStringLiteral("06-documents-changes")), 0, failing),
                 HubError);
    EXPECT_EQ(selectionOf(*model), before);
}

// The changes tab reads the changes again when it is made: its frame is drawn once that read has
// ended, not while its "Refresh" is greyed and its list is empty, and no later than the patience
// allows when the read hangs.
TEST(HeadlessFrames, TheChangesFrameIsDrawnAfterTheReadItsViewStarted)
{
    const auto model = makeModel();
    const Selection before = selectionOf(*model);
    HeadlessFrames::FrameRenderer renderer(false);
    const HeadlessFrames::FrameRow &changes = HeadlessFrames::frameRow(QStringLiteral("06-documents-changes"));
    model->setChangesLoading(true);

    bool drawn = false;
    std::optional<HeadlessFrames::TemporalSnapshot> frame;
    auto drive = [&]() -> QCoro::Task<void> {
        frame = co_await HeadlessFrames::snapshotAfterReads(renderer, *model, changes, 0, 30s, {});
        drawn = true;
    };
    auto driving = drive();
    EXPECT_FALSE(testsupport::waitUntil([&] { return drawn; }, 400ms));
    EXPECT_EQ(selectionOf(*model).tab, QStringLiteral("Changes")); // the frame's selection while it waits
    model->setChangesLoading(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return drawn; }, 10s));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->metadata["name"], "06-documents-changes");
    EXPECT_EQ(frame->metadata["documentTab"], "Changes");
    EXPECT_EQ(selectionOf(*model), before);

    // A read that never ends holds the frame for the patience only.
    model->setChangesLoading(true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_NO_THROW(
        testsupport::awaitFor(HeadlessFrames::snapshotAfterReads(renderer, *model, changes, 0, 300ms, {}), 10s));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(selectionOf(*model), before);
}

TEST(HeadlessFrames, TheManifestDescribesTheRun)
{
    const auto model = makeModel();
    QImage captured(4, 3, QImage::Format_RGB32);
    captured.fill(Qt::white);
    model->setCapturedBrowser(captured);
    const HeadlessFrames::RenderRun run{2, true, true, true, std::nullopt};
    const HeadlessFrames::WindowCensus census{{{}, {}}, 0, false};
    const Json frames = Json::array({Json{{"name", "01-app-selector"}}});

    const Json image = HeadlessFrames::manifestFor(*model, run, false, census, "llvmpipe", Json::object(), frames);
    EXPECT_EQ(image.size(), 25U) << image.dump();
    EXPECT_EQ(image["renderMode"], "image-renderer-capture-representation");
    EXPECT_EQ(image["browserSessionPixelsCaptured"], true);
    EXPECT_EQ(image["browserCaptureSource"], nullptr); // no capture source without a grant
    EXPECT_EQ(image["windowCreated"], false);
    EXPECT_EQ(image["cloudConnected"], false);
    EXPECT_EQ(image["metalDevice"], "llvmpipe");
    EXPECT_EQ(image["logicalWidth"], 1440);
    EXPECT_EQ(image["scale"], 2);
    EXPECT_EQ(image["shellRoundTripVerified"], true);
    EXPECT_EQ(image["frames"], frames);
    EXPECT_FALSE(image.contains("cleanupAwaited"));

    // The window's own hierarchy captures no pixels of live views, whatever the model holds.
    const Json native = HeadlessFrames::manifestFor(*model, run, true, census, "llvmpipe", Json::object(), frames);
    EXPECT_EQ(native["renderMode"], "windowless-native-hierarchy");
    EXPECT_EQ(native["browserSessionPixelsCaptured"], false);
    EXPECT_EQ(native["pdfPixelsCaptured"], false);
    EXPECT_EQ(native["browserCaptureSource"], nullptr);

    // A window more than before is "created".
    const HeadlessFrames::WindowCensus more{{{}, {}, {}}, 0, false};
    EXPECT_EQ(HeadlessFrames::manifestFor(*model, run, false, more, "x", Json::object(), frames)["windowCreated"],
              true);
}

// The window's own hierarchy, frame by frame: each shows the view its row selects, as the window
// shows it once its transitions have ended. Made on the working screen, the root view no longer
// shows the start of the screen switch (the landing, drawn for seven of eight frames), nor a panel
// at the start of its fade. Only the two rows with the same selection draw the same picture.
TEST(HeadlessFrames, NativeFramesShowWhatTheirRowSelects)
{
    const auto model = makeModel();
    model->setLayout(HubLayout::load());
    HeadlessFrames::FrameRenderer renderer(true);
    std::map<QByteArray, QStringList> drawings;
    for (const HeadlessFrames::FrameRow &row : HeadlessFrames::frameTable()) {
        const HeadlessFrames::TemporalSnapshot frame =
            testsupport::awaitFor(HeadlessFrames::snapshotAfterReads(renderer, *model, row, 0, 10s, {}), 60s);
        drawings[QCryptographicHash::hash(frame.data, QCryptographicHash::Sha256)] << row.name;
    }
    std::set<std::string> groups;
    for (const auto &[digest, names] : drawings)
        groups.insert(names.join(u'+').toStdString());
    EXPECT_EQ(groups, (std::set<std::string>{"01-app-selector", "02-workspace-overview", "03-parallel-workforce-metal",
                                             "04-documents-preview-shell+07-documents-browser",
                                             "05-events-reconciliation-gates", "06-documents-changes",
                                             "08-documents-build-shell"}));
}

// The eight frames of a turn that holds a word of 100,000 characters with no place to break in
// every place that shows text from outside, with a research document of one line of 9,999,999
// characters open: every frame is drawn (the test's time-out is its only clock).
TEST(HeadlessFrames, LongWordsAndALargeDocumentAreDrawn)
{
    const QString &word = longword::word();
    const auto model = makeModel();
    const EventProjection p = longword::turn(word, longword::Everywhere);
    model->setEventProjection(p);
    model->setTenantName(word);
    model->setMessage(word);
    model->setDocument(QString(9999999, u'x'));
    model->setDocumentURL(QUrl::fromLocalFile(QStringLiteral("/work/project/") + word + QStringLiteral(".log")));

    HeadlessFrames::FrameRenderer renderer(false);
    const auto drawer = [](qint64, float) {
        QImage image(HeadlessFrames::kLanesWidth, HeadlessFrames::kLanesHeight, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::darkGreen);
        return image;
    };
    for (const HeadlessFrames::FrameRow &row : HeadlessFrames::frameTable()) {
        SCOPED_TRACE(row.name.toStdString());
        const HeadlessFrames::TemporalSnapshot frame = HeadlessFrames::snapshot(renderer, *model, row, 0, drawer);
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(frame.data, "PNG"));
        EXPECT_EQ(decoded.size(), QSize(2880, 1800));
    }
}
} // namespace
