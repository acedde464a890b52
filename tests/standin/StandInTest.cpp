// The stand-in platform itself, run as its own process and reached the way the hub reaches it: a
// plain QNetworkAccessManager through its CONNECT proxy, over TLS trusted through its authority.

#include "StandInClient.h"
#include "StandInTestBase.h"

#include "support/StandIn.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSslCertificate>

#include <gtest/gtest.h>

namespace
{
// Drives a running StandIn process over the network and checks what it does. It covers which
// CONNECT targets it tunnels, the certificates it presents, how it answers GraphQL run controls
// and malformed bodies, and how scenarios given through setScenario shape, delay, hold or break
// answers. It also covers its control channel and log. Most tests use the StandInTest fixture,
// whose standIn() is the shared process and whose m_cursor is the log index where the test began,
// and they read back the entries logged since then. A scenario is set before the call it shapes,
// and log checks come after the exchange they inspect. The operation name NativeStop in this query
// is the key that scenario scripts and logged graphql entries use.
const char *kStopQuery =
    "mutation NativeStop($sessionId: ID!) { tavriloStopRun(sessionId: $sessionId) { ok refusal detail } }";

// Builds the JSON body of one NativeStop call. Queue entries in scenarios match on its sessionId,
// so giving calls distinct sessions routes each one to a different step.
Json stopCall(const std::string &session)
{
    return Json{{"query", kStopQuery}, {"variables", {{"sessionId", session}}}};
}

// --- CONNECT policy -------------------------------------------------------------------------------

struct ConnectCase
{
    // Becomes the generated test name suffix, so it must be a valid identifier and unique within
    // the suite.
    const char *name;
    // The host:port text exactly as written after CONNECT, sent without any normalisation.
    const char *authority;
    // Decides both the expected status line and the accepted flag of the logged connect entry.
    bool accepted;
};

// Adds nothing to StandInTest; the parameter interface only supplies GetParam() for the table
// below.
class ConnectPolicy : public StandInTest, public ::testing::WithParamInterface<ConnectCase>
{
};

TEST_P(ConnectPolicy, AcceptsPlatformHostsOnly)
{
    const ConnectCase &c = GetParam();
    // connectStatus returns the status line of the answer, or an empty array when the connection
    // is closed without one.
    const QByteArray status = connectStatus(c.authority);
    EXPECT_EQ(status, c.accepted ? "HTTP/1.1 200 Connection Established" : "HTTP/1.1 403 Forbidden");
    // Exactly one connect entry is expected per attempt, whether it was accepted or refused, so a
    // refusal shows up in the log rather than only as a status.
    const auto connects = entriesOfKind("connect");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0]["accepted"], c.accepted);
}

// Accepted cases cover the platform's own hosts, a host under one of its domains, mixed case,
// AppSync hosts with a region, and the command channel host. Refused cases check the dot boundary
// and both ends of a suffix match, another service under the same parent domain, a region with an
// underscore, a port other than exactly 443, a missing or signed port, characters outside a DNS
// name, and an IP literal.
INSTANTIATE_TEST_SUITE_P(
    Hosts, ConnectPolicy,
    ::testing::Values(ConnectCase{"ApiHost", "api.tavrilo.example:443", true},
                      ConnectCase{"SignInHost", "auth.tavrilo.example:443", true},
                      ConnectCase{"SecondSignInHost", "login.tavrilo-cloud.example:443", true},
                      ConnectCase{"HostUnderPlatformDomain", "live.view.tavrilo-cloud.example:443", true},
                      ConnectCase{"UpperCaseHost", "API.Tavrilo.Example:443", true},
                      ConnectCase{"AppSyncGraphQL", "abc123.appsync-api.eu-west-1.amazonaws.com:443", true},
                      ConnectCase{"AppSyncRealtime", "abc123.appsync-realtime-api.us-east-1.amazonaws.com:443", true},
                      ConnectCase{"CommandChannel", "bedrock-agentcore.us-west-2.amazonaws.com:443", true},
                      ConnectCase{"OtherHost", "example.com:443", false},
                      ConnectCase{"PlatformNameInsideOtherDomain", "api.tavrilo.example.evil.net:443", false},
                      ConnectCase{"DomainWithoutDotBoundary", "eviltavrilo.example:443", false},
                      ConnectCase{"OtherAmazonService", "abc.s3.us-east-1.amazonaws.com:443", false},
                      ConnectCase{"AppSyncWithBadRegion", "abc.appsync-api.eu_west.amazonaws.com:443", false},
                      ConnectCase{"OtherPort", "api.tavrilo.example:8443", false},
                      ConnectCase{"NoPort", "api.tavrilo.example", false},
                      ConnectCase{"NotADnsName", "a,DNS:x.y.tavrilo.example:443", false},
                      // U+212A KELVIN SIGN lower-cases to "k": judged on the bytes as sent, never after mapping.
                      ConnectCase{"KelvinSignForK", "bedroc\xE2\x84\xAA-agentcore.us-west-2.amazonaws.com:443", false},
                      ConnectCase{"SignedPort", "api.tavrilo.example:+443", false},
                      ConnectCase{"Loopback", "127.0.0.1:443", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, ScenarioHostsWidenTheConnectPolicy)
{
    // Run before any scenario adds it, to show that this host is refused by the base policy alone.
    EXPECT_EQ(connectStatus("shell.example.net:443"), "HTTP/1.1 403 Forbidden");
    // The host is given in mixed case and then reached in lower case, so the scenario's hosts
    // match without regard to case.
    standIn().setScenario({{"hosts", {"Shell.Example.Net"}}});
    EXPECT_EQ(connectStatus("shell.example.net:443"), "HTTP/1.1 200 Connection Established");
    // An empty object replaces the whole scenario rather than merging with it, which closes the
    // host again.
    standIn().setScenario(Json::object());
    EXPECT_EQ(connectStatus("shell.example.net:443"), "HTTP/1.1 403 Forbidden");
}

TEST_F(StandInTest, ConnectFaultsAreScriptedPerHost)
{
    // The queue for auth.tavrilo.example has two steps that are spent in order: refuse and then
    // drop. The "*" script is matched here only for the login host, and its entry delays the
    // answer by 100 ms without failing it.
    standIn().setScenario(
        {{"connect",
          {{"auth.tavrilo.example", {{"queue", {{{"fault", "refuse"}}, {{"fault", "drop"}}}}}},
           {"*", {{"queue", {{{"match", {{"host", "login.tavrilo-cloud.example"}}}, {"delayMs", 100}}}}}}}}});
    EXPECT_EQ(connectStatus("auth.tavrilo.example:443"), "HTTP/1.1 502 Bad Gateway");
    EXPECT_EQ(connectStatus("auth.tavrilo.example:443"), ""); // closed without an answer
    // With its queue spent and no default, the third attempt falls back to the normal policy and
    // is tunnelled.
    EXPECT_EQ(connectStatus("auth.tavrilo.example:443"), "HTTP/1.1 200 Connection Established");
    EXPECT_EQ(connectStatus("login.tavrilo-cloud.example:443"), "HTTP/1.1 200 Connection Established");
    // The policy comes first: a script does not open hosts the stand-in does not play.
    standIn().setScenario({{"connect", {{"example.com", {{"default", Json::object()}}}}}});
    EXPECT_EQ(connectStatus("example.com:443"), "HTTP/1.1 403 Forbidden");

    // Only the refuse and the drop are logged as connect_fault. The delay is not a fault, and a
    // refusal by the policy gets no fault entry.
    const auto faults = entriesOfKind("connect_fault");
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0]["fault"], "refuse");
    EXPECT_EQ(faults[1]["fault"], "drop");
}

