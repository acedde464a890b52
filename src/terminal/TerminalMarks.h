#pragma once

#include <QByteArrayView>

// Zero-width characters (combining marks, format characters) that follow one another on the same
// character: a terminal's cell keeps the character and at most five of them, but libvterm gathers
// every one of them before it keeps those, in a buffer that grows and is gone through again at each,
// so that a program sending nothing but marks after a letter would take memory and time without
// bound. This counts them as libvterm does (through controls and escape sequences, until a character
// with a width is drawn) and says which to leave out: every one past the fifth, which the cell would
// not have kept.
class TerminalMarks
{
public:
    // How many zero-width characters a cell keeps after its character.
    static constexpr int kKept = 5;

    // Follows one byte of output that is not part of a character past ASCII.
    void take(unsigned char byte)
    {
        if (m_run > 0)
            follow(byte);
    }
    // Follows a character past ASCII (its code point); true when it is to be left out.
    bool leaveOut(char32_t character);
    // Nothing counted: a new screen.
    void reset() { *this = {}; }

    static bool isZeroWidth(char32_t character);

private:
    static constexpr unsigned char kEscape = 0x1B;
    static constexpr unsigned char kBell = 0x07;
    enum class State : unsigned char { ground, escape, escapeIntermediate, csi, string, stringEscape };
    void follow(unsigned char byte);

    // Zero-width characters since a character with a width was drawn.
    int m_run = 0;
    // Where the parser stands while a run is counted (ground when none is).
    State m_state = State::ground;
};
