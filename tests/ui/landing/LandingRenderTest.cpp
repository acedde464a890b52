// The landing selector as the root view shows it, against a model seeded into the states that change
// what the screen says, drawn off screen at the frames' scale and read back by the vision command.
#include "session/SessionTestSupport.h"
#include "ui/OffscreenReading.h"
#include "ui/shared/HubViewState.h"
#include "ui/shared/IconTheme.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using namespace sessiontest;

const QString kCleanupFailure =
    QStringLiteral("Session cleanup failed. Retry Stop or close. The platform did not confirm the stop.");

void signIn(HubModel &m)
{
    m.setIdentityToken(identityToken());
    m.setUserID(QStringLiteral("user-1"));
    m.setTenantName(QStringLiteral("Atlas Studio"));
    m.setRole(QStringLiteral("owner"));
    m.setPlanName(QStringLiteral("Team plan"));
    m.setWorkspaces({{kTenant, QStringLiteral("Atlas Studio"), QStringLiteral("owner"), true},
                     {QStringLiteral("tenant-c"), QStringLiteral("Cobalt"), QStringLiteral("member"), false}});
    m.setRecentProjects({{QStringLiteral("/srv/projects/atlas"), QDateTime::currentDateTimeUtc()},
                         {QStringLiteral("/home/ada/Code/shop"), QDateTime::currentDateTimeUtc()},
                         {QStringLiteral("/home/ada/Code/notes"), QDateTime::currentDateTimeUtc()}});
    m.setMessage(QStringLiteral("Signed in to your Tavrilo workspace."));
}

// The root view on `model`, `size` points large, made in `engine` as the window (or, with
// `exported`, the export) makes it; null with the component's error reported.
std::unique_ptr<QObject> makeView(QQmlEngine &engine, HubModel &model, QSize size, bool exported)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import Tavrilo.Ui\nHubView { width: %1; height: %2; offscreenExport: %3 }")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(exported ? QStringLiteral("true") : QStringLiteral("false"))
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
    EXPECT_TRUE(qobject_cast<QQuickItem *>(created.get())) << component.errorString().toStdString();
    return created;
}

struct LandingCase
{
    const char *name;
    int width;
    int height;
    std::function<void(HubModel &, HubViewState &)> seed;
    QStringList shown;
    QStringList absent;
    // Points from the top where reading begins: the recognizer reads the serif headline of a
    // narrow window as overlapping fragments.
    int readFrom = 0;
};

class LandingRender : public ::testing::TestWithParam<LandingCase>
{
};

TEST_P(LandingRender, ShowsWhatTheStateSays)
{
    const LandingCase &c = GetParam();
    useHubIconTheme();
    const auto model = makeModel();
    model->setConfiguration(configuration());
    model->setMessage(QStringLiteral("Your Tavrilo workspace is ready."));

    offscreen::WatchedEngine watched;
    const std::unique_ptr<QObject> created = makeView(watched.engine, *model, {c.width, c.height}, true);
    auto *view = qobject_cast<QQuickItem *>(created.get());
    ASSERT_TRUE(view);
    auto *state = view->property("viewState").value<HubViewState *>();
    ASSERT_TRUE(state);
    c.seed(*model, *state);

    const QImage image = offscreen::render(view, c.width, c.height);
    EXPECT_TRUE(watched.warnings.isEmpty()) << watched.warnings.join(u'\n').toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("landing.png"));
    const int top = int(c.readFrom * offscreen::kScale);
    ASSERT_TRUE(image.copy(0, top, image.width(), image.height() - top).save(path));
    if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
        image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") + QStringLiteral("/landing-") +
                   QString::fromLatin1(c.name) + QStringLiteral(".png"));

    const std::optional<offscreen::Reading> reading = offscreen::read(path);
    ASSERT_TRUE(reading);
    offscreen::expectFound(*reading, c.shown);
    for (const QString &text : c.absent)
        EXPECT_FALSE(reading->text.contains(text)) << text.toStdString() << " in: " << reading->text.toStdString();
}

