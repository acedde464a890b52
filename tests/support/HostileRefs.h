#pragma once

#include <QString>

#include <ostream>
#include <vector>

// Branch-or-tag texts that must never reach git: options of checkout and switch, revision syntax,
// characters no ref name holds, and a name longer than any stored ref. The hub and the companion are
// each tested against them.
struct HostileRef
{
    const char *name;
    QString ref;
};

inline void PrintTo(const HostileRef &hostile, std::ostream *out)
{
    *out << hostile.name;
}

inline const std::vector<HostileRef> &hostileRefs()
{
    static const std::vector<HostileRef> refs{
        {"force", QStringLiteral("-f")},
        {"orphanBranch", QStringLiteral("--orphan=x")},
        {"newBranch", QStringLiteral("-b x")},
        {"twoDots", QStringLiteral("..")},
        {"atSign", QStringLiteral("@")},
        {"commitMessageSearch", QStringLiteral(":/one")},
        {"space", QStringLiteral("feature x")},
        {"controlCharacter", QStringLiteral("ma\u0001in")},
        {"threeHundredCharacters", QString(300, u'a')},
    };
    return refs;
}

inline const QString kRefRefused = QStringLiteral("Use a branch or tag name that Git accepts, such as main or v2.1: no "
                                                  "leading hyphen, spaces or control characters.");
