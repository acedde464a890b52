/*
 * Splits a text into rows for a list view. Each line, without its line feed and any CR before it,
 * is cut into one or more rows at the ends `textbreaks::rowEnd` chooses. Each row is stored as a
 * start and a length into the held text. A row's text is copied out only when the view asks for it
 * under the "text" role. Each new text rebuilds all rows inside a model reset.
 */
#include "ui/material/DocumentRows.h"

#include "core/TextBreaks.h"

void DocumentRows::setText(const QString &text)
{
    if (text == m_text)
        return;
    beginResetModel();
    m_text = text;
    m_rows.clear();
    const QStringView all(m_text);
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype feed = all.indexOf(u'\n', start);
        qsizetype end = feed < 0 ? all.size() : feed;
        // A line ended by CR LF shows without its CR.
        const QStringView line = all.sliced(start, end - start - (feed >= 0 && end > start && all[end - 1] == u'\r'));
        qsizetype from = 0;
        // A do-while, so an empty line still yields one zero-length row.
        do {
            const qsizetype rowEnd = textbreaks::rowEnd(line, from, textbreaks::kRowUnits);
            m_rows.push_back({start + from, rowEnd - from});
            from = rowEnd;
        } while (from < line.size());
        start = feed < 0 ? all.size() : feed + 1;
    }
    endResetModel();
    Q_EMIT textChanged();
}

int DocumentRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DocumentRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size() || role != TextRole)
        return {};
    const Row &row = m_rows[size_t(index.row())];
    return QStringView(m_text).sliced(row.start, row.length).toString();
}

QHash<int, QByteArray> DocumentRows::roleNames() const
{
    return {{TextRole, "text"}};
}