// After a workspace switch the identity line is laid out again for the new workspace: its name, role
// and plan side by side, none over another and none past the column, whole when they fit and
// otherwise shortened in their middles with the whole line in its help, at the three window sizes.
TEST(LandingIdentityLine, IsLaidOutAgainAfterAWorkspaceSwitch)
{
    useHubIconTheme();
    const QString longName = QStringLiteral(
        "Northwind Traders Logistics and Fulfilment Operations for the Greater Metropolitan Area, Coastal "
        "Distribution Centres, Regional Cold Storage Facilities, Cross Docking Terminals and the Eastern Yard Co");
    struct Switch
    {
        const char *name;
        QString tenant;
        QString role;
        QString plan;
        bool cut;
    };
    const Switch switches[] = {
        {"ToAShortOne", QStringLiteral("Cobalt"), QStringLiteral("member"), QStringLiteral("Starter plan"), false},
        {"ToALongOne", longName, QStringLiteral("workspace administrator with billing rights"),
         QStringLiteral("Enterprise plan with extended retention, dedicated support, single sign-on, audit logs "
                        "and priority builds for every project of the workspace"),
         true},
        {"ToOneWithoutAPlan", QStringLiteral("Cobalt"), QStringLiteral("member"), QString(), false},
    };
    for (const QSize size : {QSize(1000, 700), QSize(1440, 900), QSize(1920, 1080)}) {
        for (const Switch &to : switches) {
            SCOPED_TRACE(testing::Message() << to.name << " at " << size.width());
            const auto model = makeModel();
            model->setConfiguration(configuration());
            signIn(*model);
            offscreen::WatchedEngine watched;
            const std::unique_ptr<QObject> created = makeView(watched.engine, *model, size, false);
            auto *view = qobject_cast<QQuickItem *>(created.get());
            ASSERT_TRUE(view);
            view->property("viewState").value<HubViewState *>()->setReduceMotion(true);
            offscreen::render(view, size.width(), size.height());
            // The switch, as the model makes it once the new workspace's identity is read.
            model->setTenantName(to.tenant);
            model->setRole(to.role);
            model->setPlanName(to.plan);
            const QImage image = offscreen::render(view, size.width(), size.height());
            if (qEnvironmentVariableIsSet("HUB_KEEP_RENDERS"))
                image.save(qEnvironmentVariable("HUB_KEEP_RENDERS") +
                           QStringLiteral("/landing-switch-%1-%2.png").arg(QLatin1StringView(to.name)).arg(size.width()));
            EXPECT_TRUE(watched.warnings.isEmpty()) << watched.warnings.join(u'\n').toStdString();

            const auto *line = view->findChild<QQuickItem *>(QStringLiteral("identityLine"));
            ASSERT_TRUE(line && line->isVisible());
            const QRectF bounds = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
            QList<const QQuickItem *> texts;
            for (const QQuickItem *item : line->findChildren<QQuickItem *>())
                if (item->inherits("QQuickText") && item->isVisible())
                    texts.append(item);
            std::sort(texts.begin(), texts.end(), [](const QQuickItem *a, const QQuickItem *b) {
                return a->mapToScene({}).x() < b->mapToScene({}).x();
            });
            QStringList shown;
            bool cut = false;
            qreal right = bounds.left();
            for (const QQuickItem *text : texts) {
                const QRectF placed = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
                EXPECT_GE(placed.left(), right - 0.5) << text->property("text").toString().toStdString();
                EXPECT_LE(placed.right(), bounds.right() + 0.5) << text->property("text").toString().toStdString();
                EXPECT_LE(text->property("lineCount").toInt(), 1);
                right = placed.right();
                cut = cut || text->property("truncated").toBool();
                shown << text->property("text").toString();
            }
            const QStringList whole = to.plan.isEmpty() ? QStringList{to.tenant, to.role}
                                                        : QStringList{to.tenant, to.role, to.plan};
            EXPECT_EQ(shown, whole);
            EXPECT_EQ(cut, to.cut);
            // The line's help holds it whole.
            QString helpText;
            for (const QObject *child : line->children())
                if (child->metaObject()->indexOfProperty("shown") >= 0)
                    helpText = child->property("text").toString();
            EXPECT_EQ(helpText, whole.join(QStringLiteral(" \u00b7 ")));
        }
    }
}

