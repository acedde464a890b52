#pragma once

#include "workspace/ShellTranscript.h"

#include <QAbstractListModel>
#include <QString>

#include <deque>
#include <vector>

// The build shell's transcript as the window shows it: one row per line (role "text"), a line
// longer than textbreaks::kRowUnits in several rows of at most that many units (a minified file
// printed whole is one line of a megabyte, which a view would lay out in one piece). A line that has
// left the terminal's screen (and is not the history's last, which a wrapped row may still go on)
// never changes again, so the transcript reaches a view append-only: finished lines are rows
// inserted at the end, the open lines (the history's last and the screen's lines, which the cursor
// can still reach) are the last rows, each changed in place only when its text changed, and the
// rows the transcript's cap has cut off go from the front. A view re-reads only the rows that
// changed. A row shows the invisible direction controls its line holds ("<U+202E>"), as the rest of
// the window does: `ls` must not list "photo<U+202E>gnp.exe" as a picture.
class ShellLines : public QAbstractListModel
{
    Q_OBJECT
    // The last few rows, one a line: what a screen reader reads of the transcript as it changes.
    Q_PROPERTY(QString lastLines READ lastLines NOTIFY lastLinesChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1 };
    static constexpr size_t kLastLines = 3;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows up to `transcript` as it is now. Between two calls the transcript only grows
    // and cuts its front, unless it was cleared, which `clear()` says first.
    void sync(const ShellTranscript &transcript);
    // No rows: the transcript was cleared for a new shell.
    void clear();

    const QString &lastLines() const { return m_lastLines; }

Q_SIGNALS:
    void lastLinesChanged();

private:
    void removeCutRows(qint64 cut);
    void updateLastLines();

    std::deque<QString> m_rows;
    // For each finished row, the transcript offset just past its line's line feed, counted in the
    // bytes ever appended (the rows of one line share it); the open rows, the last `m_open`, have
    // none.
    std::deque<qint64> m_ends;
    size_t m_open = 0;
    // Where the open lines start: everything before them is in finished rows.
    qint64 m_finishedUpTo = 0;
    QString m_lastLines;
};
