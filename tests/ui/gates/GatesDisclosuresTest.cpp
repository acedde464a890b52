// Every disclosure and toggle of the events section, pressed as the user presses it, opens what it
// names, and pressed again closes it; a press whose handler fails is a QML warning, which fails the
// case on its own.
#include "ui/gates/EventsScene.h"
#include "support/TestSupport.h"
#include "ui/shared/IconTheme.h"

#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

// Imports the statically linked QML plugin, so the scene's QML types are registered in this test
// binary.
Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace eventsscene;

// An open text reports an unbounded line count as the int maximum, so the cases treat a limit
// equal to this value as open.
constexpr int kNoLimit = std::numeric_limits<int>::max();

// The first item under `item` (itself included) called `name` that is shown.
QQuickItem *disclosureItem(QQuickItem *item, const QString &name)
{
    // Searches breadth-first over a list that grows while it is scanned, so an index loop is used
    // rather than iterators that an append would invalidate. An invisible match is skipped, but
    // its children are still searched.
    QList<QQuickItem *> items{item};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i]->objectName() == name && items[i]->isVisible())
            return items[i];
        items.append(items[i]->childItems());
    }
    return nullptr;
}

// The object called `name` among the QObject children of the items under `item`: a pop-up is no
// item of the tree.
const QObject *objectUnder(QQuickItem *item, const QString &name)
{
    // Each item is checked only for its direct QObject children, and the walk continues through
    // child items. This is how a pop-up parented to an item is found even though it is not in the
    // visual tree.
    QList<QQuickItem *> items{item};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (const auto *found = items[i]->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
            return found;
        items.append(items[i]->childItems());
    }
    return nullptr;
}

// A turn with something behind every disclosure, lists longer than a page, and texts longer than
// their blocks show.
EventProjection longTurn()
{
    EventProjection p = busyProjection();
    // The sentence is 52 characters, so 400 copies give 20800 characters, enough for the full-text
    // case's check for more than 20000.
    const QString longText = QStringLiteral("The parser reports every unknown key with its line. ").repeated(400);
    p.approvals[0].summary = longText;
    p.positions[0].position = longText;
    p.responses.insert(QStringLiteral("tavrilo_architect"), longText);
    p.evaluatorDetails.insert(QStringLiteral("review-fidelity"), longText);
    // 150 extra positions push the list past its page, so a positions "more" row appears;
    // owner-149 is the last one the "MorePositions" case looks for.
    for (int i = 0; i < 150; ++i)
        p.positions.append(position(QStringLiteral("owner-%1").arg(i), QStringLiteral("Claim %1").arg(i)));
    // Copies of the second approval with fresh ids, up to decided-149, lengthen the approval list
    // past a page.
    EventProjection::Approval decided = p.approvals.at(1);
    for (int i = 0; i < 150; ++i) {
        decided.id = decided.toolUseID = QStringLiteral("decided-%1").arg(i);
        p.approvals.append(decided);
    }
    return p;
}

// Declared before the struct so gtest finds it when printing a case, and prints only its name
// rather than the raw bytes of its `std::function` members.
struct Disclosure;
void PrintTo(const Disclosure &d, std::ostream *out);

struct Disclosure
{
    const char *name;
    QString row;     // the gates content's row holding the control; empty for the section's own
    QString control; // the control pressed
    bool toggles;    // a second press closes what the first opened
    // Whether what the control opens is open.
    std::function<bool(const Scene &)> open;
    // What the user opened before, for a control that shows only then.
    std::function<void(HubViewState &)> before = {};
};

void PrintTo(const Disclosure &d, std::ostream *out)
{
    *out << d.name;
}

class GatesDisclosures : public ::testing::TestWithParam<Disclosure>
{
protected:
    void SetUp() override { useHubIconTheme(); }

