#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The window's status line, on the landing selector and at the foot of the events card: the model's
// one sentence, or the clean-up failure that outranks it, in the error colour when it tells of a
// failure. The model keeps no flag for that. Its ordinary sentences (a step done, one under way, a
// choice the user cancelled) are few and fixed, and every other sentence it writes is a failure's:
// an error's description, a refusal, a check that did not pass.
namespace statusline
{
// Whether `message` tells of a failure: any sentence but the model's ordinary ones and the empty one.
bool failure(const QString &message);
// The line's colour: the error colour for a clean-up failure or a failure, else the muted one.
QColor colour(const QString &message, const std::optional<QString> &cleanupFailure);

// Where a name from outside lies in one of the model's sentences that carry one: a form field's, in
// the sentences of the field's rules ("<name> requires an integer.", "Complete the required field:
// <name>"). A line too short for the sentence shortens that name, never the rule's words.
struct Span
{
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const Span &, const Span &) = default;
};
std::optional<Span> nameIn(const QString &message);

// The sentence as the status line holds it: bounded as every text from outside is
// (`displaytext::shownExcerpt`), except that a field's name in it is bounded in its middle, so that
// its rule's words are kept.
QString shown(const QString &message);
} // namespace statusline
