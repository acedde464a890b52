#include "terminal/TerminalMarks.h"

#include <QChar>

bool TerminalMarks::isZeroWidth(char32_t character)
{
    // The characters a terminal draws on the cell before them: non-spacing and enclosing marks,
    // format characters but the soft hyphen, the zero width space, and the vowels and finals of a
    // Hangul syllable written in parts.
    if (character == 0x00AD)
        return false;
    if (character == 0x200B || (character >= 0x1160 && character <= 0x11FF))
        return true;
    switch (QChar::category(character)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

bool TerminalMarks::leaveOut(char32_t character)
{
    if (m_state != State::ground)
        return false; // inside a sequence: drawn nowhere
    if (!isZeroWidth(character)) {
        m_run = 0;
        return false;
    }
    return ++m_run > kKept;
}

void TerminalMarks::follow(unsigned char byte)
{
    switch (m_state) {
    case State::ground:
        if (byte == kEscape)
            m_state = State::escape;
        else if (byte >= 0x20 && byte < 0x7F)
            m_run = 0; // a character with a width
        break;
    case State::escape:
        if (byte == '[')
            m_state = State::csi;
        else if (byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_')
            m_state = State::string;
        else if (byte >= 0x20 && byte <= 0x2F)
            m_state = State::escapeIntermediate;
        else if (byte != kEscape)
            m_state = State::ground;
        break;
    case State::escapeIntermediate:
    case State::csi:
        if (byte == kEscape)
            m_state = State::escape;
        else if (byte >= (m_state == State::csi ? 0x40 : 0x30) && byte <= 0x7E)
            m_state = State::ground;
        break;
    case State::string:
        if (byte == kBell)
            m_state = State::ground;
        else if (byte == kEscape)
            m_state = State::stringEscape;
        break;
    case State::stringEscape:
        m_state = byte == '\\' ? State::ground : State::string;
        break;
    }
}
