#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ScreenDrawing;

// Terminal output made from a grammar of what programs send, for the shell transcript's fuzzing:
// text of every width (marks, wide and invalid characters, 7-bit and 8-bit C1 controls in UTF-8 and
// raw), control sequences with 0 to 40 parameters and sub-parameters, leaders, intermediates and
// numbers past any count, repeats, device control, operating-system command, application program
// command, privacy message and start-of-string strings from empty to megabytes with every ending (and
// none), charset designations and shifts, DEC private modes, scroll regions and margins, the
// alternate screen, resets; fed in messages cut at random on both output channels, with resizes
// between messages. A case is made from its seed and index alone, so any case can be made again.
namespace terminalgrammar
{
struct Step
{
    QByteArray bytes; // output of `channel`; none for a resize
    quint8 channel = 1;
    int columns = 0; // a resize when above 0
    int rows = 0;
};

struct Case
{
    std::vector<Step> steps;
    int sequences = 0; // the grammar's elements it is made of
    qint64 bytes = 0;
};

struct Limits
{
    int mostSequences = 300;
    // Strings of megabytes (a few in a thousand cases), and screens of the largest size one way.
    bool large = true;
};

Case make(std::uint64_t seed, std::uint64_t index, const Limits &limits);

// Where a case is drawn: in this process (LocalScreen), or by the screen program (ScreenProcess),
// whose drawing is waited for after each step (for at most `patience`, past which the hub hangs).
struct Drawing
{
    std::function<std::unique_ptr<ScreenDrawing>()> factory;
    std::chrono::milliseconds patience{0}; // 0: drawn before append() returns
};
Drawing drawnHere();
Drawing drawnByTheScreenProgram(std::chrono::milliseconds patience);
// Feeds the case to a new transcript and says what is wrong with it after (empty: nothing): the
// transcript over its cap, not valid UTF-8, not showing the output after the case, the drawing not
// done in time, or a screen started again.
QString run(const Case &c, const Drawing &drawing = drawnHere());

// Output that libvterm 0.1.4 takes safely alone, for comparing the screen with it: everything the
// grammar above makes but what the screen mends (parameters past 16 or 9 digits, a repeat of anything
// but ASCII, a string's end cut from its escape, invalid UTF-8, C1 controls, glyphs wider than the
// row, resizes): text with marks, wide characters and wide marks within the row, character sets and
// shifts, control sequences, DEC modes (origin mode and margins among them), regions, saves and
// restores, the alternate screen, 7-bit and 8-bit controls' switches, strings ended by BEL, resets.
// The case's first step is the screen's size, then one step of output.
Case makeSafe(std::uint64_t seed, std::uint64_t index, int mostSequences);
// Feeds a case of makeSafe() to the screen and to libvterm alone, in messages of 333, of 7 and of 1
// byte, and says where their rows (scrolled off, then the screen's) first differ after a message
// (empty: never).
QString compareWithLibvterm(const Case &c);
// The case as C string literals, one step a line, for a table case.
QByteArray describe(const Case &c);
// The case as bytes to keep in a file, and back (std::nullopt: not a case).
QByteArray save(const Case &c);
std::optional<Case> load(const QByteArray &bytes);
} // namespace terminalgrammar