    // The host is the given row, or the root when the row is empty; the control must be shown and
    // enabled there. Emitting `clicked` stands in for the press. Forcing the viewport's layout
    // afterwards lets row sizes follow the change before the state is read.
    static void press(const Scene &scene, const Disclosure &d)
    {
        QQuickItem *host = d.row.isEmpty() ? scene.root() : scene.reach(d.row);
        ASSERT_TRUE(host) << d.row.toStdString();
        QQuickItem *control = disclosureItem(host, d.control);
        ASSERT_TRUE(control && control->isVisible() && control->isEnabled()) << d.control.toStdString();
        ASSERT_TRUE(QMetaObject::invokeMethod(control, "clicked"));
        QMetaObject::invokeMethod(scene.find(QStringLiteral("gatesViewport")), "forceLayout");
    }
};

TEST_P(GatesDisclosures, OpensWhatItNames)
{
    const Disclosure &d = GetParam();
    const auto model = makeModel();
    model->setEventProjection(longTurn());
    model->setEvents(sevenEvents());
    // The section title case starts with no inspector expanded, so its press opens the events
    // section; every other case starts with it expanded so its row can be reached.
    model->setExpandedInspector(d.control == QLatin1StringView("sectionTitle") ? QString() : QStringLiteral("events"));
    Scene scene(*model, false);
    ASSERT_TRUE(scene.root());
    // In a window, as the events card is: a pop-up opens only there.
    QQuickWindow window;
    window.resize(kCardWidth, kCardHeight);
    scene.root()->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Opens what a control depends on before anything is read, so the control exists when it is
    // pressed.
    if (d.before)
        d.before(*scene.viewState());
    if (!d.row.isEmpty())
        scene.reach(d.row);
    // The state is read before the first press. The first press must change it, and for a toggle
    // the second press must bring it back to this same value, not to a fixed closed value.
    const bool before = d.open(scene);
    press(scene, d);
    EXPECT_TRUE(testsupport::waitUntil([&] { return d.open(scene) != before; })) << "the first press changed nothing";
    if (d.toggles) {
        press(scene, d);
        EXPECT_TRUE(testsupport::waitUntil([&] { return d.open(scene) == before; }))
            << "the second press did not close it";
    }
    // The root is taken out of the window's content item, because the window, declared after the
    // scene, is destroyed first.
    scene.root()->setParentItem(nullptr);
}

// The line limit of the text called `name` in row `row`.
int lineLimit(const Scene &scene, const QString &row, const QString &name, const char *property = "maximumLineCount")
{
    QQuickItem *host = row.isEmpty() ? scene.root() : scene.find(row);
    QQuickItem *text = host ? disclosureItem(host, name) : nullptr;
    return text ? text->property(property).toInt() : -1;
}

