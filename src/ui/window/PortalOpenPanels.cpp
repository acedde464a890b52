#include "ui/window/PortalOpenPanels.h"

#include "core/async/NextEmission.h"
#include "ui/window/ChooserText.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QGuiApplication>

namespace
{
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
// The portal answers the call at once and the user's choice later: the call itself is bounded.
constexpr int kCallTimeoutMs = 30'000;

// The portal's filter of file names: a name and its rules, each a kind (0: a glob pattern, 1: a
// MIME type) and its text ("a(sa(us))" on the bus).
struct FilterRule
{
    uint kind = 0;
    QString pattern;
};
struct Filter
{
    QString name;
    QList<FilterRule> rules;
};
} // namespace

Q_DECLARE_METATYPE(FilterRule)
Q_DECLARE_METATYPE(Filter)
Q_DECLARE_METATYPE(QList<Filter>)

namespace
{
QDBusArgument &operator<<(QDBusArgument &argument, const FilterRule &rule)
{
    argument.beginStructure();
    argument << rule.kind << rule.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FilterRule &rule)
{
    argument.beginStructure();
    argument >> rule.kind >> rule.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
{
    argument.beginStructure();
    argument << filter.name << filter.rules;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.rules;
    argument.endStructure();
    return argument;
}

// The document kinds in the portal's form.
QVariant documentFilters()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<FilterRule>();
        qDBusRegisterMetaType<Filter>();
        qDBusRegisterMetaType<QList<Filter>>();
        return true;
    }();
    Q_UNUSED(registered);
    QList<Filter> filters;
    for (const QVariant &kind : ChooserText::documentFilters()) {
        const QVariantMap map = kind.toMap();
        Filter filter{map.value(QStringLiteral("name")).toString(), {}};
        for (const QString &glob : map.value(QStringLiteral("globs")).toStringList())
            filter.rules.append({0, glob});
        filters.append(filter);
    }
    return QVariant::fromValue(filters);
}

// The object path a request of `token` gets from the portal, for the connection's unique name.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/' + token;
}

// One request to the portal, from the call to the user's answer: its "Response" signal, or the
// portal leaving the bus on the way.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    PortalRequest(QDBusConnection bus, const QString &path)
        : m_bus(std::move(bus)), m_watcher(QString::fromLatin1(PortalOpenPanels::kService), m_bus,
                                           QDBusServiceWatcher::WatchForUnregistration)
    {
        listen(path);
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &PortalRequest::end);
    }
    ~PortalRequest() override
    {
        // A choice nobody waits for any more closes the desktop's chooser.
        if (!m_ended && !m_path.isEmpty())
            m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(PortalOpenPanels::kService), m_path,
                                                           kRequestInterface, QStringLiteral("Close")));
    }

    // Listens on `path`, the request's object (an older portal may name another than asked for).
    void listen(const QString &path)
    {
        if (path == m_path)
            return;
        if (!m_path.isEmpty())
            m_bus.disconnect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this,
                             SLOT(response(uint, QVariantMap)));
        m_path = path;
        m_bus.connect(QString(), m_path, kRequestInterface, QStringLiteral("Response"), this,
                      SLOT(response(uint, QVariantMap)));
    }

    bool ended() const { return m_ended; }
    const std::optional<QUrl> &chosen() const { return m_chosen; }

Q_SIGNALS:
    void finished();

private Q_SLOTS:
    // 0: chosen; 1: cancelled by the user; 2: ended otherwise.
    void response(uint code, const QVariantMap &results)
    {
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        if (code == 0 && !uris.isEmpty())
            m_chosen = QUrl(uris.constFirst());
        end();
    }
    void end()
    {
        if (std::exchange(m_ended, true))
            return;
        Q_EMIT finished();
    }

private:
    QDBusConnection m_bus;
    QDBusServiceWatcher m_watcher;
    QString m_path;
    bool m_ended = false;
    std::optional<QUrl> m_chosen;
};
} // namespace

PortalOpenPanels::PortalOpenPanels(QDBusConnection bus, std::shared_ptr<OpenPanels> fallback)
    : PortalOpenPanels([bus] { return bus; }, std::move(fallback))
{}

PortalOpenPanels::PortalOpenPanels(std::function<QDBusConnection()> connectBus, std::shared_ptr<OpenPanels> fallback)
    : m_connectBus(std::move(connectBus)), m_fallback(std::move(fallback))
{}

QDBusConnection &PortalOpenPanels::bus()
{
    if (!m_bus)
        m_bus = m_connectBus();
    return *m_bus;
}

QString PortalOpenPanels::parentWindow() const
{
    if (m_window && QGuiApplication::platformName() == QLatin1StringView("xcb"))
        return QStringLiteral("x11:") + QString::number(m_window->winId(), 16);
    return {};
}

QCoro::Task<std::optional<QUrl>> PortalOpenPanels::chooseFolder(QString message)
{
    const QString title = message.isEmpty() ? QCoreApplication::translate("PortalOpenPanels", "Choose project folder")
                                            : message;
    // Named first: GCC 12 mishandles a braced temporary of a co_await expression.
    QVariantMap options{{QStringLiteral("directory"), true},
                        {QStringLiteral("accept_label"), QCoreApplication::translate("PortalOpenPanels", "Choose")}};
    const std::optional<std::optional<QUrl>> answer = co_await ask(title, std::move(options));
    if (answer)
        co_return *answer;
    co_return co_await m_fallback->chooseFolder(std::move(message));
}

QCoro::Task<std::optional<QUrl>> PortalOpenPanels::chooseDocument(QString folder)
{
    QVariantMap options{{QStringLiteral("filters"), documentFilters()}};
    // The folder the desktop's chooser opens in: bytes of the path, with their terminating NUL.
    if (!folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QFile::encodeName(folder).append('\0'));
    const std::optional<std::optional<QUrl>> answer =
        co_await ask(QCoreApplication::translate("PortalOpenPanels", "Open document"), std::move(options));
    if (answer)
        co_return *answer;
    co_return co_await m_fallback->chooseDocument(std::move(folder));
}

QCoro::Task<std::optional<std::optional<QUrl>>> PortalOpenPanels::ask(QString title, QVariantMap options)
{
    QDBusConnection &connection = bus();
    if (!connection.isConnected())
        co_return std::nullopt;
    const QString token = QStringLiteral("tavrilo%1").arg(++m_requests);
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("modal"), true);
    // Listening before the call: the answer may come right after the call's reply.
    auto request = std::make_unique<PortalRequest>(connection, requestPath(connection, token));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    call << parentWindow() << title << options;
    QDBusPendingCallWatcher watcher(connection.asyncCall(call, kCallTimeoutMs));
    if (!watcher.isFinished())
        co_await NextEmission(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = watcher;
    // No portal on the bus, or one that refused the request: the window's own chooser asks.
    if (reply.isError())
        co_return std::nullopt;
    request->listen(reply.value().path());
    PortalRequest *waiting = request.get();
    while (!waiting->ended())
        co_await NextEmission(waiting, &PortalRequest::finished);
    co_return std::optional<std::optional<QUrl>>(waiting->chosen());
}

#include "PortalOpenPanels.moc"
