// A journal writer of another process that holds the journal's lock: takes the exclusive lock of
// "<folder>/events.lock" (or of "<folder>/<file>", a session's live mark for one), says "locked" on
// standard output, and keeps the lock until its standard input ends (or it is killed), or for at
// most <seconds> when given: a test that waits for something the lock holds back fails then rather
// than waits for ever.
//
//   journal_lock_holder <folder> [<file> [<seconds>]]
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <folder> [<file> [<seconds>]]\n", argv[0]);
        return 2;
    }
    const std::string path = std::string(argv[1]) + '/' + (argc > 2 ? argv[2] : "events.lock");
    const int atMostMs = argc > 3 ? std::atoi(argv[3]) * 1000 : -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    char byte;
    while (::poll(&input, 1, atMostMs) > 0 && ::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
