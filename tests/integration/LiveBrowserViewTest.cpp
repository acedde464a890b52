// The workspace's web views on the real browser engine, off screen, against the stand-in's live-view
// page: the live browser view shows the grant's page and nothing else (a foreign frame and a
// redirect are cancelled), is blanked when the grant goes, and the page of an input request goes
// only to https pages at the top level and is stopped when it does not arrive in time. Chromium
// reaches the stand-in through its proxy and trusts its authority through its own flags, set here
// and nowhere in the hub.

#include "core/HubError.h"
#include "session/SessionTestSupport.h"
#include "support/SharedStandIn.h"
#include "support/TestSupport.h"
#include "ui/gates/PageSlots.h"
#include "workspace/NativeDocuments.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWheelEvent>
#include <QSslCertificate>
#include <QSslKey>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

using testsupport::awaitFor;
using testsupport::waitUntil;
using namespace std::chrono_literals;

namespace
{
// The browser engine reads its flags once per process.
class StandInEnvironment : public SharedStandIn
{
public:
    void SetUp() override
    {
        SharedStandIn::SetUp();
        const auto authority = QSslCertificate::fromPath(get().caPath());
        ASSERT_EQ(authority.size(), 1);
        const QByteArray spki =
            QCryptographicHash::hash(authority[0].publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                "--proxy-server=" + get().proxyUrl().toEncoded() + " --ignore-certificate-errors-spki-list=" + spki);
    }
};
[[maybe_unused]] ::testing::Environment *const s_environment =
    ::testing::AddGlobalTestEnvironment(new StandInEnvironment);

class WorkspaceWebViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standIn().setScenario(Json::object());
        m_cursor = standIn().logEntries().next;
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        HubConfiguration configuration(
            HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("views-test")}});
        configuration.tenantID = QStringLiteral("tenant-7");
        m_model.configure(configuration, QStringLiteral("prj-views"),
                          [](CancelToken) -> QCoro::Task<QString> { co_return QStringLiteral("identity-token"); });
        QObject::connect(&m_engine, &QQmlEngine::warnings, &m_engine, [this](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                m_scriptErrors << warning.toString();
        });
    }

    void TearDown() override
    {
        // A view a list or a loader let go of is deleted later; until then its page goes on and
        // reports to the engine that made it. Every view of the case goes before its engine does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A script error in a view's handler is a step of it that never ran, such as the stop of a
        // view being taken down.
        EXPECT_TRUE(m_scriptErrors.isEmpty()) << m_scriptErrors.join(u'\n').toStdString();
    }

    static StandIn &standIn() { return SharedStandIn::get(); }

    // A window of `size` holding `item`, whose root properties are `properties`.
    std::unique_ptr<QObject> show(const QByteArray &item, const QVariantMap &properties, QSize size = {400, 300})
    {
        QQmlComponent component(&m_engine);
        component.setData(
            "import QtQuick\nimport QtQuick.Window\nimport Tavrilo.Ui\nWindow {\n" +
                QStringLiteral("width: %1; height: %2; visible: true\n").arg(size.width()).arg(size.height()).toUtf8() +
                "property alias content: content\n" + item + "\n}",
            QUrl());
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        if (!component.isReady())
            return {};
        std::unique_ptr<QObject> window(component.createWithInitialProperties(properties));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        return window;
    }

    // The page of an input request at `address`, given `timeout` to load.
    std::unique_ptr<QObject> showInputRequest(const QUrl &address, std::chrono::milliseconds timeout = 60s)
    {
        return show(
            "NativeElicitationBrowser { id: content; anchors.fill: parent; url: address; loadTimeout: timeout }\n"
            "required property url address\nrequired property int timeout",
            {{QStringLiteral("address"), address}, {QStringLiteral("timeout"), int(timeout.count())}});
    }

    // The events card over `model`, whose projection holds `count` input requests that each carry
    // a page of the stand-in's, in a window of `size`; its `content` is the section.
    std::unique_ptr<QObject> showPageRequests(HubModel &model, int count, QSize size)
    {
        EventProjection projection;
        for (int i = 0; i < count; ++i) {
            EventProjection::Elicitation request;
            request.id = request.requestID = QStringLiteral("req-%1").arg(i);
            request.mode = QStringLiteral("url");
            request.message = QStringLiteral("Confirm step %1 on its page").arg(i);
            request.url = QStringLiteral("https://live.tavrilo.example/browser-live/index.html?request=%1").arg(i);
            projection.elicitations.append(request);
        }
        model.setEventProjection(projection);
        return show("required property HubModel hubModel\n"
                    "HubViewState { id: viewState; model: hubModel }\n"
                    "EventsSection { id: content; anchors.fill: parent; model: hubModel; viewState: viewState }",
                    {{QStringLiteral("hubModel"), QVariant::fromValue(&model)}}, size);
    }
    // Every item of the window's `content`, built so far.
    static QList<QQuickItem *> itemsOf(QObject *window)
    {
        QList<QQuickItem *> all;
        if (auto *content = window->property("content").value<QQuickItem *>())
            all.append(content);
        for (qsizetype i = 0; i < all.size(); ++i)
            all.append(all[i]->childItems());
        return all;
    }

    static QObject *webView(QObject *window)
    {
        auto *content = window->property("content").value<QObject *>();
        return content ? content->property("view").value<QObject *>() : nullptr;
    }

    static bool settledAt(QObject *view, const QUrl &url)
    {
        return view && !view->property("loading").toBool() && view->property("url").toUrl() == url;
    }

    // Whether the stand-in saw anything at all of `host`: a tunnel or a request.
    bool reached(const char *host) const
    {
        for (const Json &entry : standIn().logEntries(m_cursor).entries)
            if ((entry["kind"] == "connect" || entry["kind"] == "request") && entry.value("host", "") == host)
                return true;
        return false;
    }

    std::size_t liveViewEvents(const char *event) const
    {
        std::size_t count = 0;
        for (const Json &entry : standIn().logEntries(m_cursor).entries)
            count += entry["kind"] == "liveView" && entry.value("event", "") == event ? 1 : 0;
        return count;
    }

    qint64 m_cursor = 0;
    QQmlEngine m_engine;
    QStringList m_scriptErrors;
    NativeDocuments m_model;
};

