// A screen program that misbehaves, for the hub's watch over its screens: it takes the first request
// and then either spins without end (FAKE_SCREEN_BUSY) or answers for output it was never sent.

#include "terminal/ScreenWire.h"

#include <sys/socket.h>
#include <unistd.h>

int main()
{
    char piece[4096];
    if (::recv(3, piece, sizeof piece, 0) <= 0)
        return 1;
#ifdef FAKE_SCREEN_BUSY
    volatile unsigned long spins = 0;
    for (;;)
        spins = spins + 1;
#else
    screenwire::Update update;
    update.taken = std::uint64_t(1) << 40;
    update.rows = 1;
    QByteArray answer;
    screenwire::appendUpdate(answer, update);
    if (::send(3, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL) != answer.size())
        return 1;
    ::pause();
#endif
}
