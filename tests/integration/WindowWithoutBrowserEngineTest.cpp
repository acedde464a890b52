// The window on a machine whose browser engine cannot start (its helper program missing): the engine
// would end the whole process at its first page, so the window shows none. It says why in the status
// line, keeps a stored sign-in, and runs a turn whose live browser and input request page are left
// out with the same sentence in their place.
#include "integration/WindowFixture.h"

#include "cloud/CognitoLogin.h"
#include "cloud/HubNetwork.h"
#include "core/HubConfiguration.h"
#include "platform/SecretServiceKeyring.h"
#include "session/ProjectModelSupport.h"
#include "support/FollowingWebSession.h"
#include "workspace/NativeDocuments.h"


using namespace windowtest;

namespace
{
const QString kMissingHelper = QStringLiteral("/nonexistent/QtWebEngineProcess");
const QString kUnavailable = QStringLiteral("The browser engine cannot start: its helper program ") + kMissingHelper +
                             QStringLiteral(" is missing or cannot be run.");

class WindowWithoutBrowserEngine : public HubWindow
{
public:
    Json extraScenario() const override
    {
        const Json page{{"requestId", "req-page"},
                        {"params",
                         {{"mode", "url"},
                          {"message", "Review the preview"},
                          {"url", "https://preview.tavrilo.example/review"}}},
                        {"requestState", "state-req-page"}};
        return {{"turn", {{"*", {{"default", {{"elicitations", {page}}, {"browserAvailable", true}}}}}}},
                {"realtime", {{"*", {{"queue", Json::array()}, {"default", {{"send", Json::array()}}}}}}}};
    }

    void SetUp() override
    {
        HubWindow::SetUp();
        // Signed in by an earlier run: the window restores it without a page.
        CognitoLogin login(
            std::make_shared<SecretServiceKeyring>(), [] { return std::make_unique<FollowingWebSession>(); },
            HubNetwork::shared().session());
        awaitFor(login.login(HubConfiguration(HubConfiguration::configuredEnvironment())), 30s);
    }

protected:
    projectmodel::EnvironmentSetting m_companion{"TAVRILO_CODE_CLI", projectmodel::companionProgram().toUtf8()};
    projectmodel::EnvironmentSetting m_helper{"QTWEBENGINEPROCESS_PATH", QFile::encodeName(kMissingHelper)};
};

TEST_F(WindowWithoutBrowserEngine, SaysWhyAndLeavesEveryPageOut)
{
    HubApplication hub(*qGuiApp, HubApplication::desktopPlatform());
    ASSERT_TRUE(hub.load());
    m_window = hub.window();
    m_window->resize(1280, 960);
    HubModel *model = hub.model();
    ASSERT_TRUE(waitUntil([&] { return model->message() == kUnavailable; }, 30s)) << model->message().toStdString();
    ASSERT_TRUE(model->controlsConnected());

    // Signing in again would need the hosted page: refused with the reason, and still signed in.
    model->setMessage(QString());
    ASSERT_NO_FATAL_FAILURE(click(item("signIn")));
    ASSERT_TRUE(waitUntil([&] { return model->message() == kUnavailable; }));
    EXPECT_TRUE(model->controlsConnected());

    model->setSelectedProfile(true);
    model->setPrompt(QStringLiteral("Review the preview"));
    ASSERT_NO_FATAL_FAILURE(click(item("runButton")));
    ASSERT_TRUE(waitUntil([&] { return model->hasOwnedCleanup() && model->running(); }, 20s))
        << model->message().toStdString();

    // The live browser granted: its place says why instead of showing the page.
    ASSERT_NO_FATAL_FAILURE(click(item("tab:Browser")));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem *open = itemIfShown("openBrowser");
        return open && open->isVisible() && open->isEnabled();
    }, 20s));
    ASSERT_NO_FATAL_FAILURE(click(item("openBrowser")));
    ASSERT_TRUE(waitUntil([&] { return model->documents()->browserAvailable(); }, 20s)) << model->message().toStdString();
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("browserText") != nullptr; }));
    EXPECT_EQ(item("browserText")->property("text").toString(), kUnavailable);

    // The input request's page: the reason in its place, no page and nothing to open one with.
    ASSERT_TRUE(waitUntil([&] { return itemIfShown("inputRequest:req-page") != nullptr; }, 20s));
    QQuickItem *request = item("inputRequest:req-page");
    QQuickItem *reason = itemIfShown("requestPageUnavailable", request);
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->property("text").toString(), kUnavailable);
    EXPECT_FALSE(itemIfShown("openRequestPage", request)->isVisible());
    EXPECT_FALSE(itemIfShown("requestPage", request)->property("active").toBool());

    ASSERT_NO_FATAL_FAILURE(click(item("stopButton")));
    ASSERT_TRUE(waitUntil([&] { return !model->hasOwnedCleanup() && !model->closingSession(); }, 30s))
        << model->message().toStdString();
    EXPECT_EQ(closeAndQuit(hub), 0);
    EXPECT_TRUE(qmlwarnings::seen().isEmpty()) << qmlwarnings::seen().join(u'\n').toStdString();
}
} // namespace
