/*
 * Works out the landing selector's whole LandingView from the HubModel and two pieces of view
 * state. landingInputs copies the model's values, plus the resolved home folder, into a plain
 * LandingInputs. landingView then derives every text, flag and list from that value without
 * touching the model. LandingPresenter::refresh chains the two and emits viewChanged when replace
 * reports a change. Setting showingRepository or columnWidth emits its own signal first and then
 * refreshes, so the view follows the state it was given.
 */
#include "ui/landing/LandingPresenter.h"

#include "session/HubModel.h"
#include "session/HubStatus.h"
#include "ui/shared/ConnectionStatus.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/StatusLine.h"

#include <QDir>
#include <QFileInfo>

namespace
{
// The home folder as a root taken from the current folder is written: with its links resolved.
// Resolved again only when the home folder named changes, not on every change the model announces.
QString resolvedHome()
{
    // These are kept across calls: the home path last resolved and its resolved form.
    static QString named;
    static QString resolved;
    const QString home = QDir::homePath();
    // Resolution reruns when the home path changes or the cached result is still empty, which also
    // covers the first call.
    if (home != named || resolved.isEmpty()) {
        const QString canonical = QFileInfo(home).canonicalFilePath();
        // canonicalFilePath is empty for a path that does not exist. In that case the cleaned but
        // unresolved path is used instead.
        resolved = canonical.isEmpty() ? QDir::cleanPath(home) : canonical;
        named = home;
    }
    return resolved;
}

QString recentTitle(const QString &directory)
{
    // Example: "/srv/app" gives "app · /srv/app", with each part passed through the display rules.
    return displaytext::name(hubstatus::lastPathComponent(directory)) + QStringLiteral(" \u00B7 ") +
           displaytext::name(directory);
}
} // namespace

bool rootHoldsHome(const QString &root, const QString &home)
{
    // An empty path on either side never counts as holding home, so a missing home folder cannot
    // make a root ask for a folder.
    if (root.isEmpty() || home.isEmpty())
        return false;
    const QString from = QDir::cleanPath(root);
    const QString to = QDir::cleanPath(home);
    // This matches home itself or a folder below the root. Adding the slash keeps "/home/al" from
    // holding "/home/alex". A root already ending in a slash, such as "/", is used as it is, so
    // "/" holds any absolute home.
    return to == from || to.startsWith(from.endsWith(u'/') ? from : from + u'/');
}

