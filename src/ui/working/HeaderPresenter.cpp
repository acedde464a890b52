/*
 * Builds the header's view in two pure steps: `headerInputs` copies the values the header needs
 * from the model, and `headerView` turns them into texts and enabled flags. `refresh` runs both
 * steps and emits viewChanged only when the result differs. Without a model, `refresh` uses
 * default inputs: "Local workspace" and "Sign in", with the workspace menu, refresh and account
 * disabled.
 */
#include "ui/working/HeaderPresenter.h"

#include "session/HubModel.h"
#include "ui/shared/ConnectionStatus.h"
#include "ui/shared/DisplayText.h"

namespace
{
// The separator: a space, a middle dot and a space.
const QString kDot = QStringLiteral(" \u00B7 ");
} // namespace

HeaderView headerView(const HeaderInputs &in)
{
    HeaderView v;
    // Names from outside: one line each, their direction kept in (the row must never grow a line).
    v.profileText = displaytext::name(in.displayProfile);
    v.profileEnabled = !in.closingSession;

    // The role is shown only together with a tenant name.
    v.workspaceMenuText = in.tenantName.isEmpty()
                              ? QStringLiteral("Local workspace")
                              : displaytext::name(in.tenantName) + kDot + displaytext::name(in.role);
    v.workspaceMenuEnabled = in.controlsConnected && !in.closingSession && !in.controlInFlight;
    // Titles and IDs are appended in step, so index i of one list matches index i of the other.
    for (const NativeLive::Workspace &workspace : in.workspaces) {
        v.workspaceTitles.append(displaytext::name(workspace.tenantName) + kDot + displaytext::name(workspace.role));
        v.workspaceIDs.append(workspace.tenantId);
    }
    v.planShown = !in.planName.isEmpty();
    v.planText = displaytext::name(in.planName);

    v.workspaceLedgerText = in.workspaceLedgerLabel;
    v.sessionLedgerText = in.sessionLedgerLabel;
    // Both ledger labels, each on its own line, followed by a fixed explanation.
    v.ledgerHelp = in.workspaceLedgerLabel + QLatin1Char('\n') + in.sessionLedgerLabel +
                   QStringLiteral("\nPersisted usage for this workspace and project session. Unconfirmed requests "
                                  "are not counted as zero.");
    // Refresh stays disabled while the ledger task is valid.
    v.refreshEnabled = in.controlsConnected && !in.closingSession && !in.ledgerRefreshRunning;

    v.costText = in.persistedCostLabel;
    v.unattributedShown = in.unattributedLedgerLabel.has_value();
    // An empty text when there is no label; `unattributedShown` tells that case apart from an
    // empty label.
    v.unattributedText = in.unattributedLedgerLabel.value_or(QString());
    v.costHelp = QStringLiteral("Persisted records; unattributed usage is never assigned to specialists. ") +
                 in.sessionTokenLabel;

    v.revisionShown = in.teamRevision.has_value();
    if (in.teamRevision) {
        // left(12) returns the whole string when it is shorter. The full revision goes to the help
        // text.
        v.revisionText = QStringLiteral("Tavrilo team \u00B7 ") + displaytext::line(in.teamRevision->left(12));
        v.revisionHelp = displaytext::line(*in.teamRevision);
    }

    v.connectionText = connectionText(in.cloudConnected);
    v.connectionDotColor = connectionDotColor(in.cloudConnected);
    v.accountText = in.signedIn ? QStringLiteral("Account") : QStringLiteral("Sign in");
    v.accountEnabled = in.hasConfiguration && !in.closingSession;
    return v;
}

HeaderInputs headerInputs(const HubModel &model)
{
    HeaderInputs in;
    in.displayProfile = model.displayProfile();
    in.closingSession = model.closingSession();
    in.controlsConnected = model.controlsConnected();
    in.controlInFlight = model.controlInFlight();
    in.workspaces = model.workspaces();
    in.tenantName = model.tenantName();
    in.role = model.role();
    in.planName = model.planName();
    in.workspaceLedgerLabel = model.workspaceLedgerLabel();
    in.sessionLedgerLabel = model.sessionLedgerLabel();
    // A valid ledger task counts as a running refresh.
    in.ledgerRefreshRunning = model.ledgerTask().isValid();
    in.persistedCostLabel = model.persistedCostLabel();
    in.unattributedLedgerLabel = model.unattributedLedgerLabel();
    in.sessionTokenLabel = model.sessionTokenLabel();
    in.teamRevision = model.teamRevision();
    in.cloudConnected = model.cloudConnected();
    // Signed in means the model holds a token, whatever its value.
    in.signedIn = model.token().has_value();
    in.hasConfiguration = model.configuration().has_value();
    return in;
}

void HeaderPresenter::refresh()
{
    // viewChanged is emitted only when `replace` returns true.
    if (replace(m_view, model() ? headerView(headerInputs(*model())) : headerView({})))
        Q_EMIT viewChanged();
}
