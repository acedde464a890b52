/*
 * Tests of HubConfiguration: building one from an environment map either succeeds or throws a
 * HubError whose description names the first check that failed, and the tables below pin which
 * sentence wins and which values pass. The .env tests give each case a fresh temporary folder as
 * the start folder, write files into it with writeFile, then call configuredEnvironment through
 * merged() and inspect the map it returns. defaultWorkspaceRoot decides which folders count as the
 * source tree, and canonicalProject turns a root and tenant into a resolved path and a hashed
 * session id.
 */
#include "FifoSupport.h"

#include "core/HubConfiguration.h"
#include "core/HubError.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

using testsupport::writeFile;

namespace
{
// Descriptions are compared as exact text, so any change of wording in HubConfiguration has to be
// made here as well, or every case expecting that sentence fails.
const QString kAppSentence = QStringLiteral("Set TAVRILO_APP_ID to an identifier containing letters, numbers, _ or -.");
const QString kPoolSentence = QStringLiteral("The configured Cognito pool identifier is invalid.");
const QString kAuthSentence = QStringLiteral("Invalid native authentication domain.");
const QString kGraphQLSentence = QStringLiteral("Invalid native platform GraphQL endpoint.");

// Supplies a valid app id only when the case has none, so cases aimed at later checks are not
// stopped by the app id check; a case that sets its own id, even an invalid one, keeps it.
HubEnvironment withApp(HubEnvironment env)
{
    if (!env.contains(QStringLiteral("TAVRILO_APP_ID")))
        env.insert(QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("hub"));
    return env;
}

// The sentence construction throws, or the empty text when it succeeds.
QString failureOf(const HubEnvironment &env)
{
    try {
        HubConfiguration configuration(env);
        // Success is reported as the empty text, which is what the table's `{}` sentence means.
        return {};
    } catch (const HubError &error) {
        return error.description();
    }
}

// The name becomes the test's suffix through the lambda given to INSTANTIATE_TEST_SUITE_P, so it
// must be unique in the table and made only of letters, digits and underscores.
struct ConstructionCase
{
    const char *name;
    HubEnvironment env;
    QString sentence; // empty: accepted
};

class Construction : public ::testing::TestWithParam<ConstructionCase>
{
};

// Each case checks one environment against exactly one expected outcome: the empty text for
// success, or the first sentence that construction reports.
TEST_P(Construction, GivesTheFirstFailedSentence)
{
    EXPECT_EQ(failureOf(GetParam().env), GetParam().sentence);
}

// The two boundary cases use this: 64 characters are accepted, and the same text plus one 'b' (65
// characters) is rejected.
const QString k64 = QString(64, u'a');

// Cases marked EmptyFirstHides show that the TAVRILO_CODE_ key of a pair is looked at first and
// that an empty value there still counts as present, so the valid plain key after it is never
// used. AppIdFirstThenEndpoint shows the app id failure reported ahead of an invalid endpoint.
INSTANTIATE_TEST_SUITE_P(
    Table, Construction,
    ::testing::Values(
        ConstructionCase{"AppIdMissing", {}, kAppSentence},
        ConstructionCase{"AppIdEmpty", {{"TAVRILO_APP_ID", ""}}, kAppSentence},
        ConstructionCase{"AppId64", {{"TAVRILO_APP_ID", k64}}, {}},
        ConstructionCase{"AppId65", {{"TAVRILO_APP_ID", k64 + u'b'}}, kAppSentence},
        ConstructionCase{"AppIdLeadingUnderscore", {{"TAVRILO_APP_ID", "_hub"}}, kAppSentence},
        ConstructionCase{"AppIdLeadingDash", {{"TAVRILO_APP_ID", "-hub"}}, kAppSentence},
        ConstructionCase{"AppIdInnerMarks", {{"TAVRILO_APP_ID", "h_u-b9"}}, {}},
        ConstructionCase{"AppIdDot", {{"TAVRILO_APP_ID", "hub.app"}}, kAppSentence},
        ConstructionCase{"AppIdNonAscii", {{"TAVRILO_APP_ID", "hübsch"}}, kAppSentence},
        ConstructionCase{"AppIdTrailingNewline", {{"TAVRILO_APP_ID", "hub\n"}}, kAppSentence},
        ConstructionCase{"AppIdFirstThenEndpoint",
                         {{"TAVRILO_APP_ID", "_"}, {"TAVRILO_PLATFORM_GRAPHQL_URL", "http://x"}},
                         kAppSentence},
        ConstructionCase{"PoolValid", withApp({{"TAVRILO_COGNITO_USER_POOL_ID", "eu-west-1_AbC123"}}), {}},
        ConstructionCase{"PoolEmptyFirstHidesValidSecond",
                         withApp({{"TAVRILO_CODE_COGNITO_USER_POOL_ID", ""},
                                  {"TAVRILO_COGNITO_USER_POOL_ID", "eu-west-1_AbC123"}}),
                         kPoolSentence},
        ConstructionCase{"PoolNoDigitsGroup", withApp({{"TAVRILO_COGNITO_USER_POOL_ID", "eu-west_AbC"}}),
                         kPoolSentence},
        ConstructionCase{"PoolUpperRegion", withApp({{"TAVRILO_COGNITO_USER_POOL_ID", "EU-west-1_AbC"}}),
                         kPoolSentence},
        ConstructionCase{"PoolTrailingNewline", withApp({{"TAVRILO_COGNITO_USER_POOL_ID", "eu-west-1_AbC\n"}}),
                         kPoolSentence},
        ConstructionCase{"AuthPathAndFragment",
                         withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "https://auth.tavrilo.example:8443/x#y"}}), {}},
        ConstructionCase{"AuthQuery", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "https://auth.tavrilo.example/?a=1"}}),
                         kAuthSentence},
        ConstructionCase{"AuthHttp", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "http://auth.tavrilo.example"}}),
                         kAuthSentence},
        ConstructionCase{"AuthUpperScheme", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "HTTPS://auth.tavrilo.example"}}),
                         kAuthSentence},
        ConstructionCase{"AuthOtherHost", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "https://evil.example"}}),
                         kAuthSentence},
        ConstructionCase{"AuthSuffixHost",
                         withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "https://xauth.tavrilo.example"}}), kAuthSentence},
        ConstructionCase{"AuthUser", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "https://u:p@auth.tavrilo.example"}}),
                         kAuthSentence},
        ConstructionCase{"AuthEmptyUser", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", "https://@auth.tavrilo.example"}}),
                         kAuthSentence},
        ConstructionCase{"AuthEmpty", withApp({{"TAVRILO_CODE_AUTH_DOMAIN", ""}}), kAuthSentence},
        ConstructionCase{"GraphQLApiHost443",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://api.tavrilo.example:443/graphql"}}), {}},
        ConstructionCase{"GraphQLSubdomain",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://gql.eu.tavrilo-cloud.example/graphql"}}),
                         {}},
        ConstructionCase{"GraphQLAppSync",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL",
                                   "https://abc123.appsync-api.eu-west-1.amazonaws.com/graphql"}}),
                         {}},
        ConstructionCase{"GraphQLAppSyncPrefixed",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL",
                                   "https://x.abc.appsync-api.eu-west-1.amazonaws.com/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLBareDomain",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLPort8443",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://api.tavrilo.example:8443/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLQuery",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://api.tavrilo.example/graphql?x=1"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLFragment",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://api.tavrilo.example/graphql#x"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLUser",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://me@api.tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLSignInHost",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://auth.tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLDatabaseHost",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://db.tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        // The stored URL lower-cases the host and maps full-width letters and ideographic full
        // stops to ASCII: a denied host written that way is still the denied host.
        ConstructionCase{"GraphQLSignInHostUpperCase",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://AUTH.tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLSignInHostFullWidth",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL",
                                   "https://\uFF41uth.tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLDatabaseHostMixedCase",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://dB.tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLIdeographicStops",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://x.auth\u3002tavrilo.example/graphql"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLUpperCasePlatformHost",
                         withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "https://GQL.tavrilo.example/graphql"}}), {}},
        ConstructionCase{"GraphQLHttp", withApp({{"TAVRILO_PLATFORM_GRAPHQL_URL", "http://api.tavrilo.example/"}}),
                         kGraphQLSentence},
        ConstructionCase{"GraphQLEmptyFirstHidesSecond",
                         withApp({{"TAVRILO_CODE_PLATFORM_GRAPHQL_URL", ""},
                                  {"TAVRILO_PLATFORM_GRAPHQL_URL", "https://api.tavrilo.example/graphql"}}),
                         kGraphQLSentence}),
    [](const auto &info) { return std::string(info.param.name); });

