/*
 * Keeps a short list of recently opened project folders for each account, as a JSON file in the
 * application's own data folder. recent reads the file and drops rows that no longer name an
 * existing folder. It resolves links, keeps one row per folder and sorts newest first. When
 * recording, it puts the recorded folder at the front and writes the list back; either way it
 * trims to six rows. The file's name is a SHA-256 of the app, user and tenant, so each account has
 * its own history.
 */
#include "project/NativeProjects.h"

#include "core/HubError.h"
#include "core/JournalFolder.h"
#include "core/Json.h"
#include "core/OwnDataFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Both the file read and the encoded rows written are held to this many bytes.
constexpr qsizetype kMaxHistoryBytes = 32768;
// Longest directory accepted, in UTF-8 bytes; recordedFolder checks it before and after resolving
// links.
constexpr qsizetype kMaxPathBytes = 4096;
constexpr qsizetype kKeptRows = 6;
// How far ahead of this computer's clock a recorded time may lie (another computer's clock).
constexpr qint64 kFutureSlackSeconds = 300;

HubError sentence(const char *text)
{
    return HubError(QString::fromUtf8(text));
}

HubError platformError(const char *action, const QString &path, int error)
{
    return HubError(owndata::platformSentence(action, path, error));
}

const owndata::Sentences &historySentences()
{
    static const owndata::Sentences sentences{
        QStringLiteral("Local project history could not be read safely."),
        QStringLiteral("Local project history must not redirect through a symbolic link."),
        QStringLiteral("Local project history could not be opened safely.")};
    return sentences;
}
const QString kHistoryTooLarge = QStringLiteral("Local project history exceeds its limit.");

struct HistoryFile
{
    owndata::Folder folder; // "Tavrilo/NativeProjects", opened without following links
    QByteArray name;        // the file's name in that folder
};

// Locates the history file and prepares its folder.
HistoryFile store(const QString &app, const QString &user, const QString &tenant)
{
    if (app.isEmpty() || user.isEmpty() || tenant.isEmpty())
        throw sentence("Recent projects require an authenticated workspace.");
    const QString name = NativeProjects::historyFileName(app, user, tenant);
    return {owndata::open({QStringLiteral("NativeProjects")}, historySentences()), QFile::encodeName(name)};
}

// ISO 8601 with whole seconds and a zone, as the history is written ("2026-05-01T10:00:00Z").
std::optional<QDateTime> parseDate(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(?:Z|[+-]\\d{2}:\\d{2})\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // Converted to UTC so that rows written with different zones compare by instant.
    return date.toUTC();
}

QString formatDate(const QDateTime &date)
{
    return date.toUTC().toString(Qt::ISODate);
}

QList<NativeRecentProject> decodeRows(const QByteArray &bytes)
{
    const std::optional<Json> document = json::tryParse(bytes);
    if (!document || !document->is_array())
        throw HubError(json::decodingErrorSentence());
    QList<NativeRecentProject> rows;
    for (const Json &element : *document) {
        const std::optional<QString> directory =
            element.is_object() ? json::string(element, "directory") : std::nullopt;
        const std::optional<QString> openedAt = element.is_object() ? json::string(element, "openedAt") : std::nullopt;
        const std::optional<QDateTime> date = openedAt ? parseDate(*openedAt) : std::nullopt;
        // One malformed row fails the whole history instead of being skipped.
        if (!directory || !date)
            throw HubError(json::decodingErrorSentence());
        rows.append({*directory, *date});
    }
    return rows;
}

QByteArray encodeRows(const QList<NativeRecentProject> &rows)
{
    Json array = Json::array();
    for (const NativeRecentProject &row : rows)
        array.push_back(
            {{"directory", json::toStd(row.directory)}, {"openedAt", json::toStd(formatDate(row.openedAt))}});
    return json::dump(array);
}

std::optional<QString> resolvedPath(const QByteArray &path)
{
    // realpath allocates its result with malloc; the unique_ptr frees it on every return path.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.constData(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return QFile::decodeName(resolved.get());
}