LandingView landingView(const LandingInputs &in)
{
    LandingView v;
    const bool connected = in.controlsConnected;
    // Changing what is open is held back by a turn, a closing session and an opening in progress.
    const bool projectBusy = in.running || in.closingSession || in.projectOpening;

    v.connectionText = connectionText(in.cloudConnected);
    v.connectionDotColor = connectionDotColor(in.cloudConnected);

    // Started from the home folder (a desktop menu does that) without a project named: offering the
    // folder would hand the specialists every file the user owns, one click away. The card asks for
    // a project folder instead.
    const bool asks = in.configurationRoot && !in.rootChosen && rootHoldsHome(*in.configurationRoot, in.homeFolder);
    v.projectCardChooses = asks;
    if (asks) {
        // The choosing card is also held back during a run. The open card below is held only by
        // closing and opening.
        v.projectCardEnabled = !projectBusy;
        v.projectName = QStringLiteral("Choose a project folder");
        v.projectDetail = QStringLiteral("Started in ") + displaytext::name(*in.configurationRoot) +
                          QStringLiteral(", which holds all your files");
        v.projectCardAccessibleName = QStringLiteral("Choose project folder");
        v.projectCardAction = QStringLiteral("Choose folder");
    } else {
        v.projectCardEnabled = !in.closingSession && !in.projectOpening;
        // Names and paths from outside are shown by the display rules: one line, their direction kept in.
        v.projectName = displaytext::name(in.displayProfile);
        v.projectDetail = QStringLiteral("Existing local application \u00B7 ") +
                          (in.configurationRoot ? displaytext::name(hubstatus::lastPathComponent(*in.configurationRoot))
                                                : QStringLiteral("local workspace"));
        // The accessible name uses the raw display profile, not the display-rule text shown on
        // screen.
        v.projectCardAccessibleName = QStringLiteral("Open existing application ") + in.displayProfile;
        v.projectCardAction = QStringLiteral("Open workspace");
    }

    v.signInText = connected ? QStringLiteral("Refresh account") : QStringLiteral("Sign in");
    // Sign-in needs a configuration to exist; the connection state only changes its wording.
    v.signInEnabled = in.configurationRoot.has_value() && !in.closingSession;
    v.chooseProjectEnabled = !projectBusy;
    v.chooseProjectHelp = in.running ? QStringLiteral("Finish the active run before changing projects.")
                                     : QStringLiteral("Choose a local project directory.");
    v.projectLockedShown = in.running;
    v.repositoryToggleShown = connected;
    v.repositoryToggleText =
        in.showingRepository ? QStringLiteral("Hide repository entry") : QStringLiteral("Open repository\u2026");
    v.repositoryToggleEnabled = !projectBusy;
    v.workspaceMenuShown = connected;
    v.workspaceMenuText = displaytext::name(in.tenantName);
    v.workspaceMenuEnabled = !in.controlInFlight;
    for (const NativeLive::Workspace &workspace : in.workspaces) {
        v.workspaceTitles.append(displaytext::name(workspace.tenantName));
        v.workspaceIDs.append(workspace.tenantId);
    }
    v.membershipText = connected ? QStringLiteral("Workspace membership verified by your account.")
                                 : QStringLiteral("Sign in to verify workspace membership.");

    v.identityShown = connected;
    v.identityName = displaytext::name(in.tenantName);
    QStringList known;
    QStringList knownShown;
    for (const QString &part : {in.role, in.planName}) {
        if (!part.isEmpty()) {
            known.append(part);
            knownShown.append(displaytext::name(part));
        }
    }
    v.identityDetails = knownShown;
    // Example: tenant "Ops", role "Admin" and no plan give the help "Ops · Admin", built from the
    // shown texts. They give the accessible name "Ops, Admin", built from the raw ones. Empty
    // parts are skipped in both.
    v.identityHelp = (QStringList{v.identityName} + knownShown).join(QStringLiteral(" \u00b7 "));
    v.identityAccessibleName = (QStringList{in.tenantName} + known).join(QStringLiteral(", "));
    v.recentMenuShown = connected && !in.recentProjects.isEmpty();
    // The count is written even when the menu is hidden, so the text is always set.
    v.recentMenuText = QStringLiteral("Recent projects (%1)").arg(in.recentProjects.size());
    v.recentMenuEnabled = !projectBusy && !in.controlInFlight;
    v.recentMenuHelp = QStringLiteral("Projects previously opened by your account in this workspace.");
    for (const NativeRecentProject &project : in.recentProjects) {
        v.recentTitles.append(recentTitle(project.directory));
        v.recentDirectories.append(project.directory);
    }

    v.repositoryFormShown = in.showingRepository && connected;
    v.repositoryFormEnabled = !projectBusy;
    v.repositoryButtonText = in.projectOpening ? QStringLiteral("Opening repository\u2026")
                                               : QStringLiteral("Choose parent folder and open");

    v.noticeShown = !in.projectSelectionNotice.isEmpty();
    v.noticeText = in.projectSelectionNotice;
    // A failed clean-up outranks every later sentence: the user must retry it before anything else.
    v.statusText = statusline::shown(in.cleanupFailure.value_or(in.message));
    v.statusColor = statusline::colour(in.message, in.cleanupFailure);
    v.statusAccessibleName = QStringLiteral("Workspace status: ") + v.statusText;

    // Example: a 1199-point column hides the summary, and a 1200-point one shows it.
    v.summaryShown = in.columnWidth >= kSummaryMinimumWidth;
    v.summaryTitle = v.projectName;
    // While the card asks for a folder, the fact does not name the home root. It shows the same
    // prompt as when no root exists.
    v.folderFact = in.configurationRoot && !asks ? displaytext::name(*in.configurationRoot)
                                                 : QStringLiteral("Choose a project folder");
    v.workspaceFact = connected ? v.identityName : QStringLiteral("Sign in to see your workspaces");
    v.accessFactShown = connected && !known.isEmpty();
    v.accessFact = knownShown.join(QStringLiteral(" \u00B7 "));
    v.footerText = QStringLiteral("Linux \u00B7 Native workspace");
    return v;
}

LandingInputs landingInputs(const HubModel &model, bool showingRepository, double columnWidth)
{
    LandingInputs in;
    in.controlsConnected = model.controlsConnected();
    in.cloudConnected = model.cloudConnected();
    in.displayProfile = model.displayProfile();
    // Without a configuration the root stays unset and rootChosen keeps its default of true.
    if (model.configuration()) {
        in.configurationRoot = model.configuration()->root;
        in.rootChosen = model.configuration()->rootChosen;
    }
    in.homeFolder = resolvedHome();
    in.running = model.running();
    in.closingSession = model.closingSession();
    in.projectOpening = model.projectOpening();
    in.controlInFlight = model.controlInFlight();
    in.tenantName = model.tenantName();
    in.role = model.role();
    in.planName = model.planName();
    in.workspaces = model.workspaces();
    in.recentProjects = model.recentProjects();
    in.projectSelectionNotice = model.projectSelectionNotice();
    in.cleanupFailure = model.cleanupFailure();
    in.message = model.message();
    in.showingRepository = showingRepository;
    in.columnWidth = columnWidth;
    return in;
}

void LandingPresenter::refresh()
{
    // Without a model the view is rebuilt from default inputs: disconnected, with no configuration
    // and nothing running.
    if (replace(m_view,
                model() ? landingView(landingInputs(*model(), m_showingRepository, m_columnWidth)) : landingView({})))
        Q_EMIT viewChanged();
}

void LandingPresenter::setShowingRepository(bool showing)
{
    // The signal and refresh happen only when replace reports a change, so assigning the same
    // value from QML causes no rebuild.
    if (replace(m_showingRepository, showing)) {
        Q_EMIT showingRepositoryChanged();
        refresh();
    }
}

void LandingPresenter::setColumnWidth(double width)
{
    // As with the repository toggle, the width signal comes before refresh, so the view is rebuilt
    // with the new width already stored.
    if (replace(m_columnWidth, width)) {
        Q_EMIT columnWidthChanged();
        refresh();
    }
}
