#pragma once

// What the display rules' tests read back from a shown text: its longest run without a place to
// break, and the text without the places to break the rules put in.
#include "core/TextBreaks.h"

#include <QString>
#include <QStringView>

#include <algorithm>

namespace displaychecks
{
inline qsizetype longestRun(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = textbreaks::opensBreak(c.unicode()) ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

inline QString withoutBreaks(QString text)
{
    return text.remove(QChar(0x200B));
}
} // namespace displaychecks