TEST_F(StandInTest, RefusedTunnelFailsTheRequestAtTheProxy)
{
    // A default step rather than a queue, so every CONNECT to the API host is refused, including
    // any retry made by the client.
    standIn().setScenario({{"connect", {{"api.tavrilo.example", {{"default", {{"fault", "refuse"}}}}}}}});
    StandInClient client(standIn());
    const auto answer = client.graphql(stopCall("s-unreachable"));
    EXPECT_NE(answer.error, QNetworkReply::NoError);
    // Status 0 means no HTTP answer from the API came back through a tunnel. The missing graphql
    // entry shows the request never reached the GraphQL handler.
    EXPECT_EQ(answer.status, 0);
    EXPECT_TRUE(entriesOfKind("graphql").empty());
}

// --- TLS ------------------------------------------------------------------------------------------

TEST_F(StandInTest, TerminatesTlsWithACertificateForTheHostTrustedThroughItsAuthority)
{
    StandInClient client(standIn());
    // An unknown path gives a 404, which the reply reports as ContentNotFoundError. Getting that
    // far proves the TLS handshake succeeded with the authority trusted.
    const auto answer = client.send(QUrl(QStringLiteral("https://abc.appsync-api.eu-west-1.amazonaws.com/nothing")));
    EXPECT_EQ(answer.error, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(answer.peer.subjectAlternativeNames()
                    .values(QSsl::DnsEntry)
                    .contains(QStringLiteral("abc.appsync-api.eu-west-1.amazonaws.com")));

    // caPath must name a file holding exactly one certificate, and it must be absolute so that a
    // process started in another directory can still load it.
    const auto authority = QSslCertificate::fromPath(standIn().caPath());
    ASSERT_EQ(authority.size(), 1);
    EXPECT_TRUE(QFileInfo(standIn().caPath()).isAbsolute());
    // The leaf is tied to the authority by comparing common names: the issuer of the peer
    // certificate against the subject of the file's certificate.
    EXPECT_EQ(answer.peer.issuerInfo(QSslCertificate::CommonName),
              authority[0].subjectInfo(QSslCertificate::CommonName));
}

// Real AppSync hosts run to 80 characters, past the 64 a common name may hold: the host is always
// in subjectAltName, and in the common name only where it fits.
struct HostNameCase
{
    // Used as the generated test name suffix; the host lengths in the table follow from these
    // names.
    const char *name;
    const char *host;
    // False once the host is longer than 64 characters.
    bool inCommonName;
};

class HostCertificates : public StandInTest, public ::testing::WithParamInterface<HostNameCase>
{
};

TEST_P(HostCertificates, NameTheHostInSubjectAltName)
{
    // The hosts are plain ASCII, so Latin-1 conversion keeps every character and the length
    // reported on failure equals the byte count.
    const QString host = QString::fromLatin1(GetParam().host);
    StandInClient client(standIn());
    const auto answer = client.send(QUrl(QStringLiteral("https://%1/nothing").arg(host)));
    // A 404 shows the handshake succeeded even for names too long for the common name. The host's
    // length is printed to help a failure point at the boundary.
    EXPECT_EQ(answer.status, 404) << host.size() << " characters";
    // The SAN list must hold exactly this host and no other DNS entry.
    EXPECT_EQ(answer.peer.subjectAlternativeNames().values(QSsl::DnsEntry), QStringList{host});
    // For a long host the common name is absent altogether rather than truncated, so the expected
    // list is empty.
    EXPECT_EQ(answer.peer.subjectInfo(QSslCertificate::CommonName),
              GetParam().inCommonName ? QStringList{host} : QStringList{});
}

// SixtyFour adds up as 28 + 12 + 10 + 10 + 4 = 64 for the label, ".appsync-api", ".us-east-1",
// ".amazonaws" and ".com". SixtyFive adds one character to the label. Eighty adds up as 30 + 21 +
// 15 + 14 for ".appsync-realtime-api", ".ap-southeast-2" and ".amazonaws.com".
INSTANTIATE_TEST_SUITE_P(
    Lengths, HostCertificates,
    ::testing::Values(
        HostNameCase{"Short", "api.tavrilo.example", true},
        HostNameCase{"SixtyFour", "abcdefghijklmnopqrstuvwxyz01.appsync-api.us-east-1.amazonaws.com", true},
        HostNameCase{"SixtyFive", "abcdefghijklmnopqrstuvwxyz012.appsync-api.us-east-1.amazonaws.com", false},
        HostNameCase{"Eighty", "abcdefghijklmnopqrstuvwxyz0123.appsync-realtime-api.ap-southeast-2.amazonaws.com",
                     false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, ClosesATunnelWhoseClientDoesNotSpeakTls)
{
    QTcpSocket socket;
    // NoProxy makes the socket connect straight to the StandIn port, so the CONNECT line below is
    // the first thing the process reads.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), standIn().port());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("CONNECT api.tavrilo.example:443 HTTP/1.1\r\n\r\n");
    // Waits for the status line of the CONNECT answer before writing into the tunnel.
    // waitForReadyRead(10) pumps socket events between checks.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        socket.waitForReadyRead(10);
        return socket.canReadLine();
    }));
    // Sent as plain text where the StandIn process expects a TLS ClientHello.
    socket.write("GET /graphql HTTP/1.1\r\nHost: api.tavrilo.example\r\n\r\n"); // plain text inside the tunnel
    // Passes only once the StandIn process has closed the connection itself.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        socket.waitForReadyRead(10);
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    // The failed handshake is logged once, and no HTTP request is parsed out of the plain text.
    EXPECT_EQ(entriesOfKind("tls_error").size(), 1u);
    EXPECT_TRUE(entriesOfKind("request").empty());
}

