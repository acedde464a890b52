#pragma once

#include <QString>
#include <QUrl>

// The window's view selections and the working document.
struct ViewSelections
{
    bool selectedProfile = false;
    QString selectedDocumentTab = QStringLiteral("Research");
    QString expandedInspector;
    QString document;
    QUrl documentURL;
    // Counts document openings; a read applies only while it is the latest.
    qint64 documentOpenings = 0;
};
