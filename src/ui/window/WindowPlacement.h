#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Where the workspace window opens: where it was when it was last closed, on the same screen while
// that screen is still there, else on the primary screen; on the first start at 1440 x 900 where the
// screen allows it, else the largest size that fits; never below the window's 1000 x 700 minimum.
// The last geometry is view state, kept in a small file of the hub's own (owndata), not a preference.
namespace windowplacement
{
inline constexpr QSize kMinimum{1000, 700};
inline constexpr QSize kFirstStart{1440, 900};

struct Screen
{
    QString name;
    QRect available; // the screen's area less its panels, in desktop coordinates
};

// The window as it was last closed.
struct Placement
{
    QString screen;
    QRect geometry;

    bool operator==(const Placement &) const = default;
};

struct Opening
{
    qsizetype screen = -1; // index into the screens; -1 without any
    QRect geometry;

    bool operator==(const Opening &) const = default;
};

// Where the window opens, given the last placement and the screens now (`primary` indexes them).
Opening opening(const std::optional<Placement> &last, const QList<Screen> &screens, qsizetype primary);

// The stored form: one small JSON object. Anything else (not JSON, a field missing or out of range,
// a geometry below one point or beyond any screen) reads as no placement.
QByteArray encode(const Placement &placement);
std::optional<Placement> decode(const QByteArray &bytes);

// The placement kept in "$XDG_DATA_HOME/Tavrilo/Window/geometry.json". Reading never fails: a missing,
// unreadable, corrupt or hostile file (a link, someone else's, too large) is no placement. Writing
// never throws either: the window closes whatever happens to its geometry, and the file stays as it
// was. Both say nothing of a failure: the window opening at its first-start size is all it costs.
std::optional<Placement> load();
void save(const Placement &placement);
} // namespace windowplacement
