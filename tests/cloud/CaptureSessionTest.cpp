// The credential hand-off of a headless capture: what the descriptor must be, the limits of the
// read, and the checks of the tokens against the hub's own client and issuer.
#include "cloud/CaptureSession.h"

#include "core/HubConfiguration.h"
#include "core/HubError.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The client and issuer every token below carries; kIssuer must equal the issuer the configuration
// holds for this pool, otherwise the valid case of the table would be refused.
const QString kClient = QStringLiteral("client-7");
const QString kIssuer = QStringLiteral("https://cognito-idp.us-east-1.amazonaws.com/us-east-1_Pool");

// Built afresh on each call from an environment map, so a test may change its copy without
// touching later cases.
HubConfiguration configuration()
{
    HubConfiguration c({{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("capture-test")},
                        {QStringLiteral("TAVRILO_COGNITO_CLIENT_ID"), kClient},
                        {QStringLiteral("TAVRILO_COGNITO_USER_POOL_ID"), QStringLiteral("us-east-1_Pool")},
                        {QStringLiteral("TAVRILO_REDIRECT_URI"), QStringLiteral("tavrilo-code://auth/callback")}});
    return c;
}

QByteArray base64url(const QByteArray &bytes)
{
    // Tokens use URL-safe base64 without padding, the form their segments must have to be read
    // back.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Only the middle segment varies with the claims; the first and last are the same fixed text in
// every token built here.
QString token(const Json &claims) { return QString::fromLatin1("e30." + base64url(json::dump(claims)) + ".c2ln"); }

// Seconds with a fraction, since token exp claims count seconds while the record's expiresAt
// counts milliseconds.
double now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000; }

Json idClaims(double exp)
{
    // The ID token names the client in aud, the access token in client_id; both carry sub u1,
    // which validation compares between the two.
    return {{"exp", exp}, {"iss", kIssuer.toStdString()}, {"aud", kClient.toStdString()}, {"token_use", "id"}, {"sub", "u1"}};
}
Json accessClaims(double exp)
{
    return {{"exp", exp}, {"iss", kIssuer.toStdString()}, {"client_id", kClient.toStdString()},
            {"token_use", "access"}, {"sub", "u1"}};
}

// Defaults to one hour ahead, far enough to pass validation at read time; exp 1.8e9 seconds gives
// expiresAt 1.8e12 milliseconds.
QByteArray credentials(double exp = now() + 3600)
{
    return json::dump(Json{{"idToken", token(idClaims(exp)).toStdString()},
                           {"accessToken", token(accessClaims(exp)).toStdString()},
                           {"expiresAt", exp * 1000}});
}

