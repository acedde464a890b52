/*
 * Serves the live-view host. A GET on the deployment's live-view path gets, by default, a small
 * page that embeds a frame from a foreign origin, or a 302 to a foreign page when the query
 * carries redirect=1. The scenario's "https" step for "liveView" may replace that default. Every
 * page request is logged before the answer is chosen. A WebSocket route on the same host accepts
 * the page's stream and logs when it closes.
 */
#include "standin/LiveView.h"

#include "standin/EventLog.h"
#include "standin/ScriptedStep.h"
#include "standin/ServiceRegistry.h"

#include "core/Deployment.h"

#include <QUrlQuery>
#include <QWebSocket>

namespace liveview
{
namespace
{
// Both addresses lie off the live-view host, so the embedded frame and the redirect each lead to
// another origin.
constexpr const char *kForeignFrame = "https://foreign.tavrilo-cloud.example/frame.html";
constexpr const char *kForeignPage = "https://foreign.tavrilo-cloud.example/elsewhere.html";

bool isLiveViewHost(const QString &host)
{
    // Only the request's host is lowercased, so this match ignores the request's case, but a host
    // constant with upper-case letters would never match.
    return host.toLower() == QLatin1StringView(deployment::kLiveViewHost.data(), qsizetype(deployment::kLiveViewHost.size()));
}

Outcome page(const HttpsExchange &exchange)
{
    // Only the exact value "1" chooses the redirect; "true", "yes" or an empty value give the
    // page.
    const bool redirect = exchange.request.query.queryItemValue(QStringLiteral("redirect")) == QLatin1String("1");
    exchange.context.log.append({{"kind", "liveView"}, {"event", redirect ? "redirect" : "page"}});
    // Built only when called: scriptedstep::answer receives it as this route's default answer.
    auto makeDefault = [&] {
        Outcome outcome;
        // no-store is set before the branch, so it applies to the redirect and the page alike.
        outcome.response.setHeader("Cache-Control", "no-store");
        if (redirect) {
            outcome.response.status = 302;
            outcome.response.setHeader("Location", kForeignPage);
            return outcome;
        }
        outcome.response.status = 200;
        outcome.response.setHeader("Content-Type", "text/html; charset=utf-8");
        outcome.response.body = QByteArray("<!doctype html><title>Live view</title><p id=\"live\">Live browser</p>"
                                           "<iframe src=\"") +
                                kForeignFrame + "\" width=\"200\" height=\"100\"></iframe>";
        return outcome;
    };
    return scriptedstep::answer(exchange.context.scenario, "https", "liveView", Json::object(), makeDefault);
}
} // namespace

void registerService(ServiceRegistry &registry)
{
    const QString path = QLatin1StringView(deployment::kLiveViewPath.data(), qsizetype(deployment::kLiveViewPath.size()));
    // The path is escaped and then anchored, so the route matches that path exactly, with no
    // prefix match and no regex characters of its own.
    registry.addHttpsRoute({QStringLiteral("liveView"), isLiveViewHost, "GET",
                            QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(path))),
                            page});
    // The remote browser's stream, which a live-view page keeps open for as long as it is shown:
    // its end says that the page is gone (closed, or its view with it).
    registry.addWebSocketRoute({QStringLiteral("liveViewStream"), isLiveViewHost,
                                QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("/browser-live/stream"))),
                                {},
                                [](QWebSocket *socket, ServiceContext &context) {
                                    // Captured by reference, so the log must outlive every stream
                                    // socket that is still open.
                                    EventLog &log = context.log;
                                    QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, &log] {
                                        log.append({{"kind", "liveView"}, {"event", "streamClosed"}});
                                        // deleteLater rather than delete, because the socket is
                                        // the sender of the signal being handled.
                                        socket->deleteLater();
                                    });
                                }});
}
} // namespace liveview
