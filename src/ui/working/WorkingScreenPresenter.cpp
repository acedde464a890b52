/*
 * Places the working screen's sections in the region area and builds the journal strip's texts.
 * workingScreenInputs bundles the model's layout, message and connection flags with the
 * presenter's area size and minimum heights. workingScreenView first raises the area height until
 * every section with a minimum fits, then computes each section's frame at that height. The
 * presenter refreshes when the model, the area or the minimum heights change.
 */
#include "ui/working/WorkingScreenPresenter.h"

#include "session/HubModel.h"

#include <algorithm>

WorkingScreenView workingScreenView(const WorkingScreenInputs &in)
{
    WorkingScreenView v;
    v.layoutAvailable = in.layout.has_value();
    v.placeholderText = in.message;
    // A negative height is clamped to 0.
    v.areaHeight = std::max(0.0, in.area.height());
    if (in.layout) {
        const QStringList &sections = HubLayout::regionIDs();
        // The height only grows. Each region with a known minimum may raise it to the height at
        // which that region's card meets the minimum, and regions without one leave it as is.
        for (const HubLayout::Region &region : in.layout->regions)
            if (const auto least = in.minimumHeights.constFind(region.id); least != in.minimumHeights.constEnd())
                v.areaHeight = std::max(v.areaHeight, in.layout->areaHeightFor(region, *least));
        // The frames are laid out against the raised height, with the width unchanged.
        const QSizeF area(in.area.width(), v.areaHeight);
        // One section per id: a layout that repeats an id shows the section once, at the id's last
        // region, the one that would be drawn on top.
        for (qsizetype i = 0; i < in.layout->regions.size(); ++i) {
            const HubLayout::Region &region = in.layout->regions[i];
            if (!sections.contains(region.id))
                continue;
            v.frames.insert(region.id, in.layout->regionRect(region, area));
            // The region's index in the layout's list, so a later region stacks above an earlier
            // one.
            v.stacking.insert(region.id, int(i));
        }
    }
    v.journalScope = in.controlsConnected ? QStringLiteral("\u00B7 Last five deltas \u00B7 Tenant scoped")
                                          : QStringLiteral("\u00B7 Last five deltas \u00B7 App-local journal");
    v.journalSignIn = in.cloudConnected ? QStringLiteral("Signed in to your Tavrilo workspace")
                                        : QStringLiteral("Sign in to connect your workspace");
    v.journalAccessibleName =
        QStringLiteral("Local journal ") + v.journalScope + QStringLiteral(". ") + v.journalSignIn;
    return v;
}

WorkingScreenInputs workingScreenInputs(const HubModel &model, QSizeF area,
                                        const QHash<QString, double> &minimumHeights)
{
    return {model.layout(), area, model.message(), model.controlsConnected(), model.cloudConnected(), minimumHeights};
}

void WorkingScreenPresenter::setArea(QSizeF area)
{
    // An equal size returns early, so no signal fires and no refresh runs.
    if (m_area == area)
        return;
    m_area = area;
    Q_EMIT areaChanged();
    refresh();
}

// Copied into a QVariantMap so that QML can read it.
QVariantMap WorkingScreenPresenter::minimumHeights() const
{
    QVariantMap heights;
    for (auto it = m_minimumHeights.cbegin(); it != m_minimumHeights.cend(); ++it)
        heights.insert(it.key(), it.value());
    return heights;
}

void WorkingScreenPresenter::setMinimumHeights(const QVariantMap &heights)
{
    QHash<QString, double> least;
    for (auto it = heights.cbegin(); it != heights.cend(); ++it)
        least.insert(it.key(), it.value().toDouble());
    // Comparing after conversion means that rebinding an equal map emits nothing and does not
    // refresh.
    if (least == m_minimumHeights)
        return;
    m_minimumHeights = std::move(least);
    Q_EMIT minimumHeightsChanged();
    refresh();
}

void WorkingScreenPresenter::refresh()
{
    if (replace(m_view, model() ? workingScreenView(workingScreenInputs(*model(), m_area, m_minimumHeights)) : workingScreenView({})))
        Q_EMIT viewChanged();
}
