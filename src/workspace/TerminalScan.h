#pragma once

// What the terminal transcript decoder and the bar's redraws in one go read text with: the bytes
// that need a look, runs of text copied in blocks, the sequences that leave the text as it is.
// Inline, in a header of their own: they are called on the way through every line.
#include <QtGlobal>

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 32-byte steps (AVX2) for the bar's redraws, chosen at run time where the processor has them: the
// build targets any x86-64, so the functions that take them are compiled for AVX2 alone and the
// 16-byte steps stay for the rest.
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TERMINALSCAN_WIDE 1
#define TERMINALSCAN_WIDE_TARGET __attribute__((target("avx2")))
#include <immintrin.h>
#endif

namespace terminalscan
{
inline constexpr unsigned char kTab = 0x09;
inline constexpr unsigned char kLineFeed = 0x0A;
inline constexpr unsigned char kCarriageReturn = 0x0D;
inline constexpr unsigned char kEscape = 0x1B;
inline constexpr unsigned char kBell = 0x07;
inline constexpr unsigned char kBackspace = 0x08;

// The words below are read with byte 0 lowest.
static_assert(std::endian::native == std::endian::little);

inline constexpr quint64 kOnes = 0x0101010101010101ULL;
inline constexpr quint64 kHighs = 0x8080808080808080ULL;

// The high bit of each zero byte of `word`; exact for the lowest zero byte, which is all that is read.
inline constexpr quint64 zeroBytes(quint64 word)
{
    return (word - kOnes) & ~word & kHighs;
}

// Marks the bytes of `word` that need a look in the text state: C0 controls, DEL and every byte
// past ASCII. Exact for the lowest marked byte.
inline constexpr quint64 attentionBytes(quint64 word)
{
    return (((word - kOnes * 0x20) | word) & kHighs) | zeroBytes(word ^ (kOnes * 0x7F));
}

// Bytes past ASCII need a look too: their character may be a C1 control, and it is checked for
// well-formedness on the way, so that the caller need not read the text a second time.
inline bool needsAttention(unsigned char byte)
{
    return byte < 0x20 || byte >= 0x7F;
}

#if defined(__SSE2__)
inline __m128i load16(const unsigned char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The printable ASCII bytes of `bytes` (0x20 to 0x7E), one bit each, byte 0 lowest.
inline unsigned printableBits(__m128i bytes)
{
    // With one added they are 0x21 to 0x7F, the only bytes above 0x20 compared as signed bytes (DEL
    // becomes -128, the bytes past ASCII stay negative or wrap to 0): one addition and one compare.
    return unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(0x20))));
}

// The bytes of `bytes` that need attention in the text state (C0 controls, DEL and every byte past
// ASCII), one bit each, byte 0 lowest.
inline unsigned attentionBits(__m128i bytes)
{
    return printableBits(bytes) ^ 0xFFFF;
}
#endif

// Whether the 32-byte steps are taken: where the processor has them, asked once at start-up (read
// earlier, it is false, and the 16-byte steps are taken). Tests turn it off to run those too.
#if defined(TERMINALSCAN_WIDE)
inline bool wideBlocks = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#else
inline bool wideBlocks = false;
#endif


// Copies the bytes from `p` on to `write` until the first that needs attention, and advances both.
// Each block is stored before it is looked at: `write` never runs ahead of `p`, so the store stays
// within the room the caller made, and what is not text is overwritten later.
Q_ALWAYS_INLINE void copyText(const unsigned char *&p, const unsigned char *end, char *&write)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i block = load16(p);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(write), block);
        if (const unsigned mask = attentionBits(block); mask != 0) {
            const int text = std::countr_zero(mask);
            p += text;
            write += text;
            return;
        }
        p += 16;
        write += 16;
    }
#endif
    while (end - p >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        std::memcpy(write, &word, 8);
        const quint64 attention = attentionBytes(word);
        if (attention != 0) {
            const int text = std::countr_zero(attention) / 8;
            p += text;
            write += text;
            return;
        }
        p += 8;
        write += 8;
    }
    while (p < end && !needsAttention(*p))
        *write++ = char(*p++);
}

// Where a sequence that leaves the text as it is, going on from `p` just after its ESC, ends, when it
// ends before `end`; null otherwise. Such are colours (ESC "[", digits and ";", "m"), the most common
// sequence by far, and at the end of the line, `atLineEnd`, erase to its end (ESC "[" "K", with a
// first parameter of 0 if any), which progress meters send after each state. The text state skips
// them whole.
Q_ALWAYS_INLINE const unsigned char *inertSequenceEnd(const unsigned char *p, const unsigned char *end, bool atLineEnd)
{
    if (p == end || *p != '[')
        return nullptr;
    bool inFirstParameter = true;
    bool eraseToEnd = atLineEnd;
    for (++p; p < end; ++p) {
        const unsigned char byte = *p;
        if (byte == 'm')
            return p + 1;
        if (byte == 'K')
            return eraseToEnd ? p + 1 : nullptr;
        if (byte == ';')
            inFirstParameter = false;
        else if (byte >= '1' && byte <= '9')
            eraseToEnd &= !inFirstParameter;
        else if (byte != '0')
            return nullptr;
    }
    return nullptr;
}

// Whether the bytes from `p` to `end` are all ASCII.
inline bool isAscii(const char *p, const char *end)
{
#if defined(__SSE2__)
    // Four blocks to a look at their high bits: a message of output is read here in a few dozen
    // steps rather than a step per block.
    const auto block = [](const char *at) { return load16(reinterpret_cast<const unsigned char *>(at)); };
    for (; end - p >= 64; p += 64)
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(block(p), block(p + 16)),
                                           _mm_or_si128(block(p + 32), block(p + 48)))) != 0)
            return false;
    for (; end - p >= 16; p += 16)
        if (_mm_movemask_epi8(load16(reinterpret_cast<const unsigned char *>(p))) != 0)
            return false;
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return false;
    return true;
}

// Copies `length` bytes from `from` to `to` (which do not overlap) in 16-byte blocks, the last one
// overlapping the one before (or two of 8, or bytes). A bar or a line is a hundred bytes or so:
// the library's copy of an unknown length may be expanded into a string move whose start-up costs
// more than the copy.
inline void copyBytes(char *to, const char *from, qsizetype length)
{
#if defined(__SSE2__)
    if (length >= 16) {
        qsizetype at = 0;
        for (; at + 16 < length; at += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at)));
#if defined(__GNUC__)
            // Kept a loop: the compiler would see a copy in it and make it the string move this avoids.
            __asm__("" : "+r"(at));
#endif
        }
        at = length - 16;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + at)));
        return;
    }
#endif
    if (length >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + length - 8, from + length - 8, 8);
        return;
    }
    for (qsizetype at = 0; at < length; ++at) {
        to[at] = from[at];
#if defined(__GNUC__)
        __asm__("" : "+r"(at));
#endif
    }
}
} // namespace terminalscan
