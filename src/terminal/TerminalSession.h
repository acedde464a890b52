#pragma once

#include "terminal/ScreenWire.h"
#include "terminal/TerminalInput.h"
#include "terminal/TerminalScreen.h"

#include <QByteArrayView>

#include <cstdint>
#include <vector>

// One build shell's screen, as the screen program keeps it: the output of its channels drawn on a
// terminal screen of the shell's size, and what changed since the last update (the rows handed off
// the top, the shown screen's rows that differ from those last sent).
class TerminalSession
{
public:
    TerminalSession(int columns, int rows);
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    // Takes one request (ScreenWire); false when it is none.
    bool take(char kind, QByteArrayView payload);
    void append(QByteArrayView bytes, quint8 channel);
    void resize(int columns, int rows);
    // The shell ended: its screen is handed off as history and a blank one follows.
    void finish();

    // What changed since the last call, with `taken` as the requests taken so far.
    screenwire::Update update(std::uint64_t taken);
    // The bytes of text handed off since the last update.
    qsizetype scrolledOffBytes() const { return m_scrolledOffBytes; }

    const TerminalScreen &screen() const { return m_screen; }

private:
    std::vector<screenwire::Row> m_scrolledOff;
    qsizetype m_scrolledOffBytes = 0;
    TerminalScreen m_screen;
    TerminalInput m_input;
    // The rows of each screen as last sent.
    std::vector<screenwire::Row> m_sent[2];
};
