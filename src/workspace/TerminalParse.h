#pragma once

#include <QByteArrayView>

// Where libvterm's parser stands in the output written to it, as far as the screen needs to know: in
// ground (between sequences), inside one, or not known (after something this does not follow the
// way libvterm does: a control inside a sequence, an escape inside a string). Only ground is ever
// relied on; not known stays so until the screen sees libvterm act on a byte of text.
//
// It also reads the runs of output whose line feeds may be taken at once (see batchable).
class TerminalParse
{
public:
    // Follows `bytes`, written to the parser after those followed so far.
    void take(QByteArrayView bytes);
    bool inGround() const { return m_state == State::ground; }
    bool known() const { return m_state != State::unknown; }
    // libvterm was seen to act on a byte of text: its parser is in ground.
    void resynchronised() { m_state = State::ground; }
    // Whether a sequence that may set the scroll region or its margins (or reset the terminal) went
    // by since the last call.
    bool takeRegionMayHaveChanged();

    // The length of the start of `bytes` (written from ground) that ends after a line feed and holds
    // only what never looks at the row it is written on or above it: text, carriage returns, line
    // feeds, backspaces, tabs, bells, colours and other graphic renditions, erase in line, window
    // titles and character set designations, each sequence whole. Its line feeds (counted in
    // `lineFeeds`, at most `mostLineFeeds`) may therefore scroll the screen all at once before it is
    // written, from that many rows higher up, with the same result. 0 when it holds no line feed.
    static qsizetype batchable(QByteArrayView bytes, int mostLineFeeds, int &lineFeeds);

private:
    enum class State : unsigned char {
        ground,
        escape,
        escapeIntermediate,
        csi,
        osc,
        oscEscape,
        string,       // device control and the other strings ended by ESC "\"
        stringEscape,
        unknown,
    };
    State m_state = State::ground;
    bool m_regionMayHaveChanged = false;
};
