#include "ui/shared/StatusLine.h"

#include "ui/shared/Palette.h"

#include <QStringList>

namespace
{
// The model's sentences that report a step done or under way, or a choice the user cancelled.
const QStringList &ordinarySentences()
{
    static const QStringList sentences{
        QStringLiteral("Your Tavrilo workspace is ready."),
        QStringLiteral("Signed in to your Tavrilo workspace."),
        QStringLiteral("Specialists connected."),
        QStringLiteral("Stopping the runtime session before leaving\u2026"),
        QStringLiteral("Runtime session stopped."),
        QStringLiteral("Runtime input response recorded."),
        QStringLiteral("Browser control taken."),
        QStringLiteral("Browser control released."),
        QStringLiteral("Pause recorded. The runtime will stop at its next hook boundary."),
        QStringLiteral("Resume recorded."),
        QStringLiteral("Skip-step recorded for the next matching hook."),
        QStringLiteral("Approval recorded for this session."),
        QStringLiteral("Opening the selected repository\u2026"),
        QStringLiteral("Repository project selected."),
        QStringLiteral("Repository opening cancelled."),
        QStringLiteral("Local journal only \u00b7 no authenticated cloud session started."),
        QStringLiteral("Authenticated profile \u00b7 no live session selected"),
        QStringLiteral("Observing your Tavrilo workspace."),
        QStringLiteral("The event journal is written again."),
    };
    return sentences;
}

// Ordinary sentences that end in a value of the moment: the workspace's name, a queue's place.
const QStringList &ordinaryStarts()
{
    static const QStringList starts{
        QStringLiteral("Workspace changed to "),
        QStringLiteral("Interjection queued: "),
    };
    return starts;
}
} // namespace

bool statusline::failure(const QString &message)
{
    if (message.isEmpty() || ordinarySentences().contains(message))
        return false;
    for (const QString &start : ordinaryStarts())
        if (message.startsWith(start))
            return false;
    return true;
}

QColor statusline::colour(const QString &message, const std::optional<QString> &cleanupFailure)
{
    return cleanupFailure || failure(message) ? Palette::error() : Palette::muted();
}
