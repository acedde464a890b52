/*
 * Checks interactive sign-in and silent renewal of the login against a local HTTP server that
 * plays the token endpoint, a scripted sign-in window in place of the system one, and an in-memory
 * keyring. Each fixture test gets a fresh server, script and keyring. The server answers with
 * whatever status, body and headers the fixture holds when the request arrives, so a test sets
 * them before calling signIn or renew. The default script echoes the state the login sent, so the
 * state check passes unless a case changes the callback. Tests then inspect what the window was
 * asked for, what the server received and what the keyring holds.
 */
#include "cloud/CognitoLogin.h"
#include "LoopbackHttpServer.h"
#include "cloud/HubNetwork.h"
#include "core/HubError.h"
#include "platform/MemoryKeyring.h"
#include "platform/WebAuthSession.h"
#include "support/SignInTestSupport.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using testsupport::awaitFor;
using testsupport::failureOf;

namespace
{
// The keyring entry is addressed by kService and this client id, which is how stored() and store()
// reach the same refresh token the login reads and writes.
const QString kClient = QStringLiteral("client-7");
const QString kService = QStringLiteral("com.tavrilo.native-hub.account");
// These sentences are compared verbatim with the failure text, so a change of wording in the login
// must be mirrored here.
const QString kConfigurationSentence =
    QStringLiteral("Configure a Cognito public app client and registered desktop redirect URI.");
const QString kStateOrCode = QStringLiteral("Authentication state or code missing.");
const QString kUnexpected = QStringLiteral("Unexpected authentication callback.");

// The loopback server is reached directly whatever proxy the machine running the tests sets.
QNetworkAccessManager *directSession()
{
    // The initializer runs only on the first call, so the proxy variables are cleared before the
    // shared session is first taken, and every fixture after that reuses the same session.
    static QNetworkAccessManager *session = [] {
        testsupport::clearProxyVariables();
        return HubNetwork::shared().session();
    }();
    return session;
}

// The sign-in window played by the test: `answer` sees the request and says how the session ends.
struct ScriptedWeb
{
    // The outcome the script chooses for one window: the callback URL and error handed to the
    // completion.
    struct End
    {
        QUrl callbackURL;
        WebAuthSession::Error error = WebAuthSession::Error::None;
        bool twice = false; // the completion runs a second time, which must change nothing
    };
    // Called synchronously inside start with the request the login built, so it can echo that
    // request's state into the callback.
    std::function<End(const WebAuthSession::Request &)> answer;
    // When set, start returns false before recording anything, as a window that cannot open at
    // all.
    bool refuseStart = false;
    // Every request that start accepted, in order; tests read the authorize URL and callback
    // scheme from it.
    QList<WebAuthSession::Request> started;
};

class ScriptedWebSession : public WebAuthSession
{
public:
    explicit ScriptedWebSession(ScriptedWeb *web) : m_web(web) {}

    // The completion is posted on a zero-delay timer, so it runs on a later turn of the event
    // loop, after start has returned true, as a real window answers.
    bool start(Request request, Completion completion) override
    {
        if (m_web->refuseStart)
            return false;
        m_web->started.append(request);
        const ScriptedWeb::End end = m_web->answer(request);
        QTimer::singleShot(0, [completion, end] {
            completion(end.callbackURL, end.error);
            // The second call carries a callback without state or code; a login that acted on it
            // would fail or exchange again, so the tests prove only the first completion counts.
            if (end.twice)
                completion(QUrl(QStringLiteral("tavrilo-code://auth/callback?late=1")), Error::None);
        });
        return true;
    }
    // Nothing to stop: each scripted window ends through its posted completion.
    void cancel() override {}

private:
    ScriptedWeb *m_web;
};

// FullyDecoded gives the state as the login meant it, so it can be pasted back into a callback
// URL.
QString stateOf(const WebAuthSession::Request &request)
{
    return QUrlQuery(request.url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

// Form fields of a request body, decoded, in order.
QList<QPair<QString, QString>> formFields(const QByteArray &body)
{
    // fromPercentEncoding decodes only percent escapes and leaves a literal plus as it is, so
    // fields are compared exactly as the login encoded them.
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(equals + 1)))});
    }
    return fields;
}