// F_GETFD fails on a closed number, which shows whether read closed the descriptor it was handed.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// A pipe whose write end has `bytes` written and is closed unless `keepWriting`; the read end is
// returned, the write end kept in `writer`.
int pipeWith(const QByteArray &bytes, int &writer, bool keepWriting = false)
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // A pipe's buffer holds 64 KiB; the write end is made larger so the limit is reached in one go.
    ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    // The whole record must go in one write, or read would see a truncated record; records of
    // kLimit plus one bytes fit only because the buffer was enlarged.
    EXPECT_EQ(::write(ends[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    writer = ends[1];
    // Closing the write end gives the reader end-of-file after the bytes; keeping it open makes a
    // reader wait, which the deadline test needs.
    if (!keepWriting) {
        ::close(ends[1]);
        writer = -1;
    }
    return ends[0];
}

// Turns an outcome into text: a HubError's description, or (accepted) when nothing was thrown; any
// other exception escapes and fails the test.
std::string refusal(const std::function<void()> &run)
{
    try {
        run();
    } catch (const HubError &error) {
        return error.description().toStdString();
    }
    return "(accepted)";
}

TEST(CaptureSession, ReadsAndClosesAnOwnedPipe)
{
    int writer = -1;
    const int fd = pipeWith(credentials(), writer);
    const CaptureSession session = CaptureSession::read(fd, configuration());
    // Reading sub back from the ID token proves the record was parsed, not only accepted.
    EXPECT_EQ(CaptureSession::claims(session.idToken).value("sub", ""), "u1");
    // The descriptor is closed after a successful read.
    EXPECT_FALSE(isOpen(fd));

    // Exactly 64 KiB is taken; one byte more is refused.
    for (const qsizetype size : {CaptureSession::kLimit, CaptureSession::kLimit + 1}) {
        QByteArray padded = credentials();
        // The spaces go after the opening brace, so the JSON still parses and only its size
        // changes: a record of n bytes gets size minus n spaces and ends up exactly size bytes
        // long.
        padded.insert(1, QByteArray(size - padded.size(), ' '));
        const int padFd = pipeWith(padded, writer);
        EXPECT_EQ(refusal([&] { CaptureSession::read(padFd, configuration()); }),
                  size == CaptureSession::kLimit ? "(accepted)" : "Capture credentials exceed the 64 KiB handoff limit.");
        // The descriptor is closed whether the record was taken or refused for its size.
        EXPECT_FALSE(isOpen(padFd));
    }
}

TEST(CaptureSession, RefusesWhatIsNoPrivatePipe)
{
    // Standard error is refused and stays open.
    EXPECT_EQ(refusal([] { CaptureSession::read(2, configuration()); }),
              "Capture credentials require a private descriptor numbered 3 or higher.");
    // A number below 3 is refused without being closed.
    EXPECT_TRUE(isOpen(2));

    // One sentence covers a regular file, a number that names nothing and a FIFO of another owner.
    const std::string notPrivate = "Capture credentials must arrive over an owned private pipe, never a file or terminal.";
    QTemporaryDir dir;
    QFile file(dir.filePath("credentials.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(credentials());
    file.close();
    const int regular = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    // The program entry's check refuses it too, and closes nothing: what it judges may be no
    // credential at all.
    EXPECT_EQ(refusal([&] { CaptureSession::requirePrivate(regular); }), notPrivate);
    // requirePrivate only judges: the regular file stays open.
    EXPECT_TRUE(isOpen(regular));
    EXPECT_EQ(refusal([&] { CaptureSession::read(regular, configuration()); }), notPrivate);
    // read refuses the same file and closes it.
    EXPECT_FALSE(isOpen(regular));
    // A number that names nothing.
    EXPECT_EQ(refusal([&] { CaptureSession::requirePrivate(regular); }), notPrivate);

    // Handing a file to another owner needs root, so unprivileged runs skip the rest.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a FIFO of another owner needs root to make";
    const QByteArray fifo = QFile::encodeName(dir.filePath("foreign"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The FIFO now belongs to a user other than this process.
    ASSERT_EQ(::chown(fifo.constData(), 65534, 65534), 0);
    // Opening a FIFO for reading and writing does not wait for a peer, so the test cannot block
    // here.
    const int foreign = ::open(fifo.constData(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(refusal([&] { CaptureSession::read(foreign, configuration()); }), notPrivate);
    EXPECT_FALSE(isOpen(foreign));
}

TEST(CaptureSession, TheReadEndsAtItsDeadlineAndOnTheProducersEnd)
{
    // A producer that keeps its end open without writing.
    int writer = -1;
    // Nothing is written and the writer stays open, so no end-of-file ever arrives.
    const int silent = pipeWith({}, writer, true);
    EXPECT_EQ(refusal([&] { CaptureSession::read(silent, configuration(), std::chrono::milliseconds(150)); }),
              "The private capture credential handoff failed.");
    EXPECT_FALSE(isOpen(silent));
    ::close(writer);

    // A socket closed without a word; then bytes that are no credential record.
    for (const QByteArray &bytes : {QByteArray(), QByteArray(R"({"idToken":"a.b.c","accessToken":"a.b.c","expiresAt":"1"})")}) {
        int pair[2];
        // A socket passes the private-descriptor check: what fails below is the record, not the
        // descriptor.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        ASSERT_EQ(::write(pair[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(pair[1]);
        // An empty read and a record whose expiresAt is text fail with the same sentence.
        EXPECT_EQ(refusal([&] { CaptureSession::read(pair[0], configuration()); }),
                  "The private capture session was empty or malformed.");
    }
}

TEST(CaptureSession, ValidationTable)
{
    const std::string expired = "Capture credentials are expired, near expiry, or issued to another configured "
                                "client/issuer. Renew through the account producer first.";
    // A fixed time makes every expiry exact; an expiry 180 seconds after it is still refused,
    // whether it is expiresAt or the ID token's exp.
    const double t = 1'800'000'000;
    const double later = t + 3600;
    struct Case
    {
        const char *what;
        Json id;
        Json access;
        double expiresAt;
        std::string want;
    };
    // Each variant below changes one claim of an otherwise valid token.
    Json otherSubject = accessClaims(later);
    otherSubject["sub"] = "u2";
    Json audienceList = idClaims(later);
    // A list holding the right client is refused: only a plain string aud passes.
    audienceList["aud"] = Json::array({kClient.toStdString()});
    Json otherIssuer = accessClaims(later);
    otherIssuer["iss"] = "https://elsewhere.example";
    Json swappedUse = idClaims(later);
    swappedUse["token_use"] = "access";
    const Case cases[] = {
        {"valid", idClaims(later), accessClaims(later), later * 1000, "(accepted)"},
        {"expiresAt exactly at the margin", idClaims(later), accessClaims(later), (t + 180) * 1000, expired},
        {"id token at the margin", idClaims(t + 180), accessClaims(later), later * 1000, expired},
        {"access subject differs", idClaims(later), otherSubject, later * 1000, expired},
        {"audience given as a list", audienceList, accessClaims(later), later * 1000, expired},
        {"access token of another issuer", idClaims(later), otherIssuer, later * 1000, expired},
        {"id token used as access", swappedUse, accessClaims(later), later * 1000, expired},
    };
    for (const Case &c : cases) {
        // The session is built directly, skipping the descriptor; expiresAt is in milliseconds
        // while validate takes t in seconds.
        const CaptureSession session{token(c.id), token(c.access), c.expiresAt};
        // The case name labels a failing comparison.
        EXPECT_EQ(refusal([&] { session.validate(configuration(), t); }), c.want) << c.what;
    }

    HubConfiguration noIssuer = configuration();
    // Without an issuer even valid tokens are refused, with a sentence of their own.
    noIssuer.tokenIssuer.reset();
    const CaptureSession valid{token(idClaims(later)), token(accessClaims(later)), later * 1000};
    EXPECT_EQ(refusal([&] { valid.validate(noIssuer, t); }), "Capture requires the configured Cognito client and issuer.");
}

TEST(CaptureSession, TokenClaimsTable)
{
    const std::string malformed = "Capture received a malformed session token.";
    const std::string unreadable = "Capture session claims are unreadable.";
    struct Case
    {
        QString token;
        std::string want;
    };
    // Padded and unpadded middles are both read; two or four segments, or an empty middle, are
    // malformed; a middle that fails to decode or is not a JSON object is unreadable.
    const Case cases[] = {
        {QStringLiteral("e30.eyJhIjoxfQ.c2ln"), "(accepted)"}, // {"a":1} without its trailing "="
        {QStringLiteral("e30.eyJhIjoxfQ==.c2ln"), "(accepted)"},
        {QStringLiteral("e30.eyJhIjoxfQ"), malformed},
        {QStringLiteral("e30..c2ln"), malformed},
        {QStringLiteral("e30.a.b.c"), malformed},
        {QStringLiteral("e30.eyJhIjoxf.c2ln"), unreadable}, // a remainder of 1 modulo 4
        {QStringLiteral("e30.W10.c2ln"), unreadable},         // [] is no object
        {QStringLiteral("e30.ey$hIjoxfQ.c2ln"), unreadable},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal([&] { CaptureSession::claims(c.token); }), c.want) << c.token.toStdString();
}

TEST(CaptureSession, TheDescriptorIsKeptFromChildren)
{
    int ends[2];
    // pipe without O_CLOEXEC leaves the flag clear, so the check shows keepFromChildren set it.
    ASSERT_EQ(::pipe(ends), 0);
    CaptureSession::keepFromChildren(ends[0]);
    EXPECT_TRUE(::fcntl(ends[0], F_GETFD) & FD_CLOEXEC);
    ::close(ends[0]);
    ::close(ends[1]);
}
} // namespace
