#pragma once

#include "core/Json.h"
#include "core/WorkspaceEvent.h"
#include "core/async/CancelToken.h"
#include "headless/OffscreenWindowProof.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <QImage>
#include <QLoggingCategory>

#include <functional>
#include <optional>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

class FrameAnimations;
class HeadlessFrameStage;
class HubLayout;
class HubError;
class HubModel;
class JournalFolder;
class QQmlComponent;
class QQmlEngine;
class QQuickRenderControl;
class QQuickWindow;
class ResourceBundle;

// What the export itself has to say beside its lines (a view that cannot be made says why).
Q_DECLARE_LOGGING_CATEGORY(lcExport)

// The headless frame export and the checks it runs on its way: the local journal's tail, the
// off-screen window guard and the proof that the window's geometry follows the layout resource.
// Everything runs on the main thread.
class HeadlessFrames
{
public:
    // The whole export for the process's `arguments` (executable first). Throws HubError for every
    // refusal and failure, CancelledError once `token` fires.
    static QCoro::Task<void> dump(QStringList arguments, CancelToken token);

    // The export's cancellation check: throws CancelledError once `token` fired, counting the
    // signals that arrived while the export kept the event loop waiting (a frame is drawn, encoded
    // and staged without returning to it), so a stop asked for during a frame is never missed.
    static void throwIfCancelled(const CancelToken &token);

    // --- Frames ----------------------------------------------------------------------------------

    static constexpr int kLogicalWidth = 1440;
    static constexpr int kLogicalHeight = 900;
    static constexpr int kScale = 2;
    static constexpr int kLanesWidth = 1100;
    static constexpr int kLanesHeight = 128;

    // One row of the frame table: the file name without ".png" and the view selection it is drawn in.
    struct FrameRow
    {
        QString name;
        bool selected = true;
        QString inspector;
        QString tab;
    };
    // The eight frames of an export, in the order they are produced.
    static const QList<FrameRow> &frameTable();
    // The row named `name` (a live snapshot is taken with its row's values).
    static const FrameRow &frameRow(const QString &name);

    // The two ways of drawing a frame: the root view built for export (live views as captured
    // pictures, nothing scrolls), or exactly as the window shows it. Both draw off screen.
    static QString renderModeName(bool nativeHierarchy);

    // One encoded frame and what describes it in the manifest (15 keys).
    struct TemporalSnapshot
    {
        QByteArray data;
        Json metadata;
    };

    // Draws the window's root view, `HubView`, off screen: one QML engine for the export, a fresh
    // root view (and so a fresh view state) for every frame, drawn by Qt Quick's software renderer
    // through a render control into a 2880 x 1800 image. In the native hierarchy the view's
    // transitions are run to their ends before it is drawn, as the window shows a view it has shown
    // for a while. Main thread only.
    class FrameRenderer
    {
    public:
        explicit FrameRenderer(bool nativeHierarchy);
        ~FrameRenderer();
        FrameRenderer(const FrameRenderer &) = delete;
        FrameRenderer &operator=(const FrameRenderer &) = delete;

        // One frame's view in the window of a render control, which is never created on the
        // platform, and the image it is drawn into.
        struct Frame
        {
            Frame() = default;
            ~Frame();
            Frame(const Frame &) = delete;
            Frame &operator=(const Frame &) = delete;

            std::unique_ptr<QObject> view;
            std::unique_ptr<QQuickRenderControl> control;
            std::unique_ptr<QQuickWindow> window;
            QImage image;
        };

        bool nativeHierarchy() const { return m_nativeHierarchy; }
        // The root view of `model` at 1440 x 900 points and scale 2: made, polished, synchronised
        // and drawn in one go, so the model cannot change in between. Throws the mode's sentences.
        QImage draw(HubModel &model, const QString &name);
        // The same in steps: the view made (its panels start what they start on being shown: a
        // changes read, a page), waited for until what it shows has settled, then drawn. The first
        // view refuses a browser engine whose helper program is missing or cannot run.
        std::unique_ptr<Frame> make(HubModel &model, const QString &name);
        // Waits, within `patience`, for the pages of the view's web views to load and to be shown,
        // drawing the view meanwhile as a window draws it; a page still coming then (a slow page, an
        // engine slow to start its process) is drawn as it stands. Throws "The browser engine failed
        // while the frame was drawn." when the engine ends a process that draws one of them, or
        // its processes are all gone while a page waits for one.
        QCoro::Task<void> settle(Frame &frame, std::chrono::milliseconds patience, CancelToken token);
        QImage paint(Frame &frame, const QString &name);

