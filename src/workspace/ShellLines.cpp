#include "workspace/ShellLines.h"

#include "core/ShownText.h"
#include "core/TextBreaks.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace
{
// A row to show, with the end of its finished line (none for an open one).
struct Row
{
    QString text;
    std::optional<qint64> end;
};

// Appends the display rows of `line`: one for a line of up to kRowUnits units, however short.
void appendRows(std::vector<Row> &rows, const QString &line, std::optional<qint64> end)
{
    const QStringView view(line);
    qsizetype from = 0;
    do {
        const qsizetype rowEnd = textbreaks::rowEnd(view, from, textbreaks::kRowUnits);
        rows.push_back({from == 0 && rowEnd == line.size() ? line : view.sliced(from, rowEnd - from).toString(), end});
        from = rowEnd;
    } while (from < view.size());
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
    m_open = 0;
    m_finishedUpTo = 0;
    endResetModel();
    updateLastLines();
}

void ShellLines::updateLastLines()
{
    QStringList last;
    for (size_t i = m_rows.size() - std::min(m_rows.size(), kLastLines); i < m_rows.size(); ++i)
        last.append(m_rows[i]);
    if (QString joined = last.join(u'\n'); joined != m_lastLines) {
        m_lastLines = std::move(joined);
        Q_EMIT lastLinesChanged();
    }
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
    const QByteArrayView text = transcript.finished();
    const QByteArray openText = transcript.open();
    const qint64 kept = transcript.cutBytes();
    const qint64 openStart = kept + text.size();
    // The transcript keeps its last kMaximumBytes, the history giving way to the screen's lines.
    const qint64 cut = std::max(kept, openStart + openText.size() - ShellTranscript::kMaximumBytes);

    // The lines finished since the last call, each ended by a line feed; those wholly cut meanwhile
    // were never shown.
    qint64 from = std::max(m_finishedUpTo, cut);
    std::vector<std::pair<QString, qint64>> finished;
    while (from < openStart) {
        const QByteArrayView rest = text.sliced(from - kept, openStart - from);
        const qsizetype feed = rest.indexOf('\n');
        const qsizetype length = feed < 0 ? rest.size() : feed;
        from += length + 1;
        finished.emplace_back(showntext::controlsShown(QString::fromUtf8(rest.first(length))), std::min(from, openStart));
    }
    m_finishedUpTo = std::max(m_finishedUpTo, openStart);

    // The open lines: the history's last line and the screen's lines, which later output may change;
    // what the cap leaves of them when they alone pass it (one line longer than the cap).
    const QByteArrayView openKept = ShellTranscript::lastBytes(openText);
    std::vector<QString> open;
    for (QByteArrayView rest = openKept;;) {
        const qsizetype feed = rest.indexOf('\n');
        open.push_back(showntext::controlsShown(QString::fromUtf8(feed < 0 ? rest : rest.first(feed))));
        if (feed < 0)
            break;
        rest = rest.sliced(feed + 1);
    }
    if (open.size() == 1 && open.back().isEmpty())
        open.pop_back();

    std::vector<Row> rows;
    for (const auto &[line, lineEnd] : finished)
        appendRows(rows, line, lineEnd);
    for (const QString &line : open)
        appendRows(rows, line, std::nullopt);

    // The rows that were open take the new ones in order, finished first; the rest are added or go.
    const size_t firstOpen = m_rows.size() - m_open;
    for (size_t i = 0; i < std::min(rows.size(), m_open); ++i) {
        const int row = int(firstOpen + i);
        if (m_rows[size_t(row)] != rows[i].text) {
            m_rows[size_t(row)] = std::move(rows[i].text);
            Q_EMIT dataChanged(index(row), index(row), {TextRole});
        }
    }
    if (rows.size() > m_open) {
        beginInsertRows({}, int(m_rows.size()), int(firstOpen + rows.size()) - 1);
        for (size_t i = m_open; i < rows.size(); ++i)
            m_rows.push_back(std::move(rows[i].text));
        endInsertRows();
    } else if (rows.size() < m_open) {
        beginRemoveRows({}, int(firstOpen + rows.size()), int(m_rows.size()) - 1);
        m_rows.resize(firstOpen + rows.size());
        endRemoveRows();
    }
    m_open = 0;
    for (const Row &row : rows) {
        if (row.end)
            m_ends.push_back(*row.end);
        else
            ++m_open;
    }
    removeCutRows(cut);
    updateLastLines();
}