TEST_F(WorkspaceWebViews, TheLiveBrowserShowsTheGrantsPageWithoutItsForeignFrame)
{
    awaitFor(m_model.openBrowser(), 20s);
    const QUrl page = *m_model.browserURL();
    const auto window = show("NativeBrowserPreview { id: content; anchors.fill: parent; documents: model }\n"
                             "required property NativeDocuments model",
                             {{QStringLiteral("model"), QVariant::fromValue(&m_model)}});
    ASSERT_TRUE(window);
    QObject *view = webView(window.get());
    ASSERT_TRUE(waitUntil([&] { return settledAt(view, page) && liveViewEvents("page") == 1; }, 60s))
        << view->property("url").toUrl().toString().toStdString();
    // The page, frame and all, has finished loading: its foreign frame was never asked for.
    EXPECT_FALSE(reached("foreign.tavrilo-cloud.example"));
    EXPECT_EQ(m_model.loadedBrowserURL(), page);

    // Dropping the grant blanks the view.
    m_model.invalidateBrowser();
    ASSERT_TRUE(waitUntil([&] { return settledAt(view, QUrl(QStringLiteral("about:blank"))); }, 60s));
    awaitFor(m_model.close(), 20s);
}

TEST_F(WorkspaceWebViews, TheLiveBrowserFollowsNoRedirectAway)
{
    standIn().setScenario(
        Json{{"graphql",
              {{"NativeDocument",
                {{"queue", Json::array({{{"match", {{"field", "tavriloOpenBrowserLiveView"}}},
                                         {"answer",
                                          {{"ok", true},
                                           {"url", "https://live.tavrilo.example/browser-live/index.html?redirect=1#t"},
                                           {"browserSessionId", "browser-redirect"}}}}})}}}}}});
    awaitFor(m_model.openBrowser(), 20s);
    const auto window = show("NativeBrowserPreview { id: content; anchors.fill: parent; documents: model }\n"
                             "required property NativeDocuments model",
                             {{QStringLiteral("model"), QVariant::fromValue(&m_model)}});
    ASSERT_TRUE(window);
    QObject *view = webView(window.get());
    ASSERT_TRUE(waitUntil([&] { return liveViewEvents("redirect") == 1 && !view->property("loading").toBool(); }, 60s));
    EXPECT_FALSE(reached("foreign.tavrilo-cloud.example"));
    EXPECT_NE(view->property("url").toUrl().host(), QStringLiteral("foreign.tavrilo-cloud.example"));
    awaitFor(m_model.close(), 20s);
}

