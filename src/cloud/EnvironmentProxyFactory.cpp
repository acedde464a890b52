#include "cloud/EnvironmentProxyFactory.h"

#include <QHostAddress>

namespace
{
QByteArray firstSet(const char *lower, const char *upper)
{
    QByteArray value = qgetenv(lower).trimmed();
    if (value.isEmpty() && upper)
        value = qgetenv(upper).trimmed();
    return value;
}

// "host:port", "http://host:port", "socks5h://user:pass@host:port"; a proxy without a scheme is an
// HTTP proxy, and without a port listens on 1080 as the tools assume.
QNetworkProxy parseProxy(const QByteArray &text)
{
    if (text.isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QString spec = QString::fromUtf8(text);
    if (!spec.contains(QLatin1String("://")))
        spec.prepend(QLatin1String("http://"));
    const QUrl url(spec, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString scheme = url.scheme();
    QNetworkProxy::ProxyType type;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    else
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(type, url.host(), quint16(url.port(1080)), url.userName(), url.password());
}

QString normalisedHost(QString host)
{
    host = host.toLower();
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    return host;
}
} // namespace

EnvironmentProxyFactory::Settings EnvironmentProxyFactory::fromEnvironment()
{
    Settings settings;
    settings.httpsProxy = firstSet("https_proxy", "HTTPS_PROXY");
    // Upper case HTTP_PROXY is ignored: a CGI environment lets a request set it.
    settings.httpProxy = firstSet("http_proxy", nullptr);
    settings.allProxy = firstSet("all_proxy", "ALL_PROXY");
    settings.noProxy = firstSet("no_proxy", "NO_PROXY");
    return settings;
}

bool EnvironmentProxyFactory::bypasses(const QString &rawHost) const
{
    const QString host = normalisedHost(rawHost);
    if (host.isEmpty())
        return false;
    QHostAddress address;
    const bool hostIsAddress = address.setAddress(host);
    const QList<QByteArray> entries = m_settings.noProxy.split(',');
    for (const QByteArray &rawEntry : entries) {
        QString entry = QString::fromUtf8(rawEntry.trimmed());
        if (entry == QLatin1String("*"))
            return true;
        if (hostIsAddress) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (!subnet.first.isNull() && entry.contains(u'/') && address.isInSubnet(subnet))
                return true;
            if (QHostAddress(normalisedHost(entry)) == address)
                return true;
            continue;
        }
        if (entry.startsWith(QLatin1String("*.")))
            entry.remove(0, 1);
        while (entry.startsWith(u'.'))
            entry.remove(0, 1);
        entry = normalisedHost(entry);
        if (entry.isEmpty())
            continue;
        if (host == entry || host.endsWith(u'.' + entry))
            return true;
    }
    return false;
}

QNetworkProxy EnvironmentProxyFactory::proxyFor(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    QByteArray spec;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        spec = m_settings.httpsProxy;
    else if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        spec = m_settings.httpProxy;
    if (spec.isEmpty())
        spec = m_settings.allProxy;
    if (spec.isEmpty() || bypasses(url.host()))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return parseProxy(spec);
}

QList<QNetworkProxy> EnvironmentProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    QUrl url = query.url();
    if (url.isEmpty()) {
        // A socket query names its protocol, if at all, only by tag; every connection of this
        // program is TLS.
        url.setScheme(query.protocolTag().isEmpty() ? QStringLiteral("https") : query.protocolTag());
        url.setHost(query.peerHostName());
    }
    return {proxyFor(url)};
}
