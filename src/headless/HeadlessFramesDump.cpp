// The headless export from start to end: set-up (live profile or local journal), the waits, the
// capture document, the tool proofs, the live snapshots, the render, the clean-up, the last window
// check and the publication.
#include "headless/HeadlessFrames.h"

#include "core/HubConfiguration.h"
#include "core/HubError.h"
#include "core/HubLayout.h"
#include "core/RegularFile.h"
#include "core/Utf8.h"
#include "core/async/Sleep.h"
#include "headless/HeadlessExportOptions.h"
#include "headless/HeadlessFrameStage.h"
#include "headless/HeadlessProfile.h"
#include "headless/WriteLine.h"
#include "platform/SecretServiceKeyring.h"
#include "project/DocumentOpening.h"
#include "platform/SignalBridge.h"
#include "session/HubModel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPdfDocument>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
// The largest capture document accepted, in bytes; reads ask for one byte more so that a file over
// the limit can be told apart from one exactly at it.
constexpr qint64 kDocumentLimit = 9'999'999;
const QString kTooLarge = QStringLiteral("Capture document is not a regular file below 10 MB.");

// Converts a fractional number of seconds to milliseconds, rounding to the nearest: 2.5 gives 2500
// ms, 0.0004 gives 0 ms.
std::chrono::milliseconds seconds(double wait)
{
    return std::chrono::milliseconds(std::llround(wait * 1000));
}

// The model of an export: no sign-in window, ever. The stored sign-in is the profile's to renew.
HubModel::Dependencies exportDependencies(const std::shared_ptr<Keyring> &keyring)
{
    // Only the keyring is set; every other dependency keeps the default of HubModel::Dependencies.
    HubModel::Dependencies dependencies;
    dependencies.keyring = keyring;
    return dependencies;
}

// The capture document, opened once: the path is resolved inside the project, then opened without
// following a link, and the type, size and bytes all come from that one descriptor.
void openCaptureDocument(HubModel &model, const QString &document, const std::optional<QString> &profile)
{
    // The project is the live profile's path when one was given, otherwise the configured root;
    // with neither there is nothing to confine the document to.
    QString project;
    if (profile)
        project = *profile;
    else if (model.configuration())
        project = model.configuration()->root;
    else
        throw HubError(QStringLiteral("Capture documents require an existing configured project."));
    // A project path that does not exist canonicalizes to an empty string, which the containment
    // check below rejects.
    const QString root = QDir::cleanPath(QFileInfo(project).canonicalFilePath());
    // A relative name is taken inside the project, not the working directory: "notes.md" becomes
    // "<project>/notes.md".
    const QString named = QDir::isAbsolutePath(document) ? document : QDir(project).filePath(document);
    const QFileInfo info(named);
    // A path that does not resolve (a missing file) fails on the open below with the system's reason.
    const QString candidate = QDir::cleanPath(info.exists() ? info.canonicalFilePath() : info.absoluteFilePath());
    // The trailing slash matters: with root "/a/proj", "/a/proj2/x" fails, and so does the root
    // itself.
    if (root.isEmpty() || !candidate.startsWith(root + u'/'))
        throw HubError(QStringLiteral("Capture documents must belong to the selected project."));

    // The existing path was already canonical, so a link in its last component can only be one
    // placed after resolution; O_NOFOLLOW makes that open fail with ELOOP, reported as outside the
    // project.
    RegularFile file = RegularFile::open(QFile::encodeName(candidate), O_RDONLY | O_NOFOLLOW);
    if (file.status() == RegularFile::Status::OpenFailed || file.status() == RegularFile::Status::StatFailed) {
        if (file.error() == ELOOP)
            throw HubError(QStringLiteral("Capture documents must belong to the selected project."));
        throw documentopening::unopenable(candidate, file.error());
    }
    // Any status other than opened (such as a file that is not regular) and any stat size above
    // the limit give the same too-large message.
    if (!file.opened() || file.info().st_size > kDocumentLimit)
        throw HubError(kTooLarge);

    if (QFileInfo(candidate).suffix().toLower() == u"pdf") {
        // The descriptor's own file, never the name again.
        QPdfDocument pdf;
        // Qt opens the descriptor's entry under /proc/self/fd, so the PDF read is the file already
        // checked and not whatever the name points to now.
        if (pdf.load(QStringLiteral("/proc/self/fd/") + QString::number(file.fd())) != QPdfDocument::Error::None ||
            pdf.pageCount() < 1)
            throw HubError(QStringLiteral("Cannot read the selected project PDF."));
        QStringList pages;
        for (int page = 0; page < pdf.pageCount(); ++page)
            pages.append(pdf.getAllText(page).text());
        model.setDocument(pages.join(u'\n'));
        // The first page's size in points scales to fit 2000×1400 keeping its shape; an A4 page of
        // 595×842 gives about 989×1400, and an empty size falls back to 2000×1400.
        const QSizeF media = pdf.pagePointSize(0);
        const QSize thumbnail =
            media.isEmpty() ? QSize(2000, 1400) : media.scaled(2000, 1400, Qt::KeepAspectRatio).toSize();
        model.setCapturedPDF(pdf.render(0, thumbnail));
    } else {
        // Reads at most limit+1 bytes, so a file that grew after the stat is caught by the size
        // test below.
        const std::optional<QByteArray> bytes = file.read(kDocumentLimit + 1);
        if (!bytes)
            throw documentopening::unopenable(candidate, file.error());
        if (bytes->size() > kDocumentLimit)
            throw HubError(kTooLarge);
        // Text documents must be well-formed UTF-8; anything else is refused as not text, never
        // decoded lossily.
        if (!utf8::isWellFormed(*bytes))
            throw documentopening::notText(candidate);
        model.setDocument(utf8::decode(*bytes));
    }
    model.setDocumentURL(QUrl::fromLocalFile(candidate));
}