// The pair order is fixed per field in the configuration code, not by the map: for the pool id the
// TAVRILO_CODE_ key wins, while for the client id the plain TAVRILO_COGNITO_CLIENT_ID key wins.
TEST(Configuration, FieldsFollowTheFirstPresentKeyOfEachPair)
{
    const HubConfiguration c(withApp({
        {"TAVRILO_CODE_COGNITO_USER_POOL_ID", "us-east-1_Pool9"},
        {"TAVRILO_COGNITO_USER_POOL_ID", "eu-west-1_Other"},
        {"TAVRILO_COGNITO_CLIENT_ID", "first"},
        {"TAVRILO_CODE_COGNITO_CLIENT_ID", "second"},
        {"TAVRILO_CODE_DESKTOP_REDIRECT_URI", "tavrilo-code://auth/callback"},
        {"TAVRILO_WORKSPACE_ROOT", "/tmp/a/../b/./c"},
    }));
    // The issuer is built from the chosen pool id: "us-east-1_Pool9" gives the region "us-east-1"
    // before the underscore, placed in the host, with the whole id as the path.
    EXPECT_EQ(c.tokenIssuer, QStringLiteral("https://cognito-idp.us-east-1.amazonaws.com/us-east-1_Pool9"));
    EXPECT_EQ(c.clientID, QStringLiteral("first"));
    EXPECT_EQ(c.redirectURI, QStringLiteral("tavrilo-code://auth/callback"));
    // The root is cleaned lexically: "/tmp/a/../b/./c" drops "a/.." and "./" to become "/tmp/b/c",
    // without the folders having to exist.
    EXPECT_EQ(c.root, QStringLiteral("/tmp/b/c"));
    EXPECT_TRUE(c.rootChosen);
    EXPECT_TRUE(c.tenantID.isEmpty());
    // With no endpoint or auth domain key set, these defaults are used.
    EXPECT_EQ(c.graphQLEndpoint, QUrl(QStringLiteral("https://api.tavrilo.example/graphql")));
    EXPECT_EQ(c.authDomain, QUrl(QStringLiteral("https://auth.tavrilo.example")));

    // With only an app id, the optional fields stay unset and test as false, and the root is not
    // marked as chosen.
    const HubConfiguration bare(withApp({}));
    EXPECT_FALSE(bare.rootChosen); // the folder the hub was started in
    EXPECT_FALSE(bare.tokenIssuer);
    EXPECT_FALSE(bare.clientID);
    EXPECT_FALSE(bare.redirectURI);
}

