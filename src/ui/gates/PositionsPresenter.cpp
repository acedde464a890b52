/*
 * Turns the projection's positions into the positions block. `positionsBlock` picks how many rows
 * show through `shownCount`, builds each one with `row`, and reports the rows left out only while
 * the events inspector is expanded. The caption and the waiting label are set as opposites, by
 * whether the list is empty.
 */
#include "ui/gates/PositionsPresenter.h"

#include "ui/gates/EventsSectionPresenter.h"
#include "ui/shared/AgentNames.h"
#include "ui/shared/DisplayText.h"

namespace positionrules
{
qsizetype shownCount(qsizetype total, const QString &expandedInspector, qsizetype moreRows)
{
    // Expanded: up to `kListRows` plus `moreRows`; collapsed: up to three. Never more than
    // `total`, so no positions gives no rows.
    return std::min<qsizetype>(
        total, expandedInspector == QLatin1StringView("events") ? EventsSection::kListRows + moreRows : 3);
}

PositionRow row(const EventProjection::Position &position, const QSet<QString> &expandedOwners)
{
    PositionRow row;
    row.id = position.id;
    row.owner = position.owner;
    row.displayName = displaytext::name(agentnames::displayName(position.owner));
    // Opening is per owner, so every row of an owner opens or closes together.
    row.expanded = expandedOwners.contains(position.owner);
    // Two lines while closed: an excerpt holds more than they show.
    row.position = row.expanded ? displaytext::body(position.position) : displaytext::excerpt(position.position);
    row.confidence = displaytext::body(position.confidence, displaytext::kCellUnits);
    row.dependsOn = displaytext::body(position.dependsOn, displaytext::kCellUnits);
    row.conflictsWith = displaytext::body(position.conflictsWith, displaytext::kCellUnits);
    row.chevronSymbol = row.expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    row.positionLineLimit = row.expanded ? PositionRow::kNoLineLimit : 2;
    // The full view is offered only for an open row whose body text was cut.
    row.showFullText = row.expanded && displaytext::bodyCuts(position.position);
    // The accessible name uses the raw owner id, not the display name.
    row.accessibleName = (row.expanded ? QStringLiteral("Collapse ") : QStringLiteral("Read full ")) + position.owner +
                         QStringLiteral(" position");
    return row;
}
} // namespace positionrules

PositionsBlock positionsBlock(const QList<EventProjection::Position> &positions, const QString &expandedInspector,
                              const QSet<QString> &expandedOwners, qsizetype moreRows)
{
    PositionsBlock block;
    block.showCaption = !positions.isEmpty();
    block.showWaiting = positions.isEmpty();
    const qsizetype shown = positionrules::shownCount(positions.size(), expandedInspector, moreRows);
    for (qsizetype i = 0; i < shown; ++i)
        block.rows.append(positionrules::row(positions[i], expandedOwners));
    // Collapsed, the section shows its first three and says nothing of the rest, as it always has.
    if (expandedInspector == QLatin1StringView("events"))
        block.hidden = positions.size() - shown;
    return block;
}
