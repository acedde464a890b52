#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <map>

// Output of the shell's channels, each cut at arbitrary bytes, as whole characters of well-formed
// UTF-8. Each channel holds back the start of a character cut off at the end of its message until
// the rest arrives (at most kMaximumHeldBack bytes); five bytes that never become valid are passed
// on at once, each invalid part replaced by U+FFFD. Standard output and standard error hold their
// bytes back apart and are passed on in the order they arrive, as one stream.
class CharacterChannels
{
public:
    static constexpr qsizetype kMaximumHeldBack = 4;
    // Takes whole characters, as many as a message holds, in order.
    using Sink = std::function<void(QByteArrayView utf8)>;

    void take(QByteArrayView bytes, quint8 channel, const Sink &sink);
    // Forgets what every channel holds back.
    void clear() { m_heldBack.clear(); }

private:
    // utf8::validPrefixLength for a message of output, with a fast path for the usual ones.
    static qsizetype validPrefixOfOutput(QByteArrayView bytes);
    // Where the last character of `bytes` (not empty) starts, looking back at most
    // kMaximumHeldBack - 1 bytes.
    static qsizetype lastCharacterStart(QByteArrayView bytes);
    // Passes on the character that the held-back bytes of `heldBack` and the first of `bytes` make
    // when it is whole and well-formed, and returns the rest of `bytes`; otherwise returns `bytes`
    // and leaves everything as it was.
    static QByteArrayView completeHeldBack(QByteArray &heldBack, QByteArrayView bytes, const Sink &sink);

    std::map<quint8, QByteArray> m_heldBack;
};
