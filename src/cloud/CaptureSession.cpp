/*
 * Reads the sign-in a parent process hands over on an inherited descriptor and checks it before a
 * headless capture uses it. read takes ownership of the descriptor, marks it close-on-exec and
 * requires it to be a pipe or socket of this user. It then polls and reads until end of file,
 * under one deadline and a size cap. The bytes must parse as a JSON object with two string tokens
 * and a numeric expiry. validate then decodes each token's payload through claims and strictBase64
 * and demands matching issuer, client, token use and subject, with every expiry beyond a margin.
 */
#include "cloud/CaptureSession.h"

#include "core/HubConfiguration.h"
#include "core/HubError.h"
#include "core/ScopedFd.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
HubError sentence(const char *text) { return HubError(QString::fromUtf8(text)); }

constexpr const char *kNotPrivate = "Capture credentials must arrive over an owned private pipe, never a file or terminal.";
// read throws this one message for a failed poll, for a poll that times out, and for a poll that
// reports an error or invalid-descriptor event.
constexpr const char *kHandoffFailed = "The private capture credential handoff failed.";
constexpr const char *kRefused = "Capture credentials are expired, near expiry, or issued to another configured "
                                 "client/issuer. Renew through the account producer first.";

// Strict Base64 of the standard alphabet with "=" padding to a multiple of four; nothing else.
std::optional<QByteArray> strictBase64(const QByteArray &text)
{
    // Padding is counted as the text is scanned, and any alphabet character after the first '='
    // rejects the text, so '=' may only trail. Example: 'QQ==' passes with two pads, 'Q=Q=' fails
    // at its second 'Q', and 'Q===' fails on the padding count.
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                              c == '/';
        if (c == '=') {
            ++padding;
        } else if (!alphabet || padding > 0) {
            return std::nullopt;
        }
    }
    if (padding > 2)
        return std::nullopt;
    // Qt's decoder is asked as well, with AbortOnBase64DecodingErrors; a failure there also yields
    // nothing rather than partial bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// A claim that is missing or not a JSON string yields nothing, so comparisons against it in
// validate come out false instead of throwing.
std::optional<QString> stringClaim(const Json &claims, const char *key)
{
    const auto found = claims.find(key);
    if (found == claims.end() || !found->is_string())
        return std::nullopt;
    return json::toQString(found->get<std::string>());
}

// True only for a numeric exp strictly after limit; a missing or non-numeric exp counts as
// expired. The exp claims are in seconds, so callers pass limit in seconds.
bool expiresLater(const Json &claims, double limit)
{
    const auto found = claims.find("exp");
    return found != claims.end() && found->is_number() && found->get<double>() > limit;
}
} // namespace

// A failed fstat (a closed or invalid number), another owner, or a regular file, terminal or any
// other kind all throw; only a FIFO or socket owned by the effective user passes.
void CaptureSession::requirePrivate(int descriptor)
{
    struct stat status{};
    if (::fstat(descriptor, &status) != 0 || status.st_uid != ::geteuid() ||
        !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        throw sentence(kNotPrivate);
}

void CaptureSession::keepFromChildren(int descriptor)
{
    // Numbers 0 to 2 are the standard streams and are left untouched. A failed F_GETFD is ignored
    // here; the requirePrivate call that follows in read then refuses the closed number.
    if (descriptor < kLowestDescriptor)
        return;
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0)
        ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

CaptureSession CaptureSession::read(int descriptor, const HubConfiguration &configuration)
{
    return read(descriptor, configuration, kDeadline);
}

CaptureSession CaptureSession::read(int descriptor, const HubConfiguration &configuration,
                                    std::chrono::milliseconds deadline)
{
    // A number below 3 is refused before ownership is taken, so a standard stream is never closed.
    if (descriptor < kLowestDescriptor)
        throw sentence("Capture credentials require a private descriptor numbered 3 or higher.");
    // From here on the descriptor is ours and goes on every way out.
    const ScopedFd owned(descriptor);
    // Marked close-on-exec before any check, so the descriptor is already closed to children even
    // when a later check throws.
    keepFromChildren(descriptor);
    requirePrivate(descriptor);

    // The deadline covers the whole hand-off, not each read: left is recomputed before every poll.
    // Example: with 5000 ms allowed and 4200 ms spent, poll waits at most 800 ms; at 5000 ms or
    // more the loop throws the timeout.
    QElapsedTimer clock;
    clock.start();
    QByteArray data;
    char buffer[kReadSize] = {};
    for (;;) {
        const qint64 left = deadline.count() - clock.elapsed();
        if (left <= 0)
            throw sentence("The private capture credential handoff timed out.");
        // POLLHUP is watched so that a writer which closed its end wakes poll; the read then
        // returns the remaining bytes or 0 at the end.
        pollfd watched{descriptor, POLLIN | POLLHUP, 0};
        const int ready = ::poll(&watched, 1, int(left));
        // An interrupted poll retries with the time that is left. A poll that returns 0, meaning
        // no data before the deadline, is reported as a failed hand-off.
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw sentence(kHandoffFailed);
        }
        if (ready == 0 || (watched.revents & (POLLERR | POLLNVAL)) != 0)
            throw sentence(kHandoffFailed);
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw sentence("The private capture credential pipe could not be read.");
        }
        // End of file ends collection, so the whole object must have been written before the
        // parent closes its end.
        if (count == 0)
            break;
        data.append(buffer, qsizetype(count));
        // Checked after each append, so data can briefly hold up to one buffer more than kLimit;
        // anything over 65,536 bytes is refused.
        if (data.size() > kLimit)
            throw sentence("Capture credentials exceed the 64 KiB handoff limit.");
    }

    // A parse failure, a non-object, a missing or non-string token, and a missing or non-numeric
    // expiresAt all give the same malformed error. text guards against a null object before it
    // looks up claims.
    const std::optional<Json> object = json::tryParse(data);
    const auto text = [&](const char *key) { return object ? stringClaim(*object, key) : std::nullopt; };
    const std::optional<QString> idToken = text("idToken");
    const std::optional<QString> accessToken = text("accessToken");
    const auto expiresAt = object && object->is_object() ? object->find("expiresAt") : Json::const_iterator();
    if (!object || !object->is_object() || !idToken || !accessToken || expiresAt == object->end() ||
        !expiresAt->is_number())
        throw sentence("The private capture session was empty or malformed.");
    // expiresAt is kept in milliseconds; validate divides it by 1000 before comparing it with the
    // limit in seconds.
    CaptureSession session{*idToken, *accessToken, expiresAt->get<double>()};
    session.validate(configuration);
    return session;
}