QString field(const QByteArray &body, const QString &name)
{
    // The first field with that name wins; a missing field and an empty value both come back as an
    // empty string.
    for (const auto &[key, value] : formFields(body))
        if (key == name)
            return value;
    return {};
}

class CognitoLoginTest : public ::testing::Test
{
protected:
    // The handler reads status, answer and extraHeaders when each request arrives, not when the
    // server is built, which is why tests can change them before the call under test.
    CognitoLoginTest()
        : server([this](QTcpSocket *socket, const LoopbackHttpServer::Received &) {
              socket->write(LoopbackHttpServer::answer(status, answer, extraHeaders));
          }),
          keyring(std::make_shared<MemoryKeyring>()),
          login(
              keyring, [this] { return std::make_unique<ScriptedWebSession>(&web); }, directSession())
    {
        // The default script answers with code the-code and the very state the login sent, so a
        // sign-in succeeds unless a test replaces it.
        web.answer = [](const WebAuthSession::Request &request) {
            return ScriptedWeb::End{
                QUrl(QStringLiteral("tavrilo-code://auth/callback?code=the-code&state=") + stateOf(request))};
        };
    }

    // authDomain points at the server under /pool, so every endpoint the login derives lands on
    // the loopback server below that path, as the endpoint test shows.
    HubConfiguration
    configuration(std::optional<QString> redirect = QStringLiteral("https://app.tavrilo.example/desktop"))
    {
        HubEnvironment env{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("hub")}};
        HubConfiguration config(env);
        config.clientID = kClient;
        config.redirectURI = redirect;
        config.authDomain = server.url(QStringLiteral("/pool"));
        return config;
    }

    // awaitFor spins the event loop until the task ends; a thrown failure propagates, where
    // failureOf turns it into its sentence.
    CognitoLogin::Tokens signIn(HubConfiguration config) { return awaitFor(login.login(std::move(config))); }
    // Renewal always uses the default configuration, so it reads the entry stored under kClient.
    std::optional<CognitoLogin::Tokens> renew() { return awaitFor(login.restore(configuration())); }

    QByteArray stored() { return awaitFor(keyring->read(kService, kClient)).secret; }
    void store(const QByteArray &secret)
    {
        ASSERT_EQ(awaitFor(keyring->write(kService, kClient, secret)), Keyring::kSuccess);
    }

    // By default the token endpoint answers 200 with all three tokens; parameterized tests
    // overwrite these fields first.
    int status = 200;
    QByteArray answer = R"({"access_token":"acc-1","id_token":"id-1","refresh_token":"refresh-1"})";
    QByteArray extraHeaders = "Content-Type: application/json\r\n";
    LoopbackHttpServer server;
    ScriptedWeb web;
    std::shared_ptr<MemoryKeyring> keyring;
    // Members are built in declaration order, so login comes after the keyring and the web script
    // it is handed.
    CognitoLogin login;
};

