#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Standard Base64 (the "+/" alphabet, with padding, no line breaks), appended to a buffer in place:
// the same text as QByteArray::toBase64(), written where it goes without a copy of its own. Where
// the processor has 32-byte vector steps (AVX2, asked once at run time) 24 bytes are encoded a
// step; elsewhere, and for the last bytes, three at a time.
namespace base64
{
// Appends the Base64 text of `bytes` to `out`.
void append(QByteArray &out, QByteArrayView bytes);
// Writes the Base64 text of `bytes` at `out`, which has room for encodedSize(bytes.size()) bytes;
// returns its end.
char *write(char *out, QByteArrayView bytes);

// The length of the Base64 text of `size` bytes.
constexpr qsizetype encodedSize(qsizetype size)
{
    return (size + 2) / 3 * 4;
}

// The same text by three bytes at a time only, whatever the processor has; for comparison.
void appendNarrow(QByteArray &out, QByteArrayView bytes);
} // namespace base64
