#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>
#include <vector>

// What the hub and the screen program say to each other over their socket: the hub sends the
// shell's output, its resizes and its end; the screen program answers with what its screen drew.
// Each message is a frame: one byte of kind, four bytes of payload length (little-endian), the
// payload. Both ends check everything they read: the screen program is fed bytes from a remote
// machine, and the hub does not trust what comes back from a process that took them.
namespace screenwire
{
// Requests, hub to screen.
constexpr char kOutput = 'o'; // a channel byte, then output bytes
constexpr char kResize = 'r'; // columns and rows, two bytes each
constexpr char kFinish = 'f'; // the shell ended
// Answers, screen to hub.
constexpr char kUpdate = 'u';

constexpr qsizetype kHeaderBytes = 5;
// The largest request: a message of output as large as the shell channel's.
constexpr qsizetype kMaximumRequest = 64 * 1024 + 1;
// A row holds at most 1,000 cells of at most six code points of four bytes.
constexpr qsizetype kMaximumRowBytes = 1000 * 6 * 4;
constexpr int kMaximumRows = 1000;
// The largest update: a screen of the largest size handed off by a resize, twice.
constexpr qsizetype kMaximumUpdate = 2 * kMaximumRows * (kMaximumRowBytes + 8) + 64;

// One row of a screen, or one handed off the top: its text (UTF-8, trailing erased cells dropped),
// and whether it goes on from the row before it (a long line wrapped there). Rows handed off may
// stand for several blank ones in a row (`repeat`): a flood of empty lines is counted, not sent.
struct Row
{
    QByteArray text;
    bool continued = false;
    std::uint32_t repeat = 1;

    bool operator==(const Row &) const = default;
};

// What the screen drew since its last update.
struct Update
{
    // The bytes of requests taken so far, headers included, counted from the start.
    std::uint64_t taken = 0;
    // The rows that left the top of the primary screen, oldest first.
    std::vector<Row> scrolledOff;
    // The screens' rows: how many, which one is shown, and those that changed.
    int rows = 0;
    bool alternate = false;
    struct Changed
    {
        bool alternate = false;
        int row = 0;
        Row line;
    };
    std::vector<Changed> changed;
};

void appendOutput(QByteArray &to, QByteArrayView bytes, quint8 channel);
void appendResize(QByteArray &to, int columns, int rows);
void appendFinish(QByteArray &to);
void appendUpdate(QByteArray &to, const Update &update);

// An update's payload as sent, or std::nullopt where it breaks the bounds above.
std::optional<Update> decodeUpdate(QByteArrayView payload);

// Frames cut out of a stream of bytes as they arrive.
class FrameReader
{
public:
    explicit FrameReader(qsizetype maximumPayload) : m_maximumPayload(maximumPayload) {}

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    struct Frame
    {
        char kind = 0;
        QByteArrayView payload; // valid until the next call
        qsizetype size = 0;     // header included
    };
    // The next whole frame, if one has arrived. Sets `broken` (and returns nothing) when a frame
    // announces a payload over the maximum.
    std::optional<Frame> next();
    bool broken() const { return m_broken; }
    bool empty() const { return m_start == m_buffer.size(); }

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qsizetype m_maximumPayload;
    bool m_broken = false;
};

// The lines a screen shows, as a view shows them: rows joined where one was wrapped onto the next,
// each line without trailing blanks, no blank lines at the end, separated by line feeds. `Rows` is
// a sequence of objects with `text` and `continued`.
template <typename Rows> QByteArray joinRows(const Rows &rows)
{
    QByteArray out;
    qsizetype shown = 0; // the text up to the end of the last line that is not blank
    qsizetype lineStart = 0;
    const size_t count = rows.size();
    for (size_t row = 0; row < count; ++row) {
        if (row > 0 && !rows[row].continued) {
            out += '\n';
            lineStart = out.size();
        }
        out += rows[row].text;
        // Trailing blanks of a line go once the row after it does not go on from it.
        if (row + 1 == count || !rows[row + 1].continued) {
            qsizetype end = out.size();
            while (end > lineStart && out[end - 1] == ' ')
                --end;
            out.truncate(end);
            if (end > lineStart)
                shown = end;
        }
    }
    out.truncate(shown);
    return out;
}
} // namespace screenwire
