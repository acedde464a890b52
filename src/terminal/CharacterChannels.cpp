#include "terminal/CharacterChannels.h"

#include "core/Utf8.h"

#include <cstring>

qsizetype CharacterChannels::lastCharacterStart(QByteArrayView bytes)
{
    qsizetype start = bytes.size() - 1;
    while (start > 0 && bytes.size() - start < kMaximumHeldBack &&
           utf8::isContinuation(static_cast<unsigned char>(bytes[start])))
        --start;
    return start;
}

qsizetype CharacterChannels::validPrefixOfOutput(QByteArrayView bytes)
{
    // Usually the whole message is valid, or valid but for a character cut off at its end: Qt's
    // validation is fast for both, and only the tail of at most four bytes is read one by one.
    if (bytes.isValidUtf8())
        return bytes.size();
    const qsizetype lastStart = lastCharacterStart(bytes);
    if (lastStart > 0 && bytes.first(lastStart).isValidUtf8())
        return lastStart + utf8::validPrefixLength(bytes.sliced(lastStart));
    return utf8::validPrefixLength(bytes);
}

QByteArrayView CharacterChannels::completeHeldBack(QByteArray &heldBack, QByteArrayView bytes, const Sink &sink)
{
    const qsizetype held = heldBack.size();
    const qsizetype missing = utf8::sequenceLength(static_cast<unsigned char>(heldBack[0])) - held;
    if (missing <= 0 || missing > bytes.size())
        return bytes;
    char bytesOfCharacter[4];
    std::memcpy(bytesOfCharacter, heldBack.constData(), size_t(held));
    std::memcpy(bytesOfCharacter + held, bytes.data(), size_t(missing));
    const QByteArrayView character(bytesOfCharacter, held + missing);
    if (!utf8::isWellFormed(character))
        return bytes;
    sink(character);
    heldBack.clear();
    return bytes.sliced(missing);
}

void CharacterChannels::take(QByteArrayView bytes, quint8 channel, const Sink &sink)
{
    QByteArray &heldBack = m_heldBack[channel];
    // Output is cut at arbitrary bytes: the rest of a character held back from the last message
    // usually opens this one. Completed, the character is passed on by itself, and the rest of the
    // message goes on as if nothing had been held back.
    if (!heldBack.isEmpty() && !bytes.isEmpty())
        bytes = completeHeldBack(heldBack, bytes, sink);
    if (heldBack.isEmpty() && !bytes.isEmpty()) {
        // Usually output is whole but for a character cut off at its end, which is held back.
        const qsizetype lastStart = lastCharacterStart(bytes);
        const bool cut = utf8::sequenceLength(static_cast<unsigned char>(bytes[lastStart])) > bytes.size() - lastStart;
        const QByteArrayView whole = cut ? bytes.first(lastStart) : bytes;
        if (whole.isValidUtf8()) {
            if (!whole.isEmpty())
                sink(whole);
            if (cut)
                heldBack = bytes.sliced(lastStart).toByteArray();
            return;
        }
    }
    QByteArrayView pending = bytes;
    if (!heldBack.isEmpty()) {
        heldBack.append(bytes);
        pending = heldBack;
    }
    // The longest valid prefix that leaves at most kMaximumHeldBack bytes behind.
    const qsizetype count = pending.size();
    const qsizetype valid = validPrefixOfOutput(pending);
    QByteArray rest;
    if (valid >= 1 && valid >= count - kMaximumHeldBack) {
        sink(pending.first(valid));
        rest = pending.sliced(valid).toByteArray();
    } else if (count <= kMaximumHeldBack) {
        rest = pending.toByteArray();
    } else {
        // Too much that never became valid: passed on at once, each invalid part as U+FFFD.
        QByteArray replaced;
        utf8::appendWellFormed(replaced, std::string_view(pending.data(), size_t(pending.size())));
        sink(replaced);
    }
    heldBack = std::move(rest);
}