TEST_F(WorkspaceWebViews, AnInputRequestPageGoesOnlyToHttpsAtTheTop)
{
    // An https page loads, but its foreign frame does not.
    const QUrl page(QStringLiteral("https://live.tavrilo.example/browser-live/index.html"));
    const auto window = showInputRequest(page);
    ASSERT_TRUE(window);
    QObject *view = webView(window.get());
    ASSERT_TRUE(waitUntil([&] { return settledAt(view, page) && liveViewEvents("page") == 1; }, 60s));
    EXPECT_FALSE(reached("foreign.tavrilo-cloud.example"));

    // A plain-http address is never asked for.
    const QUrl plain(QStringLiteral("http://live.tavrilo.example/browser-live/index.html"));
    const auto second = showInputRequest(plain);
    ASSERT_TRUE(second);
    QObject *refused = webView(second.get());
    ASSERT_TRUE(waitUntil([&] { return refused && !refused->property("loading").toBool(); }, 60s));
    EXPECT_EQ(liveViewEvents("page"), 1u);
}

TEST_F(WorkspaceWebViews, AnInputRequestPageThatNeverArrivesIsStoppedAtItsDeadline)
{
    standIn().setScenario(Json{{"https", {{"liveView", {{"queue", Json::array({{{"fault", "stall"}}})}}}}}});
    const auto window =
        showInputRequest(QUrl(QStringLiteral("https://live.tavrilo.example/browser-live/index.html")), 2s);
    ASSERT_TRUE(window);
    QObject *view = webView(window.get());
    // Asked for and never answered: nothing but the deadline ends the load.
    EXPECT_TRUE(waitUntil([&] { return liveViewEvents("page") == 1 && !view->property("loading").toBool(); }, 60s));
}

TEST_F(WorkspaceWebViews, AnInputRequestPageIsNotHeldToItsDeadlineOnceLoaded)
{
    // The page comes at once; where it goes next answers only after the first load's deadline.
    standIn().setScenario(
        Json{{"https", {{"liveView", {{"queue", Json::array({{{"times", 1}}, {{"delayMs", 6000}}})}}}}}});
    const QUrl page(QStringLiteral("https://live.tavrilo.example/browser-live/index.html"));
    const auto window = showInputRequest(page, 4s);
    ASSERT_TRUE(window);
    QObject *view = webView(window.get());
    ASSERT_TRUE(waitUntil([&] { return settledAt(view, page) && liveViewEvents("page") == 1; }, 60s));

    const QUrl next(QStringLiteral("https://live.tavrilo.example/browser-live/index.html?step=2"));
    QMetaObject::invokeMethod(view, "runJavaScript",
                              Q_ARG(QString, QStringLiteral("location.assign('%1')").arg(next.toString())));
    EXPECT_TRUE(waitUntil([&] { return settledAt(view, next) && liveViewEvents("page") == 2; }, 60s))
        << view->property("url").toUrl().toString().toStdString();
}

