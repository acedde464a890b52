#pragma once

#include "ui/shared/TextRows.h"

#include <QtQml/qqmlregistration.h>

// A research document as rows for its list view: its lines, a long one in several rows, as
// `TextRows` makes them. A view lays out only the rows on screen, so a document of ten megabytes,
// in many lines or in one, opens and scrolls at the cost of a screenful; laid out whole it held the
// window for about a second per megabyte. `DocumentRows { text: model.document }`.
class DocumentRows : public TextRows
{
    Q_OBJECT
    QML_ELEMENT

public:
    using TextRows::TextRows;
};