// Each case names the row holding the control, the control itself, whether it toggles, a reading
// of the open state and an optional setup of the view state.
INSTANTIATE_TEST_SUITE_P(
    Table, GatesDisclosures,
    ::testing::Values(
        Disclosure{"SectionTitle", {}, QStringLiteral("sectionTitle"), false,
                   [](const Scene &s) { return s.gates()->model()->expandedInspector() == QLatin1StringView("events"); }},
        Disclosure{"ReviewReason", QStringLiteral("turnStatus"), QStringLiteral("reviewReasonToggle"), true,
                   [](const Scene &s) {
                       // The review reason exposes its limit as `lineLimit`, not
                       // `maximumLineCount`.
                       return lineLimit(s, QStringLiteral("turnStatus"), QStringLiteral("reviewReason"), "lineLimit") ==
                              kNoLimit;
                   }},
        Disclosure{"PositionOwner", QStringLiteral("position:tavrilo_architect-1"), QStringLiteral("positionButton"),
                   true,
                   [](const Scene &s) {
                       return lineLimit(s, QStringLiteral("position:tavrilo_architect-1"),
                                        QStringLiteral("positionText")) == kNoLimit;
                   }},
        Disclosure{"FullUpdate", QStringLiteral("specialistUpdates"), QStringLiteral("updateToggle:tavrilo_reviewer"),
                   true,
                   [](const Scene &s) {
                       // Open here needs both the owner recorded in the view state and the
                       // update's body unlimited.
                       return s.viewState()->expandedResponseOwners().contains(QStringLiteral("tavrilo_reviewer")) &&
                              lineLimit(s, QStringLiteral("specialistUpdates"), QStringLiteral("updateBody"),
                                        "lineLimit") == kNoLimit;
                   }},
        Disclosure{"Thinking", QStringLiteral("thinking"), QStringLiteral("thinkingHeader"), true,
                   [](const Scene &s) {
                       QQuickItem *body = s.find(QStringLiteral("thinkingBody"));
                       return body && body->isVisible();
                   }},
        Disclosure{"DecidedApprovalDetails", QStringLiteral("approval:approval-2"), QStringLiteral("approvalChevron"),
                   true,
                   [](const Scene &s) {
                       QQuickItem *row = s.find(QStringLiteral("approval:approval-2"));
                       QQuickItem *details = row ? disclosureItem(row, QStringLiteral("approvalDetails")) : nullptr;
                       return details && details->isVisible();
                   }},
        Disclosure{"ReleaseCheckReason", {}, QStringLiteral("readReason:build-green"), true,
                   [](const Scene &s) {
                       // The pop-up is looked up as a QObject, and its `opened` property gives the
                       // state.
                       const QObject *popup = objectUnder(s.root(), QStringLiteral("reasonPopup:build-green"));
                       return popup && popup->property("opened").toBool();
                   }},
        // What a block cut, opened whole over the window.
        Disclosure{"ApprovalFullText", QStringLiteral("approval:approval-1"), QStringLiteral("openFullText"), false,
                   [](const Scene &s) {
                       // The size check confirms the whole 20800-character summary is what the
                       // full-text view gets, not the block's cut text.
                       return s.viewState()->fullTextKey() == QLatin1StringView("approval:approval-1") &&
                              s.gates()->fullText(s.viewState()->fullTextKey()).size() > 20000;
                   }},
        Disclosure{"UpdateFullText", QStringLiteral("specialistUpdates"), QStringLiteral("openFullText"), false,
                   [](const Scene &s) {
                       // The full-text control of an update shows only once that owner's update is
                       // expanded, which the setup below does.
                       return s.viewState()->fullTextKey() == QLatin1StringView("update:tavrilo_architect");
                   },
                   [](HubViewState &state) { state.setExpandedResponseOwners({QStringLiteral("tavrilo_architect")}); }},
        Disclosure{"PositionFullText", QStringLiteral("position:tavrilo_architect-1"), QStringLiteral("openFullText"),
                   false,
                   [](const Scene &s) {
                       return s.viewState()->fullTextKey() == QLatin1StringView("position:tavrilo_architect-1");
                   },
                   [](HubViewState &state) { state.setExpandedPositionOwners({QStringLiteral("tavrilo_architect")}); }},
        Disclosure{"ReviewReasonFullText", QStringLiteral("turnStatus"), QStringLiteral("openFullText"), false,
                   [](const Scene &s) { return s.viewState()->fullTextKey() == QLatin1StringView("reviewReason"); },
                   [](HubViewState &state) { state.setExpandedReviewReason(true); }},
        Disclosure{"MorePositions", QStringLiteral("positionsMore"), QStringLiteral("moreRows"), false,
                   [](const Scene &s) {
                       // Open means the last position, past the first page, is now a row and the
                       // "more" row has gone.
                       return s.rowKeys().contains(QStringLiteral("position:owner-149-1")) &&
                              !s.rowKeys().contains(QStringLiteral("positionsMore"));
                   }},
        Disclosure{"MoreDecidedApprovals", QStringLiteral("approvalsMore"), QStringLiteral("moreRows"), false,
                   [](const Scene &s) {
                       // Likewise for approvals: decided-149 is listed and `approvalsMore` is
                       // gone.
                       return s.rowKeys().contains(QStringLiteral("approval:decided-149")) &&
                              !s.rowKeys().contains(QStringLiteral("approvalsMore"));
                   }}),
    [](const ::testing::TestParamInfo<Disclosure> &info) { return std::string(info.param.name); });
} // namespace
