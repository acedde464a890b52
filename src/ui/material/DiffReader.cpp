/*
 * Shows a diff as one text that the keyboard and a screen reader can move through. `DiffReader`
 * holds the diff, its path and its rows. It builds the diff's reading with `diffreading::read` the
 * first time it is needed and caches it until the diff changes. The caret is an offset into that
 * reading's text. Keys move it, and each move is announced as an accessible text-cursor event. The
 * caret's line maps through its source offsets and `TextRows::rowOf` to `firstRow` and `lastRow`.
 * `DiffReaderAccessible`, registered for each reader, serves the reading as read-only text.
 */
#include "ui/material/DiffReader.h"

#include "core/ShownText.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <algorithm>

namespace
{
// The reader as a screen reader finds it: one multi-line text, read only, named after the file, whose
// caret is the reader's.
class DiffReaderAccessible : public QAccessibleObject, public QAccessibleTextInterface
{
public:
    explicit DiffReaderAccessible(DiffReader *reader) : QAccessibleObject(reader) {}

    DiffReader *reader() const { return static_cast<DiffReader *>(object()); }
    const QString &reading() const { return reader()->reading().text; }

    QWindow *window() const override { return reader()->window(); }
    // The nearest item around it that the tree holds, as Qt Quick's own items have theirs.
    QAccessibleInterface *parent() const override
    {
        // Walks up the parent items, stopping at the window's content item, and returns the first
        // that has an interface; otherwise it returns the window's.
        QQuickWindow *window = reader()->window();
        for (QQuickItem *up = reader()->parentItem(); up; up = up->parentItem()) {
            if (window && up == window->contentItem())
                break;
            if (QAccessibleInterface *found = QAccessible::queryAccessibleInterface(up))
                return found;
        }
        return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    // No children: the whole diff is a single text.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name)
            return reader()->title();
        if (type == QAccessible::Value)
            return reading();
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.multiLine = true;
        state.focusable = true;
        state.selectableText = true;
        state.focused = reader()->hasActiveFocus();
        // Hidden when the item, its window or the window's visibility is missing.
        state.invisible = !reader()->isVisible() || !window() || !window()->isVisible();
        return state;
    }
    QRect rect() const override
    {
        QQuickWindow *window = reader()->window();
        if (!window || !reader()->isVisible())
            return {};
        // The item's own rectangle, mapped to the scene and then to screen coordinates.
        const QRectF scene = reader()->mapRectToScene(QRectF(0, 0, reader()->width(), reader()->height()));
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // Nothing is selected: the reading is read, not copied (the rows are selected and copied).
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return reader()->cursorPosition(); }
    void setCursorPosition(int position) override { reader()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        const QString &all = reading();
        // Out-of-range bounds shorten the slice instead of failing: with 10 characters, (8, 20)
        // gives 2 characters and (12, 5) clamps to (10, 10), which is empty.
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.sliced(start, end - start);
    }
    int characterCount() const override { return int(reading().size()); }
    // No per-character geometry: no rectangles and no offset at a point.
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    // Moving the caret to the start also changes `firstRow`, which the view follows.
    void scrollToSubstring(int start, int) override { reader()->setCursorPosition(start); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = offset;
        *end = offset;
        return {};
    }
};
} // namespace

DiffReader::DiffReader(QQuickItem *parent) : QQuickItem(parent)
{
    // In the accessibility cache before anyone asks for it: Qt Quick would make an element of its
    // own, which knows nothing of the reading.
    QAccessible::registerAccessibleInterface(new DiffReaderAccessible(this));
}

void DiffReader::setDiff(const QString &diff)
{
    if (diff == m_diff)
        return;
    m_diff = diff;
    // Dropped before the signal, so handlers that call `reading()` get the new diff's reading.
    m_reading.reset();
    Q_EMIT diffChanged();
    // Forces `setCursorPosition(0)` to differ and emit, even when the caret was already at 0,
    // because offset 0 now lies in a different text.
    m_cursor = -1;
    setCursorPosition(0);
}

