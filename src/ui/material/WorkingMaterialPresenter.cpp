/*
 * Turns the working-material section's model values into plain panel records for QML: which panel
 * a tab shows, what each control says and whether it is enabled, and how much of a diff is shown.
 * Free functions take input structs and make the decisions. The WorkingMaterial static methods
 * only convert QML's values (an undefined URL, an optional shell id, a file count) into those
 * inputs and forward them. The tab names serve as both labels and identities, so every tab
 * comparison here is against the same four constants that tabs() lists.
 */
#include "ui/material/WorkingMaterialPresenter.h"

#include "ui/shared/DisplayText.h"

#include <QFileInfo>
#include <QMetaType>

#include <optional>

namespace
{
const QString kResearch = QStringLiteral("Research");
const QString kChanges = QStringLiteral("Changes");
const QString kBrowser = QStringLiteral("Browser");
const QString kBuildShell = QStringLiteral("Build shell");

// Any name outside the four tabs gets the generic document symbol.
QString tabIcon(const QString &tab)
{
    if (tab == kResearch)
        return QStringLiteral("doc.text.magnifyingglass");
    if (tab == kChanges)
        return QStringLiteral("point.3.connected.trianglepath.dotted");
    if (tab == kBrowser)
        return QStringLiteral("globe");
    if (tab == kBuildShell)
        return QStringLiteral("terminal");
    return QStringLiteral("doc");
}

// An absent key and a null value both read as the empty string, so callers need not tell them
// apart.
QString optionalText(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1StringView(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}
} // namespace

DocumentsPanel documentsPanel(const DocumentsInputs &in)
{
    DocumentsPanel out;
    out.icon = tabIcon(in.tab);
    const bool research = in.tab == kResearch;
    const bool hasURL = !in.documentURL.isEmpty();
    // The name line belongs to the research tab alone, though fileName is filled for any tab once
    // a URL is set.
    out.nameLineShown = research && hasURL;
    if (hasURL)
        out.fileName = displaytext::name(in.documentURL.fileName());

    // The first matching case wins. The three non-research tabs take their own panel whatever the
    // document. Research with a URL ending in .pdf in any case (paper.PDF lowers to pdf) shows the
    // live PDF view, or the captured picture only when an offscreen export has one. Research with
    // text shows the text, and anything else is empty.
    if (in.tab == kBrowser)
        out.panel = QStringLiteral("browser");
    else if (in.tab == kBuildShell)
        out.panel = QStringLiteral("shell");
    else if (in.tab == kChanges)
        out.panel = QStringLiteral("changes");
    else if (research && hasURL && QFileInfo(in.documentURL.path()).suffix().toLower() == QStringLiteral("pdf"))
        out.panel = in.offscreenExport && in.hasCapturedPDF ? QStringLiteral("capturedPDF") : QStringLiteral("pdf");
    else if (research && !in.document.isEmpty())
        out.panel = QStringLiteral("text");
    else
        out.panel = QStringLiteral("empty");
    // The open button shows only on the research tab's empty state, so an unknown tab's empty
    // state has none.
    out.openButtonShown = out.panel == QStringLiteral("empty") && research;
    return out;
}

QString nextBrowserHolder(const QString &holder)
{
    // Any holder other than customer, including an empty one, asks for customer.
    return holder == QStringLiteral("customer") ? QStringLiteral("agent") : QStringLiteral("customer");
}

LiveBrowserPanel liveBrowserPanel(const LiveBrowserInputs &in)
{
    LiveBrowserPanel out;
    out.openTitle = in.browserAvailable ? QStringLiteral("Refresh live browser") : QStringLiteral("Open live browser");
    // Open needs a session to open; control also needs the browser up and no control request
    // outstanding.
    out.openEnabled = in.controlsConnected && in.browserSessionPresent;
    out.controlTitle =
        in.browserHolder == QStringLiteral("customer") ? QStringLiteral("Release control") : QStringLiteral("Take control");
    out.controlEnabled = in.controlsConnected && in.browserAvailable && !in.controlInFlight;
    // During an offscreen export a captured picture wins over every other state. The unavailable
    // reason replaces the view only when there is a browser or session that would otherwise be
    // viewed.
    if (in.offscreenExport && in.hasCapturedBrowser) {
        out.viewer = QStringLiteral("captured");
    } else if (!in.webPagesUnavailable.isEmpty() && (in.browserAvailable || in.browserSessionPresent)) {
        // A page would end the process: the view is left out, and the reason takes its place.
        out.viewer = QStringLiteral("text");
        out.viewerText = in.webPagesUnavailable;
    } else if (in.browserAvailable) {
        out.viewer = QStringLiteral("live");
    } else {
        out.viewer = QStringLiteral("text");
        // Without a browser, the text says which step is missing: opening the ready session, a
        // running turn that has not opened one, or a turn at all.
        out.viewerText = in.browserSessionPresent ? QStringLiteral("The live browser is ready. Open its secure view.")
                         : in.running ? QStringLiteral("The specialist has not opened a live browser yet.")
                                      : QStringLiteral("Start a turn to make its secure live browser available.");
    }
    return out;
}

BuildShellPanel buildShellPanel(bool controlsConnected, bool running, bool shellHeld, bool shellReady)
{
    BuildShellPanel out;
    out.openTitle = shellHeld ? QStringLiteral("Reconnect") : QStringLiteral("Open shell");
    // A held shell can be reconnected even when no turn is running.
    out.openEnabled = controlsConnected && (running || shellHeld);
    out.closeShown = shellHeld;
    out.sendEnabled = shellReady;
    return out;
}

qsizetype shownDiffLength(QStringView diff)
{
    // The caller passes only diffs over the limit, so index kShownDiffLimit read below always lies
    // inside the text.
    if (diff.size() <= kShownDiffLimit)
        return diff.size();
    // A line end just past the kept part ends it as well as one within it.
    const qsizetype lineEnd = diff.lastIndexOf(u'\n', kShownDiffLimit);
    // lastIndexOf searches backwards from index kShownDiffLimit itself, and the returned index is
    // the kept length, so the newline is dropped. Example: a newline at 99,990 keeps 99,990 units.
    // A newline only at 90,000 lies more than 4,096 before the limit, and -1 (no newline) also
    // fails this test, so both fall through to a cut between characters.
    if (lineEnd >= kShownDiffLimit - kDiffLineEndReach)
        return lineEnd;
    // One long line (a minified file, a lock file): cut between characters. Only a surrogate pair
    // spans two units of the text as it is held.
    return diff[kShownDiffLimit - 1].isHighSurrogate() && diff[kShownDiffLimit].isLowSurrogate() ? kShownDiffLimit - 1
                                                                                                 : kShownDiffLimit;
}

ChangesPanel changesPanel(const ChangesInputs &in)
{
    ChangesPanel out;
    // An invalid or a null variant both mean no file is selected.
    const bool selected = in.selectedPath.isValid() && !in.selectedPath.isNull();
    const QString path = selected ? in.selectedPath.toString() : QString();
    out.title = selected ? displaytext::name(path) : QStringLiteral("Working-tree changes");
    out.progressShown = in.loading;
    // The empty-list notice waits until loading ends, so an empty list during a load shows only
    // progress.
    out.emptyListShown = in.filesEmpty && !in.loading;

    const bool hasAST = in.ast.isValid() && !in.ast.isNull();
    const QVariantMap ast = in.ast.toMap();
    // Only a parsed result gives a heading and outline; any other status, or no result, reaches
    // the note branch when a file is selected.
    if (hasAST && ast.value(QStringLiteral("status")).toString() == QStringLiteral("parsed")) {
        const QString language = optionalText(ast, "language");
        // The heading names the language when the map has that key, else reads Source AST
        // declaration changes.
        out.astHeading = (ast.value(QStringLiteral("language")).isValid() ? displaytext::line(language)
                                                                           : QStringLiteral("Source")) +
                         QStringLiteral(" AST declaration changes");
        out.astScope = displaytext::line(optionalText(ast, "scope"));
        out.outline = ast.value(QStringLiteral("nodes")).toList();
        out.outlineShown = !out.outline.isEmpty();
        if (!out.outlineShown)
            out.astNote =
                QStringLiteral("No named declaration or import changes. Inspect the unified diff for other edits.");
    } else if (selected) {
        // The host's reason is shown when the result carries one; otherwise the fallback says only
        // the unified diff is shown.
        const QVariant reason = ast.value(QStringLiteral("reason"));
        out.astNote = hasAST && reason.isValid() && !reason.isNull()
                          ? displaytext::body(reason.toString())
                          : QStringLiteral("This project host did not supply an AST preview. Showing unified diff.");
    }

    if (!in.diff.isEmpty()) {
        // Only a diff over the limit is cut, and the note names both lengths, e.g. cut after 99990
        // of 250000 characters.
        if (in.diff.size() > kShownDiffLimit) {
            const qsizetype cut = shownDiffLength(in.diff);
            out.diff = in.diff.left(cut);
            out.diffCutNote = QStringLiteral("Diff cut after %1 of %2 characters; the rest is not shown.")
                                  .arg(cut)
                                  .arg(in.diff.size());
        } else {
            out.diff = in.diff;
        }
    } else {
        // With no diff, the placeholder tells a selected file apart from no selection.
        out.diffPlaceholder = selected ? QStringLiteral("No textual diff reported for this selection.")
                                       : QStringLiteral("Select a file to inspect its working-tree diff.");
    }
    return out;
}

const QStringList &WorkingMaterial::tabs()
{
    // This order is the tab strip's order and the order neighbourTab steps through.
    static const QStringList list{kResearch, kChanges, kBrowser, kBuildShell};
    return list;
}

QString WorkingMaterial::neighbourTab(const QString &tab, int step)
{
    const qsizetype count = tabs().size();
    const qsizetype at = tabs().indexOf(tab);
    if (at < 0)
        return step >= 0 ? tabs().first() : tabs().last();
    // C++ keeps the dividend's sign in %, so count is added before the second modulo. Example:
    // from Research (0) with step -1, ((0-1)%4+4)%4 = 3, Build shell; step -9 also gives 3.
    return tabs().at(((at + step) % count + count) % count);
}

DocumentsPanel WorkingMaterial::documents(const QString &tab, const QString &document, const QVariant &documentURL,
                                          bool offscreenExport, bool hasCapturedPDF)
{
    // An undefined URL from QML converts to an empty QUrl, which documentsPanel reads as no
    // document open.
    return documentsPanel({tab, document, documentURL.toUrl(), offscreenExport, hasCapturedPDF});
}

LiveBrowserPanel WorkingMaterial::liveBrowser(bool controlsConnected, bool browserSessionPresent, bool browserAvailable,
                                              const QString &browserHolder, bool controlInFlight, bool running,
                                              bool offscreenExport, bool hasCapturedBrowser,
                                              const QString &webPagesUnavailable)
{
    return liveBrowserPanel({controlsConnected, browserSessionPresent, browserAvailable, browserHolder,
                             controlInFlight, running, offscreenExport, hasCapturedBrowser, webPagesUnavailable});
}

BuildShellPanel WorkingMaterial::buildShell(bool controlsConnected, bool running, const QVariant &shellID,
                                            bool shellReady)
{
    // The documents object announces its shell id as an optional, which reaches QML as it stands.
    const bool held = shellID.metaType() == QMetaType::fromType<std::optional<QString>>()
                          ? shellID.value<std::optional<QString>>().has_value()
                          : shellID.isValid() && !shellID.isNull();
    // An optional counts as held only when it has a value, since an empty optional is still a
    // valid variant; any other variant counts when valid and non-null.
    return buildShellPanel(controlsConnected, running, held, shellReady);
}

ChangesPanel WorkingMaterial::changes(bool loading, int fileCount, const QVariant &selectedPath, const QString &diff,
                                      const QVariant &ast)
{
    // Only whether the file count is zero matters; it becomes the empty-list flag.
    return changesPanel({loading, fileCount == 0, selectedPath, diff, ast});
}
