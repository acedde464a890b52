#pragma once

#include "ui/material/DiffReading.h"
#include "ui/shared/TextRows.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The changes tab's diff as one text for the keyboard and a screen reader, over the rows that draw
// it (which are laid out only as they show, and are out of the Tab order and of the accessibility
// tree): Tab stops here once, and the arrows, Home, End, the page keys and Ctrl+Home and Ctrl+End
// move a caret through the diff's reading (`diffreading`), where every line says whether it was added
// or removed and its line number. A screen reader finds one read-only text named after the file, its
// text that reading, its caret where the keys put it. The rows of the line the caret is on
// (`firstRow` to `lastRow`) are brought into view and marked by the view.
class DiffReader : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // The diff as shown, and the file it is of.
    Q_PROPERTY(QString diff READ diff WRITE setDiff NOTIFY diffChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    // The rows that draw the diff, for the rows of the caret's line.
    Q_PROPERTY(TextRows *rows READ rows WRITE setRows NOTIFY rowsChanged)
    // "Diff of <file>", what a screen reader calls it.
    Q_PROPERTY(QString title READ title NOTIFY pathChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY cursorPositionChanged)
    // How many lines Page Down and Page Up move: about as many as the view shows.
    Q_PROPERTY(int pageLines MEMBER m_pageLines NOTIFY pageLinesChanged)
    Q_PROPERTY(int firstRow READ firstRow NOTIFY cursorPositionChanged)
    Q_PROPERTY(int lastRow READ lastRow NOTIFY cursorPositionChanged)

public:
    explicit DiffReader(QQuickItem *parent = nullptr);

    const QString &diff() const { return m_diff; }
    void setDiff(const QString &diff);
    const QString &path() const { return m_path; }
    void setPath(const QString &path);
    TextRows *rows() const { return m_rows; }
    void setRows(TextRows *rows);
    QString title() const;
    int cursorPosition() const { return m_cursor; }
    void setCursorPosition(int position);
    int firstRow() const;
    int lastRow() const;

    // The diff's reading, made when it is first asked for after the diff changed.
    const diffreading::Reading &reading() const;

Q_SIGNALS:
    void diffChanged();
    void pathChanged();
    void rowsChanged();
    void cursorPositionChanged();
    void pageLinesChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The caret's line, and the row of the diff `unit` lies in.
    int caretLine() const;
    int rowOfUnit(qsizetype unit) const;

    QString m_diff;
    QString m_path;
    QPointer<TextRows> m_rows;
    int m_cursor = 0;
    int m_pageLines = 10;
    mutable std::optional<diffreading::Reading> m_reading;
};