void CaptureSession::validate(const HubConfiguration &configuration) const
{
    validate(configuration, double(QDateTime::currentMSecsSinceEpoch()) / 1000);
}

void CaptureSession::validate(const HubConfiguration &configuration, double nowSeconds) const
{
    // Without both configured values there is nothing to compare the tokens against, so capture
    // refuses outright.
    if (!configuration.clientID || !configuration.tokenIssuer)
        throw sentence("Capture requires the configured Cognito client and issuer.");
    const Json id = claims(idToken);
    const Json access = claims(accessToken);
    // Every expiry must fall strictly after now plus 180 s. Example: at now = 1000 s the limit is
    // 1180, so an exp of 1180 is refused and 1181 passes, while expiresAt must exceed 1,180,000
    // ms.
    const double limit = nowSeconds + kExpiryMarginSeconds;
    const QString &client = *configuration.clientID;
    const QString &issuer = *configuration.tokenIssuer;
    const std::optional<QString> subject = stringClaim(id, "sub");
    // isfinite rejects NaN and infinities in expiresAt. The ID token's aud and the access token's
    // client_id must both equal the client. Both tokens need the issuer and their own token_use,
    // and they must share the same non-empty sub.
    const bool holds = std::isfinite(expiresAt) && expiresAt / 1000 > limit && expiresLater(id, limit) &&
                       expiresLater(access, limit) && stringClaim(id, "iss") == issuer &&
                       stringClaim(access, "iss") == issuer && stringClaim(id, "aud") == client &&
                       stringClaim(access, "client_id") == client && stringClaim(id, "token_use") == u"id" &&
                       stringClaim(access, "token_use") == u"access" && subject && !subject->isEmpty() &&
                       stringClaim(access, "sub") == subject;
    if (!holds)
        throw sentence(kRefused);
}

Json CaptureSession::claims(const QString &token)
{
    // Only the payload piece is decoded; the header and signature pieces are only required to be
    // non-empty.
    const QStringList pieces = token.split(u'.');
    if (pieces.size() != 3 || pieces[0].isEmpty() || pieces[1].isEmpty() || pieces[2].isEmpty())
        throw sentence("Capture received a malformed session token.");
    QByteArray payload = pieces[1].toUtf8();
    // base64url becomes standard Base64 and is padded to a multiple of four. Example: a
    // 22-character payload gets '==' to reach 24, while a length of 4n+1 gets three pads, which
    // strictBase64 refuses.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0)
        payload.append('=');
    const std::optional<QByteArray> bytes = strictBase64(payload);
    const std::optional<Json> object = bytes ? json::tryParse(*bytes) : std::nullopt;
    if (!object || !object->is_object())
        throw sentence("Capture session claims are unreadable.");
    return *object;
}
