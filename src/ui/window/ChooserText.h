#pragma once

#include "ui/window/ChooserLocation.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What the window's own chooser of folders and documents shows and offers, for its QML: the place
// it shows (a folder's path, by the display rules for file names), what a typed location leads to,
// and the kinds of document it admits.
class ChooserText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The local path of `folder` as a file's name is shown: one line, controls and line breaks shown.
    Q_INVOKABLE static QString place(const QUrl &folder);
    // What Return in the location field does with `typed`, read from the folder `shown`.
    Q_INVOKABLE static ChooserLocation location(const QString &typed, const QUrl &shown, bool foldersOnly);

    // The kinds of file a working document may be, each {"name": …, "globs": [...]}, every kind
    // together first. A document is read as a PDF whatever the case of its extension, and name
    // patterns match case-sensitively, so each extension is admitted in lower and in upper case.
    static QVariantList documentFilters();
};
