#include "workspace/TerminalBarRedraw.h"

#include "workspace/TerminalCursor.h"
#include "workspace/TerminalScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <utility>

using namespace terminalscan;

// A redraw is cut only as long as one remembered may be: the decoder's saved state holds it.
static_assert(TerminalBarRedraw::kMaximumRemembered <= TerminalTranscriptDecoder::Saved::kMaximumCut);

namespace
{
#if defined(__SSE2__)
// Whether each of the 16 bytes from `p` on lies within its bounds, from `low` and `width` on
// (16-byte aligned where `aligned`, so that they are read as the operands of the steps): as a block
// of bytes, zero where it does. A byte is within them when it is at most `width` past `low`, counted
// modulo 256 (below `low` it wraps round past any width).
template <bool aligned>
Q_ALWAYS_INLINE __m128i outOfBounds(const unsigned char *p, const unsigned char *low, const unsigned char *width)
{
    const auto bound = [](const unsigned char *at) {
        return aligned ? _mm_load_si128(reinterpret_cast<const __m128i *>(at)) : load16(at);
    };
    return _mm_subs_epu8(_mm_sub_epi8(load16(p), bound(low)), bound(width));
}

// Whether the `length` bytes (16 or more) from `bytes` on lie within their bounds, from `low` and
// `width` on. The last block overlaps the one before; the others go two at a time into two sums,
// which keeps each step's work independent of the one before.
template <bool aligned>
Q_ALWAYS_INLINE bool withinBounds(const unsigned char *bytes, const unsigned char *low, const unsigned char *width,
                                  qsizetype length)
{
    const qsizetype last = length - 16;
    const auto bounds = [&](qsizetype at) { return outOfBounds<aligned>(bytes + at, low + at, width + at); };
    __m128i outside = outOfBounds<false>(bytes + last, low + last, width + last);
    __m128i outsideToo = _mm_setzero_si128();
    qsizetype at = 0;
    for (; at + 16 < last; at += 32) {
        outside = _mm_or_si128(outside, bounds(at));
        outsideToo = _mm_or_si128(outsideToo, bounds(at + 16));
    }
    if (at < last)
        outside = _mm_or_si128(outside, bounds(at));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(outside, outsideToo), _mm_setzero_si128())) == 0xFFFF;
}
#endif

#if defined(TERMINALSCAN_WIDE)
// outOfBounds and withinBounds in 32-byte steps, for `length` of 32 or more. Not forced inline: the
// compiler inlines them only into functions compiled for AVX2, and they are called from no others.
template <bool aligned>
TERMINALSCAN_WIDE_TARGET inline __m256i outOfBoundsWide(const unsigned char *p, const unsigned char *low,
                                                        const unsigned char *width)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i lowest = aligned ? _mm256_load_si256(reinterpret_cast<const __m256i *>(low))
                                   : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(low));
    const __m256i widths = aligned ? _mm256_load_si256(reinterpret_cast<const __m256i *>(width))
                                   : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(width));
    return _mm256_subs_epu8(_mm256_sub_epi8(bytes, lowest), widths);
}

template <bool aligned>
TERMINALSCAN_WIDE_TARGET inline bool withinBoundsWide(const unsigned char *bytes, const unsigned char *low,
                                                      const unsigned char *width, qsizetype length)
{
    const qsizetype last = length - 32;
    __m256i outside = outOfBoundsWide<false>(bytes + last, low + last, width + last);
    __m256i outsideToo = _mm256_setzero_si256();
    qsizetype at = 0;
    for (; at + 32 < last; at += 64) {
        outside = _mm256_or_si256(outside, outOfBoundsWide<aligned>(bytes + at, low + at, width + at));
        outsideToo =
            _mm256_or_si256(outsideToo, outOfBoundsWide<aligned>(bytes + at + 32, low + at + 32, width + at + 32));
    }
    if (at < last)
        outside = _mm256_or_si256(outside, outOfBoundsWide<aligned>(bytes + at, low + at, width + at));
    outside = _mm256_or_si256(outside, outsideToo);
    return _mm256_testz_si256(outside, outside) != 0;
}
#endif

using Screen = TerminalBarRedraw::Screen;

// Whether the bar waiting aside is ASCII, which a redraw taken in one go may be written over; looked
// at once, and said from then on (a redraw taken or refused leaves it ASCII).
Q_ALWAYS_INLINE bool barIsAscii(Screen &screen)
{
    if (!screen.liftedAscii && !isAscii(screen.lifted, screen.lifted + std::max<qsizetype>(screen.liftedSize, 0)))
        return false;
    screen.liftedAscii = true;
    return true;
}