// Twelve input requests that each carry a page, in the events card: every page runs in a browser
// engine process of its own, so only the rows on screen start theirs, and never more than a few
// pages live at once; a row scrolled into view gets its page.
TEST_F(WorkspaceWebViews, InputRequestPagesLiveForTheRowsOnScreenOnly)
{
    const auto model = sessiontest::makeModel();
    const auto window = showPageRequests(*model, 12, {520, 1000});
    ASSERT_TRUE(window);
    const auto items = [&] { return itemsOf(window.get()); };
    const auto webViews = [&] {
        const QList<QQuickItem *> all = items();
        return std::count_if(all.cbegin(), all.cend(),
                             [](const QQuickItem *item) { return item->inherits("QQuickWebEngineView"); });
    };
    auto *list = [&]() -> QQuickItem * {
        for (QQuickItem *item : items())
            if (item->objectName() == QLatin1StringView("gatesViewport"))
                return item;
        return nullptr;
    }();
    ASSERT_TRUE(list);
    // The request rows within the list's visible part, and whether each has its page.
    const auto onScreen = [&] {
        QMap<QString, bool> rows;
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        for (QQuickItem *row : items()) {
            if (!row->objectName().startsWith(QStringLiteral("inputRequest:")) || !row->isVisible())
                continue;
            if (!row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).intersects(shown))
                continue;
            bool page = false;
            QList<QQuickItem *> inside{row};
            for (qsizetype i = 0; i < inside.size(); ++i) {
                page = page || (inside[i]->objectName() == QLatin1StringView("requestPage") &&
                                inside[i]->property("active").toBool());
                inside.append(inside[i]->childItems());
            }
            rows.insert(row->objectName(), page);
        }
        return rows;
    };
    const auto everyRowOnScreenHasItsPage = [&] {
        const QMap<QString, bool> rows = onScreen();
        return !rows.isEmpty() && std::all_of(rows.cbegin(), rows.cend(), [](bool page) { return page; });
    };
    ASSERT_TRUE(waitUntil(everyRowOnScreenHasItsPage, 20s)) << onScreen().size();
    EXPECT_FALSE(onScreen().contains(QStringLiteral("inputRequest:req-11")));
    EXPECT_GE(webViews(), 1);
    EXPECT_LE(webViews(), PageSlots::kDefaultLimit);

    ASSERT_TRUE(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
    ASSERT_TRUE(waitUntil([&] { return onScreen().contains(QStringLiteral("inputRequest:req-11")); }, 20s));
    ASSERT_TRUE(waitUntil(everyRowOnScreenHasItsPage, 20s));
    EXPECT_LE(webViews(), PageSlots::kDefaultLimit);
}

// The wheel over an input request's page scrolls the page while the page can scroll that way, and
// the gates list around it when it cannot: a short page passes every turn to the list; a long one
// takes them until its end.
TEST_F(WorkspaceWebViews, TheWheelOverAPageScrollsTheListUnlessThePageCanScroll)
{
    const auto pageOf = [](const char *body) {
        return Json{{"https",
                     {{"liveView",
                       {{"default",
                         {{"rawBody", std::string("<!doctype html><title>Step</title>") + body},
                          {"headers", {{"Content-Type", "text/html; charset=utf-8"}}}}}}}}}};
    };
    standIn().setScenario(pageOf("<p style=\"margin:0\">Confirm</p>"));
    const auto model = sessiontest::makeModel();
    const auto window = showPageRequests(*model, 6, {520, 800});
    ASSERT_TRUE(window);
    const auto find = [&](const auto &wanted) -> QQuickItem * {
        for (QQuickItem *item : itemsOf(window.get()))
            if (wanted(item))
                return item;
        return nullptr;
    };
    QQuickItem *list = find([](QQuickItem *item) { return item->objectName() == QLatin1StringView("gatesViewport"); });
    ASSERT_TRUE(list);
    QQuickItem *page = nullptr;
    const auto loadedPage = [&] {
        page = find([](QQuickItem *item) { return item->inherits("QQuickWebEngineView") && item->isVisible(); });
        return page && !page->property("loading").toBool() && page->property("contentsSize").toSizeF().height() > 0;
    };
    ASSERT_TRUE(waitUntil(loadedPage, 60s));
    const auto turnWheelOver = [&](QQuickItem *over, int angle) {
        const QPointF at = over->mapToScene(QPointF(over->width() / 2, over->height() / 2));
        QWheelEvent wheel(at, over->window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(over->window(), &wheel);
    };

    // The page is a line: the wheel moves the list.
    const qreal top = list->property("contentY").toReal();
    turnWheelOver(page, -120);
    EXPECT_TRUE(waitUntil([&] { return list->property("contentY").toReal() > top; }))
        << "the list did not move under a page that cannot scroll";

    // A page much taller than its place takes the wheel until its end; the list stays.
    standIn().setScenario(pageOf("<div style=\"height:4000px\">Read to the end</div>"));
    ASSERT_TRUE(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
    ASSERT_TRUE(waitUntil(loadedPage, 60s));
    QMetaObject::invokeMethod(page, "reload");
    ASSERT_TRUE(waitUntil([&] { return loadedPage() && page->property("contentsSize").toSizeF().height() > 1000; },
                          60s));
    const qreal listBefore = list->property("contentY").toReal();
    turnWheelOver(page, -120);
    EXPECT_TRUE(waitUntil([&] { return page->property("scrollPosition").toPointF().y() > 0; }))
        << "the page did not scroll";
    EXPECT_EQ(list->property("contentY").toReal(), listBefore);
}
} // namespace
