#include "ItemFit.h"

#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlInfo>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace itemfit
{
namespace
{
// Half a point: rounding, never a visible cut.
constexpr qreal kTolerance = 0.5;
// A row's room that counts as free: more than the few points a spacer keeps at its least.
constexpr qreal kSpareRoom = 4.5;
// The most pages of one list the walk turns: a list of a thousand rows is seen at its start and
// over its first hundred pages.
constexpr int kMostPages = 100;
const QString kModule = QStringLiteral("/Tavrilo/Ui/");

bool inside(const QRectF &outer, const QRectF &inner)
{
    return inner.left() >= outer.left() - kTolerance && inner.top() >= outer.top() - kTolerance &&
           inner.right() <= outer.right() + kTolerance && inner.bottom() <= outer.bottom() + kTolerance;
}

bool overlaps(const QRectF &a, const QRectF &b)
{
    const QRectF common = a.intersected(b);
    return common.width() > kTolerance && common.height() > kTolerance;
}

QRectF sceneRect(const QQuickItem *item, const QRectF &local)
{
    return item->mapRectToScene(local);
}

QRectF box(const QQuickItem *item)
{
    return QRectF(0, 0, item->width(), item->height());
}

QQuickItem *contentItemOf(const QQuickItem *flickable)
{
    return flickable->property("contentItem").value<QQuickItem *>();
}

// A list keeps rows it no longer shows among its content's children, still visible to the item
// tree but left undrawn where they were: rows scrolled away and kept for reuse. A row is shown
// only when the list holds it at the index it lies at (its header and footer are shown as any
// item is).
bool setAside(const QQuickItem *item)
{
    QQuickItem *content = item->parentItem();
    QQuickItem *view = content ? content->parentItem() : nullptr;
    if (!view || !view->inherits("QQuickItemView") || contentItemOf(view) != content)
        return false;
    for (const char *own : {"headerItem", "footerItem", "highlightItem"})
        if (view->property(own).value<QQuickItem *>() == item)
            return false;
    int index = -1;
    QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, item->x() + item->width() / 2),
                              Q_ARG(qreal, item->y() + item->height() / 2));
    QQuickItem *held = nullptr;
    QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, held), Q_ARG(int, index));
    return held != item;
}

// Shown: visible with every ancestor, none faded out to nothing, and no row a list set aside.
bool shown(const QQuickItem *item)
{
    if (!item->isVisible())
        return false;
    for (const QQuickItem *up = item; up; up = up->parentItem())
        if (up->opacity() <= 0 || setAside(up))
            return false;
    return true;
}

bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText") || (item->inherits("QQuickTextEdit") && item->property("readOnly").toBool());
}

// What a text paints, in its own coordinates: its laid-out lines (a TextEdit's bounding rectangle
// also holds room for its cursor, which is not text).
QRectF painted(const QQuickItem *text)
{
    if (text->inherits("QQuickTextEdit"))
        return QRectF(0, 0, text->property("contentWidth").toReal(), text->property("contentHeight").toReal());
    return text->boundingRect();
}

bool hasTapHandler(const QQuickItem *item)
{
    const QObjectList &children = item->children();
    return std::any_of(children.cbegin(), children.cend(),
                       [](const QObject *child) { return child->inherits("QQuickTapHandler"); });
}

bool isControl(const QQuickItem *item)
{
    if (item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") || item->inherits("QQuickSpinBox") ||
        hasTapHandler(item))
        return true;
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
           !item->property("readOnly").toBool() && item->isEnabled();
}

// Whether `flickable` lets the user move its content along x (or y).
bool scrolls(const QQuickItem *flickable, bool horizontal)
{
    if (!flickable->property("interactive").toBool())
        return false;
    const qreal content = flickable->property(horizontal ? "contentWidth" : "contentHeight").toReal();
    const qreal extent = horizontal ? flickable->width() : flickable->height();
    if (content <= extent + kTolerance)
        return false;
    const int direction = flickable->property("flickableDirection").toInt();
    // AutoFlickDirection (0) follows the content; HorizontalFlick 1, VerticalFlick 2, both 3.
    return direction == 0 || (direction & (horizontal ? 1 : 2)) != 0;
}

// The QML type of `item` as written in a file ("Button", "ApprovalCard").
QString typeName(const QQuickItem *item)
{
    QString name = QString::fromLatin1(item->metaObject()->className());
    for (const char *cut : {"_QMLTYPE_", "_QML_"})
        if (const qsizetype at = name.indexOf(QLatin1StringView(cut)); at > 0)
            name.truncate(at);
    if (name.startsWith(QLatin1StringView("QQuick")))
        name.remove(0, 6);
    return name;
}

