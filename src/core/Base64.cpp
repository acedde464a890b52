#include "core/Base64.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BASE64_WIDE_STEPS 1
#endif

namespace
{
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes at a time from `in` to `end`, the last one or two with padding; returns the end of
// what was written to `out`.
char *encodeNarrow(const unsigned char *in, const unsigned char *end, char *out)
{
    for (; end - in >= 3; in += 3, out += 4) {
        const unsigned group = unsigned(in[0]) << 16 | unsigned(in[1]) << 8 | in[2];
        out[0] = kBase64Alphabet[group >> 18];
        out[1] = kBase64Alphabet[group >> 12 & 63];
        out[2] = kBase64Alphabet[group >> 6 & 63];
        out[3] = kBase64Alphabet[group & 63];
    }
    if (end - in == 1) {
        out[0] = kBase64Alphabet[in[0] >> 2];
        out[1] = kBase64Alphabet[(in[0] & 3) << 4];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    } else if (end - in == 2) {
        out[0] = kBase64Alphabet[in[0] >> 2];
        out[1] = kBase64Alphabet[(in[0] & 3) << 4 | in[1] >> 4];
        out[2] = kBase64Alphabet[(in[1] & 15) << 2];
        out[3] = '=';
        out += 4;
    }
    return out;
}

#ifdef BASE64_WIDE_STEPS
#define BASE64_WIDE_TARGET __attribute__((target("avx2")))

// 24 bytes at a time, while 32 can be read (the step loads 32), into 32 characters; returns how far
// the input was taken. The rest is left to the narrow steps.
BASE64_WIDE_TARGET const unsigned char *encodeWide(const unsigned char *in, const unsigned char *end, char *&out)
{
    // Each 16-byte half takes 12 input bytes: the low half's from its byte 4, the high half's from
    // its byte 0 (the 32-bit words 0, 0, 1, 2 | 3, 4, 5, 6 of the load).
    const __m256i spread = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    // Each group of three bytes (s0 s1 s2) into a 32-bit word of the bytes s1 s0 s2 s1: as two
    // 16-bit numbers, s0:s1 and s1:s2, which hold the four 6-bit values at bits 10, 4 | 6, 0.
    const __m256i groups = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // The first and third values moved down to bytes 0 and 2 (a high multiply by 2^6 and 2^10),
    // the second and fourth up to bytes 1 and 3 (a low multiply by 2^4 and 2^8).
    const __m256i highMask = _mm256_set1_epi32(0x0FC0FC00);
    const __m256i highShift = _mm256_set1_epi32(0x04000040);
    const __m256i lowMask = _mm256_set1_epi32(0x003F03F0);
    const __m256i lowShift = _mm256_set1_epi32(0x01000010);
    // A value v becomes a character by an offset chosen by its range: 0-25 'A' (+65), 26-51 'a'
    // (+71), 52-61 '0' (-4), 62 '+' (-19), 63 '/' (-16). The offset's index: v - 51 saturated at
    // 0 (so 1 to 12 for 52 to 63), plus one above 25.
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, //
                                             65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    const __m256i fiftyOne = _mm256_set1_epi8(51);
    const __m256i twentyFive = _mm256_set1_epi8(25);
    for (; end - in >= 32; in += 24, out += 32) {
        const __m256i loaded = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        const __m256i words = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(loaded, spread), groups);
        const __m256i values =
            _mm256_or_si256(_mm256_mulhi_epu16(_mm256_and_si256(words, highMask), highShift),
                            _mm256_mullo_epi16(_mm256_and_si256(words, lowMask), lowShift));
        const __m256i index =
            _mm256_sub_epi8(_mm256_subs_epu8(values, fiftyOne), _mm256_cmpgt_epi8(values, twentyFive));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index)));
    }
    return in;
}

const bool s_base64Wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
#else
const bool s_base64Wide = false;
#endif

// Makes room for the text of `size` bytes at the end of `out`; returns where it starts.
char *growForBase64(QByteArray &out, qsizetype size)
{
    const qsizetype at = out.size();
    out.resize(at + base64::encodedSize(size));
    return out.data() + at;
}
} // namespace

namespace base64
{
char *write(char *out, QByteArrayView bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = in + bytes.size();
#ifdef BASE64_WIDE_STEPS
    if (s_base64Wide)
        in = encodeWide(in, end, out);
#endif
    return encodeNarrow(in, end, out);
}

void append(QByteArray &out, QByteArrayView bytes)
{
    write(growForBase64(out, bytes.size()), bytes);
}

void appendNarrow(QByteArray &out, QByteArrayView bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    encodeNarrow(in, in + bytes.size(), growForBase64(out, bytes.size()));
}
} // namespace base64
