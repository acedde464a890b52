/*
 * Reads a chosen document into text. read checks the size with stat, then reads a ".pdf" name
 * through Qt PDF and any other file as raw bytes that must decode as UTF-8. readDetached runs the
 * same read through detached so it happens off the calling thread, and openedPayload builds the
 * opened record from the result. unopenable and notText build the sentences, naming the file, that
 * read throws.
 */
#include "project/DocumentOpening.h"

#include "core/GraphemeText.h"
#include "core/HubError.h"
#include "core/ShownText.h"
#include "platform/ChildProcess.h"
#include "project/Detached.h"
#include "project/ProjectRoot.h"

#include <QFileInfo>
#include <QPdfDocument>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace documentopening
{
namespace
{
// Bytes; a file of exactly this size is already refused.
constexpr qint64 kLimit = 10000000;

QString pdfText(const QString &path)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
        throw HubError(QStringLiteral("This PDF could not be opened."));
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages.append(document.getAllText(page).text());
    QString text = pages.join(u'\n');
    // A PDF whose pages hold only whitespace yields an empty text instead of the joined blank
    // lines.
    return text.trimmed().isEmpty() ? QString() : text;
}
} // namespace

HubError unopenable(const QString &path, int error)
{
    return HubError(QStringLiteral("The file \u201C") + showntext::name(QFileInfo(path).fileName()) +
                    QStringLiteral("\u201D couldn\u2019t be opened: ") + QString::fromLocal8Bit(std::strerror(error)) +
                    u'.');
}

HubError notText(const QString &path)
{
    return HubError(QStringLiteral("The file \u201C") + showntext::name(QFileInfo(path).fileName()) +
                    QStringLiteral("\u201D couldn\u2019t be opened because it isn\u2019t UTF-8 text."));
}

Opened read(const QString &path)
{
    const QByteArray native = path.toUtf8();
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        throw unopenable(path, errno);
    if (!S_ISREG(st.st_mode) || st.st_size >= kLimit)
        throw HubError(QStringLiteral("Choose a document smaller than 10 MB."));
    if (QFileInfo(path).suffix().toLower() == u"pdf")
        return {path, pdfText(path)};

    // O_NONBLOCK keeps the open itself from blocking should the path no longer name a regular
    // file.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw unopenable(path, errno);
    QByteArray bytes;
    // The stat size only sizes the buffer; the loop reads until end of file whatever the size was.
    bytes.reserve(qsizetype(st.st_size));
    char piece[65536];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw unopenable(path, error);
        }
        if (n == 0)
            break;
        bytes.append(piece, qsizetype(n));
        // Grown past the limit since it was measured.
        if (bytes.size() >= kLimit) {
            ::close(fd);
            throw HubError(QStringLiteral("Choose a document smaller than 10 MB."));
        }
    }
    ::close(fd);
    if (!ProjectRoot::isUtf8(bytes))
        throw notText(path);
    return {path, utf8text::decode(bytes)};
}

QCoro::Task<Opened> readDetached(QString path)
{
    auto work = [path] { return read(path); };
    // The path is captured by value, so the work holds its own copy of the path.
    co_return co_await detached(std::move(work));
}

QMap<QString, QString> openedPayload(const Opened &document)
{
    return {{QStringLiteral("path"), document.path},
            {QStringLiteral("characters"), QString::number(graphemes::count(document.text))}};
}
} // namespace documentopening
