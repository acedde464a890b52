/*
 * Turns an EventProjection into the release-check block the view binds to: a badge from the
 * release decision and one cell per check key, in the order releaseCheckLabels gives. Each cell
 * takes its status text from the evaluator's label, but its symbol, colour and background from the
 * evaluator's boolean result. The two are looked up separately by key through entry. releaseReason
 * supplies the cell's whole reason, with a placeholder when no evaluator detail exists for the
 * key.
 */
#include "ui/gates/ReleaseChecksPresenter.h"

#include "ui/shared/DisplayText.h"
#include "ui/shared/GadgetList.h"
#include "ui/shared/Palette.h"

namespace
{
QString statusText(const std::optional<QString> &label, bool blocked)
{
    // With no label for the key, the cell reads "Not run" when release was refused with an error
    // recorded, otherwise "Pending".
    if (!label)
        return blocked ? QStringLiteral("Not run") : QStringLiteral("Pending");
    if (*label == QLatin1StringView("NOT_APPLICABLE"))
        return QStringLiteral("Not needed");
    if (*label == QLatin1StringView("PASS"))
        return QStringLiteral("Passed");
    if (*label == QLatin1StringView("FAIL"))
        return QStringLiteral("Failed");
    // An evaluator's own label: on the one line its cell has, every control shown.
    return displaytext::line(*label);
}

template <typename Map> std::optional<typename Map::mapped_type> entry(const Map &map, const QString &key)
{
    const auto it = map.constFind(key);
    // The found value is returned in an optional, so a missing key gives nullopt rather than a
    // default value. Callers can then tell an absent entry from an empty or false one.
    return it == map.cend() ? std::nullopt : std::optional(*it);
}
} // namespace

QString releaseReason(const EventProjection &projection, const QString &key)
{
    // Blocked only when release is explicitly false and an error code is present. An unset
    // releaseAuthorized compares unequal to false, so it never counts as blocked.
    const bool blocked = projection.releaseAuthorized == false && projection.latestErrorCode.has_value();
    return entry(projection.evaluatorDetails, key)
        .value_or(blocked ? QStringLiteral("Blocked by incomplete turn")
                          : QStringLiteral("No evaluator result received"));
}

ReleaseChecks releaseChecks(const EventProjection &projection)
{
    ReleaseChecks block;
    // While the decision is unset, badgeText stays empty and badgeColor keeps its default.
    if (projection.releaseAuthorized) {
        block.badgeText =
            *projection.releaseAuthorized ? QStringLiteral("AUTHORIZED") : QStringLiteral("DELIVERY HELD");
        block.badgeColor = *projection.releaseAuthorized ? Palette::green() : Palette::error();
    }
    const bool blocked = projection.releaseAuthorized == false && projection.latestErrorCode.has_value();
    QColor tint = Palette::error();
    // The background of a failed result is the error colour at 7 % opacity. It is made once here
    // and copied into each failing cell.
    tint.setAlphaF(0.07f);

    for (const QString &key : projection.releaseCheckLabels()) {
        ReleaseCheckCell cell;
        cell.key = key;
        cell.statusText = statusText(entry(projection.evaluatorLabels, key), blocked);
        cell.nameText = displaytext::line(key) + QStringLiteral(" ·");
        cell.title = cell.nameText + u' ' + cell.statusText;
        const QString reason = releaseReason(projection, key);
        cell.reason = displaytext::body(reason);
        cell.reasonExcerpt = displaytext::excerpt(reason);
        const std::optional<bool> result = entry(projection.evaluators, key);
        cell.symbol = !result   ? QStringLiteral("circle.dashed")
                      : *result ? QStringLiteral("checkmark.circle.fill")
                                : QStringLiteral("xmark.circle.fill");
        cell.color = !result ? Palette::muted() : *result ? Palette::green() : Palette::error();
        // result == false holds only for a present false result, so a check with no result keeps
        // the paper background.
        cell.background = result == false ? tint : Palette::paper();
        cell.readReasonAccessibleName = QStringLiteral("Read full %1 evaluator reason").arg(key);
        block.cells.append(cell);
    }
    return block;
}

QVariantList ReleaseChecks::cellValues() const
{
    return gadgetList(cells);
}
