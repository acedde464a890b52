// A journal on a disk that fills in the middle of a record, for the full-disk test: in a mount
// namespace of its own (nothing outside this process sees the mount), a small memory file system is
// mounted on <folder>, the journal is set up in it, the rest of the file system is filled, and a
// batch of records is written that runs out of space part way. Then the filler goes and the records
// not written are written again. One JSON object on standard output:
//   {"systemError": errno of the failed batch, "recordsWritten": n, "first": the line written before,
//    "records": [each record of the batch], "afterFailure": the journal right after the failure,
//    "final": the journal at the end}
// (byte strings in Base64). Exit status 77 with the reason on standard error when this system does
// not let the process mount a file system (no namespace, no mount); 1 on any other failure.
//
//   journal_full_disk <folder> <app id> <tenant id>
#include "core/HubError.h"
#include "core/JournalError.h"
#include "core/JournalFolder.h"
#include "core/JournalWriter.h"
#include "core/WorkspaceEvent.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kRefused = 77;
constexpr long kPage = 4096;

int refused(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    return kRefused;
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

// A mount namespace of this process: as root directly, otherwise inside a user namespace of its own
// where this user and group are mapped to themselves (files are made with both).
bool ownMountNamespace()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    return writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1\n") &&
           writeFile("/proc/self/setgroups", "deny") &&
           writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1\n");
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Fills the file system with `path` until it takes no more.
bool fill(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(kPage, 'f');
    ssize_t n = 0;
    do {
        n = ::write(fd, block.constData(), size_t(block.size()));
    } while (n > 0 || (n < 0 && errno == EINTR));
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <folder> <app id> <tenant id>\n", argv[0]);
        return 2;
    }
    const QByteArray mountPoint(argv[1]);
    const QString appID = QString::fromUtf8(argv[2]);
    const QString tenant = QString::fromUtf8(argv[3]);
    if (!ownMountNamespace())
        return refused("mount namespace");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return refused("private mounts");
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0)
        return refused("tmpfs mount");

    try {
        const JournalWriter writer(JournalFolder::setUp(QFile::decodeName(mountPoint), appID), appID, tenant);
        const WorkspaceEvent first{
            WorkspaceEvent::newID(), WorkspaceEvent::now(), appID, tenant, QStringLiteral("first"), {}};
        writer.appendEvent(first);
        const QString journal = writer.folder().journalPath();
        // The journal keeps the rest of its last page; the filler takes everything else.
        if (!fill(QFile::encodeName(QFile::decodeName(mountPoint) + QStringLiteral("/filler"))))
            return refused("filling the file system");
        const qint64 room = kPage - QFileInfo(journal).size() % kPage;

        // Lines of 300 bytes, or of 301 where the room would end at a line's end: the write must run
        // out inside a record.
        const qsizetype size = room % 300 == 0 ? 301 : 300;
        std::vector<QByteArray> records;
        for (int i = 0; i < 3 * kPage / size; ++i) {
            WorkspaceEvent e{WorkspaceEvent::newID(),
                             WorkspaceEvent::now(),
                             appID,
                             tenant,
                             QStringLiteral("r%1").arg(i),
                             {{QStringLiteral("pad"), QString()}}};
            e.payload[QStringLiteral("pad")] = QString(size - e.encode().size() - 1, QLatin1Char('x'));
            records.push_back(e.encode());
        }
        int systemError = 0;
        std::size_t written = records.size();
        try {
            writer.writeLines(records);
        } catch (const JournalError &error) {
            systemError = error.systemError();
            written = error.recordsWritten;
        }
        const QByteArray afterFailure = fileBytes(journal);

        ::unlink(QFile::encodeName(QFile::decodeName(mountPoint) + QStringLiteral("/filler")).constData());
        writer.writeLines({records.begin() + qsizetype(written), records.end()});

        QJsonArray encoded;
        for (const QByteArray &record : records)
            encoded.append(base64(record));
        const QJsonObject out{{QStringLiteral("systemError"), systemError},
                              {QStringLiteral("recordsWritten"), qint64(written)},
                              {QStringLiteral("first"), base64(first.encode())},
                              {QStringLiteral("records"), encoded},
                              {QStringLiteral("afterFailure"), base64(afterFailure)},
                              {QStringLiteral("final"), base64(fileBytes(journal))}};
        const QByteArray text = QJsonDocument(out).toJson(QJsonDocument::Compact);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    } catch (const HubError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