QString fileOf(const QObject *item)
{
    const QQmlContext *context = qmlContext(item);
    return context ? context->baseUrl().toString() : QString();
}

// The nearest of `item` and its ancestors declared in the hub's own files: a style's label inside a
// button belongs to the file the button was written in, and a pop-up's frame (shown in the window's
// overlay) to the file the pop-up was declared in.
QString ownFile(const QQuickItem *item)
{
    for (const QObject *up = item; up;) {
        if (const QString file = fileOf(up); file.contains(kModule))
            return file.section(u'/', -1);
        const auto *visual = qobject_cast<const QQuickItem *>(up);
        up = visual && visual->parentItem() && !visual->inherits("QQuickPopupItem") ? visual->parentItem()
                                                                                    : up->parent();
    }
    return {};
}

QString describeItem(QQuickItem *item)
{
    QStringList parts{typeName(item)};
    if (const QQmlContext *context = qmlContext(item)) {
        if (const QString id = context->nameForObject(item); !id.isEmpty())
            parts << QStringLiteral("id ") + id;
    }
    if (!item->objectName().isEmpty())
        parts << QStringLiteral("\"%1\"").arg(item->objectName());
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        parts << QStringLiteral("text \"%1\"").arg(text.toString().left(48).replace(u'\n', u' '));
    parts << QStringLiteral("at ") + declaredAt(item);
    if (const QString file = ownFile(item); !file.isEmpty() && !declaredAt(item).startsWith(file))
        parts << QStringLiteral("in ") + file;
    return parts.join(u' ');
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)")
        .arg(r.x(), 0, 'f', 1)
        .arg(r.y(), 0, 'f', 1)
        .arg(r.width(), 0, 'f', 1)
        .arg(r.height(), 0, 'f', 1);
}

class Walk
{
public:
    explicit Walk(QQuickWindow *window) : m_window(window) {}

    QList<Fault> faults;

    // A fault once, however often the walk meets it (a list's row seen from several scroll positions).
    void add(Fault fault)
    {
        const QString key = fault.rule + u'|' + fault.item + u'|' + fault.bound;
        if (m_seen.contains(key))
            return;
        m_seen.insert(key);
        faults.append(std::move(fault));
    }

    void item(QQuickItem *item)
    {
        if (!shown(item))
            return;
        bool faulted = false;
        if (item->inherits("QQuickPopupItem"))
            faulted = popup(item);
        else if (isControl(item) && item->width() > 0 && item->height() > 0)
            faulted = control(item);
        else if (isText(item))
            faulted = text(item);
        if (faulted)
            return; // what is inside a cut control is cut with it: one fault says so
        for (QQuickItem *child : item->childItems())
            this->item(child);
    }

    // A list builds only the rows on screen: each list is walked page by page from its start to
    // its end, so that every row is seen built.
    void lists(QQuickItem *root, const std::function<void()> &polish)
    {
        QList<QQuickItem *> views;
        collect(root, views, [](const QQuickItem *i) { return i->inherits("QQuickItemView"); });
        for (QQuickItem *view : views) {
            if (!shown(view) || view->height() <= 0)
                continue;
            const qreal start = view->property("contentY").toReal();
            // The rows' heights are estimated until they are built: the end is read again each page.
            for (int page = 0; page < kMostPages; ++page) {
                const qreal end =
                    view->property("originY").toReal() + view->property("contentHeight").toReal() - view->height();
                const qreal at = view->property("contentY").toReal();
                if (at >= end - kTolerance)
                    break;
                view->setProperty("contentY", std::min(end, at + view->height()));
                polish();
                item(view);
                overlaps(view);
            }
            view->setProperty("contentY", start);
            polish();
        }
    }

    // Each scroll bar shown, over the content of its scrolling area, at both ends of the scrolling.
    void scrollBars(QQuickItem *root, const std::function<void()> &polish)
    {
        QList<QQuickItem *> bars;
        collect(root, bars, [](const QQuickItem *i) { return i->inherits("QQuickScrollBar"); });
        for (QQuickItem *bar : bars) {
            QQuickItem *handle = bar->property("contentItem").value<QQuickItem *>();
            if (!shown(bar) || !handle || !shown(handle) || bar->width() <= 0 || bar->height() <= 0)
                continue;
            QQuickItem *flickable = flickableOf(bar);
            if (!flickable)
                continue;
            const QPointF start(flickable->property("contentX").toReal(), flickable->property("contentY").toReal());
            if (!covers(bar, flickable))
                toEnd(flickable, start, polish);
            covers(bar, flickable);
            flickable->setProperty("contentX", start.x());
            flickable->setProperty("contentY", start.y());
            polish();
        }
    }

