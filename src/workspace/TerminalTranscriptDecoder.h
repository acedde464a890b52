#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Terminal output as plain text, for when no screen can draw it: control sequences,
// operating-system commands and device control strings removed, control characters dropped, line
// ends made line feeds (a carriage return too: nothing is overwritten). Its state survives between
// calls, so that a sequence or a CR LF pair split across two messages is still taken whole.
class TerminalTranscriptDecoder
{
public:
    // The visible text that well-formed UTF-8 `utf8` (whole characters) contributes.
    QByteArray append(QByteArrayView utf8);

private:
    enum class State : unsigned char { text, escape, csi, osc, oscEscape, controlString, controlStringEscape };
    State m_state = State::text;
    bool m_previousWasCR = false;
};
