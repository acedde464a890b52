#include "workspace/ShellLines.h"

#include "core/TextBreaks.h"

#include <algorithm>
#include <optional>

namespace
{
// The display rows of one line: one for a line of up to kRowUnits units, however short.
std::vector<QString> rowsOf(const QString &line)
{
    std::vector<QString> rows;
    const QStringView view(line);
    qsizetype from = 0;
    do {
        const qsizetype end = textbreaks::rowEnd(view, from, textbreaks::kRowUnits);
        rows.push_back(line.size() == end && from == 0 ? line : view.sliced(from, end - from).toString());
        from = end;
    } while (from < view.size());
    return rows;
}
} // namespace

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
    m_openRows = 0;
    m_finishedUpTo = 0;
    endResetModel();
}

void ShellLines::removeCutRows(qint64 cut)
{
    // A line partly cut stays whole: a view never shows half a line.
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

void ShellLines::replaceOpenRows(std::vector<QString> rows)
{
    const size_t first = m_rows.size() - m_openRows;
    const size_t kept = std::min(m_openRows, rows.size());
    std::optional<size_t> changedFrom;
    size_t changedTo = 0;
    for (size_t i = 0; i < kept; ++i) {
        QString &row = m_rows[first + i];
        if (row == rows[i])
            continue;
        row = std::move(rows[i]);
        changedFrom = changedFrom.value_or(i);
        changedTo = i;
    }
    if (changedFrom)
        Q_EMIT dataChanged(index(int(first + *changedFrom)), index(int(first + changedTo)), {TextRole});
    if (rows.size() > m_openRows) {
        beginInsertRows({}, int(m_rows.size()), int(first + rows.size()) - 1);
        for (size_t i = kept; i < rows.size(); ++i)
            m_rows.push_back(std::move(rows[i]));
        m_openRows = rows.size();
        endInsertRows();
    } else if (rows.size() < m_openRows) {
        beginRemoveRows({}, int(first + rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(first + rows.size());
        m_openRows = rows.size();
        endRemoveRows();
    }
}

void ShellLines::appendRows(std::vector<std::pair<QString, qint64>> rows)
{
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (auto &[row, end] : rows) {
        m_rows.push_back(std::move(row));
        m_ends.push_back(end);
    }
    endInsertRows();
}

void ShellLines::sync(const ShellTranscript &transcript)
{
    const QByteArrayView text = transcript.utf8();
    const qint64 cut = transcript.cutBytes();
    const qint64 end = cut + text.size();
    const qint64 openStart = std::max(end - transcript.lastLineBytes(), cut);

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

    auto next = finished.begin();
    if (next != finished.end() && m_openRows > 0) {
        // The open line is the first that was finished: its rows stay where they are.
        replaceOpenRows(rowsOf(next->first));
        m_ends.resize(m_rows.size(), next->second);
        m_openRows = 0;
        ++next;
    }
    std::vector<std::pair<QString, qint64>> rows;
    for (; next != finished.end(); ++next)
        for (QString &row : rowsOf(next->first))
            rows.emplace_back(std::move(row), next->second);
    appendRows(std::move(rows));
    removeCutRows(cut);

    // An erased line shows as no row, as a line feed that opens none.
    const QString open = QString::fromUtf8(text.sliced(openStart - cut));
    replaceOpenRows(open.isEmpty() ? std::vector<QString>() : rowsOf(open));
}
