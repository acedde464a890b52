#pragma once

#include "terminal/CharacterChannels.h"
#include "terminal/TerminalMarks.h"

#include <QByteArrayView>

class TerminalScreen;

// The shell's output on its way to the screen: the channels' bytes as whole characters
// (CharacterChannels), without the C1 controls (which libvterm would take for characters that move
// the cursor back) and the zero-width characters a cell would not keep (TerminalMarks).
class TerminalInput
{
public:
    explicit TerminalInput(TerminalScreen &screen) : m_screen(screen) {}

    // Takes output bytes of `channel`.
    void append(QByteArrayView bytes, quint8 channel);
    // Nothing held back, nothing counted: a blank screen follows.
    void reset();

private:
    // Writes well-formed UTF-8 to the screen, without what is left out.
    void write(QByteArrayView utf8);

    TerminalScreen &m_screen;
    CharacterChannels m_channels;
    TerminalMarks m_marks;
};
