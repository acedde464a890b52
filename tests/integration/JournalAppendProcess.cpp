// Another client of the shared journal, in a process of its own: appends one event, or holds the
// live mark of a session it runs until its standard input closes (it writes "held" once it holds it).
//
//   journal_append_process <app id> <tenant id> <kind> <timestamp|now> [key=value ...]
//   journal_append_process --hold-live <app id> <session id>
#include "core/HubError.h"
#include "core/JournalFolder.h"
#include "core/JournalWriter.h"
#include "core/LiveSessionMark.h"
#include "core/WorkspaceEvent.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

namespace
{
int holdLive(const char *appID, const char *sessionID)
{
    try {
        const JournalFolder folder = JournalFolder::setUp(QString::fromUtf8(appID));
        std::optional<LiveSessionMark> mark;
        // Another process may hold it exclusively for a moment (a reader asking whether it is held).
        for (int attempt = 0; !(mark = LiveSessionMark::tryHold(folder, QString::fromUtf8(sessionID))); ++attempt) {
            if (attempt == 1000) {
                std::fprintf(stderr, "the live mark stayed taken\n");
                return 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
    } catch (const HubError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--hold-live") == 0)
        return holdLive(argv[2], argv[3]);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <app id> <tenant id> <kind> <timestamp|now> [key=value ...]\n", argv[0]);
        return 2;
    }
    WorkspaceEvent event;
    event.id = WorkspaceEvent::newID();
    event.appID = QString::fromUtf8(argv[1]);
    event.tenantID = QString::fromUtf8(argv[2]);
    event.kind = QString::fromUtf8(argv[3]);
    event.timestamp = qstrcmp(argv[4], "now") == 0 ? WorkspaceEvent::now() : QString::fromUtf8(argv[4]);
    for (int i = 5; i < argc; ++i) {
        const QString pair = QString::fromUtf8(argv[i]);
        const qsizetype equals = pair.indexOf(u'=');
        if (equals < 0) {
            std::fprintf(stderr, "not key=value: %s\n", argv[i]);
            return 2;
        }
        event.payload.insert(pair.left(equals), pair.mid(equals + 1));
    }
    try {
        JournalWriter(JournalFolder::setUp(event.appID), event.appID, event.tenantID).appendEvent(event);
    } catch (const HubError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
