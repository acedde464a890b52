#pragma once

// The build shell's terminal size until the shell is told another: the size the hub gives it, and
// the size a new screen starts at.
namespace screengeometry
{
inline constexpr int kColumns = 100;
inline constexpr int kRows = 30;
} // namespace screengeometry
