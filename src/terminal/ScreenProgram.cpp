// The screen program: one build shell's terminal screen, in a confined process of its own. The hub
// starts one for each build shell and talks to it over the socket it is given as descriptor 3
// (ScreenWire): it takes the shell's output, resizes and end, and answers with what the screen drew,
// once it has taken everything that arrived, or every kUpdateEvery bytes while more keeps coming. It
// ends when the hub closes the socket, or with a status of its own when it cannot go on.

#include "terminal/ScreenConfinement.h"
#include "terminal/ScreenGeometry.h"
#include "terminal/ScreenWire.h"
#include "terminal/TerminalSession.h"

#include <cerrno>
#include <cstdint>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kSocket = 3;
// Exit statuses: the hub's requests broke the protocol, the socket failed, confinement failed.
constexpr int kBrokenRequest = 65;
constexpr int kSocketFailed = 74;
constexpr int kNotConfined = 71;

// An answer at least this often while output keeps coming, so that the hub sees progress; and
// before the rows handed off grow large.
constexpr qsizetype kUpdateEvery = 64 * 1024;
constexpr qsizetype kScrolledOffBeforeUpdate = 1024 * 1024;

bool writeAll(const QByteArray &bytes)
{
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t written = ::send(kSocket, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
    }
    return true;
}
} // namespace

int main()
{
    if (!screenconfinement::confine().confined)
        return kNotConfined;

    TerminalSession session(screengeometry::kColumns, screengeometry::kRows);
    screenwire::FrameReader reader(screenwire::kMaximumRequest);
    std::uint64_t taken = 0;
    qsizetype sinceUpdate = 0;
    bool unanswered = false;
    QByteArray answer;
    const auto update = [&] {
        answer.resize(0);
        screenwire::appendUpdate(answer, session.update(taken));
        sinceUpdate = 0;
        unanswered = false;
        return writeAll(answer);
    };
    static char piece[64 * 1024];
    for (;;) {
        while (const std::optional<screenwire::FrameReader::Frame> frame = reader.next()) {
            if (!session.take(frame->kind, frame->payload))
                return kBrokenRequest;
            taken += std::uint64_t(frame->size);
            sinceUpdate += frame->size;
            unanswered = true;
            if ((sinceUpdate >= kUpdateEvery || session.scrolledOffBytes() >= kScrolledOffBeforeUpdate) && !update())
                return kSocketFailed;
        }
        if (reader.broken())
            return kBrokenRequest;
        // What arrived meanwhile is taken before the screen answers: one answer for a flood.
        const ssize_t got = ::recv(kSocket, piece, sizeof piece, unanswered ? MSG_DONTWAIT : 0);
        if (got > 0) {
            reader.append(QByteArrayView(piece, got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!update())
                return kSocketFailed;
            continue;
        }
        if (got == 0)
            return unanswered && !update() ? kSocketFailed : 0;
        return kSocketFailed;
    }
}