void DiffReader::setPath(const QString &path)
{
    if (path == m_path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
}

void DiffReader::setRows(TextRows *rows)
{
    if (rows == m_rows)
        return;
    // Drops every connection from the old rows to this reader.
    if (m_rows)
        disconnect(m_rows, nullptr, this, nullptr);
    m_rows = rows;
    // The rows follow the same diff, perhaps after the reader: the caret's rows are read again.
    if (m_rows)
        connect(m_rows, &QAbstractItemModel::modelReset, this, &DiffReader::cursorPositionChanged);
    Q_EMIT rowsChanged();
    // `firstRow` and `lastRow` depend on the rows and notify through this signal.
    Q_EMIT cursorPositionChanged();
}

QString DiffReader::title() const
{
    if (m_path.isEmpty())
        return QCoreApplication::translate("DiffReader", "Diff");
    return QCoreApplication::translate("DiffReader", "Diff of %1").arg(showntext::fileName(m_path));
}

const diffreading::Reading &DiffReader::reading() const
{
    // Built lazily through the mutable cache, so a const getter can fill it.
    if (!m_reading)
        m_reading = diffreading::read(m_diff);
    return *m_reading;
}

void DiffReader::setCursorPosition(int position)
{
    // The caret may sit after the last character: with a 50-character reading, 80 becomes 50 and
    // -1 becomes 0.
    position = std::clamp(position, 0, int(reading().text.size()));
    if (position == m_cursor)
        return;
    m_cursor = position;
    Q_EMIT cursorPositionChanged();
    // The event is built only when an accessibility client is listening.
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, m_cursor);
        QAccessible::updateAccessibility(&moved);
    }
}

int DiffReader::caretLine() const
{
    return reading().lineAt(m_cursor);
}

int DiffReader::rowOfUnit(qsizetype unit) const
{
    return m_rows ? m_rows->rowOf(unit) : -1;
}

int DiffReader::firstRow() const
{
    const diffreading::Reading &read = reading();
    if (read.lines.empty())
        return -1;
    return rowOfUnit(read.lines[size_t(caretLine())].source);
}

int DiffReader::lastRow() const
{
    const diffreading::Reading &read = reading();
    if (read.lines.empty())
        return -1;
    const diffreading::Line &line = read.lines[size_t(caretLine())];
    // The line's last source unit. For an empty line (source 40, sourceEnd 40), `max(40, 39)`
    // keeps 40; for 40 to 52 it is 51.
    return rowOfUnit(std::max(line.source, line.sourceEnd - 1));
}

void DiffReader::keyPressEvent(QKeyEvent *event)
{
    const diffreading::Reading &read = reading();
    // The keypad flag is removed so keypad arrows and Home/End act like the main keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int line = caretLine();
    const int lines = int(read.lines.size());
    // To `target`'s line, as far along it as the caret is along its own.
    const auto toLine = [&](int target) {
        if (lines == 0)
            return 0;
        target = std::clamp(target, 0, lines - 1);
        // Keeps the column. With the caret at 105 on a line starting at 100 (column 5), a next
        // line spoken from 130 to 132 gives `min(135, 132)` = 132.
        const qsizetype column = m_cursor - read.lines[size_t(line)].spoken;
        const qsizetype start = read.lines[size_t(target)].spoken;
        return int(std::min(start + column, read.spokenEnd(target)));
    };
    std::optional<int> to;
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Down:
            to = toLine(line + 1);
            break;
        case Qt::Key_Up:
            to = toLine(line - 1);
            break;
        case Qt::Key_PageDown:
            // At least one line, even when `pageLines` is 0 or negative.
            to = toLine(line + std::max(1, m_pageLines));
            break;
        case Qt::Key_PageUp:
            to = toLine(line - std::max(1, m_pageLines));
            break;
        case Qt::Key_Left:
            // May step to -1 or past the end; `setCursorPosition` clamps it.
            to = m_cursor - 1;
            break;
        case Qt::Key_Right:
            to = m_cursor + 1;
            break;
        case Qt::Key_Home:
            to = lines ? int(read.lines[size_t(line)].spoken) : 0;
            break;
        case Qt::Key_End:
            // `spokenEnd` gives 0 for an empty reading.
            to = int(read.spokenEnd(line));
            break;
        default:
            break;
        }
    } else if (modifiers == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Home)
            to = 0;
        else if (event->key() == Qt::Key_End)
            to = int(read.text.size());
    }
    // Keys not handled here, Tab among them, are ignored so they propagate to the parent items.
    if (!to) {
        event->ignore();
        return;
    }
    setCursorPosition(*to);
    event->accept();
}