// .env files ----------------------------------------------------------------------------------

struct EnvFileTest : ::testing::Test
{
    // Removed when the fixture is destroyed, so each test starts from an empty folder that serves
    // as the start folder for the files read.
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    HubEnvironment merged(HubEnvironment process = {}) const
    {
        // Values from the files fill only keys the given process environment lacks.
        return HubConfiguration::configuredEnvironment(std::move(process), root());
    }
};

struct LineCase
{
    const char *name;
    QByteArray file;
    // Absence is kept apart from an empty value: TwoQuotesEmpty expects the key present with the
    // empty text.
    std::optional<QString> appId; // expected TAVRILO_APP_ID, nothing when absent
};

class EnvLines : public EnvFileTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(EnvLines, ReadAsWritten)
{
    writeFile(root() + QStringLiteral("/.env"), GetParam().file);
    const auto env = merged();
    // The "<absent>" default makes a missing key show up as a mismatch against that text rather
    // than against an empty value.
    if (GetParam().appId)
        EXPECT_EQ(env.value(QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("<absent>")), *GetParam().appId);
    else
        EXPECT_FALSE(env.contains(QStringLiteral("TAVRILO_APP_ID")));
}

// As the table shows: blanks around key and value are trimmed, quote marks of either kind are
// stripped from both ends of a value, "export " is dropped even inside a key, nothing after '='
// leaves the key unset for a later line while a lone blank sets it to empty, '#' text is kept,
// leading '=' signs are skipped, the first line wins, and any invalid UTF-8 discards the whole
// file. The NUL case passes an explicit length of 18 so the NUL and the byte after it are kept.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvLines,
    ::testing::Values(LineCase{"Plain", "TAVRILO_APP_ID=hub\n", QStringLiteral("hub")},
                      LineCase{"Export", "export TAVRILO_APP_ID=hub", QStringLiteral("hub")},
                      LineCase{"ExportInside", "TAVRILO_export APP_ID=hub", QStringLiteral("hub")},
                      LineCase{"Blanks", " \tTAVRILO_APP_ID \t=  hub  \n", QStringLiteral("hub")},
                      LineCase{"DoubleQuotes", "TAVRILO_APP_ID=\"hub\"", QStringLiteral("hub")},
                      LineCase{"SingleQuotes", "TAVRILO_APP_ID='hub'", QStringLiteral("hub")},
                      LineCase{"UnpairedQuotes", "TAVRILO_APP_ID=\"'hub\"\"", QStringLiteral("hub")},
                      LineCase{"SpaceInsideQuotes", "TAVRILO_APP_ID=\" hub \"", QStringLiteral(" hub ")},
                      LineCase{"TwoQuotesEmpty", "TAVRILO_APP_ID=\"\"", QStringLiteral("")},
                      LineCase{"NothingAfterEquals", "TAVRILO_APP_ID=\nTAVRILO_APP_ID=second",
                               QStringLiteral("second")},
                      LineCase{"BlankValueCounts", "TAVRILO_APP_ID= \nTAVRILO_APP_ID=second", QStringLiteral("")},
                      LineCase{"CommentKept", "TAVRILO_APP_ID=hub # note", QStringLiteral("hub # note")},
                      LineCase{"LeadingEquals", "==TAVRILO_APP_ID=a=b", QStringLiteral("a=b")},
                      LineCase{"CarriageReturn", "TAVRILO_APP_ID=hub\r\n", QStringLiteral("hub")},
                      LineCase{"UnknownKey", "OTHER=1\nPATH=/x", std::nullopt},
                      LineCase{"NoEquals", "TAVRILO_APP_ID", std::nullopt},
                      LineCase{"FirstLineWins", "TAVRILO_APP_ID=one\nTAVRILO_APP_ID=two", QStringLiteral("one")},
                      LineCase{"InvalidUtf8SkipsFile", "TAVRILO_APP_ID=hub\n\xff\xfe", std::nullopt},
                      LineCase{"NulBytes", QByteArray("TAVRILO_APP_ID=h\0b", 18), QStringLiteral("h\0b")}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the allowed keys are taken from a file; HOME there is ignored and the process value of HOME
// passes through unchanged.
TEST_F(EnvFileTest, KeysOtherThanTheElevenCannotBeSet)
{
    writeFile(root() + QStringLiteral("/.env"), "TAVRILO_CODE_CLI=/bin/sh\nHOME=/x\n");
    const auto env = merged({{"HOME", "/home/me"}});
    EXPECT_FALSE(env.contains(QStringLiteral("TAVRILO_CODE_CLI")));
    EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/home/me"));
}

// The process value wins per key, while a key the process lacks still comes from the file.
TEST_F(EnvFileTest, ProcessEnvironmentWinsOverFiles)
{
    writeFile(root() + QStringLiteral("/.env"), "TAVRILO_APP_ID=file\nTAVRILO_REDIRECT_URI=r\n");
    const auto env = merged({{"TAVRILO_APP_ID", "process"}});
    EXPECT_EQ(env.value(QStringLiteral("TAVRILO_APP_ID")), QStringLiteral("process"));
    EXPECT_EQ(env.value(QStringLiteral("TAVRILO_REDIRECT_URI")), QStringLiteral("r"));
}

TEST_F(EnvFileTest, OnlyTheFirst131072BytesAreRead)
{
    QByteArray file = "TAVRILO_APP_ID=early\n";
    // The first line is 21 bytes; 131025 '#' bytes and a newline follow, so the next line starts
    // at byte 131047, 25 bytes before the cut.
    file += QByteArray(131072 - 25 - file.size() - 1, '#') + '\n'; // the next line starts 25 bytes before the cut
    // This line straddles the boundary: its first part is read as far as it goes.
    file += "TAVRILO_REDIRECT_URI=abcdefghijklmnopqrstuvwxyz\nTAVRILO_CODE_AUTH_DOMAIN=late\n";
    writeFile(root() + QStringLiteral("/.env"), file);
    const auto env = merged();
    EXPECT_EQ(env.value(QStringLiteral("TAVRILO_APP_ID")), QStringLiteral("early"));
    const QString cut = env.value(QStringLiteral("TAVRILO_REDIRECT_URI"));
    // Of those 25 bytes, "TAVRILO_REDIRECT_URI=" takes 21, leaving the four value bytes "abcd"
    // before byte 131072.
    EXPECT_EQ(cut, QStringLiteral("abcd"));
    EXPECT_TRUE(cut.size() > 0 && QStringLiteral("abcdefghijklmnopqrstuvwxyz").startsWith(cut)) << cut.toStdString();
    // This line starts past the limit, so its key never appears.
    EXPECT_FALSE(env.contains(QStringLiteral("TAVRILO_CODE_AUTH_DOMAIN")));
}

TEST_F(EnvFileTest, ACharacterSplitAtTheLimitSkipsTheWholeFile)
{
    QByteArray file = "TAVRILO_APP_ID=early\n";
    // 21 bytes plus 131050 'x' bytes bring the file to 131071 bytes, so the two-byte "é" begins on
    // the last byte read.
    file += QByteArray(131071 - file.size(), 'x');
    file += "\xc3\xa9\n"; // "é" straddles byte 131072
    writeFile(root() + QStringLiteral("/.env"), file);
    // The bytes read end in the lead byte alone, which is invalid UTF-8, so even the app id line
    // at the start is dropped.
    EXPECT_FALSE(merged().contains(QStringLiteral("TAVRILO_APP_ID")));
}

TEST_F(EnvFileTest, SourceTreeReadsTheTreeFileThenItsParent)
{
    // A Package.swift inside tavrilo-code/native-hub is what marks tavrilo-code as the source
    // tree.
    writeFile(root() + QStringLiteral("/tavrilo-code/native-hub/Package.swift"), "");
    writeFile(root() + QStringLiteral("/tavrilo-code/.env"), "TAVRILO_APP_ID=tree\n");
    writeFile(root() + QStringLiteral("/.env"), "TAVRILO_APP_ID=parent\nTAVRILO_REDIRECT_URI=parent\n");
    EXPECT_EQ(HubConfiguration::defaultWorkspaceRoot(root()), root() + QStringLiteral("/tavrilo-code"));
    const auto env = merged();
    // The tree's own .env is read first and wins; its parent's .env then fills keys still unset,
    // such as the redirect URI.
    EXPECT_EQ(env.value(QStringLiteral("TAVRILO_APP_ID")), QStringLiteral("tree"));
    EXPECT_EQ(env.value(QStringLiteral("TAVRILO_REDIRECT_URI")), QStringLiteral("parent"));
}

TEST_F(EnvFileTest, DefaultRootRules)
{
    const QString hub = root() + QStringLiteral("/native-hub");
    QDir().mkpath(hub);
    // Without a Package.swift the native-hub folder is its own root.
    EXPECT_EQ(HubConfiguration::defaultWorkspaceRoot(hub), hub);
    writeFile(hub + QStringLiteral("/Package.swift"), "");
    EXPECT_EQ(HubConfiguration::defaultWorkspaceRoot(hub), root());
    // The start path is cleaned before the check, so "/./x/.." still finds the same folder and
    // gives its parent.
    EXPECT_EQ(HubConfiguration::defaultWorkspaceRoot(hub + QStringLiteral("/./x/..")), root());
}

TEST_F(EnvFileTest, WorkspaceRootKeyDoesNotMoveTheFilesRead)
{
    QTemporaryDir other;
    writeFile(other.path() + QStringLiteral("/.env"), "TAVRILO_APP_ID=other\n");
    const auto env = merged({{"TAVRILO_WORKSPACE_ROOT", other.path()}});
    // Files are read from the start folder only, never from the folder the root key names.
    EXPECT_FALSE(env.contains(QStringLiteral("TAVRILO_APP_ID")));
}

// Something other than a regular file where a `.env` file should be is skipped without waiting on
// it: an ordinary open of a FIFO waits for a writer that never comes.
struct NotRegularCase
{
    const char *name;
    // True puts the FIFO under another name and makes .env a symbolic link to it, so the check
    // must see through the link.
    bool link; // a symbolic link to a FIFO elsewhere, else the FIFO itself
};

class EnvNotRegular : public EnvFileTest, public ::testing::WithParamInterface<NotRegularCase>
{
};

TEST_P(EnvNotRegular, IsSkippedWithoutWaiting)
{
    const QString env = root() + QStringLiteral("/.env");
    // In the plain case the FIFO is created at the .env path itself.
    const QString fifo = GetParam().link ? root() + QStringLiteral("/pipe") : env;
    ASSERT_TRUE(fifotest::makeFifo(fifo));
    if (GetParam().link) {
        ASSERT_TRUE(QFile::link(fifo, env));
    }
    // Declared outside the lambda so the merged map can be read after the call finishes.
    HubEnvironment result;
    EXPECT_TRUE(fifotest::finishesBesideFifo(fifo, [&] { result = merged({{"TAVRILO_APP_ID", "hub"}}); }));
    // The process value coming through shows the merge completed and took nothing from the FIFO.
    EXPECT_EQ(result.value(QStringLiteral("TAVRILO_APP_ID")), QStringLiteral("hub"));
}

INSTANTIATE_TEST_SUITE_P(Table, EnvNotRegular,
                         ::testing::Values(NotRegularCase{"Fifo", false}, NotRegularCase{"LinkToFifo", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(EnvFileTest, HostileFilesNeverCrash)
{
    // The five inputs: 200000 '=' signs, exactly 131072 newlines, 1000 NUL bytes, bytes that are
    // not valid UTF-8, and 150000 'A' bytes whose "=x" lies past the read limit.
    const QByteArray files[] = {QByteArray(200000, '='), QByteArray(131072, '\n'), QByteArray(1000, '\0'),
                                QByteArray("\xed\xa0\x80=\xf4\x90\x80\x80"), QByteArray(150000, 'A') + "=x"};
    for (const auto &bytes : files) {
        writeFile(root() + QStringLiteral("/.env"), bytes);
        // None of them names the app id key with a value, so it must stay absent whatever the file
        // holds.
        EXPECT_FALSE(merged().contains(QStringLiteral("TAVRILO_APP_ID")));
    }
}

// Project session id -------------------------------------------------------------------------

QString expectedSession(const QByteArray &tenant, const QByteArray &path)
{
    // The id hashes the tenant, one NUL byte and the UTF-8 path with SHA-256; the first 40 hex
    // digits after "prj-" give 44 characters.
    const QByteArray digest =
        QCryptographicHash::hash(tenant + QByteArray(1, '\0') + path, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("prj-") + QString::fromLatin1(digest.left(40));
}

TEST(CanonicalProject, ResolvesLinksAndHashesTenantNulPath)
{
    QTemporaryDir dir;
    // Resolved with canonicalFilePath so the expected path holds no symbolic links, even where the
    // temporary folder itself sits under one.
    const QString real = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/real");
    QDir().mkpath(real);
    const QString link = dir.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(real, link));

    HubConfiguration c(withApp({}));
    c.tenantID = QStringLiteral("tenant-1");
    c.root = link;
    const auto viaLink = c.canonicalProject();
    // "../real/." leads back to the same folder, so this root must give the same resolved path and
    // session id as the link.
    c.root = real + QStringLiteral("/../real/.");
    const auto direct = c.canonicalProject();

    EXPECT_EQ(viaLink.root, real);
    EXPECT_EQ(viaLink.sessionID, direct.sessionID);
    EXPECT_EQ(viaLink.sessionID, expectedSession("tenant-1", real.toUtf8()));
    EXPECT_EQ(viaLink.sessionID.size(), 44);

    c.tenantID.clear();
    // An empty tenant still puts the NUL byte before the path in the hashed input.
    EXPECT_EQ(c.canonicalProject().sessionID, expectedSession("", real.toUtf8()));
}

TEST(CanonicalProject, MissingFolderFails)
{
    HubConfiguration c(withApp({}));
    c.root = QStringLiteral("/nonexistent/tavrilo/project");
    try {
        // A root that does not exist makes canonicalProject throw a HubError rather than return a
        // value; reaching the next line fails the test.
        c.canonicalProject();
        FAIL() << "expected a failure";
    } catch (const HubError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("The selected project directory does not exist or is inaccessible."));
    }
}
} // namespace