// Waits until `count` specialists of the observed turn are active.
QCoro::Task<void> specialistWait(HubModel &model, const HeadlessProfile &profile, int count, double wait,
                                 CancelToken token)
{
    // The clock starts at the call, so `wait` bounds the whole wait, not each poll.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const TurnProgress &progress = model.headlessTurnProgress();
        // Success needs all three at once: a cloud connection, at least one live frame and `count`
        // active specialists; a turn that has already ended still fails even then.
        if (model.cloudConnected() && model.headlessFrameCount() != 0 && model.activeSpecialists().size() >= count) {
            if (progress.terminalCode)
                throw HeadlessFrames::turnEnded(*progress.terminalCode);
            co_return;
        }
        token.throwIfCancelled();
        if (progress.terminalCode)
            throw HeadlessFrames::turnEnded(*progress.terminalCode);
        // With a wait of 0 the first unsatisfied poll already throws; the message records the
        // three conditions and the transport's last diagnostic.
        if (clock.elapsed() >= seconds(wait).count())
            throw HeadlessFrames::turnNotFollowed(
                model,
                QStringLiteral("The requested real specialist activity was not observed before the capture deadline "
                               "(connected=") +
                    (model.cloudConnected() ? QStringLiteral("true") : QStringLiteral("false")) +
                    QStringLiteral(", frames=") + QString::number(model.headlessFrameCount()) +
                    QStringLiteral(", active=") + QString::number(model.activeSpecialists().size()) +
                    QStringLiteral(", ") + profile.lastTransportDiagnostic() + QStringLiteral(")."));
        // Polls every 50 ms; the sleep itself also ends early on cancellation.
        co_await sleepFor(50ms, token);
    }
}
} // namespace

// Pending deliveries from SignalBridge run before the token is tested, so whatever they change in
// the token counts at this check.
void HeadlessFrames::throwIfCancelled(const CancelToken &token)
{
    SignalBridge::deliverPending();
    token.throwIfCancelled();
}

