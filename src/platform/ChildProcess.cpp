/*
 * Runs child programs under supervision through posix_spawn. run makes pipes, maps them onto
 * descriptors 0 to 2, closes the rest and makes the child lead its own process group with default
 * signals, then spawns it, on a thread that first runs confine when one is given. A poll loop
 * feeds input, reads output up to a limit, watches interrupts, a deadline and the child's exit,
 * and escalates from the stop signal to SIGKILL of the group. Supervised kills the group and reaps
 * the child when run leaves, normally or by exception.
 */
#include "platform/ChildProcess.h"

#include "core/Utf8.h"
#include "platform/StartEnvironment.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// After the group's SIGKILL, how long the output may stay open. Only a process that left the group
// (setsid) can still hold it then; the run does not wait for that one.
constexpr std::chrono::milliseconds kDrainAfterKill{1000};
// Without a pidfd the child's exit is looked for this often.
constexpr std::chrono::milliseconds kExitPoll{25};

// Owns one descriptor, -1 when closed; close sets -1, so a second close does nothing, and reset
// closes the old descriptor before taking the new one.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { close(); }

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Both ends are close-on-exec, so only a dup2 in the file actions carries one into the child.
void makePipe(Descriptor &readEnd, Descriptor &writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ChildProcessError(ChildProcessError::Stage::pipe, errno);
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

// A failing F_GETFL leaves the descriptor blocking.
void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// NUL-terminated copies of a list of byte strings, with the null entry at the end.
class CStrings
{
public:
    // item.data() detaches each copy from the caller's array, and m_items is not changed
    // afterwards, so every pointer stays valid for the object's life.
    explicit CStrings(const QByteArrayList &items) : m_items(items)
    {
        m_pointers.reserve(size_t(m_items.size()) + 1);
        for (QByteArray &item : m_items)
            m_pointers.push_back(item.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }

private:
    QByteArrayList m_items;
    std::vector<char *> m_pointers;
};

// Throws with the number posix_spawn_file_actions_init returned; the actions are destroyed when
// the spawn's scope ends.
struct FileActions
{
    posix_spawn_file_actions_t value;
    FileActions()
    {
        if (const int rc = posix_spawn_file_actions_init(&value))
            throw ChildProcessError(ChildProcessError::Stage::fileActions, rc);
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&value); }
};

struct SpawnAttributes
{
    posix_spawnattr_t value;
    SpawnAttributes()
    {
        if (const int rc = posix_spawnattr_init(&value))
            throw ChildProcessError(ChildProcessError::Stage::attributes, rc);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
};

// The posix_spawn helpers return an error number instead of setting errno, so that number is what
// the exception carries.
void isolate(int rc)
{
    if (rc != 0)
        throw ChildProcessError(ChildProcessError::Stage::isolation, rc);
}

// A child leads a process group of its own, with an empty signal mask and every signal's default
// disposition: those the hub set to "ignore" (SIGPIPE) would otherwise be inherited through exec.
void leadOwnGroup(SpawnAttributes &attributes)
{
    // SIGKILL and SIGSTOP are taken out because their disposition cannot be changed.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    // Group 0 makes the child's group id its own pid, which is why kill(-pid) reaches it and every
    // descendant that stays in the group.
    isolate(posix_spawnattr_setpgroup(&attributes.value, 0));
    isolate(posix_spawnattr_setsigmask(&attributes.value, &none));
    isolate(posix_spawnattr_setsigdefault(&attributes.value, &all));
    isolate(posix_spawnattr_setflags(&attributes.value,
                                     short(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));
}

// Gives -1 with errno set when pidfd_open is not known at build time or fails; run then checks for
// the exit every kExitPoll.
int openPidDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}
} // namespace

namespace utf8text
{
// Walks back over at most four bytes, skipping continuation bytes; the first lead byte found is
// kept when its sequence length fits in the bytes from it to the end, otherwise it and its
// continuations are chopped. Four trailing continuation bytes end the loop with false.
bool dropIncompleteEnd(QByteArray &text)
{
    for (qsizetype back = 1; back <= std::min<qsizetype>(4, text.size()); ++back) {
        const auto byte = uchar(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (utf8::sequenceLength(byte) <= back)
            return false;
        text.chop(back);
        return true;
    }
    return false;
}

QString decode(const QByteArray &bytes)
{
    return utf8::decode(bytes);
}
} // namespace utf8text

namespace
{

// One supervised child: the pid until it is reaped, and the clean-up that kills its group first.
class Supervised
{
public:
    // Holds a reference to options, so it must not outlive the run call that owns them.
    Supervised(pid_t pid, const ChildProcess::Options &options) : m_pid(pid), m_options(options) {}
    ~Supervised()
    {
        // The child is not reaped yet, so -pid still names its group and nothing else.
        ::kill(-m_pid, SIGKILL);
        // reaping hears of the pid while it still names the unreaped child.
        if (m_options.reaping)
            m_options.reaping(m_pid);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    Supervised(const Supervised &) = delete;
    Supervised &operator=(const Supervised &) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
    const ChildProcess::Options &m_options;
};
} // namespace

// If the eventfd cannot be made, m_fd is -1; trigger still sets the flag, and poll ignores a
// negative descriptor.
ChildInterrupt::ChildInterrupt() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChildInterrupt::~ChildInterrupt()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ChildInterrupt::trigger()
{
    // Only the first trigger writes, so the counter never exceeds 1.
    if (m_triggered.exchange(true))
        return;
    if (m_fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }
}

ChildProcessError::ChildProcessError(Stage stage, int error)
    : std::runtime_error(std::strerror(error)), m_stage(stage), m_error(error)
{}

QString ChildProcessError::systemDescription() const
{
    QString text = QString::fromLocal8Bit(std::strerror(m_error));
    // Ends the system's text with a full stop, as in "No such file or directory.".
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

// Ignored process-wide so that writing to a child's closed input gives EPIPE instead of ending the
// hub; call_once sets it once even under concurrent first runs.
void ChildProcess::ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

bool ChildProcess::keeps(const QByteArray &name, Scrub rule)
{
    switch (rule) {
    case Scrub::inherited:
        return true;
    case Scrub::verification: {
        // Compared in upper case: "github_token" is dropped because "GITHUB_TOKEN" contains TOKEN.
        const QString upper = QString::fromUtf8(name).toUpper();
        if (upper.startsWith(QLatin1String("AWS_")) || upper.startsWith(QLatin1String("TAVRILO_")))
            return false;
        static const char *const marks[] = {"TOKEN",       "SECRET",  "PASSWORD",     "CREDENTIAL",
                                            "PRIVATE_KEY", "API_KEY", "AUTHORIZATION"};
        return std::none_of(std::begin(marks), std::end(marks),
                            [&](const char *mark) { return upper.contains(QLatin1String(mark)); });
    }
    case Scrub::companion:
    case Scrub::repository: {
        // These patterns are anchored at the start and case-sensitive: "MY_TOKEN" is dropped,
        // "my_token" kept; "PRIVATE.?KEY" matches PRIVATEKEY, PRIVATE_KEY and PRIVATE-KEY.
        // repository also drops GIT_CONFIG_ names.
        static const QRegularExpression companion(
            QStringLiteral("^(AWS_|.*TOKEN|.*SECRET|.*PASSWORD|.*CREDENTIAL|.*PRIVATE.?KEY|.*API.?KEY)"));
        static const QRegularExpression repository(
            QStringLiteral("^(AWS_|.*TOKEN|.*SECRET|.*PASSWORD|.*CREDENTIAL|.*PRIVATE.?KEY|.*API.?KEY|GIT_CONFIG_)"));
        const QRegularExpression &pattern = rule == Scrub::companion ? companion : repository;
        return !pattern.match(QString::fromUtf8(name)).hasMatch();
    }
    }
    return true;
}

QByteArrayList ChildProcess::environment(Scrub rule)
{
    // The user's environment: what the hub set for its own libraries stays with the hub.
    QByteArrayList kept;
    for (const QByteArray &variable : startenvironment::asGiven()) {
        // A variable without '=' is judged by its whole text.
        const qsizetype equals = variable.indexOf('=');
        const QByteArray name = equals < 0 ? variable : variable.left(equals);
        if (keeps(name, rule))
            kept.append(variable);
    }
    return kept;
}

QString ChildProcess::wholeCharacters(const QByteArray &bytes, qsizetype limit, Keep keep)
{
    QByteArray text = utf8text::decode(bytes).toUtf8();
    if (text.size() > limit)
        text = keep == Keep::tail ? text.right(limit) : text.left(limit);
    // A head cut can end inside a character and a tail cut can begin inside one, so leading
    // continuation bytes and an incomplete end are dropped; the limit counts bytes of the
    // re-encoded text.
    qsizetype lead = 0;
    while (lead < text.size() && (uchar(text[lead]) & 0xC0) == 0x80)
        ++lead;
    text.remove(0, lead);
    utf8text::dropIncompleteEnd(text);
    return utf8text::decode(text);
}

ChildProcess::Result ChildProcess::run(const Options &options)
{
    // Done before any pipe exists, so a child exiting early cannot end the hub through SIGPIPE.
    ignoreBrokenPipes();

    Descriptor outputRead, outputWrite, inputRead, inputWrite;
    makePipe(outputRead, outputWrite);
    // Without input the child reads /dev/null and sees end of input at once.
    if (options.input)
        makePipe(inputRead, inputWrite);

    FileActions actions;
    SpawnAttributes attributes;
    posix_spawn_file_actions_t *fa = &actions.value;
    if (options.input)
        isolate(posix_spawn_file_actions_adddup2(fa, inputRead.get(), 0));
    else
        isolate(posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0));
    isolate(posix_spawn_file_actions_adddup2(fa, outputWrite.get(), 1));
    if (options.errors == ErrorOutput::merged)
        isolate(posix_spawn_file_actions_adddup2(fa, outputWrite.get(), 2));
    else
        isolate(posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0));
    // Every descriptor above 2 is closed in the child, whether or not the hub opened it
    // close-on-exec.
    isolate(posix_spawn_file_actions_addclosefrom_np(fa, 3));
    // Kept in a local so the pointer handed to addchdir_np lives until the spawn.
    const QByteArray directory = options.workingDirectory ? options.workingDirectory->toUtf8() : QByteArray();
    if (options.workingDirectory)
        isolate(posix_spawn_file_actions_addchdir_np(fa, directory.constData()));

    leadOwnGroup(attributes);

    const QByteArray program = options.program.toUtf8();
    // argv[0] is the program as given, text arguments first, then byteArguments.
    QByteArrayList argumentBytes{program};
    for (const QString &argument : options.arguments)
        argumentBytes.append(argument.toUtf8());
    argumentBytes.append(options.byteArguments);
    CStrings argv(argumentBytes);
    CStrings envp(options.environment);

    pid_t pid = 0;
    int spawned = 0;
    auto spawn = [&] {
        // posix_spawn does not search PATH, so program must be a path.
        spawned = ::posix_spawn(&pid, program.constData(), fa, &attributes.value, argv.data(), envp.data());
    };
    // The spawn happens on a short-lived thread after confine has run there, so the child is made
    // from that thread and the calling thread is left as it was; an exception from confine is
    // rethrown here and nothing is spawned.
    if (options.confine) {
        // The child belongs to the process, not to the thread that made it: this thread waits for
        // it as for any other.
        std::exception_ptr refused;
        std::thread maker([&] {
            try {
                options.confine();
            } catch (...) {
                refused = std::current_exception();
                return;
            }
            spawn();
        });
        maker.join();
        if (refused)
            std::rethrow_exception(refused);
    } else {
        spawn();
    }
    if (spawned != 0)
        throw ChildProcessError(ChildProcessError::Stage::spawn, spawned);

    Result result;
    int ioError = 0;
    // Only the first I/O error is kept; it is thrown after the child has been reaped.
    ChildProcessError::Stage ioStage = ChildProcessError::Stage::read;
    siginfo_t info = {};
    bool exited = false;
    {
        // From here any way out of the block kills the group and reaps the child.
        Supervised child(pid, options);
        if (options.started)
            options.started(pid);
        // The parent's copies of the child's ends are closed, so end of output comes once the
        // group closes its own, and the child sees end of input when inputWrite closes.
        outputWrite.close();
        inputRead.close();
        // -1 when no pidfd is available; the loop then polls waitid with WNOHANG.
        Descriptor exitWatch(openPidDescriptor(pid));

        const auto start = Clock::now();
        const auto deadlineAt = start + options.deadline;
        std::optional<Clock::time_point> stoppedAt, killedAt;
        auto killGroup = [&] {
            ::kill(-pid, SIGKILL);
            killedAt = Clock::now();
        };
        // Signals once; the kill grace runs from this moment, and a SIGKILL stop signal starts the
        // drain timer at once.
        auto stopGroup = [&] {
            if (stoppedAt)
                return;
            stoppedAt = Clock::now();
            if (options.stopSignal == SIGKILL)
                killGroup();
            else
                ::kill(-pid, options.stopSignal);
        };
        // Records the first error only, then stops the group and closes both pipes so the loop
        // ends once the child has exited.
        auto fail = [&](ChildProcessError::Stage stage, int error) {
            if (ioError == 0) {
                ioError = error;
                ioStage = stage;
            }
            stopGroup();
            outputRead.close();
            inputWrite.close();
        };
        // WNOWAIT leaves the child unreaped, so -pid keeps naming its group and Supervised's
        // waitpid still reaps it. With WNOHANG and no exit yet, si_pid stays 0 from the cleared
        // info and exited stays false; a failing waitid counts as an exit so the loop can end.
        auto inspect = [&](int flags) {
            info = {};
            int rc;
            while ((rc = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | flags)) < 0 && errno == EINTR) {
            }
            if (rc < 0) {
                fail(ChildProcessError::Stage::inspect, errno);
                exited = true;
                return;
            }
            exited = info.si_pid == pid;
        };

        setNonBlocking(outputRead.get());
        qsizetype written = 0;
        const qsizetype inputSize = options.input ? options.input->size() : 0;
        if (options.input) {
            setNonBlocking(inputWrite.get());
            // Empty input closes the write end at once, giving the child end of input without a
            // poll.
            if (inputSize == 0)
                inputWrite.close();
        }
        // A readPiece below 1 is raised to 1 so every read has room.
        const qint64 piece = std::max<qint64>(1, options.readPiece);
        QByteArray chunk(piece, Qt::Uninitialized);

        while (outputRead.isOpen() || !exited) {
            const auto now = Clock::now();
            // Interrupts are checked by their flag, so a trigger counts even when its eventfd
            // could not be made.
            if (!result.interrupted && std::any_of(options.interrupts.begin(), options.interrupts.end(),
                                                   [](const auto &interrupt) { return interrupt->triggered(); })) {
                result.interrupted = true;
                stopGroup();
            }
            // Checked only before any stop, so an interrupt or a truncation is not also reported
            // as a timeout.
            if (!stoppedAt && now >= deadlineAt) {
                result.timedOut = true;
                stopGroup();
            }
            // Escalation: stop signal SIGTERM at t=0 with killGrace 2 s sends SIGKILL to the group
            // at t=2 s.
            if (stoppedAt && !killedAt && now >= *stoppedAt + options.killGrace)
                killGroup();
            // After kDrainAfterKill the output is given up even if a process outside the group
            // still holds it open.
            if (killedAt && now >= *killedAt + kDrainAfterKill && outputRead.isOpen()) {
                outputRead.close();
                inputWrite.close();
            }
            if (!outputRead.isOpen() && exited)
                break;

            // wake is the nearest of the timer in force and the next exit check; with none, poll
            // waits without a timeout.
            std::optional<Clock::time_point> wake;
            auto wakeAt = [&](Clock::time_point at) { wake = wake ? std::min(*wake, at) : at; };
            if (!stoppedAt)
                wakeAt(deadlineAt);
            else if (!killedAt)
                wakeAt(*stoppedAt + options.killGrace);
            else if (outputRead.isOpen())
                wakeAt(*killedAt + kDrainAfterKill);
            if (!exited && !exitWatch.isOpen())
                wakeAt(now + kExitPoll);

            // Room for output, input, exit watch and each interrupt; count is how many are filled.
            std::vector<pollfd> fds(3 + options.interrupts.size());
            nfds_t count = 0;
            int outputIndex = -1, inputIndex = -1, exitIndex = -1;
            if (outputRead.isOpen()) {
                outputIndex = int(count);
                fds[count++] = {outputRead.get(), POLLIN, 0};
            }
            if (inputWrite.isOpen()) {
                inputIndex = int(count);
                fds[count++] = {inputWrite.get(), POLLOUT, 0};
            }
            if (!exited && exitWatch.isOpen()) {
                exitIndex = int(count);
                fds[count++] = {exitWatch.get(), POLLIN, 0};
            }
            // After an interrupt its descriptors are left out: the eventfd is never read, so it
            // would stay readable and wake poll at once on every pass.
            if (!result.interrupted)
                for (const auto &interrupt : options.interrupts)
                    fds[count++] = {interrupt->descriptor(), POLLIN, 0};

            int timeout = -1;
            if (wake) {
                // Rounded up so poll does not wake early and spin (1.2 ms left waits 2 ms); capped
                // at 60 s, after which the loop recomputes.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
                timeout = int(std::clamp<long long>(left, 0, 60000));
            }
            const int ready = ::poll(fds.data(), count, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                fail(ChildProcessError::Stage::read, errno);
                if (!exited)
                    inspect(0);
                break;
            }

            // Any revents, POLLERR or POLLHUP too, leads to a write attempt, and its errno decides
            // what follows.
            if (inputIndex >= 0 && fds[inputIndex].revents) {
                const qsizetype left = inputSize - written;
                // At most 64 KiB per write; the nonblocking pipe may take less, and written
                // advances by what it took.
                const ssize_t n = ::write(inputWrite.get(), options.input->constData() + written,
                                          size_t(std::min<qsizetype>(left, 65536)));
                if (n > 0) {
                    written += n;
                    if (written == inputSize)
                        inputWrite.close();
                } else if (n < 0 && errno == EPIPE) {
                    // The child closed its input without reading all of it: that is its choice,
                    // and its exit status, not the unread rest, says how it went.
                    inputWrite.close();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    fail(ChildProcessError::Stage::write, errno);
                }
            }

            if (outputIndex >= 0 && outputRead.isOpen() && fds[outputIndex].revents) {
                // Reads until EAGAIN, so one wakeup drains everything ready, readPiece bytes at a
                // time.
                for (;;) {
                    const ssize_t n = ::read(outputRead.get(), chunk.data(), size_t(piece));
                    if (n == 0) {
                        outputRead.close();
                        break;
                    }
                    if (n < 0) {
                        if (errno == EINTR)
                            continue;
                        if (errno != EAGAIN)
                            fail(ChildProcessError::Stage::read, errno);
                        break;
                    }
                    // Head keeping stops the child at the limit: with limit 10, 8 bytes held and a
                    // 5-byte read, 2 bytes are kept, truncated is set and the group stopped.
                    if (options.keep == Keep::head) {
                        const qint64 room = options.limit - result.output.size();
                        if (n > room) {
                            result.output.append(chunk.constData(), qsizetype(std::max<qint64>(room, 0)));
                            result.truncated = true;
                            stopGroup();
                            outputRead.close();
                            break;
                        }
                        result.output.append(chunk.constData(), qsizetype(n));
                    } else {
                        // Tail keeping lets the child run and keeps the last limit bytes: with
                        // limit 10, 8 held and 5 read, the first 3 are removed.
                        result.output.append(chunk.constData(), qsizetype(n));
                        if (result.output.size() > options.limit) {
                            result.output.remove(0, result.output.size() - qsizetype(options.limit));
                            result.truncated = true;
                        }
                    }
                }
            }

            // With a pidfd, waitid is called only once the pidfd is readable; without one, WNOHANG
            // checks without blocking.
            if (!exited) {
                if (exitIndex >= 0 && fds[exitIndex].revents)
                    inspect(0);
                else if (!exitWatch.isOpen())
                    inspect(WNOHANG);
            }
        }
        if (!exited)
            inspect(0);
        inputWrite.close();
        outputRead.close();
    }

    // Thrown only after Supervised has killed the group and reaped the child.
    if (ioError != 0)
        throw ChildProcessError(ioStage, ioError);
    // A child ended by a signal reports 128 plus its number: SIGKILL gives 137.
    result.status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return result;
}

// Input and output go to /dev/null, descriptor appears as kAttachedDescriptor, and every higher
// descriptor is closed; the child leads its own group and nothing here waits for it, so the caller
// must reap the returned pid.
pid_t ChildProcess::startAttached(const QString &program, const QByteArrayList &environment, int descriptor)
{
    FileActions actions;
    SpawnAttributes attributes;
    posix_spawn_file_actions_t *fa = &actions.value;
    isolate(posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0));
    isolate(posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0));
    isolate(posix_spawn_file_actions_adddup2(fa, descriptor, kAttachedDescriptor));
    isolate(posix_spawn_file_actions_addclosefrom_np(fa, kAttachedDescriptor + 1));
    leadOwnGroup(attributes);

    const QByteArray path = program.toUtf8();
    CStrings argv(QByteArrayList{path});
    CStrings envp(environment);
    pid_t pid = 0;
    if (const int rc = ::posix_spawn(&pid, path.constData(), fa, &attributes.value, argv.data(), envp.data()))
        throw ChildProcessError(ChildProcessError::Stage::spawn, rc);
    return pid;
}

// A pidfd for the caller to watch, or -1 with errno set.
int ChildProcess::openProcessDescriptor(pid_t pid)
{
    return openPidDescriptor(pid);
}