    // Moves `flickable` to the far end of its content from `start`. A list's end moves as the rows
    // it builds on the way replace their estimated heights, so it is sought until it holds.
    static void toEnd(QQuickItem *flickable, QPointF start, const std::function<void()> &polish)
    {
        for (int step = 0; step < kMostPages; ++step) {
            const qreal endX = flickable->property("originX").toReal() + flickable->property("contentWidth").toReal() -
                               flickable->width();
            const qreal endY = flickable->property("originY").toReal() + flickable->property("contentHeight").toReal() -
                               flickable->height();
            const QPointF end(std::max(start.x(), endX), std::max(start.y(), endY));
            if (step > 0 && std::abs(flickable->property("contentX").toReal() - end.x()) <= kTolerance &&
                std::abs(flickable->property("contentY").toReal() - end.y()) <= kTolerance)
                return;
            flickable->setProperty("contentX", end.x());
            flickable->setProperty("contentY", end.y());
            polish();
        }
    }

    // Texts and controls drawn over one another: what is seen of each (inside its clips), pairwise,
    // within the window and within each pop-up apart.
    void overlaps(QQuickItem *root)
    {
        QList<std::pair<QQuickItem *, QRectF>> seen;
        gather(root, seen);
        for (qsizetype i = 0; i < seen.size(); ++i) {
            for (qsizetype j = i + 1; j < seen.size(); ++j) {
                const auto &[a, ra] = seen.at(i);
                const auto &[b, rb] = seen.at(j);
                if (popupOf(a) != popupOf(b) || a->isAncestorOf(b) || b->isAncestorOf(a) || !drawn(a) || !drawn(b) ||
                    !itemfit::overlaps(ra, rb))
                    continue;
                add({QStringLiteral("two texts or controls lie over one another"), describeItem(a), ownFile(a), ra,
                     describeItem(b), rb});
            }
        }
    }

private:
    // The texts and controls shown, each with what is seen of it; a control stands for what it holds.
    void gather(QQuickItem *item, QList<std::pair<QQuickItem *, QRectF>> &out)
    {
        if (!shown(item) || item->inherits("QQuickScrollBar"))
            return;
        const bool control = isControl(item) && item->width() > 0 && item->height() > 0;
        if (control || (isText(item) && !item->property("text").toString().isEmpty())) {
            QRectF rect = sceneRect(
                item, control ? box(item) : painted(item).intersected(item->clip() ? box(item) : painted(item)));
            for (const QQuickItem *up = item->parentItem(); up && !rect.isEmpty(); up = up->parentItem())
                if (up->clip())
                    rect = rect.intersected(sceneRect(up, box(up)));
            if (!rect.isEmpty())
                out.append({item, rect});
            if (control)
                return;
        }
        for (QQuickItem *child : item->childItems())
            gather(child, out);
    }

    // A text, or a control that draws something: a bare button laid over a row to take its clicks
    // is meant to lie over the row's texts.
    static bool drawn(const QQuickItem *item)
    {
        if (isText(item) || !item->inherits("QQuickControl"))
            return isText(item);
        const auto *background = item->property("background").value<QQuickItem *>();
        const auto *content = item->property("contentItem").value<QQuickItem *>();
        return (background && background->isVisible()) || (content && content->isVisible());
    }

    static const QQuickItem *popupOf(const QQuickItem *item)
    {
        for (const QQuickItem *up = item; up; up = up->parentItem())
            if (up->inherits("QQuickPopupItem"))
                return up;
        return nullptr;
    }

    static void collect(QQuickItem *item, QList<QQuickItem *> &out, bool (*keep)(const QQuickItem *))
    {
        if (keep(item))
            out.append(item);
        for (QQuickItem *child : item->childItems())
            collect(child, out, keep);
    }

    // The scrolling area a bar belongs to: an ancestor (a bar attached to a Flickable), or the
    // Flickable beside it (a ScrollView's).
    static QQuickItem *flickableOf(QQuickItem *bar)
    {
        for (QQuickItem *up = bar->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable"))
                return up;
            for (QQuickItem *sibling : up->childItems())
                if (sibling->inherits("QQuickFlickable") && sibling != bar)
                    return sibling;
        }
        return nullptr;
    }

