#pragma once

#include <QPointF>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

// What lies under a pointer the user holds still, followed as the list under it changes. A row that
// comes under the pointer while the user moves nothing (a gate above it went, a card above it shrank,
// the platform's list put another gate there) is one the user has not seen there yet: a press on it
// within the desktop's double-click interval is the end of a gesture begun on what was there before
// (the second press of a double click, a press aimed a moment earlier), not a decision about it.
class PointerWatch
{
public:
    // Where the pointer rests (`at`, in the window) and the list's row under it: its key (empty off
    // the list's rows), its top and its height in the window.
    struct Under
    {
        QPointF at;
        QString key;
        qreal top = 0;
        qreal height = 0;

        // The same row where it was, to the half point a layout may round by, under the same point.
        bool sameAs(const Under &other) const;
    };

    // What is under the pointer after the user's own doing: the pointer moved, or the wheel or a drag
    // scrolled the list. The next samples are compared with it. A pointer taken further than `still`
    // (the desktop's drag distance) from where a row came under it is aimed anew, at what the user
    // sees: that row's arrival is forgotten; a hand's tremor between the two presses of a double
    // click is not. A scroll passes 0.
    void rebase(const Under &under, qreal still);
    // What is under the pointer at `atMs` (a monotonic clock's milliseconds) when the user did
    // nothing since the last sample: a row that differs from it came under the pointer then.
    void sample(const Under &under, qint64 atMs);
    // Whether a press at `atMs` on row `key` decides nothing: that row came under the still pointer
    // less than `intervalMs` before. A press refused counts as the row coming there anew, so that the
    // second press of a double click is refused with the first and a press after the interval
    // decides.
    bool refusesPress(const QString &key, qint64 atMs, int intervalMs);

    const Under &under() const { return m_under; }

private:
    Under m_under;
    // The row that last came under the still pointer, when, and where the pointer was.
    struct Arrival
    {
        QString key;
        qint64 atMs = 0;
        QPointF pointer;
    };
    std::optional<Arrival> m_arrival;
};

// Which frames show the list where the user's own scrolling took it. The wheel's turn and a drag or
// flick (the list `moving`) are the user's; so are the frames the list goes on moving in once that
// ended, with no change of its rows between them: a glide's last step is drawn after the list has
// stopped `moving`, and the list corrects its position as the rows it came to are built (a list's
// end, the estimated heights of rows never shown). A frame in which the list stands where it stood,
// or that follows a change of its rows, ends the user's scrolling: what comes under the pointer after
// that is the platform's doing.
class ScrollFrames
{
public:
    struct Frame
    {
        bool turned = false;      // the wheel turned since the last frame
        bool moving = false;      // a drag or flick moves the list
        bool rowsChanged = false; // the list's rows changed since the last frame
        qreal contentY = 0;
        qreal originY = 0;
    };

    // Whether `frame` shows what the user scrolled to.
    bool scrolled(const Frame &frame);

private:
    bool m_scrolling = false;
    std::optional<std::pair<qreal, qreal>> m_position; // contentY, originY of the last frame
};