// The rows that still name project folders, with their links resolved; a folder named twice keeps
// its first row.
QList<NativeRecentProject> validRows(const QList<NativeRecentProject> &rows, const QDateTime &now)
{
    // A row more than 300 seconds ahead of now is dropped.
    const QDateTime latest = now.addSecs(kFutureSlackSeconds);
    QList<NativeRecentProject> kept;
    QSet<QString> taken;
    for (const NativeRecentProject &row : rows) {
        const QByteArray path = QFile::encodeName(row.directory);
        // Relative paths, overlong paths and future times are dropped silently, not reported.
        if (!row.directory.startsWith(QLatin1Char('/')) || row.directory.toUtf8().size() > kMaxPathBytes ||
            row.openedAt > latest)
            continue;
        struct stat st
        {
        };
        if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const std::optional<QString> resolved = resolvedPath(path);
        // A folder that cannot be resolved now is dropped like a missing one.
        if (!resolved || taken.contains(*resolved))
            continue;
        taken.insert(*resolved);
        kept.append({*resolved, row.openedAt});
    }
    // stable_sort keeps rows with equal times in file order; otherwise newest first.
    std::stable_sort(kept.begin(), kept.end(), [](const NativeRecentProject &a, const NativeRecentProject &b) {
        return a.openedAt > b.openedAt;
    });
    return kept;
}

// The folder to record, with its links resolved like every row of the history.
QString recordedFolder(const QString &directory)
{
    const HubError notAFolder = sentence("Recent projects must be existing directories.");
    const QByteArray path = QFile::encodeName(directory);
    if (directory.toUtf8().size() > kMaxPathBytes)
        throw notAFolder;
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0) {
        // Only a missing path or a non-folder component counts as not a folder; any other stat
        // failure, such as EACCES, reports the system's reason.
        if (errno == ENOENT || errno == ENOTDIR)
            throw notAFolder;
        throw platformError("examine", directory, errno);
    }
    if (!S_ISDIR(st.st_mode))
        throw notAFolder;
    const std::optional<QString> resolved = resolvedPath(path);
    if (!resolved)
        throw platformError("examine", directory, errno);
    // Resolving can lengthen the path, so the limit is checked again on the result.
    if (resolved->toUtf8().size() > kMaxPathBytes)
        throw notAFolder;
    return *resolved;
}
} // namespace

QString NativeProjects::historyFileName(const QString &app, const QString &user, const QString &tenant)
{
    // The JSON array keeps the three parts apart: ["a","b/c"] and ["a/b","c"] hash differently.
    QByteArray text = json::dump(Json::array({json::toStd(app), json::toStd(user), json::toStd(tenant)}));
    // A "/" only occurs inside the strings, where the escaped form is what the name was made from.
    text.replace("/", "\\/");
    // Hex of SHA-256: 64 characters, then ".json".
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".json");
}

QList<NativeRecentProject> NativeProjects::recent(const QString &app, const QString &user, const QString &tenant,
                                                  const std::optional<QString> &recording)
{
    const HistoryFile file = store(app, user, tenant);
    const std::optional<QByteArray> bytes =
        owndata::read(file.folder, file.name, kMaxHistoryBytes, historySentences(), kHistoryTooLarge);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An empty optional from owndata::read counts as an empty history.
    QList<NativeRecentProject> rows = validRows(bytes ? decodeRows(*bytes) : QList<NativeRecentProject>(), now);

    if (recording) {
        const QString folder = recordedFolder(*recording);
        // The folder's earlier row is removed, so it appears once, at the front with the current
        // time.
        rows.removeIf([&](const NativeRecentProject &row) { return row.directory == folder; });
        // Whole seconds: the time as it is written and read back.
        rows.prepend({folder, QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC)});
    }
    // Trimming runs after the prepend, so recording a seventh folder drops the oldest row.
    if (rows.size() > kKeptRows)
        rows.resize(kKeptRows);

    // Only recording writes; a plain read never rewrites the file, even when rows were dropped.
    if (recording) {
        const QByteArray encoded = encodeRows(rows);
        // Escaping can make the encoded rows longer than their paths, so the size is checked
        // before anything is written.
        if (encoded.size() > kMaxHistoryBytes)
            throw HubError(kHistoryTooLarge);
        owndata::write(file.folder, file.name, encoded);
    }
    return rows;
}
