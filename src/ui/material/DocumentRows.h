#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

// A research document as rows for a list view (role "text"): one row per line, a line longer than
// textbreaks::kRowUnits in several rows of at most that many units. A view lays out only the rows
// on screen, so a document of ten megabytes, in many lines or in one, opens and scrolls at the
// cost of a screenful; laid out whole it held the window for about a second per megabyte.
// `DocumentRows { text: model.document }`.
class DocumentRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    enum Role { TextRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    const QString &text() const { return m_text; }
    void setText(const QString &text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void textChanged();

private:
    struct Row
    {
        qsizetype start;
        qsizetype length;
    };

    QString m_text;
    std::vector<Row> m_rows;
};