    private:
        // One drawing of the frame's view into its image.
        void pass(Frame &frame);

        bool m_nativeHierarchy;
        std::unique_ptr<QQmlEngine> m_engine;
        std::unique_ptr<QQmlComponent> m_component;
        std::unique_ptr<FrameAnimations> m_animations;
        bool m_engineChecked = false;
    };

    // Puts `model` into the row's view selection, draws the lanes for the current activity into
    // `renderedActivity` (kept afterwards), draws and encodes the frame, checks that no window
    // appeared, and describes the frame. The view selection is back as it was on every way out.
    static TemporalSnapshot snapshot(FrameRenderer &renderer, HubModel &model, const FrameRow &row,
                                     qint64 windowsBefore);
    // The lanes the snapshot draws, kept apart so a test can stand in for the GPU.
    using LanesDrawer = std::function<QImage(qint64 activeMask, float velocity)>;
    static TemporalSnapshot snapshot(FrameRenderer &renderer, HubModel &model, const FrameRow &row,
                                     qint64 windowsBefore, const LanesDrawer &lanes);
    // The snapshot of a frame whose view reads or loads what it shows when it is made (the changes
    // tab's read, a web view's page): drawn once that has ended and is shown, or once `patience` has
    // passed (then as it stands). Throws the renderer's sentence when the browser engine ends on the
    // way.
    static QCoro::Task<TemporalSnapshot> snapshotAfterReads(FrameRenderer &renderer, HubModel &model, FrameRow row,
                                                            qint64 windowsBefore, std::chrono::milliseconds patience,
                                                            CancelToken token);
    // Returns once no changes read is under way, or once `patience` has passed; checks `token`
    // every 50 ms.
    static QCoro::Task<void> changesSettled(HubModel &model, std::chrono::milliseconds patience, CancelToken token);
    // Encodes a drawn frame, checks that no window appeared and describes the frame (15 keys).
    static TemporalSnapshot describe(FrameRenderer &renderer, HubModel &model, const FrameRow &row, const QImage &image,
                                     qint64 windowsBefore);

    // What the render hands to the capture run for publication.
    struct Export
    {
        QString output;
        std::shared_ptr<HeadlessFrameStage> stage;
        QStringList names;
        Json manifest;
        qint64 count = 0;
        QString device;
    };
    struct RenderRun
    {
        qint64 windowsBefore = 0;
        bool liveProfile = false;
        bool observingSession = false;
        bool shellRoundTripVerified = false;
        // The folder named on the command line; the private default folder when absent.
        std::optional<QString> output;
        // How long a frame waits for the read its view started (the capture's own wait, at least
        // ten seconds).
        std::chrono::milliseconds readPatience{10'000};
    };
    // The layout check, the GPU probe and benchmark, the stage, the eight frames (taking a live one
    // from `snapshots` where the run supplied it), the window check and the manifest's 25 keys.
    // Checks for cancellation before the stage and before each frame; a failure or a cancellation
    // after the stage exists discards it.
    static QCoro::Task<Export> render(FrameRenderer &renderer, HubModel &model, RenderRun run,
                                      std::map<QString, TemporalSnapshot> snapshots, CancelToken token);

    // --- The live tool proofs ---------------------------------------------------------------------

    // A wait for the observed turn that ran out: `sentence`, followed by the frame journal's when it
    // holds the turn's frames back (it cannot be written, or another process keeps its lock).
    static HubError turnNotFollowed(const HubModel &model, const QString &sentence);
    // The observed turn ended, with `code`, before the activity an export waits for.
    static HubError turnEnded(const QString &code);