    bool covers(QQuickItem *bar, QQuickItem *flickable)
    {
        const QRectF barRect = sceneRect(bar, box(bar));
        const QRectF view = sceneRect(flickable, box(flickable));
        QList<QQuickItem *> content;
        collect(contentItemOf(flickable), content, [](const QQuickItem *i) { return isText(i) || isControl(i); });
        for (QQuickItem *under : content) {
            if (!shown(under))
                continue;
            const QRectF drawn = sceneRect(under, isText(under) ? painted(under) : box(under)).intersected(view);
            if (drawn.isEmpty() || !itemfit::overlaps(drawn, barRect))
                continue;
            add({QStringLiteral("a scroll bar lies over content"), describeItem(under), ownFile(under), drawn,
                 QStringLiteral("scroll bar ") + describeItem(bar), barRect});
            return true;
        }
        return false;
    }

    bool popup(QQuickItem *item)
    {
        const QRectF rect = sceneRect(item, box(item));
        const QRectF window(0, 0, m_window->width(), m_window->height());
        if (inside(window, rect))
            return false;
        add({QStringLiteral("a pop-up leaves the window"), describeItem(item), ownFile(item), rect,
             QStringLiteral("the window"), window});
        return true;
    }

    // A button or a field is seen whole; an area that takes taps (a roster column) may be larger
    // than its scrolling area and is pressed where it shows.
    bool control(QQuickItem *item)
    {
        const bool whole = !hasTapHandler(item) || item->inherits("QQuickControl");
        return reach(item, sceneRect(item, box(item)), whole, QStringLiteral("a control cannot be reached"));
    }

    bool text(QQuickItem *item)
    {
        const QVariant content = item->property("text");
        if (!content.isValid() || content.toString().isEmpty())
            return false;
        const QRectF painted = itemfit::painted(item);
        if (item->clip() && !inside(box(item), painted)) {
            add({QStringLiteral("a text clips its own lines"), describeItem(item), ownFile(item),
                 sceneRect(item, painted), QStringLiteral("its own box"), sceneRect(item, box(item))});
            return true;
        }
        // Text.ElideNone is 3; a text that elides shows that it lost something.
        if (item->inherits("QQuickText") && item->property("elide").toInt() == 3 &&
            item->property("truncated").toBool()) {
            add({QStringLiteral("a text loses lines without an ellipsis"), describeItem(item), ownFile(item),
                 sceneRect(item, painted), QStringLiteral("its line limit"), sceneRect(item, box(item))});
            return true;
        }
        // Text.ElideRight is 1. A text shortened on purpose says how many lines it may take (an
        // excerpt's two, a name's one); one that has no line limit of its own was cut where its box
        // ended, mid-word: a button's label ("Ap…"), a column's header, a check's name.
        if (item->inherits("QQuickText") && item->property("elide").toInt() == 1 &&
            item->property("maximumLineCount").toInt() == std::numeric_limits<int>::max() &&
            item->property("truncated").toBool()) {
            add({QStringLiteral("a text is shortened without a line limit of its own"), describeItem(item),
                 ownFile(item), sceneRect(item, painted), QStringLiteral("its own box"), sceneRect(item, box(item))});
            return true;
        }
        // A one-line label that elides gives way for want of room: where its row had room to spare,
        // the row was laid out wrong (a width capped below what the window offers, a fill that
        // followed another column), and the label lost its end for nothing.
        if (const qreal room = spareRoom(item); room > kSpareRoom && elidedLabel(item)) {
            add({QStringLiteral("a label is elided while its row has free room"), describeItem(item), ownFile(item),
                 sceneRect(item, box(item)), QStringLiteral("%1 points to spare in its row").arg(room, 0, 'f', 1),
                 {}});
            return true;
        }
        return reach(item, sceneRect(item, painted.intersected(item->clip() ? box(item) : painted)), false,
                     QStringLiteral("a text is cut"));
    }

    // A text of one line that lost part of itself to an ellipsis.
    static bool elidedLabel(const QQuickItem *item)
    {
        // Text.ElideNone is 3; Text.NoWrap 0.
        return item->inherits("QQuickText") && item->property("elide").toInt() != 3 &&
               item->property("truncated").toBool() &&
               (item->property("maximumLineCount").toInt() == 1 || item->property("wrapMode").toInt() == 0);
    }

