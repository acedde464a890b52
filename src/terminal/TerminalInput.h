#pragma once

#include "terminal/CharacterChannels.h"

#include <QByteArray>
#include <QByteArrayView>

class TerminalScreen;

// The shell's output on its way to the screen: the channels' bytes as whole characters
// (CharacterChannels), without the C1 controls, which libvterm would take for characters less than a
// column wide that move the cursor back. Each message is one write, a character completed from the
// message before included: libvterm joins marks to a character within a write otherwise than across
// writes, and a terminal that took the output whole would have taken them together.
class TerminalInput
{
public:
    explicit TerminalInput(TerminalScreen &screen) : m_screen(screen) {}

    // Takes output bytes of `channel`.
    void append(QByteArrayView bytes, quint8 channel);
    // Nothing held back: a blank screen follows.
    void reset();

private:
    // Adds well-formed UTF-8 to the write under way, without the C1 controls.
    void gather(QByteArrayView utf8);

    TerminalScreen &m_screen;
    CharacterChannels m_channels;
    QByteArray m_write;
};
