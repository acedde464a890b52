#pragma once

#include <QString>

#include <optional>

// The session model's status line and what it last reported there.
struct StatusReports
{
    QString message = QStringLiteral("Configure application identity to begin.");
    // The connection's reconnection notice the status line shows, and what it showed before it.
    std::optional<QString> connectionNotice;
    QString beforeConnectionNotice;
    // The journal problem last shown: one that recurs on every pass is shown once, not again over
    // whatever the status line says since.
    QString shownJournalProblem;
    // The frame journal's sentence last put in the status line.
    QString shownFrameJournal;
    // Waiting gates past the projection's bound that the status line last reported.
    qsizetype reportedGatesBeyondLimit = 0;
};