// Checks both derivations against fixed known values: the verifier from raw octets, then the S256
// challenge from that verifier.
TEST(Pkce, MatchesThePublishedExample)
{
    const QByteArray octets = QByteArray::fromHex("7418dfb49799e0254ffa607dd8adbbba16d4254d69d6bff05b5805585384"
                                                  "8d79");
    EXPECT_EQ(CognitoLogin::codeVerifier(octets), QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(CognitoLogin::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

// The relative path is appended to the domain's own path, so a domain with /pool keeps it in front
// of oauth2/.
TEST(Endpoints, AppendToThePathOfTheDomain)
{
    EXPECT_EQ(
        CognitoLogin::endpoint(QUrl(QStringLiteral("https://auth.tavrilo.example")), QStringLiteral("oauth2/token")),
        QUrl(QStringLiteral("https://auth.tavrilo.example/oauth2/token")));
    EXPECT_EQ(CognitoLogin::endpoint(QUrl(QStringLiteral("https://auth.tavrilo.example/pool")),
                                     QStringLiteral("oauth2/authorize")),
              QUrl(QStringLiteral("https://auth.tavrilo.example/pool/oauth2/authorize")));
}

TEST_F(CognitoLoginTest, SignInSendsTheSevenParametersAndExchangesTheCodeWithItsVerifier)
{
    const CognitoLogin::Tokens tokens = signIn(configuration());
    EXPECT_EQ(tokens.accessToken, QStringLiteral("acc-1"));
    EXPECT_EQ(tokens.identityToken, QStringLiteral("id-1"));
    // A successful exchange stores the refresh token before tokens are returned.
    EXPECT_EQ(stored(), QByteArray("refresh-1"));

    ASSERT_EQ(web.started.size(), 1);
    const WebAuthSession::Request &request = web.started[0];
    // With an https redirect the window listens for the tavrilo-code scheme and lists the
    // redirect's host as allowed; the default callbacks in this file use that scheme with host
    // auth and path /callback.
    EXPECT_EQ(request.callbackScheme, QStringLiteral("tavrilo-code"));
    EXPECT_EQ(request.url.path(), QStringLiteral("/pool/oauth2/authorize"));
    EXPECT_TRUE(request.allowedHosts.contains(QStringLiteral("app.tavrilo.example")));
    const QUrlQuery query(request.url);
    QStringList names;
    for (const auto &[name, value] : query.queryItems())
        names << name;
    names.sort();
    // The authorize query carries exactly these seven names, none more.
    EXPECT_EQ(names, QStringList({"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                  "response_type", "scope", "state"}));
    EXPECT_EQ(query.queryItemValue("client_id"), kClient);
    EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
              QStringLiteral("https://app.tavrilo.example/desktop"));
    EXPECT_EQ(query.queryItemValue("response_type"), QStringLiteral("code"));
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid profile email"));
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    const QString state = stateOf(request);
    // With an https redirect the state is desktop. followed by an upper-case UUID; the
    // custom-scheme test shows the bare UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^desktop\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(state)
                    .hasMatch())
        << state.toStdString();

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Received &exchange = server.requests()[0];
    EXPECT_EQ(exchange.method, QByteArray("POST"));
    EXPECT_EQ(exchange.path, QByteArray("/pool/oauth2/token"));
    EXPECT_EQ(exchange.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QStringList fieldNames;
    for (const auto &[name, value] : formFields(exchange.body))
        fieldNames << name;
    fieldNames.sort();
    EXPECT_EQ(fieldNames, QStringList({"client_id", "code", "code_verifier", "grant_type", "redirect_uri"}));
    EXPECT_EQ(field(exchange.body, "grant_type"), QStringLiteral("authorization_code"));
    EXPECT_EQ(field(exchange.body, "redirect_uri"), QStringLiteral("https://app.tavrilo.example/desktop"));
    EXPECT_EQ(field(exchange.body, "code"), QStringLiteral("the-code"));
    const QString verifier = field(exchange.body, "code_verifier");
    // A verifier is 43 characters of the base64url alphabet, and the challenge recomputed from the
    // one sent in the exchange must equal the challenge in the authorize URL, tying both requests
    // to one sign-in.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(verifier).hasMatch());
    EXPECT_EQ(CognitoLogin::codeChallenge(verifier), query.queryItemValue("code_challenge"));
}

TEST_F(CognitoLoginTest, CustomSchemeRedirectIsItsOwnCallbackWithABareState)
{
    web.answer = [](const WebAuthSession::Request &request) {
        return ScriptedWeb::End{
            QUrl(QStringLiteral("com.example.hub:/signed-in?state=%1&code=c").arg(stateOf(request)))};
    };
    signIn(configuration(QStringLiteral("com.example.hub:/signed-in")));
    ASSERT_EQ(web.started.size(), 1);
    // A custom-scheme redirect becomes its own callback scheme, unlike the https case above.
    EXPECT_EQ(web.started[0].callbackScheme, QStringLiteral("com.example.hub"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(stateOf(web.started[0]))
                    .hasMatch());
}

TEST_F(CognitoLoginTest, PlusInTheCodeIsPercentEncodedInTheExchange)
{
    web.answer = [](const WebAuthSession::Request &request) {
        return ScriptedWeb::End{
            QUrl(QStringLiteral("tavrilo-code://auth/callback?code=a%2Bb&state=") + stateOf(request))};
    };
    signIn(configuration());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].body.contains("code=a%2Bb")) << server.requests()[0].body.toStdString();
}

struct ConfigurationCase
{
    const char *name;
    std::optional<QString> clientID;
    std::optional<QString> redirectURI;
};

class SignInConfiguration : public CognitoLoginTest, public ::testing::WithParamInterface<ConfigurationCase>
{
};

TEST_P(SignInConfiguration, IsRefusedBeforeAnyWindowOrTraffic)
{
    // Each case differs from a working configuration in the client or the redirect alone.
    HubConfiguration config = configuration(GetParam().redirectURI);
    config.clientID = GetParam().clientID;
    EXPECT_EQ(failureOf([&] { signIn(config); }), kConfigurationSentence);
    // No window is opened and nothing reaches the server: the configuration is refused first.
    EXPECT_TRUE(web.started.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

// Refused: a missing or empty client, no redirect, plain http in any letter case, a redirect that
// cannot be parsed, and one with no scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInConfiguration,
    ::testing::Values(ConfigurationCase{"NoClient", std::nullopt, QStringLiteral("https://app.tavrilo.example/d")},
                      ConfigurationCase{"EmptyClient", QString(""), QStringLiteral("https://app.tavrilo.example/d")},
                      ConfigurationCase{"NoRedirect", kClient, std::nullopt},
                      ConfigurationCase{"PlainHttpRedirect", kClient, QStringLiteral("http://app.tavrilo.example/d")},
                      ConfigurationCase{"UpperCaseHttpRedirect", kClient,
                                        QStringLiteral("HTTP://app.tavrilo.example/d")},
                      ConfigurationCase{"UnparsableRedirect", kClient, QStringLiteral("https://a b/%zz")},
                      ConfigurationCase{"RedirectWithoutScheme", kClient, QStringLiteral("desktop/callback")}),
    [](const auto &info) { return std::string(info.param.name); });

struct CallbackCase
{
    const char *name;
    QString callback;                   // "%1" stands for the state the sign-in sent
    QString failure;                    // empty: the sign-in succeeds
    QString code = QStringLiteral("c"); // the code exchanged on success
};

class SignInCallback : public CognitoLoginTest, public ::testing::WithParamInterface<CallbackCase>
{
};

TEST_P(SignInCallback, IsCheckedExactly)
{
    web.answer = [](const WebAuthSession::Request &request) {
        // %1 in the case's callback is replaced by the state this sign-in sent.
        return ScriptedWeb::End{QUrl(QString(GetParam().callback).replace(QStringLiteral("%1"), stateOf(request)))};
    };
    if (GetParam().failure.isEmpty()) {
        signIn(configuration());
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(field(server.requests()[0].body, "code"), GetParam().code);
    } else {
        EXPECT_EQ(failureOf([&] { signIn(configuration()); }), GetParam().failure);
        // A refused callback leads to no exchange and no keyring write.
        EXPECT_TRUE(server.requests().isEmpty());
        EXPECT_EQ(keyring->writeCount(), 0);
    }
}

// Extra query items are ignored and only the first state counts. code= passes an empty code on,
// while code with no equals sign is refused like a missing code. A different scheme, host or path
// is an unexpected callback.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInCallback,
    ::testing::Values(
        CallbackCase{"Expected", "tavrilo-code://auth/callback?state=%1&code=c", {}},
        CallbackCase{"ExtraItemsIgnored", "tavrilo-code://auth/callback?x=1&state=%1&code=c&y", {}},
        CallbackCase{"EmptyCodePassedOn", "tavrilo-code://auth/callback?state=%1&code=", {}, QString("")},
        CallbackCase{"FirstOfTwoStatesCounts", "tavrilo-code://auth/callback?state=%1&state=other&code=c", {}},
        CallbackCase{"SecondOfTwoStatesIgnored", "tavrilo-code://auth/callback?state=other&state=%1&code=c",
                     kStateOrCode},
        CallbackCase{"OtherHost", "tavrilo-code://elsewhere/callback?state=%1&code=c", kUnexpected},
        CallbackCase{"OtherPath", "tavrilo-code://auth/other?state=%1&code=c", kUnexpected},
        CallbackCase{"NoPath", "tavrilo-code://auth?state=%1&code=c", kUnexpected},
        CallbackCase{"OtherScheme", "tavrilo-other://auth/callback?state=%1&code=c", kUnexpected},
        CallbackCase{"NoState", "tavrilo-code://auth/callback?code=c", kStateOrCode},
        CallbackCase{"StateWithoutValue", "tavrilo-code://auth/callback?state&code=c", kStateOrCode},
        CallbackCase{"OtherState", "tavrilo-code://auth/callback?state=desktop.0&code=c", kStateOrCode},
        CallbackCase{"ErrorInsteadOfCode", "tavrilo-code://auth/callback?state=%1&error=access_denied", kStateOrCode},
        CallbackCase{"CodeWithoutValue", "tavrilo-code://auth/callback?state=%1&code", kStateOrCode}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CognitoLoginTest, WebSessionEndingsResumeTheSignInOnce)
{
    // Each ending below is delivered twice; the second completion must neither change the outcome
    // nor start an exchange.
    web.answer = [](const WebAuthSession::Request &) {
        return ScriptedWeb::End{{}, WebAuthSession::Error::CanceledLogin, true};
    };
    EXPECT_THROW(signIn(configuration()), CancelledError);

    web.answer = [](const WebAuthSession::Request &) {
        return ScriptedWeb::End{{}, WebAuthSession::Error::None, true};
    };
    // No error and no URL fails with its own sentence rather than a cancellation.
    EXPECT_EQ(failureOf([&] { signIn(configuration()); }), QStringLiteral("Login returned no callback."));

    // A page that waited for the browser engine, which then could not show it: as a refused start.
    web.answer = [](const WebAuthSession::Request &) {
        return ScriptedWeb::End{{}, WebAuthSession::Error::CannotShow, true};
    };
    EXPECT_EQ(failureOf([&] { signIn(configuration()); }), QStringLiteral("Cannot start system authentication."));

    web.refuseStart = true;
    EXPECT_EQ(failureOf([&] { signIn(configuration()); }), QStringLiteral("Cannot start system authentication."));
    // None of the four endings reached the token endpoint.
    EXPECT_TRUE(server.requests().isEmpty());
}

struct ExchangeCase
{
    const char *name;
    int status;
    QByteArray body;
    QString failure;
};

class SignInExchange : public CognitoLoginTest, public ::testing::WithParamInterface<ExchangeCase>
{
};

TEST_P(SignInExchange, AnswerIsChecked)
{
    status = GetParam().status;
    answer = GetParam().body;
    // The redirect carries a Location; exactly one request still arrives, so the exchange does not
    // follow it.
    if (status == 302)
        extraHeaders = "Location: https://auth.tavrilo.example/elsewhere\r\n";
    EXPECT_EQ(failureOf([&] { signIn(configuration()); }), GetParam().failure);
    // A rejected exchange never writes the keyring.
    EXPECT_EQ(keyring->writeCount(), 0);
    EXPECT_EQ(server.requests().size(), 1);
}

// Only 200 is accepted: 201 and 302 are rejected like 400 and 403. A missing or non-text access
// token, or a body that is not JSON, fails with the decoding sentences.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInExchange,
    ::testing::Values(
        ExchangeCase{"Created", 201, R"({"access_token":"a","refresh_token":"r"})", "Cognito token exchange rejected."},
        ExchangeCase{"Redirect", 302, R"({"access_token":"a","refresh_token":"r"})",
                     "Cognito token exchange rejected."},
        ExchangeCase{"BadRequest", 400, R"({"error":"invalid_grant"})", "Cognito token exchange rejected."},
        ExchangeCase{"Forbidden", 403, R"({"error":"invalid_grant"})", "Cognito token exchange rejected."},
        ExchangeCase{"NoAccessToken", 200, R"({"id_token":"i","refresh_token":"r"})",
                     "The data couldn't be read because it is missing."},
        ExchangeCase{"AccessTokenNotText", 200, R"({"access_token":5,"refresh_token":"r"})",
                     "The data couldn't be read because it isn't in the correct format."},
        ExchangeCase{"NotJson", 200, "<html>", "The data couldn't be read because it isn't in the correct format."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CognitoLoginTest, ExchangeAnswerHasNoSizeCapAndMayLackTheIdentityToken)
{
    // A mebibyte of padding in the exchange answer is accepted, unlike renewal, whose answer is
    // capped; an answer without id_token leaves identityToken empty.
    answer = R"({"access_token":"acc","refresh_token":"r2","padding":")" + QByteArray(1048576, 'x') + "\"}";
    const CognitoLogin::Tokens tokens = signIn(configuration());
    EXPECT_EQ(tokens.accessToken, QStringLiteral("acc"));
    EXPECT_FALSE(tokens.identityToken);
    EXPECT_EQ(stored(), QByteArray("r2"));
}

TEST_F(CognitoLoginTest, SignInFailsWhenTheRefreshTokenCannotBeKept)
{
    // The exchange succeeds, yet the sign-in still fails because the refresh token cannot be
    // written.
    keyring->setLocked(true);
    EXPECT_EQ(failureOf([&] { signIn(configuration()); }),
              QStringLiteral("The renewed session could not be saved without Keyring interaction (status -25308)."));
}

TEST_F(CognitoLoginTest, RenewalWithoutClientOrStoredTokenSendsNothing)
{
    HubConfiguration config = configuration();
    config.clientID = std::nullopt;
    // With no client or no stored token restore yields an empty result, not a failure, and sends
    // nothing.
    EXPECT_FALSE(awaitFor(login.restore(config)));
    EXPECT_FALSE(renew());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CognitoLoginTest, RenewalSendsTheThreeFieldsInOrderAndRotatesTheToken)
{
    store("old+token/x");
    const std::optional<CognitoLogin::Tokens> tokens = renew();
    ASSERT_TRUE(tokens);
    EXPECT_EQ(tokens->accessToken, QStringLiteral("acc-1"));
    EXPECT_EQ(tokens->identityToken, QStringLiteral("id-1"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QByteArray("/pool/oauth2/token"));
    // The three fields come in this order, and the stored token appears in the body exactly as
    // stored.
    EXPECT_EQ(server.requests()[0].body,
              QByteArray("grant_type=refresh_token&client_id=client-7&refresh_token=old+token/x"));
    EXPECT_EQ(stored(), QByteArray("refresh-1"));

    // An answer without refresh_token still renews, and the stored token is left as it was.
    answer = R"({"access_token":"acc-2"})";
    ASSERT_TRUE(renew());
    EXPECT_EQ(stored(), QByteArray("refresh-1"));
    EXPECT_EQ(keyring->writeCount(), 2); // the test's own write and the one rotation
}

// The keyring answers on a later turn of the event loop, as the real one does over D-Bus. A renewal
// stopped meanwhile, or whose sign-in goes away meanwhile, ends as a cancellation and sends nothing;
// the keyring stays alive for the read it was asked for.
TEST_F(CognitoLoginTest, RenewalEndedWhileTheKeyringAnswersSendsNothing)
{
    store("stored");
    CancelSource stop;
    // The stop is signalled before the keyring has answered, so the renewal ends as a
    // cancellation.
    QCoro::Task<std::optional<CognitoLogin::Tokens>> stopped = login.restore(configuration(), stop.token());
    stop.cancel();
    EXPECT_THROW(awaitFor(std::move(stopped)), CancelledError);

    auto ownKeyring = std::make_shared<MemoryKeyring>();
    ASSERT_EQ(awaitFor(ownKeyring->write(kService, kClient, "stored")), Keyring::kSuccess);
    const std::weak_ptr<MemoryKeyring> keyringLeft = ownKeyring;
    auto doomed = std::make_unique<CognitoLogin>(
        std::move(ownKeyring), [this] { return std::make_unique<ScriptedWebSession>(&web); }, directSession());
    // The login is destroyed while its keyring read is still pending.
    QCoro::Task<std::optional<CognitoLogin::Tokens>> orphaned = doomed->restore(configuration());
    doomed.reset();
    EXPECT_THROW(awaitFor(std::move(orphaned)), CancelledError);
    // Once the task has ended nothing holds the keyring any more: the login gave up its reference
    // and the finished read released the other.
    EXPECT_TRUE(keyringLeft.expired());
    EXPECT_TRUE(server.requests().isEmpty());
}

struct RenewalCase
{
    const char *name;
    int status;
    QByteArray body;
    QString failure; // empty: renewed
};

class Renewal : public CognitoLoginTest, public ::testing::WithParamInterface<RenewalCase>
{
};

QByteArray answerOfSize(qsizetype size)
{
    // Spaces are appended after the JSON so the whole answer is exactly size bytes, e.g. 1048576,
    // while it still parses.
    QByteArray body = R"({"access_token":"big","refresh_token":"r-big"})";
    return body + QByteArray(size - body.size(), ' ');
}

TEST_P(Renewal, AnswerIsChecked)
{
    store("stored");
    status = GetParam().status;
    answer = GetParam().body;
    if (status == 302)
        extraHeaders = "Location: https://auth.tavrilo.example/elsewhere\r\n";
    // A renewal stores the answer's new refresh token; a refused one leaves the stored token
    // untouched.
    if (GetParam().failure.isEmpty()) {
        ASSERT_TRUE(renew());
        EXPECT_EQ(stored(), QByteArray("r-big"));
    } else {
        EXPECT_EQ(failureOf([&] { renew(); }), GetParam().failure);
        EXPECT_EQ(stored(), QByteArray("stored"));
    }
}

const QString kRefused =
    QStringLiteral("Stored session renewal was refused. Sign in outside silent capture before retrying.");

// The renewal answer may be exactly one mebibyte; one byte more is refused. Any status but 200 is
// refused with kRefused, and a missing access token fails in decoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, Renewal,
    ::testing::Values(RenewalCase{"ExactlyOneMebibyte", 200, answerOfSize(1048576), {}},
                      RenewalCase{"OneByteOver", 200, answerOfSize(1048577),
                                  "The identity provider returned an oversized session response."},
                      RenewalCase{"Created", 201, R"({"access_token":"a","refresh_token":"r"})", kRefused},
                      RenewalCase{"Redirect", 302, R"({"access_token":"a","refresh_token":"r"})", kRefused},
                      RenewalCase{"Unauthorized", 401, R"({"error":"invalid_grant"})", kRefused},
                      RenewalCase{"NoAccessToken", 200, R"({"refresh_token":"r"})",
                                  "The data couldn't be read because it is missing."}),
    [](const auto &info) { return std::string(info.param.name); });

struct StoredCase
{
    const char *name;
    QByteArray secret;
    bool locked;
    QString failure;
};

class StoredToken : public CognitoLoginTest, public ::testing::WithParamInterface<StoredCase>
{
};

// A token that cannot be read fails before any request goes out.
TEST_P(StoredToken, ThatCannotBeReadFailsWithoutTraffic)
{
    store(GetParam().secret);
    keyring->setLocked(GetParam().locked);
    EXPECT_EQ(failureOf([&] { renew(); }), GetParam().failure);
    EXPECT_TRUE(server.requests().isEmpty());
}

// A locked keyring gives its own sentence, while an empty or non-UTF-8 secret is unreadable.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredToken,
    ::testing::Values(StoredCase{"Locked", "t", true,
                                 "Stored credentials are inaccessible without Keyring interaction (status -25308); "
                                 "silent capture cannot prompt."},
                      StoredCase{"Empty", "", false, "The stored native session credential is unreadable."},
                      StoredCase{"NotUtf8", "\xff\xfe", false, "The stored native session credential is unreadable."}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
