#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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
// Feeds the case to a new transcript and says what is wrong with it after (empty: nothing).
QString run(const Case &c);
// The case as C string literals, one step a line, for a table case.
QByteArray describe(const Case &c);
// The case as bytes to keep in a file, and back (std::nullopt: not a case).
QByteArray save(const Case &c);
std::optional<Case> load(const QByteArray &bytes);
} // namespace terminalgrammar
