/*
 * Checks a typed repository address with QUrl's strict parse plus checks on the text, and returns
 * the parsed URL only when it passes.
 */
#include "project/RepositoryAddress.h"

namespace repositoryaddress
{
std::optional<QUrl> acceptable(const QString &typed)
{
    const QString text = typed.trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // The scheme exactly as typed: QUrl lower-cases it.
    if (!url.isValid() || !text.startsWith(QLatin1String("https:")) || url.host().isEmpty())
        return std::nullopt;
    const QString authority = url.authority(QUrl::FullyEncoded);
    if (authority.contains(u'@') || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

QString refusal()
{
    return QStringLiteral(
        "Use an HTTPS repository address without embedded credentials, query parameters, or fragments.");
}
} // namespace repositoryaddress