    // A value of `child`'s Layout attached properties; 0 outside a layout.
    static qreal layoutValue(QQuickItem *child, const char *name)
    {
        const QQmlProperty property(child, QStringLiteral("Layout.") + QLatin1StringView(name), qmlContext(child));
        return property.isValid() ? property.read().toReal() : 0;
    }

    // What a row leaves over beside its children (their widths, margins and the spacing between
    // them): an empty item in a row (a flexible space) is room too.
    static qreal rowSlack(QQuickItem *row)
    {
        qreal used = 0;
        int shown = 0;
        for (QQuickItem *child : row->childItems()) {
            if (!child->isVisible())
                continue;
            ++shown;
            const bool space = qstrcmp(child->metaObject()->className(), "QQuickItem") == 0 &&
                               child->childItems().isEmpty();
            if (!space)
                used += child->width() + layoutValue(child, "leftMargin") + layoutValue(child, "rightMargin");
        }
        used += std::max(0, shown - 1) * row->property("spacing").toReal();
        return std::max(qreal(0), row->width() - used);
    }

    // The room `item` could have had on its line: what the rows it lies in leave over, and what a
    // column leaves beside the part that holds it, up to the control, scrolling area, clip or pop-up
    // it lies in (whose width is its own affair).
    static qreal spareRoom(const QQuickItem *item)
    {
        qreal room = 0;
        const QQuickItem *child = item;
        for (QQuickItem *up = item->parentItem(); up; child = up, up = up->parentItem()) {
            if (up->inherits("QQuickControl") || up->inherits("QQuickFlickable") || up->inherits("QQuickPopupItem") ||
                up->clip())
                break;
            if (up->inherits("QQuickRowLayout") || up->inherits("QQuickRow"))
                room += rowSlack(up);
            else if (up->inherits("QQuickColumnLayout") || up->inherits("QQuickColumn"))
                room += std::max(qreal(0), up->width() - child->width() -
                                               layoutValue(const_cast<QQuickItem *>(child), "leftMargin") -
                                               layoutValue(const_cast<QQuickItem *>(child), "rightMargin"));
        }
        return room;
    }

    // Whether `rect` (of `item`, in the window) can be seen whole: inside every clipping ancestor
    // and the window, after each scrolling area between has brought it into view.
    bool reach(QQuickItem *item, QRectF rect, bool control, const QString &rule)
    {
        for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
            if (up->inherits("QQuickFlickable")) {
                QQuickItem *content = contentItemOf(up);
                if (content && content->isAncestorOf(item)) {
                    if (const std::optional<QString> refusal = scrollIntoView(up, rect, control)) {
                        add({rule, describeItem(item), ownFile(item), rect, *refusal, sceneRect(up, box(up))});
                        return true;
                    }
                }
            }
            if (up->clip() && !inside(sceneRect(up, box(up)), rect)) {
                add({rule, describeItem(item), ownFile(item), rect,
                     QStringLiteral("clipping ancestor ") + describeItem(up), sceneRect(up, box(up))});
                return true;
            }
        }
        const QRectF window(0, 0, m_window->width(), m_window->height());
        if (!inside(window, rect)) {
            add({rule, describeItem(item), ownFile(item), rect, QStringLiteral("the window"), window});
            return true;
        }
        return false;
    }

    // Moves `rect` (in the window) to where scrolling `flickable` shows it; why it cannot, if so.
    static std::optional<QString> scrollIntoView(QQuickItem *flickable, QRectF &rect, bool control)
    {
        QRectF local = flickable->mapRectFromScene(rect);
        const QRectF view = box(flickable);
        const QQuickItem *content = contentItemOf(flickable);
        QRectF extent(content->x() + flickable->property("originX").toReal(),
                      content->y() + flickable->property("originY").toReal(),
                      flickable->property("contentWidth").toReal(), flickable->property("contentHeight").toReal());
        // A list's origin and height are estimates from the rows it has built, read again as rows are
        // built or change height: it scrolls to the rows it holds, which lie where it will show them,
        // though the estimate may not have caught up with them yet.
        if (flickable->inherits("QQuickItemView") && !content->childItems().isEmpty()) {
            const QRectF rows = content->mapRectToItem(flickable, const_cast<QQuickItem *>(content)->childrenRect());
            extent.setTop(std::min(extent.top(), rows.top()));
            extent.setBottom(std::max(extent.bottom(), rows.bottom()));
        }
        const QString name = QStringLiteral("scrolling area ") + describeItem(flickable);
        for (const bool horizontal : {true, false}) {
            if (!scrolls(flickable, horizontal))
                continue;
            const qreal start = horizontal ? local.left() : local.top();
            const qreal length = horizontal ? local.width() : local.height();
            const qreal extentStart = horizontal ? extent.left() : extent.top();
            const qreal extentLength = horizontal ? extent.width() : extent.height();
            const qreal viewLength = horizontal ? view.width() : view.height();
            if (start < extentStart - kTolerance || start + length > extentStart + extentLength + kTolerance)
                return QStringLiteral("the content (%1) of ").arg(rectText(flickable->mapRectToScene(extent))) + name;
            if (length > viewLength + kTolerance) {
                if (control)
                    return QStringLiteral("the size of ") + name;
                // A long text is read by scrolling through it: its part in view is what is checked.
                if (horizontal)
                    local = QRectF(0, local.top(), viewLength, local.height());
                else
                    local = QRectF(local.left(), 0, local.width(), viewLength);
                continue;
            }
            const qreal placed = std::clamp(start, qreal(0), viewLength - length);
            if (horizontal)
                local.moveLeft(placed);
            else
                local.moveTop(placed);
        }
        rect = flickable->mapRectToScene(local);
        return std::nullopt;
    }

    QQuickWindow *m_window;
    QSet<QString> m_seen;
};
} // namespace