// The 9-point monospaced labels with wide tracking (the summary's fact labels, the footer's left
// half) are below what recognition reads at this scale; their values and the larger texts are checked.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    States, LandingRender,
    ::testing::Values(
        LandingCase{"SignedOut", 1440, 900, [](HubModel &, HubViewState &state) { state.setShowingRepository(true); },
                    {"Sign in required", "YOUR APPLICATIONS", "Pick up where", "you left off.",
                     "One workspace for your people, documents, and decisions.", "atlas", "Open workspace",
                     "Existing local application", "Sign in", "Choose project folder",
                     "to verify workspace membership.", "Your Tavrilo workspace is ready.",
                     "SELECTED PROJECT", "/srv/projects/atlas", "Sign in to see your workspaces",
                     "Native workspace"},
                    // The form asked for stays away until the user signs in.
                    {"Refresh account", "HTTPS repository address", "Workspace membership verified", "Recent projects"}},
        LandingCase{"SignedInWithTheRepositoryForm", 1440, 900,
                    [](HubModel &m, HubViewState &state) {
                        signIn(m);
                        m.setProjectSelectionNotice(QStringLiteral("Recent project history is unavailable on this computer. Choose a project folder to continue."));
                        state.setShowingRepository(true);
                    },
                    {"Signed in", "Refresh account", "Hide repository entry", "Atlas Studio",
                     "Workspace membership verified by your account.", "Recent projects (3)",
                     "HTTPS repository address", "Branch or tag (optional)", "Choose parent folder and open",
                     "Existing checkouts and uncommitted work are preserved",
                     "Recent project history is unavailable on this computer.",
                     "Signed in to your Tavrilo workspace.", "Team plan"},
                    {"Sign in required", "Sign in to see your workspaces"}},
        // At exactly 1200 points the panel is there; a turn locks the project; a failed clean-up
        // takes the status line.
        LandingCase{"RunningWithACleanupFailureAt1200", 1200, 900,
                    [](HubModel &m, HubViewState &) {
                        signIn(m);
                        m.setRunning(true);
                        m.setCleanupFailure(kCleanupFailure);
                    },
                    {"Project locked during this run", "Session cleanup failed. Retry Stop or close.",
                     "SELECTED PROJECT", "Open repository"},
                    {"Signed in to your Tavrilo workspace."}},
        LandingCase{"NarrowerThan1200", 1199, 900, [](HubModel &m, HubViewState &) { signIn(m); },
                    {"Refresh account", "Recent projects (3)"},
                    {"SELECTED PROJECT", "/srv/projects/atlas"}},
        // A window shorter than the column with the form open: it scrolls on screen and is clipped
        // off screen; nothing overlaps.
        LandingCase{"ShortWindow", 1280, 800,
                    [](HubModel &m, HubViewState &state) {
                        signIn(m);
                        state.setShowingRepository(true);
                    },
                    {"Refresh account", "Hide repository entry", "Choose parent folder and open",
                     "SELECTED PROJECT", "Signed in to your Tavrilo workspace."},
                    {}},
        // A workspace's name is the platform's: 200 characters lose their middle, line breaks read
        // as spaces, and the action row keeps its last words in a window of the smallest width
        // (800 points high: at 700 the column is cut through the footer, as off screen it is).
        LandingCase{"ALongWorkspaceNameInTheSmallestWindow", 1000, 800,
                    [](HubModel &m, HubViewState &) {
                        signIn(m);
                        const QString name = QStringLiteral("Northwind Traders Logistics and Fulfilment Operations "
                            "for the Greater Metropolitan Area, Coastal Distribution Centres, Regional Cold "
                            "Storage Facilities, Cross Docking Terminals and the Eastern Yard Co");
                        m.setTenantName(name);
                        m.setWorkspaces({{kTenant, name, QStringLiteral("owner"), true}});
                    },
                    {"Refresh account", "Workspace membership verified by your account.", "Northwind",
                     "Eastern Yard Co"},
                    {}, 520},
        LandingCase{"AWorkspaceNameWithLineBreaks", 1000, 800,
                    [](HubModel &m, HubViewState &) {
                        signIn(m);
                        m.setTenantName(QStringLiteral("Acme\nWest\r\nEast"));
                    },
                    {"Acme West East", "Workspace membership verified by your account."},
                    {}, 520}),
    [](const auto &info) { return std::string(info.param.name); });
// clang-format on
} // namespace
