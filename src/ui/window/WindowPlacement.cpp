/*
 * Works out where the window opens from its last placement and the screens present now, and turns
 * a placement to and from one small JSON object kept in the window's own data folder. `opening`
 * picks a screen (the last one, found by name, else the clamped primary), fits the size to that
 * screen's available area and moves the rectangle inside it. `decode` accepts only a bounded
 * object, so no stored file can put the window at an absurd place or size. `load` and `save` wrap
 * the owndata calls and catch every std::exception, so opening and closing the window never depend
 * on the file.
 */
#include "ui/window/WindowPlacement.h"

#include "core/Json.h"
#include "core/OwnDataFile.h"

#include <algorithm>
#include <exception>

namespace
{
// Beyond any screen a desktop has: a geometry outside this is not one the window had.
constexpr int kCoordinateLimit = 100'000;
// The most bytes read from the file. The encoded object holds a name of at most 256 characters and
// four bounded integers, which fits well within this.
constexpr qsizetype kFileLimit = 4096;
// A longer screen name makes `decode` reject the whole placement.
constexpr qsizetype kScreenNameLimit = 256;
const QByteArray kFileName = "geometry.json";

// The three sentences owndata is given for its failures. They are built once, on first use, and
// every call returns the same object.
const owndata::Sentences &sentences()
{
    static const owndata::Sentences words{QStringLiteral("The window's last geometry could not be read safely."),
                                          QStringLiteral("The window's geometry must not redirect through a link."),
                                          QStringLiteral("The window's last geometry could not be opened safely.")};
    return words;
}

// `size` made to fit `room`, but never below the window's minimum.
QSize fitted(QSize size, const QSize &room)
{
    // Bounded first, then raised to the minimum, so the minimum wins on a small screen. For
    // example, a room of 900 x 600 gives 1000 x 700, and the window overhangs the area.
    size = size.boundedTo(room);
    return size.expandedTo(windowplacement::kMinimum);
}

// `rect` moved into `area` as far as it fits (its top-left corner first where it is larger).
QRect movedInto(QRect rect, const QRect &area)
{
    // Worked example: area left 0, width 1920 (right 1919), rect left 1500, width 800. min(1500,
    // 1920 - 800 = 1120) is 1120, and max(0, 1120) is 1120. When the rect is wider than the area,
    // the min goes below the area's left and the max puts it back at the left edge.
    rect.moveLeft(std::max(area.left(), std::min(rect.left(), area.right() + 1 - rect.width())));
    rect.moveTop(std::max(area.top(), std::min(rect.top(), area.bottom() + 1 - rect.height())));
    return rect;
}

// Only a JSON integer is accepted: a float or a string is no coordinate. It is read as qint64 so
// that a huge value is range-checked before it is narrowed to int.
std::optional<int> coordinate(const Json &object, const char *key, int least)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return std::nullopt;
    const auto value = found->get<qint64>();
    if (value < least || value > kCoordinateLimit)
        return std::nullopt;
    return int(value);
}
} // namespace

windowplacement::Opening windowplacement::opening(const std::optional<Placement> &last, const QList<Screen> &screens,
                                                  qsizetype primary)
{
    // With no screen there is nothing to fit to: the last size is only raised to the minimum, and
    // the window sits at the origin.
    if (screens.isEmpty())
        return {-1, QRect(QPoint(0, 0), last ? last->geometry.size().expandedTo(kMinimum) : kFirstStart)};
    // An out-of-range `primary` still selects a screen: a negative value gives the first screen,
    // and one too large gives the last.
    qsizetype index = std::clamp<qsizetype>(primary, 0, screens.size() - 1);
    bool sameScreen = false;
    if (last) {
        const auto named = std::find_if(screens.cbegin(), screens.cend(),
                                        [&](const Screen &screen) { return screen.name == last->screen; });
        if (named != screens.cend()) {
            index = named - screens.cbegin();
            sameScreen = true;
        }
    }
    const QRect area = screens.at(index).available;
    const QSize size = fitted(last ? last->geometry.size() : kFirstStart, area.size());
    QRect placed(QPoint(0, 0), size);
    // The last position is kept only on the same screen. Otherwise the window is centred, because
    // the old coordinates belong to another screen's area. In both cases `movedInto` pulls the
    // window back if the screen has shrunk or moved.
    if (sameScreen)
        placed.moveTopLeft(last->geometry.topLeft());
    else
        placed.moveCenter(area.center());
    return {index, movedInto(placed, area)};
}

QByteArray windowplacement::encode(const Placement &placement)
{
    // The keys must match the ones `decode` reads.
    return json::dump(Json{{"screen", json::toStd(placement.screen)},
                           {"x", placement.geometry.x()},
                           {"y", placement.geometry.y()},
                           {"width", placement.geometry.width()},
                           {"height", placement.geometry.height()}});
}

std::optional<windowplacement::Placement> windowplacement::decode(const QByteArray &bytes)
{
    const std::optional<Json> document = json::tryParse(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    const std::optional<QString> screen = json::string(*document, "screen");
    const std::optional<int> x = coordinate(*document, "x", -kCoordinateLimit);
    const std::optional<int> y = coordinate(*document, "y", -kCoordinateLimit);
    const std::optional<int> width = coordinate(*document, "width", 1);
    const std::optional<int> height = coordinate(*document, "height", 1);
    if (!screen || screen->size() > kScreenNameLimit || !x || !y || !width || !height)
        return std::nullopt;
    return Placement{*screen, QRect(*x, *y, *width, *height)};
}

std::optional<windowplacement::Placement> windowplacement::load()
{
    try {
        const owndata::Folder folder = owndata::open({QStringLiteral("Window")}, sentences());
        const std::optional<QByteArray> bytes =
            owndata::read(folder, kFileName, kFileLimit, sentences(), sentences().unsafe);
        // Both no bytes and bytes that `decode` rejects give no placement.
        return bytes ? decode(*bytes) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void windowplacement::save(const Placement &placement)
{
    try {
        // The folder is opened again on each save. Any exception from opening or writing ends in
        // the catch below.
        owndata::write(owndata::open({QStringLiteral("Window")}, sentences()), kFileName, encode(placement));
    } catch (const std::exception &) {
        // The window closes all the same; it opens at its first-start size next time.
    }
}