    enum class BrowserNavigationState { Pending, Succeeded, Failed };
    // Whether a specialist of turn `turnID` navigated the owned browser: the newest successful
    // navigation wins over any failed one.
    static BrowserNavigationState browserNavigationState(const QList<WorkspaceEvent> &events,
                                                         const std::optional<QString> &turnID);
    // Waits for a successful navigation of the observed turn, opens the session's live browser and
    // captures it into `capturedBrowser`. `wait` is the capture wait in seconds.
    static QCoro::Task<void> browserProof(HubModel &model, double wait, qint64 windowsBefore, CancelToken token);
    // Opens the build shell, waits for it, runs a harmless printf and waits for its output.
    static QCoro::Task<void> shellProof(HubModel &model, CancelToken token);
    // "TAVRILO_SHELL_PROOF_" and 32 upper-case hexadecimal digits, new for every call.
    static QString newProofMarker();
    // The command that prints `marker` without the shell's echo of it ever containing it.
    static QString proofCommand(const QString &marker);

    // --- The local journal ------------------------------------------------------------------------

    static constexpr qint64 kJournalWindow = 98'304;
    static constexpr int kJournalLines = 5;
    static constexpr qsizetype kJournalLineLimit = 16'384;
    static constexpr std::chrono::milliseconds kJournalLockPatience{10'000};

    // The events of the last five lines of "/tmp/tavrilo/<appID>/events.jsonl", read under a shared
    // lock of "events.lock" that is asked for without blocking and again every 50 ms until
    // `patience` has passed ("Cannot lock shared journal for frame export.") or `token` fires.
    // Nothing when the lock file or the journal is missing or a symbolic link; "Unsafe event lock."
    // or "Unsafe event log owner or type." when either is not a regular file of the current user.
    static QCoro::Task<std::vector<WorkspaceEvent>> readJournal(QString appID, CancelToken token);
    static QCoro::Task<std::vector<WorkspaceEvent>> readJournal(JournalFolder folder, QString appID,
                                                                std::chrono::milliseconds patience, CancelToken token);
    // The events of the last lines of `window`, the journal's bytes from `offset` to its end; from a
    // window that starts inside the file (offset > 0, its first byte the one before the window) the
    // line cut by the window's start is dropped.
    static std::vector<WorkspaceEvent> journalEvents(const QByteArray &window, qint64 offset, const QString &appID);

    // --- The off-screen window guard --------------------------------------------------------------

    struct WindowDescription
    {
        QString className;
        qint64 number = 0;
        bool visible = false;
        bool key = false;
        bool main = false;
    };
    struct WindowCensus
    {
        QList<WindowDescription> windows; // every counted window, in the application's order
        qint64 visible = 0;
        bool frontmost = false;
    };
    // The application's windows that exist on the platform (those with a platform window; the
    // window a render control draws for is never created and so never counted), the visible ones,
    // and whether the hub is the active application or holds the focus. Empty without an
    // application object.
    static WindowCensus windowCensus();
    static qint64 windowCount() { return windowCensus().windows.size(); }

    // The proof when nothing appeared since `windowsBefore` was counted; otherwise writes the
    // "CAPTURE_WINDOW_GUARD " line to standard error in one write and throws "Offscreen guard
    // refused <phase>: ...".
    static OffscreenWindowProof requireOffscreen(qint64 windowsBefore, const QString &phase);
    static OffscreenWindowProof requireOffscreen(const WindowCensus &census, qint64 windowsBefore,
                                                 const QString &phase);
    // What a refusal writes and throws, for `census`.
    struct GuardRefusal
    {
        QByteArray line; // "CAPTURE_WINDOW_GUARD " + compact JSON with sorted keys + "\n"
        QString sentence;
    };
    static GuardRefusal guardRefusal(const WindowCensus &census, qint64 windowsBefore, const QString &phase);

    // The manifest's 25 keys of a render: the model, the run and the windows as `census` saw them.
    static Json manifestFor(HubModel &model, const RenderRun &run, bool nativeHierarchy, const WindowCensus &census,
                            const QString &device, const Json &throughput, const Json &frames);

    // --- The layout check -------------------------------------------------------------------------

    // Moves the workforce region of the bundled "layout.json" three columns right and makes it three
    // columns narrower, in memory, and checks that the window's region geometry follows exactly.
    // Throws "Cannot test native geometry projection.", "Native frame does not reflect mutated
    // shared JSON." or the error of reading or decoding the resource.
    static void verifyLayoutMutation();
    static void verifyLayoutMutation(const ResourceBundle &bundle);
};
