/*
 * Derives the names shown for an agent id: prefix removal, then per-word capitalisation that
 * splits on four whitespace characters and changes case one user-perceived character at a time.
 */
#include "ui/shared/AgentNames.h"

#include "core/GraphemeText.h"

namespace agentnames
{
namespace
{
bool delimits(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

QString capitalised(QStringView word)
{
    const std::vector<qsizetype> bounds = graphemes::boundaries(word);
    if (bounds.empty())
        return {};
    // Everything before the first grapheme boundary is the head; with no boundaries the word maps
    // to empty.
    const qsizetype head = bounds.front();
    return word.left(head).toString().toUpper() + word.mid(head).toString().toLower();
}
} // namespace

QString shortName(const QString &agentID)
{
    QString name = agentID;
    return name.remove(QStringLiteral("tavrilo_"));
}

QString displayName(const QString &agentID)
{
    return capitalisedWords(shortName(agentID));
}

QString capitalisedWords(const QString &name)
{
    QString shown;
    shown.reserve(name.size());
    qsizetype start = 0;
    // The loop runs one past the end so the last word is flushed. Each delimiter is copied as it
    // stands, and two in a row leave an empty word between them. Example: displayName of
    // tavrilo_code  reviewer gives Code  Reviewer.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !delimits(name[i]))
            continue;
        shown += capitalised(QStringView(name).mid(start, i - start));
        if (i < name.size())
            shown += name[i];
        start = i + 1;
    }
    return shown;
}
} // namespace agentnames
