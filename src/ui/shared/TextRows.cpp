#include "ui/shared/TextRows.h"

#include "core/ShownText.h"
#include "core/TextBreaks.h"

#include <algorithm>

std::deque<TextRows::Row> TextRows::split(qsizetype from) const
{
    std::deque<Row> rows;
    const QStringView all(m_text);
    qsizetype start = from - m_base;
    while (start < all.size()) {
        const qsizetype feed = all.indexOf(u'\n', start);
        const qsizetype end = feed < 0 ? all.size() : feed;
        const bool crlf = feed >= 0 && end > start && all[end - 1] == u'\r';
        const QStringView line = all.sliced(start, end - start - (crlf ? 1 : 0));
        qsizetype at = 0;
        do {
            const qsizetype rowEnd = textbreaks::rowEnd(line, at, textbreaks::kRowUnits);
            rows.push_back({m_base + start + at, rowEnd - at, feed < 0 && rowEnd == line.size()});
            at = rowEnd;
        } while (at < line.size());
        start = feed < 0 ? all.size() : feed + 1;
    }
    return rows;
}

int TextRows::rowOf(qsizetype unit) const
{
    const qsizetype held = m_base + unit;
    const auto after = std::upper_bound(m_rows.cbegin(), m_rows.cend(), held,
                                        [](qsizetype at, const Row &row) { return at < row.start; });
    return after == m_rows.cbegin() ? -1 : int(after - m_rows.cbegin()) - 1;
}

void TextRows::removeAllRows()
{
    if (m_rows.empty())
        return;
    beginRemoveRows({}, 0, int(m_rows.size()) - 1);
    m_rows.clear();
    endRemoveRows();
}

void TextRows::setText(const QString &text)
{
    if (text == m_text)
        return;
    // The rows that go are removed and the new ones inserted, never reset: a list view resets by
    // cancelling the row it is still making by that row's index, which a reset to fewer rows has taken
    // away ("DelegateModel::cancel: index out range", the thinking's rows at a project switch).
    removeAllRows();
    m_text = text;
    m_base = 0;
    std::deque<Row> rows = split(0);
    if (!rows.empty()) {
        beginInsertRows({}, 0, int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
    }
    Q_EMIT textChanged();
}

void TextRows::append(QStringView piece)
{
    if (piece.isEmpty())
        return;
    // The rows from the last one, when its line is open, are made again: the piece may end its line
    // or lengthen it past a row.
    const bool reopen = !m_rows.empty() && m_rows.back().open;
    const qsizetype from = reopen ? m_rows.back().start : m_base + m_text.size();
    m_text.append(piece);
    std::deque<Row> added = split(from);
    if (reopen) {
        const int last = int(m_rows.size()) - 1;
        m_rows.back() = added.front();
        added.pop_front();
        Q_EMIT dataChanged(index(last), index(last), {TextRole, SourceRole});
    }
    if (!added.empty()) {
        const int first = int(m_rows.size());
        beginInsertRows({}, first, first + int(added.size()) - 1);
        m_rows.insert(m_rows.end(), added.begin(), added.end());
        endInsertRows();
    }
    Q_EMIT textChanged();
}

void TextRows::removeFirst(qsizetype units)
{
    units = std::min(units, m_text.size());
    if (units <= 0)
        return;
    if (units == m_text.size()) {
        removeAllRows();
        m_text.clear();
        m_base += units;
        Q_EMIT textChanged();
        return;
    }
    m_text.remove(0, units);
    m_base += units;
    // A row goes when all it held went; one that ends where the text now begins stays as an empty
    // line when a line break follows it, and goes when the next row goes on with its line.
    int gone = 0;
    while (size_t(gone) < m_rows.size()) {
        const qsizetype end = m_rows[size_t(gone)].start + m_rows[size_t(gone)].length;
        const bool continued = size_t(gone) + 1 < m_rows.size() && m_rows[size_t(gone) + 1].start == end;
        if (end > m_base || (end == m_base && !continued))
            break;
        ++gone;
    }
    if (gone > 0) {
        beginRemoveRows({}, 0, gone - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + gone);
        endRemoveRows();
    }
    if (!m_rows.empty() && m_rows.front().start < m_base) {
        Row &first = m_rows.front();
        first.length -= m_base - first.start;
        first.start = m_base;
        Q_EMIT dataChanged(index(0), index(0), {TextRole, SourceRole});
    }
    Q_EMIT textChanged();
}

int TextRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString TextRows::rowText(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return {};
    const Row &r = m_rows[size_t(row)];
    return QStringView(m_text).sliced(r.start - m_base, r.length).toString();
}

QVariant TextRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == TextRole)
        return showntext::controlsShown(rowText(index.row()));
    if (role == SourceRole)
        return rowText(index.row());
    return {};
}

QHash<int, QByteArray> TextRows::roleNames() const
{
    return {{TextRole, "text"}, {SourceRole, "source"}};
}
