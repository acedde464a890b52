#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <deque>

// A long text as rows for a list view: one row per line (a line ended by CR LF shows without its
// CR), a line longer than textbreaks::kRowUnits in several rows of at most that many units. A view
// lays out only the rows on screen, so a text of megabytes, in one line or many, opens and scrolls at
// the cost of a screenful, and what it shows is the text as it came: nothing is put into it for
// wrapping, and its invisible controls are shown, not obeyed (`showntext::controlsShown`), so that
// none reorders what follows it. Role "text" is the row as shown, role "source" the row as it came,
// which a copy of the shown row gives back (`CopySource`). The text can be set whole (`TextRows { text: ... }`), or
// grow at its end and lose its start, as a stream does; each of those costs what changed, not the whole text.
class TextRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1, SourceRole };

    using QAbstractListModel::QAbstractListModel;

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    // `piece` added at the end: the last row grows when its line was open, and rows follow.
    void append(QStringView piece);
    // The first `units` UTF-16 units taken away: the rows they held go, a row they cut keeps the rest.
    void removeFirst(qsizetype units);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // The text of row `row`, as it came.
    QString rowText(int row) const;
    // The row that holds the unit `unit` of the text (a line's end: its last row); -1 when there is
    // no row.
    int rowOf(qsizetype unit) const;

Q_SIGNALS:
    void textChanged();

private:
    // A row's units, counted from the start of everything ever held (`m_base` is where the text
    // now begins), so that taking the start away moves no other row.
    struct Row
    {
        qsizetype start;
        qsizetype length;
        bool open; // the last row of a line that has no end yet: text appended may extend it
    };

    // The rows of the text from `from` (a row start, in held units) to the end.
    std::deque<Row> split(qsizetype from) const;
    // Every row removed, announced as removed rows.
    void removeAllRows();

    QString m_text;
    qsizetype m_base = 0;
    std::deque<Row> m_rows;
};
