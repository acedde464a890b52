#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What Return in the window's own chooser's location field does with the typed path: show a folder,
// choose what it names, or say why it can do neither. A path is read as a user types one in a
// desktop's chooser: absolute, from the home folder ("~/..."), or from the folder shown.
struct ChooserLocation
{
    Q_GADGET
    QML_VALUE_TYPE(chooserLocation)
    Q_PROPERTY(bool shows MEMBER shows)
    Q_PROPERTY(bool chooses MEMBER chooses)
    Q_PROPERTY(QUrl url MEMBER url)
    Q_PROPERTY(QString path MEMBER path)
    Q_PROPERTY(QString problem MEMBER problem)

public:
    bool shows = false;   // `url` is a folder to show in the list
    bool chooses = false; // `url` is the choice
    QUrl url;
    QString path;    // the path read, whole and clean
    QString problem; // the sentence that says why the path leads nowhere; empty otherwise

    bool operator==(const ChooserLocation &) const = default;

    // `typed` read from the folder `shown` (a local path), choosing folders or files; `home` is the
    // user's home folder. A folder is shown, and chosen when it is the one shown and folders are
    // chosen; a file is chosen when files are. Nothing is done for an empty text.
    static ChooserLocation of(const QString &typed, const QString &shown, bool foldersOnly, const QString &home);
};
