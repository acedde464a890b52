#include "workspace/ShellLines.h"

#include <algorithm>

int ShellLines::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ShellLines::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size() || role != TextRole)
        return {};
    return m_rows[size_t(index.row())];
}

QHash<int, QByteArray> ShellLines::roleNames() const
{
    return {{TextRole, "text"}};
}

void ShellLines::clear()
{
    beginResetModel();
    m_rows.clear();
    m_ends.clear();
    m_open = 0;
    m_finishedUpTo = 0;
    endResetModel();
}

void ShellLines::removeCutRows(qint64 cut)
{
    // A row partly cut stays whole: a view never shows half a line.
    size_t gone = 0;
    while (gone < m_ends.size() && m_ends[gone] <= cut)
        ++gone;
    if (gone == 0)
        return;
    beginRemoveRows({}, 0, int(gone) - 1);
    m_rows.erase(m_rows.begin(), m_rows.begin() + qsizetype(gone));
    m_ends.erase(m_ends.begin(), m_ends.begin() + qsizetype(gone));
    endRemoveRows();
}

void ShellLines::sync(const ShellTranscript &transcript)
{
    const QByteArrayView text = transcript.utf8();
    const qint64 cut = transcript.cutBytes();
    const qint64 end = cut + text.size();
    const qint64 openStart = std::max(end - transcript.openBytes(), cut);

    // The lines finished since the last call; those wholly cut meanwhile were never shown.
    qint64 from = std::max(m_finishedUpTo, cut);
    std::vector<std::pair<QString, qint64>> finished;
    while (from < openStart) {
        const QByteArrayView rest = text.sliced(from - cut, openStart - from);
        const qsizetype feed = rest.indexOf('\n');
        const qsizetype length = feed < 0 ? rest.size() : feed;
        from += length + 1;
        finished.emplace_back(QString::fromUtf8(rest.first(length)), std::min(from, openStart));
    }
    m_finishedUpTo = std::max(m_finishedUpTo, openStart);

    // The open lines: the one the cursor is on, with a bar below it or a blank line above it. An
    // erased last line shows as no line, as a line feed that opens none.
    std::vector<QString> open;
    for (QByteArrayView rest = text.sliced(openStart - cut);;) {
        const qsizetype feed = rest.indexOf('\n');
        open.push_back(QString::fromUtf8(feed < 0 ? rest : rest.first(feed)));
        if (feed < 0)
            break;
        rest = rest.sliced(feed + 1);
    }
    if (open.back().isEmpty())
        open.pop_back();

    // The rows that were open take the new ones in order, finished first; the rest are added or go.
    const size_t firstOpen = m_rows.size() - m_open;
    const size_t count = finished.size() + open.size();
    const auto next = [&](size_t i) -> QString & {
        return i < finished.size() ? finished[i].first : open[i - finished.size()];
    };
    for (size_t i = 0; i < std::min(count, m_open); ++i) {
        const int row = int(firstOpen + i);
        if (m_rows[size_t(row)] != next(i)) {
            m_rows[size_t(row)] = std::move(next(i));
            Q_EMIT dataChanged(index(row), index(row), {TextRole});
        }
    }
    if (count > m_open) {
        beginInsertRows({}, int(m_rows.size()), int(firstOpen + count) - 1);
        for (size_t i = m_open; i < count; ++i)
            m_rows.push_back(std::move(next(i)));
        endInsertRows();
    } else if (count < m_open) {
        beginRemoveRows({}, int(firstOpen + count), int(m_rows.size()) - 1);
        m_rows.resize(firstOpen + count);
        endRemoveRows();
    }
    for (const auto &line : finished)
        m_ends.push_back(line.second);
    m_open = open.size();
    removeCutRows(cut);
}
