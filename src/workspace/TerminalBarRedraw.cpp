#include "workspace/TerminalBarRedraw.h"

#include "workspace/TerminalCursor.h"
#include "workspace/TerminalScan.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace terminalscan;

namespace
{
// The bytes of the 16 from `a` and `b` on that differ, one bit each, byte 0 lowest.
unsigned differingBytes(const unsigned char *a, const unsigned char *b)
{
#if defined(__SSE2__)
    return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(a), load16(b)))) & 0xFFFFU;
#else
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i)
        mask |= a[i] != b[i] ? 1U << i : 0U;
    return mask;
#endif
}
} // namespace

TerminalTranscriptDecoder::RememberedRedraw::RememberedRedraw() = default;
TerminalTranscriptDecoder::RememberedRedraw::RememberedRedraw(const RememberedRedraw &) {}
TerminalTranscriptDecoder::RememberedRedraw &
TerminalTranscriptDecoder::RememberedRedraw::operator=(const RememberedRedraw &)
{
    return *this;
}
TerminalTranscriptDecoder::RememberedRedraw::~RememberedRedraw() = default;

const unsigned char *TerminalBarRedraw::replay(const unsigned char *p, const unsigned char *end, Screen &screen)
{
    if (m_size == 0 || end - p < m_size || m_regionBottom != screen.line.regionBottom)
        return nullptr;
    // The bytes that differ, each of which must stand in a run of text and be printable ASCII: the
    // redraw then reads as the last one did, its runs ending at the same sequences.
    qsizetype changed[kMaximumChanges];
    qsizetype changedAt[kMaximumChanges];
    int changes = 0;
    int run = 0;
    for (qsizetype from = 0; from < m_size; from += 16) {
        const qsizetype block = std::min(from, m_size - 16); // the last block overlaps the one before
        for (unsigned mask = differingBytes(p + block, m_bytes + block) & (0xFFFFU << (from - block)); mask != 0;
             mask &= mask - 1) {
            const qsizetype i = block + std::countr_zero(mask);
            while (run < m_runCount && m_runs[run].from + m_runs[run].length <= i)
                ++run;
            if (changes == kMaximumChanges || run == m_runCount || i < m_runs[run].from || p[i] < 0x20 || p[i] > 0x7E)
                return nullptr;
            changed[changes] = i;
            changedAt[changes++] = m_runs[run].at + (i - m_runs[run].from);
        }
    }
    // As the long way, over an ASCII bar only; what it writes is what the last one wrote, changed.
    const qsizetype old = std::max<qsizetype>(screen.liftedSize, 0);
    if (!screen.liftedAscii && !isAscii(screen.lifted, screen.lifted + old))
        return nullptr;
    screen.liftedAscii = true;
    for (int c = 0; c < changes; ++c) {
        m_bytes[changed[c]] = p[changed[c]];
        m_written[changedAt[c]] = char(p[changed[c]]);
    }
    copyBytes(screen.lifted, m_written, m_writtenSize);
    screen.liftedSize = std::max(m_writtenSize, old);
    return p + m_size;
}

void TerminalBarRedraw::remember(const unsigned char *p, qsizetype size, const Run *runs, int runCount,
                                 qsizetype written, Screen &screen)
{
    std::unique_ptr<TerminalBarRedraw> &last = *screen.remembered;
    if (size < 16 || size > kMaximumRemembered || runCount > kMaximumRuns || written <= 0) {
        if (last)
            last->m_size = 0;
        return;
    }
    if (!last)
        last = std::make_unique<TerminalBarRedraw>();
    last->m_regionBottom = screen.line.regionBottom;
    last->m_size = size;
    last->m_runCount = runCount;
    std::copy(runs, runs + runCount, last->m_runs);
    std::memcpy(last->m_bytes, p, size_t(size));
    last->m_writtenSize = written;
    std::memcpy(last->m_written, screen.lifted, size_t(written));
}

const unsigned char *TerminalBarRedraw::take(const unsigned char *p, const unsigned char *end, Screen &screen)
{
    const int bottom = screen.line.regionBottom;
    if (bottom <= 0 || end - p < 3 || p[0] != '7' || p[1] != kEscape || p[2] != '[')
        return nullptr;
    if (TerminalBarRedraw *const last = screen.remembered->get())
        if (const unsigned char *const after = last->replay(p, end, screen))
            return after;
    const unsigned char *const start = p;
    p += 3;
    // Rows and columns of up to six digits; a longer one takes the long way.
    const auto number = [&p, end] {
        int value = 0;
        for (int digits = 0; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
            if (digits == 6)
                return -1;
            value = value * 10 + (*p - '0');
        }
        return value;
    };
    if (number() <= bottom)
        return nullptr;
    if (p < end && *p == ';') {
        ++p;
        if (const int column = number(); column < 0 || column > 1)
            return nullptr;
    }
    if (p == end || (*p != 'H' && *p != 'f'))
        return nullptr;
    ++p;
    // Written over the bar as it is read, ASCII over ASCII; what it was is kept to be put back
    // should the redraw turn out to be something else.
    const qsizetype old = std::max<qsizetype>(screen.liftedSize, 0);
    if (!screen.liftedAscii && !isAscii(screen.lifted, screen.lifted + old))
        return nullptr;
    screen.liftedAscii = true; // whether the redraw is taken or refused, the bar stays ASCII
    char kept[sizeof screen.lifted];
    copyBytes(kept, screen.lifted, old + Screen::kCopiedPast);
    const auto refuse = [&] {
        copyBytes(screen.lifted, kept, old + Screen::kCopiedPast);
        return nullptr;
    };
    // The runs of text are copied in blocks that may reach kCopiedPast bytes past them, never
    // past a row's worth: a longer bar takes the long way. They are noted for the next redraw.
    Run runs[kMaximumRuns + 1];
    int runCount = 0;
    char *write = screen.lifted;
    for (;;) {
        const unsigned char *const limit =
            p + std::min<qsizetype>(end - p, screen.lifted + TerminalTranscriptDecoder::kMaximumBar - write);
        const unsigned char *const runStart = p;
        char *const runAt = write;
        copyText(p, limit, write);
        if (p > runStart && runCount <= kMaximumRuns)
            runs[runCount++] = Run{runStart - start, p - runStart, runAt - screen.lifted};
        if (p == limit && p < end && !needsAttention(*p))
            return refuse();
        if (end - p < 2 || *p != kEscape)
            return refuse();
        if (p[1] == '8')
            break;
        p = inertSequenceEnd(p + 1, end, false);
        if (p == nullptr)
            return refuse();
    }
    const qsizetype length = write - screen.lifted;
    if (length < old)
        std::memcpy(screen.lifted + length, kept + length, size_t(std::min(old - length, Screen::kCopiedPast)));
    screen.liftedSize = std::max(length, old);
    if (screen.liftedSize == 0)
        screen.liftedSize = -1; // an empty bar goes
    remember(start, p + 2 - start, runs, runCount, length, screen);
    return p + 2;
}