std::string describe(const Fault &fault)
{
    return QStringLiteral("%1: %2 %3 crosses %4 %5")
        .arg(fault.rule, fault.item, rectText(fault.rect), fault.bound, rectText(fault.boundRect))
        .toStdString();
}

QList<Fault> check(QQuickWindow *window, const std::function<void()> &polish)
{
    Walk walk(window);
    walk.item(window->contentItem());
    walk.overlaps(window->contentItem());
    walk.lists(window->contentItem(), polish);
    walk.scrollBars(window->contentItem(), polish);
    return walk.faults;
}

bool isShown(const QQuickItem *item)
{
    return shown(item);
}

bool isPressable(const QQuickItem *item)
{
    return isControl(item);
}

QString declaredAt(QQuickItem *item)
{
    QString file = fileOf(item).section(u'/', -1);
    QQmlEngine *engine = qmlEngine(item);
    if (!engine)
        return file;
    // The line is known only to the engine's own diagnostics: a note about the item carries it.
    QString line;
    const QMetaObject::Connection listening =
        QObject::connect(engine, &QQmlEngine::warnings, engine, [&line](const QList<QQmlError> &errors) {
            if (!errors.isEmpty() && errors.constFirst().description().contains(QLatin1StringView(kProbe)))
                line = QString::number(errors.constFirst().line());
        });
    qmlInfo(item) << kProbe;
    QObject::disconnect(listening);
    return line.isEmpty() || line == QLatin1StringView("-1") ? file : file + u':' + line;
}
} // namespace itemfit

namespace itemfit
{
QStringList cutAtTheBottom(QQuickItem *view)
{
    QStringList found;
    const qreal edge = view->height();
    QList<QQuickItem *> items{view};
    for (qsizetype i = 0; i < items.size(); ++i)
        items.append(items[i]->childItems());
    for (QQuickItem *item : std::as_const(items)) {
        if (!item->isVisible() || (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit")))
            continue;
        bool shown = true;
        const QRectF lines = item->mapRectToItem(view, item->boundingRect());
        // What a clipping item inside the view (a card's own scrolling details) leaves of it.
        QRectF seen = lines;
        for (QQuickItem *up = item; up && up != view && shown; up = up->parentItem()) {
            shown = up->isVisible() && up->opacity() > 0;
            if (up != item && up->clip())
                seen = seen.intersected(up->mapRectToItem(view, QRectF(0, 0, up->width(), up->height())));
        }
        if (!shown || seen.isEmpty() || seen.top() >= edge || seen.bottom() <= edge + 0.5)
            continue;
        // Between two of its lines the edge cuts none.
        const qreal line = item->property("contentHeight").toReal() / std::max(1, item->property("lineCount").toInt());
        const qreal into = std::fmod(edge - lines.top(), line);
        if (into > 0.5 && into < line - 0.5)
            found.append(QStringLiteral("%1: %2").arg(declaredAt(item), item->property("text").toString().left(40)));
    }
    return found;
}
} // namespace itemfit
