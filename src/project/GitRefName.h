#pragma once

#include <QString>
#include <QStringView>

// The one rule for the branch or tag a repository is opened at, shared by the hub, which refuses a
// name before anything starts, and the companion program, which refuses it again before any git
// call: the text goes to git, and a name git could read as an option ("-f" throws away uncommitted
// work) or as something other than a plain name must never reach it.
namespace gitrefname
{
// The longest name taken, in UTF-8 bytes: no file system stores a longer loose ref.
inline constexpr qsizetype kLongest = 255;

// Whether `name` is a branch or tag name as git's own format check takes one (one level allowed):
// not empty, no leading "-", no ASCII control character, space or any of ~ ^ : ? * [ \, no "..",
// no "@{", not "@", no empty component ("//", a leading or trailing "/"), no component that begins
// with "." or ends with ".lock", no trailing "."; and at most `kLongest` bytes.
bool acceptable(QStringView name);

// The status line's sentence for a name that is not acceptable.
QString refusal();
} // namespace gitrefname
