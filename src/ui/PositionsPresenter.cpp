/*
 * Turns the projection's positions into the rows of the positions section. shownCount bounds how
 * many rows are built, row fills each one from a position and the set of opened owners, and
 * positionsBlock gathers them with its caption or waiting flag.
 */
#include "ui/PositionsPresenter.h"

#include "ui/AgentNames.h"
#include "ui/DisplayText.h"
#include "ui/EventsSectionPresenter.h"

namespace positionrules
{
qsizetype shownCount(qsizetype total, const QString &expandedInspector)
{
    // Example: 2 positions give 2 rows whatever is open; 10 positions give 3 unless the events
    // inspector is open, which raises the bound to kListRows.
    return std::min<qsizetype>(total, expandedInspector == QLatin1StringView("events") ? EventsSection::kListRows : 3);
}

PositionRow row(const EventProjection::Position &position, const QSet<QString> &expandedOwners)
{
    PositionRow row;
    row.id = position.id;
    row.owner = position.owner;
    row.displayName = displaytext::name(agentnames::displayName(position.owner));
    row.position = position.position;
    row.confidence = position.confidence;
    row.dependsOn = position.dependsOn;
    row.conflictsWith = position.conflictsWith;
    // Opening is keyed by owner, so every position of one owner opens and closes together.
    row.expanded = expandedOwners.contains(position.owner);
    row.chevronSymbol = row.expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
    row.positionLineLimit = row.expanded ? PositionRow::kNoLineLimit : 2;
    // The name uses the raw owner rather than the display name, and says what pressing the row
    // would do.
    row.accessibleName = (row.expanded ? QStringLiteral("Collapse ") : QStringLiteral("Read full ")) + position.owner +
                         QStringLiteral(" position");
    return row;
}
} // namespace positionrules

PositionsBlock positionsBlock(const QList<EventProjection::Position> &positions, const QString &expandedInspector,
                              const QSet<QString> &expandedOwners)
{
    PositionsBlock block;
    // Exactly one of the caption and the waiting line shows, by whether any position came.
    block.showCaption = !positions.isEmpty();
    block.showWaiting = positions.isEmpty();
    // Example: with the events inspector open and more positions than kListRows, the rows stop at
    // kListRows and hidden counts the remainder.
    const qsizetype shown = positionrules::shownCount(positions.size(), expandedInspector);
    for (qsizetype i = 0; i < shown; ++i)
        block.rows.append(positionrules::row(positions[i], expandedOwners));
    // Collapsed, the section shows its first three and says nothing of the rest, as it always has.
    if (expandedInspector == QLatin1StringView("events"))
        block.hidden = positions.size() - shown;
    return block;
}
