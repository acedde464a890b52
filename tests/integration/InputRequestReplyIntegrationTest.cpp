// A reply to an input request against the stand-in platform, over TLS through its proxy. (The
// stand-in of this program is registered in BuildShellIntegrationTest.cpp.)

#include "session/InputRequestReply.h"
#include "support/SaidSentences.h"
#include "support/SharedStandIn.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::awaitFor;

namespace
{
// A session double for the reply code. It has one pending request, "req-1", a fixed token, session
// ID and tenant, and no-op identity refresh. Its messages go to the SaidSentences base, which the
// test reads back through `message`.
class SignedInSession : public QObject, public inputrequest::Session, public SaidSentences
{
public:
    SignedInSession()
    {
        HubConfiguration config(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("replies")}});
        config.tenantID = QStringLiteral("tenant-7");
        m_configuration = config;
    }
    bool closingSession() const override { return false; }
    // A plain flag that the reply code sets and clears around its call; nothing here checks it.
    bool controlInFlight() const override { return inFlight; }
    void setControlInFlight(bool value) override { inFlight = value; }
    const std::optional<HubConfiguration> &configuration() const override { return m_configuration; }
    const std::optional<QString> &identityToken() const override { return m_token; }
    const QString &sessionID() const override { return m_session; }
    bool awaitsInputRequest(const QString &requestID) const override { return requests.contains(requestID); }
    QCoro::Task<void> refreshIdentityIfNeeded() override { co_return; }
    // removeAll drops every copy of the ID, so once the reply is answered `requests` is empty.
    void inputRequestAnswered(const QString &requestID) override { requests.removeAll(requestID); }
    void setMessage(QString text) override { say(std::move(text)); }
    quint64 said() const override { return saidCount; }
    void sayUnlessSaidSince(quint64 since, QString sentence) override { sayIfNoneSince(since, std::move(sentence)); }
    void sayRefusal(QString sentence) override { refuse(std::move(sentence)); }

    bool inFlight = false;
    QStringList requests{QStringLiteral("req-1")};

private:
    std::optional<HubConfiguration> m_configuration;
    std::optional<QString> m_token = QStringLiteral("identity-token");
    QString m_session = QStringLiteral("prj-replies");
};

TEST(InputRequestReplyIntegration, AFormReplyReachesThePlatformAsTyped)
{
    StandIn &standIn = SharedStandIn::get();
    standIn.setScenario(Json::object());
    // The cursor is read before replying, so the wait below only sees entries logged by this
    // reply.
    const qint64 cursor = standIn.logEntries().next;

    EventProjection::Elicitation request;
    request.requestID = QStringLiteral("req-1");
    request.mode = QStringLiteral("form");
    // The schema types drive conversion: "retries" typed "3" becomes the integer 3 and "force"
    // typed "true" becomes the boolean true.
    request.schema = Json::parse(R"({"properties": {"retries": {"type": "integer"}, "force": {"type": "boolean"},
                                                    "note": {"type": "string"}}, "required": ["retries"]})");
    request.requestStateJSON = QStringLiteral(R"({"step":4})");
    SignedInSession session;
    // The double serves as both session arguments; the wait gives up after 20 seconds.
    awaitFor(inputrequest::reply(&session, &session, request, QStringLiteral("accept"),
                                 {{QStringLiteral("retries"), QStringLiteral("3")},
                                  {QStringLiteral("force"), QStringLiteral("true")},
                                  {QStringLiteral("note"), QString()}}),
             std::chrono::seconds(20));
    EXPECT_EQ(session.message, QStringLiteral("Runtime input response recorded."));
    EXPECT_TRUE(session.requests.isEmpty());

    // Waits for the first entry after the cursor whose kind is "elicitation".
    const auto entry = standIn.waitForEntry(cursor, [](const Json &e) { return e["kind"] == "elicitation"; });
    ASSERT_TRUE(entry);
    // The content is sent as a JSON string holding only force and retries, so the empty note is
    // dropped. The request state is passed on unchanged as a string.
    EXPECT_EQ((*entry)["input"], (Json{{"sessionId", "prj-replies"},
                                       {"requestId", "req-1"},
                                       {"requestState", R"({"step":4})"},
                                       {"action", "accept"},
                                       {"content", R"({"force":true,"retries":3})"}}));
}
} // namespace