TEST_F(StandInTest, IsNotTrustedWithoutItsAuthority)
{
    // Without the authority the client rejects the certificate and fails the handshake, so nothing
    // reaches the GraphQL handler.
    StandInClient client(standIn(), /*trustAuthority=*/false);
    const auto answer = client.graphql(stopCall("s-untrusted"));
    EXPECT_EQ(answer.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(entriesOfKind("graphql").empty());
}

// --- GraphQL: the run controls' own answers -------------------------------------------------------

struct ControlCase
{
    // Also the expected operation name in the graphql log entry, so it must match the operation
    // named in the query.
    const char *name;
    const char *query;
    // Parsed with Json::parse; it is the same value the logged entry must carry unchanged.
    const char *variables; // JSON
    // The member under "data" that holds this control's result.
    const char *field;
};

class RunControls : public StandInTest, public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P(RunControls, AcceptAWellFormedControl)
{
    const ControlCase &c = GetParam();
    const Json variables = Json::parse(c.variables);
    StandInClient client(standIn());
    // The token is passed bare; the checks below expect the Authorization header to carry it with
    // a "Bearer " prefix.
    const auto answer = client.graphql({{"query", c.query}, {"variables", variables}}, "identity-token");
    ASSERT_EQ(answer.status, 200);
    const Json body = Json::parse(answer.body.toStdString());
    // Printing the body on failure shows the validation message when a query or its variables stop
    // matching what the StandIn process accepts.
    ASSERT_FALSE(body.contains("errors")) << answer.body.toStdString();
    const Json &result = body["data"][c.field];
    EXPECT_EQ(result["ok"], true);
    // refusal must be present and null; an absent member would fail this check.
    EXPECT_TRUE(result.contains("refusal") && result["refusal"].is_null());
    // Only the interject result carries queued and round, so only it is checked for them.
    if (std::string_view(c.field) == "tavriloInterject") {
        EXPECT_EQ(result["queued"], 1);
        EXPECT_TRUE(result["round"].is_string());
    }

    const auto requests = entriesOfKind("request");
    ASSERT_EQ(requests.size(), 1u);
    // Logged header names are lower case, whatever case the client sent.
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer identity-token");
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    const auto calls = entriesOfKind("graphql");
    ASSERT_EQ(calls.size(), 1u);
    // The graphql entry holds the operation name taken from the query, the variables unchanged and
    // the token without its prefix.
    EXPECT_EQ(calls[0]["operation"], c.name);
    EXPECT_EQ(calls[0]["variables"], variables);
    EXPECT_EQ(calls[0]["token"], "identity-token");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RunControls,
    ::testing::Values(
        ControlCase{"NativeStop", kStopQuery, R"({"sessionId":"s-stop"})", "tavriloStopRun"},
        ControlCase{"NativeInterject",
                    "mutation NativeInterject($input: TavriloInterjectInput!) { tavriloInterject(input: $input) { ok "
                    "refusal detail queued round } }",
                    R"({"input":{"sessionId":"s-interject","text":"look at the tests"}})", "tavriloInterject"},
        ControlCase{
            "NativeApproval",
            "mutation NativeApproval($input: TavriloApprovalDecisionInput!) { tavriloRecordApproval(input: "
            "$input) { ok refusal detail } }",
            R"({"input":{"sessionId":"s","toolUseId":"t1","decision":"approved","expectedTurnId":"turn-1","expectedRevision":"3"}})",
            "tavriloRecordApproval"},
        ControlCase{"NativeBrowser",
                    "mutation NativeBrowser($input: TavriloBrowserControlInput!) { tavriloSetBrowserControl(input: "
                    "$input) { ok refusal detail } }",
                    R"({"input":{"sessionId":"s","holder":"customer"}})", "tavriloSetBrowserControl"},
        ControlCase{"NativeRunState",
                    "mutation NativeRunState($input: TavriloSetRunStateInput!) { tavriloSetRunState(input: $input) { "
                    "ok refusal detail } }",
                    R"({"input":{"sessionId":"s","state":"paused","reason":"Human operator requested paused"}})",
                    "tavriloSetRunState"},
        ControlCase{
            "NativeSkip",
            "mutation NativeSkip($input: TavriloSkipStepInput!) { tavriloSkipStep(input: $input) { ok refusal "
            "detail } }",
            R"({"input":{"sessionId":"s","toolUseId":"t2","tool":"project_read","reason":"Human operator requested skip-step"}})",
            "tavriloSkipStep"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, RunControlsCheckTheirVariablesLikeTheSchema)
{
    StandInClient client(standIn());
    // Each set of variables below breaks the schema of the approval input in a different way.
    const char *approval = "mutation NativeApproval($input: TavriloApprovalDecisionInput!) { "
                           "tavriloRecordApproval(input: $input) { ok refusal detail } }";
    for (const Json &variables :
         {Json{{"input", {{"sessionId", "s"}, {"toolUseId", "t"}}}},                  // no decision
          Json{{"input", {{"sessionId", "s"}, {"toolUseId", "t"}, {"decision", 1}}}}, // not text
          Json{{"input",
                {{"sessionId", "s"},
                 {"toolUseId", "t"},
                 {"decision", "approved"},
                 {"expectedTurnId", nullptr}}}}, // null, never sent by the hub
          Json{{"sessionId", "s"}}}) {           // no input object
        // A schema failure is still answered 200, with null data and one ValidationError, unlike
        // the 400 given for a body that is no GraphQL request at all.
        const auto answer = client.graphql({{"query", approval}, {"variables", variables}});
        ASSERT_EQ(answer.status, 200);
        const Json body = Json::parse(answer.body.toStdString());
        EXPECT_TRUE(body["data"].is_null()) << variables.dump();
        EXPECT_EQ(body["errors"][0]["errorType"], "ValidationError") << variables.dump();
    }
}

TEST_F(StandInTest, ProbeEchoesTheOperationAndItsVariables)
{
    StandInClient client(standIn());
    // The mix of integer, nested list, null and fractional values checks that the echo keeps JSON
    // types unchanged.
    const Json variables{{"n", 1}, {"nested", {{"list", {true, nullptr, 2.5}}}}};
    const auto answer =
        client.graphql({{"query", "query NativeProbe($n: Int) { probe(n: $n) }"}, {"variables", variables}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(Json::parse(answer.body.toStdString()),
              (Json{{"data", {{"probe", {{"operation", "NativeProbe"}, {"variables", variables}}}}}}));
}

TEST_F(StandInTest, RefusesCallsWithoutABearerTokenAndNamesUnknownOperations)
{
    StandInClient client(standIn());
    // An empty token means no bearer token is sent, which the check expects to be answered 401
    // before any operation is looked at.
    const auto unauthorized = client.graphql(stopCall("s"), /*token=*/"");
    EXPECT_EQ(unauthorized.status, 401);
    EXPECT_EQ(Json::parse(unauthorized.body.toStdString())["errors"][0]["errorType"], "UnauthorizedException");

    // As the public service: "data" null beside the errors of a document it cannot validate.
    const auto unknown = client.graphql({{"query", "query NativeNowhere { nowhere }"}, {"variables", Json::object()}});
    // An unknown operation is a validation failure and not an HTTP error, so the status stays 200.
    ASSERT_EQ(unknown.status, 200);
    const Json body = Json::parse(unknown.body.toStdString());
    ASSERT_TRUE(body.contains("data"));
    EXPECT_TRUE(body["data"].is_null());
    ASSERT_EQ(body["errors"].size(), 1u);
    EXPECT_TRUE(body["errors"][0]["message"].is_string());
}

// A body that is no GraphQL request is a malformed request, as the public service answers it.
struct MalformedCase
{
    const char *name;
    // A QByteArray so that the empty case sends a genuinely empty body.
    QByteArray body;
    // The exact error message expected; the error list must equal a single entry of
    // MalformedHttpRequestException with this text.
    const char *message;
};

class MalformedRequests : public StandInTest, public ::testing::WithParamInterface<MalformedCase>
{
};

TEST_P(MalformedRequests, AreAnswered400)
{
    StandInClient client(standIn());
    // send posts the raw bytes to the GraphQL endpoint without wrapping them in a request
    // document.
    const auto answer = client.send(StandInClient::endpoint(), GetParam().body);
    EXPECT_EQ(answer.status, 400);
    const Json body = Json::parse(answer.body.toStdString());
    // A malformed body has no data member at all, whereas validation failures carry data: null.
    EXPECT_FALSE(body.contains("data"));
    EXPECT_EQ(body["errors"],
              Json::array({{{"errorType", "MalformedHttpRequestException"}, {"message", GetParam().message}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, MalformedRequests,
    ::testing::Values(MalformedCase{"Empty", "", "Request body is empty."},
                      MalformedCase{"NotJson", "meow", "Unable to parse GraphQL query."},
                      MalformedCase{"EmptyObject", "{}", "Unable to parse GraphQL query."},
                      MalformedCase{"Array", "[]", "Unable to parse GraphQL query."},
                      MalformedCase{"QueryNotText", R"({"query":1})", "Unable to parse GraphQL query."},
                      MalformedCase{"VariablesNotAnObject", R"({"query":"query NativeProbe { probe }","variables":5})",
                                    "Unable to parse GraphQL query."}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Scripted answers -----------------------------------------------------------------------------

struct ScriptCase
{
    const char *name;
    const char *step; // JSON of a NativeStop step
    // The HTTP status the client must see.
    int status;
    std::optional<std::string> body; // exact body, when the case fixes it
    // -1 skips the size check. Otherwise the body must be exactly this long and still parse as
    // JSON with ok true.
    qsizetype bodySize = -1;
    // The expected Location header. The empty default is compared too, so an unexpected Location
    // fails.
    const char *location = "";
};

class ScriptedAnswers : public StandInTest, public ::testing::WithParamInterface<ScriptCase>
{
};

TEST_P(ScriptedAnswers, ShapeTheAnswer)
{
    const ScriptCase &c = GetParam();
    // Only a default step is scripted, so whatever retries the client makes are shaped the same
    // way.
    standIn().setScenario({{"graphql", {{"NativeStop", {{"default", Json::parse(c.step)}}}}}});
    StandInClient client(standIn());
    const auto answer = client.graphql(stopCall("s-scripted"));
    EXPECT_EQ(answer.status, c.status);
    if (c.body) {
        EXPECT_EQ(answer.body.toStdString(), *c.body);
    }
    if (c.bodySize >= 0) {
        EXPECT_EQ(answer.body.size(), c.bodySize);
        const auto parsed = json::tryParse(answer.body);
        ASSERT_TRUE(parsed) << "padding keeps the document valid";
        EXPECT_EQ((*parsed)["data"]["tavriloStopRun"]["ok"], true);
    }
    EXPECT_EQ(answer.location, QByteArray(c.location));
    const auto responses = entriesOfKind("response");
    ASSERT_EQ(responses.size(), 1u);
    // One response entry is logged, marked scripted, and its byte count must equal what the client
    // received.
    EXPECT_EQ(responses[0]["scripted"], true);
    EXPECT_EQ(responses[0]["bytes"], answer.body.size());
}

// The cases named for the cap differ by one byte, and both must arrive whole.
// RedirectIsNotFollowed expects the client to return the 302 itself with its Location. Answer
// cases show the answer is placed under data.tavriloStopRun with no checking of its members. The
// last case expects a bodySize smaller than rawBody to be answered 500 rather than a cut body.
INSTANTIATE_TEST_SUITE_P(
    Steps, ScriptedAnswers,
    ::testing::Values(
        ScriptCase{"ServerError", R"({"status":500})", 500, ""},
        ScriptCase{"Forbidden", R"({"status":403,"body":{"message":"no"}})", 403, R"({"message":"no"})"},
        ScriptCase{"RedirectIsNotFollowed",
                   R"({"status":302,"headers":{"Location":"https://api.tavrilo.example/moved"}})", 302, "", -1,
                   "https://api.tavrilo.example/moved"},
        ScriptCase{"BodyOfExactlyTheCap", R"({"answer":{"ok":true},"bodySize":1048576})", 200, std::nullopt, 1048576},
        ScriptCase{"BodyOneByteOverTheCap", R"({"answer":{"ok":true},"bodySize":1048577})", 200, std::nullopt, 1048577},
        ScriptCase{"MalformedJson", R"({"rawBody":"{\"data\": {"})", 200, R"({"data": {)"},
        ScriptCase{"EmptyBody", R"({"rawBody":""})", 200, ""},
        ScriptCase{"ErrorsWithAndWithoutMessage",
                   R"({"errors":[{"message":"first"},{},{"message":"third"}],"data":{"tavriloStopRun":{"ok":true}}})",
                   200,
                   R"({"data":{"tavriloStopRun":{"ok":true}},"errors":[{"message":"first"},{},{"message":"third"}]})"},
        ScriptCase{"Refusal", R"({"answer":{"ok":false,"refusal":"SESSION_CLOSED"}})", 200,
                   R"({"data":{"tavriloStopRun":{"ok":false,"refusal":"SESSION_CLOSED"}}})"},
        ScriptCase{"MissingOk", R"({"answer":{"refusal":"X"}})", 200, R"({"data":{"tavriloStopRun":{"refusal":"X"}}})"},
        ScriptCase{"OkOfTheWrongType", R"({"answer":{"ok":"true"}})", 200,
                   R"({"data":{"tavriloStopRun":{"ok":"true"}}})"},
        ScriptCase{"NullAnswer", R"({"answer":null})", 200, R"({"data":{"tavriloStopRun":null}})"},
        ScriptCase{"TopLevelArray", R"({"body":[1,2]})", 200, "[1,2]"},
        ScriptCase{"BodyLongerThanItsSizeIsAScenarioMistake", R"({"rawBody":"0123456789","bodySize":4})", 500,
                   std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

struct FaultCase
{
    const char *name;
    const char *fault;
    // The error QNetworkReply must report once the scripted fault has broken the exchange.
    QNetworkReply::NetworkError error;
};

class ScriptedFaults : public StandInTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(ScriptedFaults, BreakTheExchange)
{
    const FaultCase &c = GetParam();
    // A default, so that the network stack's one resend after a closed connection meets it too.
    standIn().setScenario({{"graphql", {{"NativeStop", {{"default", {{"fault", c.fault}}}}}}}});
    StandInClient client(standIn());
    const auto answer = client.graphql(stopCall("s-fault"));
    EXPECT_EQ(answer.error, c.error);
    const auto responses = entriesOfKind("response");
    // At least one response is required, not exactly one, because a resent request logs a second
    // response carrying the same fault.
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses[0]["fault"], c.fault);
}

INSTANTIATE_TEST_SUITE_P(Faults, ScriptedFaults,
                         ::testing::Values(FaultCase{"Drop", "drop", QNetworkReply::RemoteHostClosedError},
                                           FaultCase{"Truncate", "truncate", QNetworkReply::RemoteHostClosedError}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, StalledAnswerNeverArrivesUntilTheClientGivesUp)
{
    // Only the call with sessionId "stuck" is matched, so the later "free" call on this operation
    // falls through to normal handling.
    standIn().setScenario(
        {{"graphql",
          {{"NativeStop",
            {{"queue", {{{"match", {{"variables", {{"sessionId", "stuck"}}}}}, {"fault", "stall"}}}}}}}}});
    StandInClient stalled(standIn());
    // start returns without waiting, so the test can go on while this reply stays open.
    QNetworkReply *reply = stalled.start(StandInClient::endpoint(), json::dump(stopCall("stuck")));
    // Waiting for the stall entry makes sure the request has reached the StandIn process before
    // the other exchange runs.
    ASSERT_TRUE(standIn().waitForEntry(
        m_cursor, [](const Json &e) { return e["kind"] == "response" && e.value("fault", "") == "stall"; }));

    // A later exchange on another connection completes while the stalled one still waits.
    StandInClient other(standIn());
    // The other client has its own connection; it completing shows one stalled exchange does not
    // block the process.
    EXPECT_EQ(other.graphql(stopCall("free")).status, 200);
    EXPECT_FALSE(reply->isFinished());

    reply->abort();
    // Aborting is the only way this reply ends; finish then reports the cancel.
    EXPECT_EQ(StandInClient::finish(reply).error, QNetworkReply::OperationCanceledError);
}

TEST_F(StandInTest, DelayedAnswerArrivesAfterALaterUndelayedOne)
{
    // The 300 ms delay applies only to the "slow" session.
    standIn().setScenario(
        {{"graphql",
          {{"NativeStop", {{"queue", {{{"match", {{"variables", {{"sessionId", "slow"}}}}}, {"delayMs", 300}}}}}}}}});
    StandInClient slowClient(standIn());
    StandInClient fastClient(standIn());
    QNetworkReply *slow = slowClient.start(StandInClient::endpoint(), json::dump(stopCall("slow")));
    // Waiting until the slow call is logged guarantees the fast call is sent after it.
    ASSERT_TRUE(standIn().waitForEntry(
        m_cursor, [](const Json &e) { return e["kind"] == "graphql" && e["variables"]["sessionId"] == "slow"; }));
    const auto fast = fastClient.graphql(stopCall("fast"));
    EXPECT_EQ(fast.status, 200);
    // The fast answer arrived first, so the delay holds the answer back without holding up the
    // rest of the process.
    EXPECT_FALSE(slow->isFinished());
    // finish waits for the delayed reply, which still carries the normal answer.
    const auto late = StandInClient::finish(slow);
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(Json::parse(late.body.toStdString())["data"]["tavriloStopRun"]["ok"], true);
}

// A held answer waits for the test's release by name, however long; one released before its
// request arrives goes out at once.
TEST_F(StandInTest, AHeldAnswerGoesOutWhenTheTestReleasesIt)
{
    // Each queue entry holds its answer under a name. stop-1 is released after its request
    // arrives, and stop-2 before.
    standIn().setScenario({{"graphql",
                            {{"NativeStop",
                              {{"queue",
                                {{{"match", {{"variables", {{"sessionId", "held"}}}}}, {"hold", "stop-1"}},
                                 {{"match", {{"variables", {{"sessionId", "early"}}}}}, {"hold", "stop-2"}}}}}}}}});
    StandInClient heldClient(standIn());
    QNetworkReply *held = heldClient.start(StandInClient::endpoint(), json::dump(stopCall("held")));
    // The held entry shows the request has arrived and is waiting for release.
    ASSERT_TRUE(
        standIn().waitForEntry(m_cursor, [](const Json &e) { return e["kind"] == "held" && e["hold"] == "stop-1"; }));
    // A later known event: another exchange completes while the held one still waits.
    StandInClient other(standIn());
    EXPECT_EQ(other.graphql(stopCall("free")).status, 200);
    EXPECT_FALSE(held->isFinished());

    // Release is a POST on the control channel, naming the hold in the query string.
    EXPECT_EQ(standIn().control("POST", "/_standin/release?hold=stop-1").status, 200);
    const auto released = StandInClient::finish(held);
    EXPECT_EQ(released.status, 200);
    EXPECT_EQ(Json::parse(released.body.toStdString())["data"]["tavriloStopRun"]["ok"], true);

    EXPECT_EQ(standIn().control("POST", "/_standin/release?hold=stop-2").status, 200);
    // stop-2 was released before this request arrived, so it is answered at once without another
    // release.
    EXPECT_EQ(other.graphql(stopCall("early")).status, 200);
    // An unknown hold name ("no such", URL-encoded) is refused with 400, and a release by GET is
    // refused with 405.
    EXPECT_EQ(standIn().control("POST", "/_standin/release?hold=no%20such").status, 400);
    EXPECT_EQ(standIn().control("GET", "/_standin/release?hold=stop-1").status, 405);
}

TEST_F(StandInTest, QueueEntriesAreSpentInOrderThenTheDefaultServes)
{
    // The queue runs first to last, and each call takes the first entry still unspent that
    // matches. An entry without match takes any call. An entry without times is spent after one
    // use, and times 2 allows two.
    standIn().setScenario(
        {{"graphql",
          {{"NativeStop",
            {{"queue",
              {{{"match", {{"variables", {{"sessionId", "vip"}}}}}, {"answer", {{"ok", false}, {"refusal", "VIP"}}}},
               {{"times", 2}, {"answer", {{"ok", false}, {"refusal", "FIRST"}}}},
               {{"status", 503}}}},
             {"default", {{"answer", {{"ok", false}, {"refusal", "DEFAULT"}}}}}}},
           {"*", {{"default", {{"status", 502}}}}}}}});
    StandInClient client(standIn());
    // Maps each call to its refusal text, or to its status as text when the status is not 200.
    auto refusalOf = [&](const std::string &session) -> std::string {
        const auto answer = client.graphql(stopCall(session));
        if (answer.status != 200)
            return std::to_string(answer.status);
        return Json::parse(answer.body.toStdString())["data"]["tavriloStopRun"]["refusal"].get<std::string>();
    };
    // "a" skips the vip entry and uses the first of the two FIRST uses.
    EXPECT_EQ(refusalOf("a"), "FIRST");
    EXPECT_EQ(refusalOf("vip"), "VIP");
    // The vip entry is spent, so this call takes the second FIRST use, which spends that entry
    // too.
    EXPECT_EQ(refusalOf("vip"), "FIRST");
    // Next comes the 503 step, and once the queue is spent the default serves every later call.
    EXPECT_EQ(refusalOf("a"), "503");
    EXPECT_EQ(refusalOf("a"), "DEFAULT");
    EXPECT_EQ(refusalOf("a"), "DEFAULT");

    // "*" serves operations without a script of their own.
    const auto probe = client.graphql({{"query", "query NativeProbe { probe }"}, {"variables", Json::object()}});
    // NativeProbe has no script of its own, so the "*" default answers 502.
    EXPECT_EQ(probe.status, 502);
}

// --- Control channel and log ----------------------------------------------------------------------

struct InvalidScenarioCase
{
    const char *name;
    const char *scenario;
};

class InvalidScenarios : public StandInTest, public ::testing::WithParamInterface<InvalidScenarioCase>
{
};

TEST_P(InvalidScenarios, AreRefusedAndTheCurrentOneStays)
{
    // A valid scenario is set first so the test can show it survives the refused one.
    standIn().setScenario({{"graphql", {{"NativeStop", {{"default", {{"status", 503}}}}}}}});
    // Posted as raw text, which allows documents that are not valid JSON.
    const auto reply = standIn().control("POST", "/_standin/scenario", GetParam().scenario);
    EXPECT_EQ(reply.status, 400);
    const auto error = json::tryParse(reply.body);
    // The refusal carries a non-empty "error" string in a JSON body.
    ASSERT_TRUE(error && json::string(*error, "error"));
    EXPECT_FALSE(json::string(*error, "error")->isEmpty());

    StandInClient client(standIn());
    // Still 503, so the valid scenario is kept after a refused one.
    EXPECT_EQ(client.graphql(stopCall("s")).status, 503);
}

// The cases cover JSON shape, misspelled section, script and step members, a status outside the
// final-status range, conflicting bodies, members that belong to a different section, zero times,
// an HTTP fault in a connect script, a negative delay, hold names that are not plain text, counts
// far past their bounds, and a header value carrying a line break.
INSTANTIATE_TEST_SUITE_P(
    Documents, InvalidScenarios,
    ::testing::Values(
        InvalidScenarioCase{"NotJson", "{"}, InvalidScenarioCase{"NotAnObject", "[]"},
        InvalidScenarioCase{"UnknownSection", R"({"grapql":{}})"},
        InvalidScenarioCase{"HostsNotStrings", R"({"hosts":[1]})"},
        InvalidScenarioCase{"ScriptNotAnObject", R"({"graphql":{"NativeStop":[]}})"},
        InvalidScenarioCase{"UnknownScriptMember", R"({"graphql":{"NativeStop":{"queu":[]}}})"},
        InvalidScenarioCase{"UnknownFault", R"({"graphql":{"NativeStop":{"default":{"fault":"explode"}}}})"},
        InvalidScenarioCase{"UnknownStepMember", R"({"graphql":{"NativeStop":{"default":{"stauts":500}}}})"},
        InvalidScenarioCase{"StatusOutOfRange", R"({"graphql":{"NativeStop":{"default":{"status":600}}}})"},
        InvalidScenarioCase{"InformationalStatus", R"({"graphql":{"NativeStop":{"default":{"status":101}}}})"},
        InvalidScenarioCase{"TwoBodies", R"({"graphql":{"NativeStop":{"default":{"rawBody":"","body":1}}}})"},
        InvalidScenarioCase{"GraphQLMemberOnAnHttpsRoute", R"({"https":{"token":{"default":{"answer":1}}}})"},
        InvalidScenarioCase{"TimesZero", R"({"graphql":{"NativeStop":{"queue":[{"times":0}]}}})"},
        InvalidScenarioCase{"ConnectFaultOfAnHttpStep", R"({"connect":{"*":{"default":{"fault":"stall"}}}})"},
        InvalidScenarioCase{"NegativeDelay", R"({"graphql":{"NativeStop":{"queue":[{"delayMs":-1}]}}})"},
        InvalidScenarioCase{"HoldNotAName", R"({"graphql":{"NativeStop":{"default":{"hold":"a b"}}}})"},
        InvalidScenarioCase{"HoldNotAString", R"({"graphql":{"NativeStop":{"default":{"hold":1}}}})"},
        // Once accepted, these made the stand-in allocate without end.
        InvalidScenarioCase{"PadToFarPastItsBound",
                            R"({"realtime":{"*":{"default":{"send":[{"text":"{}","padTo":1000000000000}]}}}})"},
        InvalidScenarioCase{"RepeatFarPastItsBound",
                            R"({"realtime":{"*":{"default":{"send":[{"text":"{}","repeat":100000000000}]}}}})"},
        InvalidScenarioCase{"HeaderWithALineBreak",
                            R"({"graphql":{"NativeStop":{"default":{"headers":{"X-A":"a\r\nX-B: b"}}}}})"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInTest, LogIsReadWithACursor)
{
    // With nothing logged since the cursor, the page is empty and next stays at the cursor.
    const auto empty = standIn().logEntries(m_cursor);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(empty.next, m_cursor);

    StandInClient client(standIn());
    ASSERT_EQ(client.graphql(stopCall("s-log")).status, 200);
    const auto page = standIn().logEntries(m_cursor);
    ASSERT_GE(page.entries.size(), 3u); // connect, request, graphql, response
    // Entries carry consecutive indexes that start at the requested cursor.
    for (size_t i = 0; i < page.entries.size(); ++i)
        EXPECT_EQ(page.entries[i]["index"], m_cursor + qint64(i));
    // next is one past the last entry returned, so passing it back resumes without gaps or
    // repeats.
    EXPECT_EQ(page.next, m_cursor + qint64(page.entries.size()));
    EXPECT_EQ(page.entries.back()["kind"], "response");
    EXPECT_EQ(page.entries.back()["status"], 200);

    // Starting at next - 1 returns just the last entry, and it is the same as before.
    const auto tail = standIn().logEntries(page.next - 1);
    ASSERT_EQ(tail.entries.size(), 1u);
    EXPECT_EQ(tail.entries[0], page.entries.back());
    // Starting past the end returns nothing, and next is brought back to the real end instead of
    // echoing the request.
    const auto beyond = standIn().logEntries(page.next + 100);
    EXPECT_TRUE(beyond.entries.empty());
    EXPECT_EQ(beyond.next, page.next);

    // from must be a non-negative integer; anything else is refused with 400.
    EXPECT_EQ(standIn().control("GET", "/_standin/log?from=x").status, 400);
    EXPECT_EQ(standIn().control("GET", "/_standin/log?from=-1").status, 400);
}

TEST_F(StandInTest, RefusesPlainRequestsOutsideTheControlChannel)
{
    // An unknown control path gives 404, and a known one with the wrong method gives 405.
    EXPECT_EQ(standIn().control("GET", "/_standin/nothing").status, 404);
    EXPECT_EQ(standIn().control("GET", "/_standin/scenario").status, 405);
    // A request in absolute form for a platform host is refused 403, even when its path is a
    // control path.
    EXPECT_EQ(standIn().control("GET", "http://api.tavrilo.example/graphql").status, 403);
    EXPECT_EQ(standIn().control("GET", "http://api.tavrilo.example/_standin/log").status, 403);
    // A client that sends everything through its proxy setting still reaches the control channel.
    EXPECT_EQ(standIn().control("GET", "http://127.0.0.1/_standin/log?from=0").status, 200);
    // A plain request carrying a code in the clear: refused, and the code kept out of the log.
    EXPECT_EQ(standIn().control("GET", "http://app.tavrilo.example/desktop-callback?code=C0DE&state=s").status, 403);
    const auto refused = entriesOfKind("refused");
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_EQ(refused[0]["target"], "http://api.tavrilo.example/graphql");
    // Only the code parameter is masked; the state parameter stays as sent.
    EXPECT_EQ(refused[2]["target"], "http://app.tavrilo.example/desktop-callback?code=REDACTED&state=s");
}

// --- Process ----------------------------------------------------------------------------------------

TEST(StandInProcess, StartsWithAScenarioFileAndStopsCleanlyOnSigterm)
{
    // Builds its own StandIn process from this scenario instead of using the fixture's, so the
    // whole lifecycle belongs to the test.
    StandIn standIn(Json{{"graphql", {{"NativeStop", {{"default", {{"status", 503}}}}}}}});
    StandInClient client(standIn);
    EXPECT_EQ(client.graphql(stopCall("s")).status, 503);

    // The log path is taken before stop so that the file can be read once the process has exited.
    const QString logPath = QDir(standIn.stateDir()).filePath(QStringLiteral("log.jsonl"));
    // stop returns the exit code, which must be 0 for a clean shutdown.
    EXPECT_EQ(standIn.stop(), 0);
    const QList<QByteArray> lines = testsupport::readFile(logPath).trimmed().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    // The log is JSON Lines, and its final entry must be the stop record written during shutdown.
    EXPECT_EQ(Json::parse(lines.last().toStdString())["kind"], "stop");
}
} // namespace
