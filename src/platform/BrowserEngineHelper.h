#pragma once

#include <QString>

#include <optional>

// The browser engine draws its pages in processes of a helper program of its own. The engine looks
// for that program when a first web view starts it and, when it finds none, ends the whole process
// (an abort, no word of ours, nothing cleaned up); one it finds but cannot run leaves every page
// blank. Asked first, the hub can refuse with a sentence instead.
namespace browserhelper
{
// Nothing when the helper program is where the engine will look for it and can be run; otherwise
// "The browser engine cannot start: its helper program <path> is missing or cannot be run." with the
// first place the engine looks.
std::optional<QString> unavailable();
} // namespace browserhelper