QCoro::Task<void> HeadlessFrames::dump(QStringList arguments, CancelToken token)
{
    // The window count before anything is drawn: every offscreen check and the manifest's
    // windowCreated compare against it.
    const qint64 windowsBefore = windowCount();
    // One keyring shared by the model and the profile.
    const auto keyring = std::make_shared<SecretServiceKeyring>();
    HubModel model(exportDependencies(keyring));
    HeadlessProfile profile(model, keyring);
    const HeadlessExportOptions options = HeadlessExportOptions::parse(arguments);
    // After the model: the views it draws go before the model does.
    FrameRenderer renderer(options.nativeHierarchy);
    std::map<QString, TemporalSnapshot> snapshots;
    const bool shellRoundTrip = options.tools.contains(QStringLiteral("shell"));
    // A live frame, drawn once its pages have loaded (within the capture's wait, at least ten seconds).
    const std::chrono::milliseconds patience = std::max(seconds(options.waitSeconds), RenderRun().readPatience);
    // A snapshot taken here is kept under its frame name, and the render reuses it instead of
    // drawing that frame again; a second take of the same name replaces the first.
    const auto take = [&](QString name) -> QCoro::Task<void> {
        snapshots[name] = co_await snapshotAfterReads(renderer, model, frameRow(name), windowsBefore, patience, token);
    };

    // The outcome and the failure are kept outside the try because co_await is not allowed inside
    // a catch handler, and the profile clean-up must be awaited on both paths.
    std::optional<Export> exported;
    std::exception_ptr failure;
    try {
        throwIfCancelled(token);
        if (options.profile) {
            // The live path: the profile sets up the model; the ready line goes to stdout only
            // when an existing session is observed.
            co_await profile.prepare(*options.profile, options.session, options.descriptor);
            if (options.session)
                writeLine(STDOUT_FILENO, QByteArrayLiteral("LIVE_CAPTURE_SUBSCRIPTION_READY\n"));
        } else {
            // The local path: layout, optional configuration and the journal read from disk stand
            // in for a live session.
            model.setLayout(HubLayout::load());
            try {
                model.setConfiguration(HubConfiguration(HubConfiguration::configuredEnvironment()));
            } catch (const HubError &) {
                // The local export goes on without a configuration, under the hub's own id.
            }
            model.setMessage(QStringLiteral("Local journal only · no authenticated cloud session started."));
            // Without a configuration the journal is read under the fixed hub id.
            const QString appID = model.configuration() ? model.configuration()->appID : QStringLiteral("tavrilo-code");
            const std::vector<WorkspaceEvent> read = co_await readJournal(appID, token);
            const QList<WorkspaceEvent> events(read.begin(), read.end());
            model.setEvents(events);
            model.setEventProjection(EventProjection(events));
        }

        // A requested specialist count waits for that activity and snapshots the workforce frame
        // at that moment; otherwise the wait is a plain sleep.
        if (options.specialists) {
            co_await specialistWait(model, profile, *options.specialists, options.waitSeconds, token);
            co_await take(QStringLiteral("03-parallel-workforce-metal"));
        } else if (options.waitSeconds > 0) {
            co_await sleepFor(seconds(options.waitSeconds), token);
        }

        // The document is opened after the waits, inside the profile's path when one was given.
        if (options.document)
            openCaptureDocument(model, *options.document, options.profile);

        if (options.tools.contains(QStringLiteral("browser")))
            co_await browserProof(model, options.waitSeconds, windowsBefore, token);
        if (shellRoundTrip)
            co_await shellProof(model, token);
        // Tests cancellation once more before the session snapshots.
        throwIfCancelled(token);

        // While observing a session: the preview and shell frames are taken now, then the turn is
        // followed to a terminal code before the events frame.
        if (options.session) {
            co_await take(QStringLiteral("04-documents-preview-shell"));
            if (shellRoundTrip)
                co_await take(QStringLiteral("08-documents-build-shell"));
            QElapsedTimer clock;
            clock.start();
            // The turn's deadline is the capture wait but never under two minutes: 300 s stays 300
            // s, 30 s becomes 120 s.
            const qint64 deadline = std::max<qint64>(seconds(options.waitSeconds).count(), 120'000);
            while (!model.headlessTurnProgress().terminalCode) {
                throwIfCancelled(token);
                if (clock.elapsed() >= deadline)
                    throw turnNotFollowed(model,
                                          QStringLiteral("The observed turn did not reach a terminal verifier state "
                                                         "before capture (") +
                                              profile.lastTransportDiagnostic() + QStringLiteral(")."));
                // Polls every 100 ms.
                co_await sleepFor(100ms, token);
            }
            co_await take(QStringLiteral("05-events-reconciliation-gates"));
        }

        // Named first: GCC 12 destroys an aggregate temporary of a co_await expression twice.
        RenderRun run{windowsBefore, bool(options.profile), bool(options.session), shellRoundTrip, options.output};
        // Frames drawn in the render wait for their reads at least as long as the capture's wait.
        run.readPatience = std::max(seconds(options.waitSeconds), run.readPatience);
        exported = co_await render(renderer, model, std::move(run), std::move(snapshots), token);
    } catch (...) {
        failure = std::current_exception();
    }

    // A capture failure still awaits the profile's clean-up; the original failure is rethrown
    // unless the clean-up also fails.
    if (failure) {
        // Nothing was staged that survives (a failing render removed its own stage); the profile is
        // cleaned up whatever happened, and a failed clean-up reports both failures.
        std::exception_ptr cleanupFailure;
        try {
            co_await profile.finish();
        } catch (...) {
            cleanupFailure = std::current_exception();
        }
        if (cleanupFailure)
            throw HubError(QStringLiteral("Frame capture failed and resource cleanup failed: ") +
                           errorDescription(cleanupFailure) + QStringLiteral(" The capture failed first: ") +
                           errorDescription(failure));
        std::rethrow_exception(failure);
    }

    // The success path: clean-up runs before anything is published.
    std::exception_ptr cleanupFailure;
    try {
        co_await profile.finish();
    } catch (...) {
        cleanupFailure = std::current_exception();
    }
    if (cleanupFailure) {
        // A failed clean-up discards the staged frames: nothing is published.
        if (exported)
            exported->stage->discard();
        std::rethrow_exception(cleanupFailure);
    }
    // Reached only when the try finished without an exception, so no outcome here is not expected.
    if (!exported)
        throw HubError(QStringLiteral("Frame export produced no result."));
    try {
        // The window check after clean-up; its proof goes into the publication.
        const OffscreenWindowProof proof =
            requireOffscreen(windowsBefore, QStringLiteral("after-cleanup-before-publication"));
        exported->manifest["cleanupAwaited"] = true;
        // The last moment a stop is heeded: the clean-up has run, and nothing is published yet.
        throwIfCancelled(token);
        exported->stage->publish(exported->manifest, exported->names, proof);
    } catch (...) {
        // Any failure from the check, cancellation or publish discards the stage and passes the
        // error on.
        exported->stage->discard();
        throw;
    }
    // One summary line on stdout: the frame count, the GPU device and the output directory.
    writeLine(STDOUT_FILENO, (QStringLiteral("Rendered ") + QString::number(exported->count) +
                              QStringLiteral(" shared-production Qt Quick frames at 2880×1800, OpenGL: ") +
                              exported->device + QStringLiteral(". Output: ") + exported->output + u'\n')
                                 .toUtf8());
    // The stage is discarded after a successful publication too.
    exported->stage->discard();
}
