#pragma once

// The records the tests of text from outside fill, each place at a time: a plain position and
// approval with the fields a test sets, and the rows a view of `TextRows` shows.
#include "live/EventProjection.h"
#include "ui/shared/TextRows.h"

#include <QStringList>

#include <functional>

namespace outsideplaces
{
inline const QString kOwner = QStringLiteral("tavrilo_builder");

inline EventProjection::Position positionWith(const std::function<void(EventProjection::Position &)> &fill)
{
    EventProjection::Position position{QStringLiteral("p-1"),     kOwner,
                                       QStringLiteral("Ship it"), QStringLiteral("0.9"),
                                       QStringLiteral("None"),    QStringLiteral("None")};
    fill(position);
    return position;
}

inline EventProjection::Approval approvalWith(const std::function<void(EventProjection::Approval &)> &fill)
{
    EventProjection::Approval approval;
    approval.id = QStringLiteral("approval-1");
    approval.toolUseID = QStringLiteral("tool-use-1");
    approval.tool = QStringLiteral("approve_deploy");
    approval.summary = QStringLiteral("Ship the parser");
    approval.turnID = QStringLiteral("turn-1");
    approval.revision = QStringLiteral("r1");
    fill(approval);
    return approval;
}

// Every row of `rows` as a view shows it.
inline QStringList shownRows(const TextRows &rows)
{
    QStringList out;
    for (int row = 0; row < rows.rowCount(); ++row)
        out.append(rows.data(rows.index(row), TextRows::TextRole).toString());
    return out;
}
} // namespace outsideplaces
