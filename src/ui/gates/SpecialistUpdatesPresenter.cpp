/*
 * Builds the specialist-updates block and the thinking disclosure from the projection and the
 * view's expansion state. specialistUpdates picks the responders to show through shownAgents, then
 * builds each row with update. A row shows the whole response (through wholeResponse) when the
 * agent's id is in the set of opened updates, otherwise the projection's excerpt. An "events"
 * inspector widens the list from one responder to three, and it opens the thinking disclosure when
 * no override was stored.
 */
#include "ui/gates/SpecialistUpdatesPresenter.h"

#include "ui/shared/AgentNames.h"
#include "core/TextBreaks.h"
#include "ui/shared/DisplayText.h"

namespace
{
bool sectionExpanded(const QString &expandedInspector)
{
    return expandedInspector == QLatin1StringView("events");
}
} // namespace

namespace updaterules
{
QStringList shownAgents(const QStringList &responseOrder, const QString &expandedInspector)
{
    // Example: order [a, b, c, d] with "events" expanded gives n = 3, and the loop yields d, c, b.
    // Collapsed it yields d only. An empty order gives n = 0, so the loop starts at -1 and adds
    // nothing.
    const qsizetype n = std::min<qsizetype>(responseOrder.size(), sectionExpanded(expandedInspector) ? 3 : 1);
    QStringList agents;
    for (qsizetype i = responseOrder.size() - 1; i >= responseOrder.size() - n; --i)
        agents.append(responseOrder[i]);
    return agents;
}

SpecialistUpdate update(const EventProjection &projection, const QString &agent,
                        const QSet<QString> &expandedResponseOwners)
{
    SpecialistUpdate update;
    update.agent = agent;
    update.displayName = displaytext::name(agentnames::displayName(agent));
    const QString response = projection.responses.value(agent);
    // showToggle depends only on the response being non-empty, while expanded follows the view's
    // set. A row can therefore be expanded with no toggle shown.
    update.showToggle = !response.isEmpty();
    update.expanded = expandedResponseOwners.contains(agent);
    const QString shortName = agentnames::shortName(agent);
    update.bodyName = update.displayName + QStringLiteral(" update");
    if (update.expanded) {
        update.toggleText = QStringLiteral("Collapse");
        update.accessibleName = QStringLiteral("Collapse %1 update").arg(shortName);
        update.accessibleValue = QStringLiteral("Expanded");
        const QString whole = wholeResponse(projection, agent);
        update.body = displaytext::body(whole, displaytext::kUpdateUnits);
        update.bodySource = whole;
        update.bodyLineLimit = SpecialistUpdate::kNoLineLimit;
        // showFullText is whatever bodyCuts reports for the whole response at kUpdateUnits, so it
        // is only set on open rows.
        update.showFullText = displaytext::bodyCuts(whole, displaytext::kUpdateUnits);
    } else {
        update.toggleText = QStringLiteral("Full update");
        update.accessibleName = QStringLiteral("Read full %1 update").arg(shortName);
        update.accessibleValue = QStringLiteral("Collapsed");
        // A collapsed row's bodySource is the excerpt itself, so copying its body gives the
        // excerpt, not the response. bodyLineLimit keeps its default of 3.
        update.bodySource = projection.responseExcerpt(agent, SpecialistUpdate::kExcerptCharacters);
        update.body = displaytext::body(update.bodySource);
    }
    return update;
}

QString wholeResponse(const EventProjection &projection, const QString &agent)
{
    // A word is looked for this far into the kept text; past it, the text starts at a character.
    constexpr qsizetype kWordLook = 64;
    const QString response = projection.responses.value(agent);
    // Nothing is trimmed when the projection reports no cut at the start, and an empty response is
    // returned as is before any slicing.
    if (!projection.responseCutAtStart(agent) || response.isEmpty())
        return response;
    // The kept text is sliced from the word start that textbreaks finds within the first 64
    // characters, then prefixed with an ellipsis.
    return QStringLiteral("\u2026") + response.sliced(textbreaks::wordStart(response, kWordLook));
}
} // namespace updaterules

SpecialistUpdates specialistUpdates(const EventProjection &projection, const QString &expandedInspector,
                                    const QSet<QString> &expandedResponseOwners)
{
    SpecialistUpdates block;
    block.visible = !projection.responseOrder.isEmpty();
    // value() gives an empty string for a missing label, so only an explicit FAIL from
    // review-fidelity switches the header to unverified claims.
    block.header = projection.evaluatorLabels.value(QStringLiteral("review-fidelity")) == QLatin1StringView("FAIL")
                       ? QStringLiteral("SPECIALIST UPDATES · UNVERIFIED CLAIMS")
                       : QStringLiteral("SPECIALIST UPDATES · ATTRIBUTED CLAIMS");
    for (const QString &agent : updaterules::shownAgents(projection.responseOrder, expandedInspector))
        block.updates.append(updaterules::update(projection, agent, expandedResponseOwners));
    return block;
}

bool thinkingOpen(std::optional<bool> thinkingOverride, const QString &expandedInspector)
{
    // A stored override wins whether it is true or false. Only when none was stored does the
    // "events" section decide.
    return thinkingOverride.value_or(sectionExpanded(expandedInspector));
}

ThinkingDisclosure thinkingDisclosure(qsizetype reasoningBlocks, std::optional<bool> thinkingOverride,
                                      const QString &expandedInspector, bool offscreenExport)
{
    ThinkingDisclosure disclosure;
    disclosure.open = thinkingOpen(thinkingOverride, expandedInspector);
    disclosure.chevronSymbol = disclosure.open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
    // Example: 2 blocks outside an export give "2 typed blocks · scroll to read", and in an export
    // "2 typed blocks · captured excerpt". With 0 blocks the caption is "No reasoning blocks"
    // either way.
    disclosure.caption = reasoningBlocks == 0 ? QStringLiteral("No reasoning blocks")
                                              : QStringLiteral("%1 typed blocks").arg(reasoningBlocks) +
                                                    (offscreenExport ? QStringLiteral(" · captured excerpt")
                                                                     : QStringLiteral(" · scroll to read"));
    // Pressing the header stores the opposite of the current state, so a state that came from the
    // section becomes an explicit override.
    disclosure.overrideOnPress = !disclosure.open;
    disclosure.showEmptyText = disclosure.open && reasoningBlocks == 0;
    disclosure.showReasoning = disclosure.open && reasoningBlocks > 0;
    disclosure.viewportHeightFixed = offscreenExport;
    return disclosure;
}
