#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// The session model's status line and what it last reported there.
struct StatusReports
{
    QString message = QStringLiteral("Configure application identity to begin.");
    // How many sentences have been said in the status line: an operation that reports as it ends
    // after long waits says nothing over a sentence said while it waited. A connection notice, and
    // the line it gives back when the connection returns, are not counted: they come and go by
    // their own rule.
    quint64 said = 0;
    // How many outcomes of the user's presses have been said (an operation's news as it ends, its
    // failure, a refusal): a screen reader is told each, the same sentence again included.
    quint64 outcomes = 0;
    // How many of the sentences said were refusals of a press (a second press while a control was
    // on its way among them): a control on its way says its news over them.
    quint64 refusals = 0;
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