// The bar's length once a redraw wrote `written` bytes over a bar of `old`: the longer of the two,
// and an empty bar goes.
Q_ALWAYS_INLINE void settleBarSize(Screen &screen, qsizetype written, qsizetype old)
{
    screen.liftedSize = std::max(written, old);
    if (screen.liftedSize == 0)
        screen.liftedSize = -1;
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

template <bool wide>
Q_ALWAYS_INLINE bool TerminalBarRedraw::fits(const unsigned char *bytes, qsizetype from, qsizetype to) const
{
    // Outside its runs of text the redraw must be the last one's bytes, and within them printable
    // ASCII: it then reads as the last one did, its runs ending at the same sequences. Each byte is
    // held to its bounds, 16 at a time, without a branch.
    const qsizetype length = to - from;
    const unsigned char *const low = m_low + from;
    const unsigned char *const width = m_width + from;
#if defined(TERMINALSCAN_WIDE)
    if constexpr (wide) {
        if (length >= 32)
            return from % 32 == 0 ? withinBoundsWide<true>(bytes, low, width, length)
                                  : withinBoundsWide<false>(bytes, low, width, length);
    }
#endif
#if defined(__SSE2__)
    if (length >= 16) {
        // A whole redraw is read from the bounds' start, where they are aligned.
        return from % 16 == 0 ? withinBounds<true>(bytes, low, width, length)
                              : withinBounds<false>(bytes, low, width, length);
    }
#endif
    for (qsizetype i = 0; i < length; ++i)
        if (static_cast<unsigned char>(bytes[i] - low[i]) > width[i])
            return false;
    return true;
}

Q_ALWAYS_INLINE void TerminalBarRedraw::writeRuns(const unsigned char *bytes, qsizetype from, qsizetype to,
                                                  Screen &screen, char *bar) const
{
    const qsizetype old = std::max<qsizetype>(screen.liftedSize, 0);
    qsizetype written = 0;
    for (const Run &run : std::span(m_runs, size_t(m_runCount))) {
        const qsizetype start = std::max(run.from, from);
        const qsizetype length = std::min(run.from + run.length, to) - start;
        if (length <= 0) {
            if (run.from >= to)
                break;
            continue;
        }
        copyBytes(bar + run.at + (start - run.from), reinterpret_cast<const char *>(bytes) + (start - from), length);
        written = run.at + (start - run.from) + length;
    }
    settleBarSize(screen, written, old);
}

void TerminalBarRedraw::writePending(Screen &screen, char *bar)
{
    const TerminalBarRedraw *const last = screen.remembered->get();
    if (const unsigned char *const pending = std::exchange(screen.pendingRedraw, nullptr))
        last->writeRuns(pending, screen.pendingFrom, last->m_size, screen, bar);
    if (const unsigned char *const cut = std::exchange(screen.pendingCut, nullptr))
        last->writeRuns(cut, 0, screen.pendingCutSize, screen, bar);
}

template <bool wide>
Q_ALWAYS_INLINE const unsigned char *TerminalBarRedraw::replayWith(const unsigned char *p, Screen &screen) const
{
    // A whole redraw writes every run of the remembered one, over the same bytes of the bar as the
    // one before: of a row of them only the last is written, when the bar is next read (see
    // terminalcursor::writePendingRedraw). No call on the way: the usual redraw costs no saving of
    // registers.
    if (m_regionBottom != screen.line.regionBottom || !fits<wide>(p, 0, m_size) || !barIsAscii(screen))
        return nullptr;
    screen.pendingRedraw = p;
    screen.pendingFrom = 0;
    return p + m_size;
}

const unsigned char *TerminalBarRedraw::replay(const unsigned char *p, Screen &screen) const
{
    // Chosen here rather than in take(), which is inlined into the text loop: a branch more there
    // changed the loop's code for output with no bar at all.
#if defined(TERMINALSCAN_WIDE)
    if (wideBlocks)
        return replayWide(p, screen);
#endif
    return replayWith<false>(p, screen);
}

#if defined(TERMINALSCAN_WIDE)
const unsigned char *TerminalBarRedraw::replayWide(const unsigned char *p, Screen &screen) const
{
    return replayWith<true>(p, screen);
}
#endif

const unsigned char *TerminalBarRedraw::replayCut(const unsigned char *p, const unsigned char *end,
                                                  Screen &screen) const
{
    // A redraw cut off by `end` is held to the last one as far as it goes, and written so far when
    // the bar is next read: after the input, which it ends, or after the bytes it was joined to.
    if (m_regionBottom != screen.line.regionBottom || !screen.mayCut || !fits(p, 0, end - p) || !barIsAscii(screen))
        return nullptr;
    screen.pendingCut = p;
    screen.pendingCutSize = end - p;
    screen.cutRedraw = p;
    screen.cutChecked = m_generation;
    return end;
}

const unsigned char *TerminalBarRedraw::resume(qsizetype held, quint64 checked, const unsigned char *p,
                                               const unsigned char *end, Screen &screen)
{
    const TerminalBarRedraw *const last = screen.remembered->get();
    if (last == nullptr || checked == 0 || last->m_generation != checked || held >= last->m_size ||
        end - p < last->m_size - held || last->m_regionBottom != screen.line.regionBottom ||
        !last->fits(p, held, last->m_size) || !barIsAscii(screen))
        return nullptr;
    // Its rest is written when the bar is next read, unless a whole redraw comes first.
    screen.pendingRedraw = p;
    screen.pendingFrom = held;
    return p + (last->m_size - held);
}

void TerminalBarRedraw::remember(const unsigned char *p, qsizetype size, const Run *runs, int runCount, Screen &screen)
{
    std::unique_ptr<TerminalBarRedraw> &last = *screen.remembered;
    if (size < 16 || size > kMaximumRemembered || runCount > kMaximumRuns || runCount == 0) {
        if (last)
            last->m_size = 0;
        return;
    }
    if (!last)
        last = std::make_unique<TerminalBarRedraw>();
    // Numbered across every decoder, so that a number names one redraw remembered.
    static std::atomic<quint64> generations = 0;
    last->m_generation = ++generations;
    last->m_regionBottom = screen.line.regionBottom;
    last->m_size = size;
    last->m_runCount = runCount;
    std::copy(runs, runs + runCount, last->m_runs);
    std::memcpy(last->m_low, p, size_t(size));
    std::fill_n(last->m_width, size, 0);
    for (const Run &run : std::span(runs, size_t(runCount))) {
        std::fill_n(last->m_low + run.from, run.length, 0x20);
        std::fill_n(last->m_width + run.from, run.length, 0x7E - 0x20);
    }
}

const unsigned char *TerminalBarRedraw::takeAnew(const unsigned char *p, const unsigned char *end, Screen &screen)
{
    const int bottom = screen.line.regionBottom;
    const unsigned char *const start = p;
    // Output is cut anywhere, often inside a redraw: one that goes on past `end` as far as it can
    // be read is taken as far as it goes, and the decoder reads it again from its start with the
    // next input.
    const auto cutShort = [&] {
        if (!screen.mayCut || end - start > kMaximumRemembered)
            return static_cast<const unsigned char *>(nullptr);
        screen.cutRedraw = start;
        screen.cutChecked = 0;
        return end;
    };
    if (bottom <= 0 || p == end || p[0] != '7' || (end - p >= 2 && p[1] != kEscape))
        return nullptr;
    if (end - p < 3)
        return cutShort();
    if (p[2] != '[')
        return nullptr;
    terminalcursor::writePendingRedraw(screen);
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
    const int row = number();
    if (row < 0)
        return nullptr;
    if (p == end)
        return cutShort();
    if (row <= bottom)
        return nullptr;
    if (*p == ';') {
        ++p;
        if (const int column = number(); column < 0 || column > 1)
            return nullptr;
    }
    if (p == end)
        return cutShort();
    if (*p != 'H' && *p != 'f')
        return nullptr;
    ++p;
    // Written over the bar as it is read, ASCII over ASCII; what it was is kept to be put back
    // should the redraw turn out to be something else.
    if (!barIsAscii(screen))
        return nullptr;
    const qsizetype old = std::max<qsizetype>(screen.liftedSize, 0);
    char kept[sizeof screen.lifted];
    copyBytes(kept, screen.lifted, old + Screen::kCopiedPast);
    const auto refuse = [&] {
        copyBytes(screen.lifted, kept, old + Screen::kCopiedPast);
        return static_cast<const unsigned char *>(nullptr);
    };
    // The runs of text are copied in blocks that may reach kCopiedPast bytes past them, never
    // past a row's worth: a longer bar takes the long way. They are noted for the next redraw.
    Run runs[kMaximumRuns + 1];
    int runCount = 0;
    char *write = screen.lifted;
    bool whole = true;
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
        if (p == end || (end - p == 1 && *p == kEscape)) {
            whole = false;
            break;
        }
        if (*p != kEscape)
            return refuse();
        if (p[1] == '8')
            break;
        const unsigned char *const after = inertSequenceEnd(p + 1, end, false);
        if (after == nullptr) {
            // A colour cut short: "[" and digits or ";" up to `end`.
            const unsigned char *q = p + 2;
            while (q < end && ((*q >= '0' && *q <= '9') || *q == ';'))
                ++q;
            if (p[1] != '[' || q != end)
                return refuse();
            whole = false;
            break;
        }
        p = after;
    }
    const qsizetype length = write - screen.lifted;
    if (!whole && cutShort() == nullptr)
        return refuse();
    if (length < old)
        std::memcpy(screen.lifted + length, kept + length, size_t(std::min(old - length, Screen::kCopiedPast)));
    settleBarSize(screen, length, old);
    if (!whole)
        return end;
    remember(start, p + 2 - start, runs, runCount, screen);
    return p + 2;
}
