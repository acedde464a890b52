#include "standin/ControlChannel.h"

#include "standin/ProxyServer.h"

namespace controlchannel
{
namespace
{
HttpResponse answer(int status, const Json &body)
{
    return HttpResponse::json(status, json::dump(body));
}
} // namespace

HttpResponse handle(ProxyServer &server, const HttpRequest &request)
{
    if (request.path == QLatin1StringView("/_standin/scenario")) {
        if (request.method != "POST")
            return answer(405, {{"error", "use POST"}});
        const auto document = json::tryParse(request.body);
        if (!document)
            return answer(400, {{"error", "the scenario is not JSON"}});
        QString error;
        // setScenario reports why a document is refused through error, which becomes the text of
        // the 400 answer.
        if (!server.setScenario(*document, "control", &error))
            return answer(400, {{"error", json::toStd(error)}});
        return answer(200, {{"ok", true}});
    }
    if (request.path == QLatin1StringView("/_standin/log")) {
        if (request.method != "GET")
            return answer(405, {{"error", "use GET"}});
        bool ok = true;
        const QString from = request.query.queryItemValue(QStringLiteral("from"));
        // A missing or empty "from" reads from the start; "from=abc" or "from=-1" is refused with
        // 400.
        const qint64 cursor = from.isEmpty() ? 0 : from.toLongLong(&ok);
        if (!ok || cursor < 0)
            return answer(400, {{"error", "\"from\" must be an entry index"}});
        // Read before answering: entries appended while this answer is written belong to the next read.
        const qint64 next = server.log().size();
        return answer(200, {{"next", next}, {"entries", server.log().since(cursor)}});
    }
    if (request.path == QLatin1StringView("/_standin/release")) {
        if (request.method != "POST")
            return answer(405, {{"error", "use POST"}});
        const QString hold = request.query.queryItemValue(QStringLiteral("hold"));
        if (const QString why = AnswerHolds::mistake(hold); !why.isEmpty())
            return answer(400, {{"error", json::toStd(why)}});
        // Logged before the release takes effect, so this entry precedes any answer the release
        // lets through.
        server.log().append({{"kind", "release"}, {"hold", json::toStd(hold)}});
        server.holds().release(hold);
        return answer(200, {{"ok", true}});
    }
    // The fixed paths above are matched first, so a registered route with one of their paths is
    // never reached.
    if (const auto *route = server.registry().controlRoute(request.path)) {
        if (request.method != route->method)
            return answer(405, {{"error", "use " + route->method.toStdString()}});
        return route->handle(request, server.context());
    }
    return answer(404, {{"error", "no such control"}});
}
} // namespace controlchannel
