/*
 * Decides how the status line shows a sentence: any non-empty sentence outside a fixed list and
 * two fixed prefixes is a failure. Either a failure or a clean-up failure takes the error colour.
 * A form field's name inside an input-request rule sentence is the only part shortened.
 */
#include "ui/shared/StatusLine.h"

#include "session/InputRequestReply.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/Palette.h"

#include <QStringList>

namespace
{
// The model's sentences that report a step done or under way, or a choice the user cancelled.
const QStringList &ordinarySentences()
{
    // Matched whole and exactly, so a sentence that differs by one character or stop counts as a
    // failure.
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
    // An empty message is no failure, so an empty line keeps the muted colour.
    if (message.isEmpty() || ordinarySentences().contains(message))
        return false;
    for (const QString &start : ordinaryStarts())
        if (message.startsWith(start))
            return false;
    return true;
}

QColor statusline::colour(const QString &message, const std::optional<QString> &cleanupFailure)
{
    // A clean-up failure wins whatever the message says, even an ordinary or empty one.
    return cleanupFailure || failure(message) ? Palette::error() : Palette::muted();
}

std::optional<statusline::Span> statusline::nameIn(const QString &message)
{
    // The strict size check leaves the bare prefix, with no name after it, unmatched.
    if (message.startsWith(inputrequest::kRequiredField) && message.size() > inputrequest::kRequiredField.size())
        return Span{inputrequest::kRequiredField.size(), message.size() - inputrequest::kRequiredField.size()};
    for (const QString &rule :
         {inputrequest::kRequiresBoolean, inputrequest::kRequiresInteger, inputrequest::kRequiresNumber}) {
        // Here the name comes before the rule's words, so its span starts at 0.
        if (message.endsWith(rule) && message.size() > rule.size())
            return Span{0, message.size() - rule.size()};
    }
    return std::nullopt;
}

QString statusline::shown(const QString &message)
{
    const std::optional<Span> name = nameIn(message);
    if (!name || name->length <= displaytext::kExcerptCharacters)
        return displaytext::shownExcerpt(message);
    // The name is bounded, not the sentence: its start and end around a cut, the rule's words whole.
    qsizetype head = name->start + displaytext::kExcerptCharacters / 2;
    qsizetype tail = name->start + name->length - displaytext::kExcerptCharacters / 2;
    // A cut through a surrogate pair would split a character, so the pair on either edge falls
    // wholly into the ellipsis.
    if (message.at(head - 1).isHighSurrogate())
        --head;
    if (message.at(tail).isLowSurrogate())
        ++tail;
    return message.left(head) + QChar(0x2026) + message.mid(tail);
}
