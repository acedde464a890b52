#pragma once

#include <cstddef>

// What the screen program does to itself before it reads a byte of the shell's output, for the rest
// of its life, so that a fault in the terminal library that bytes from outside could lead to reaches
// nothing but the screen:
//
// - its address space capped (kMaximumMemory), no core file, no new process;
// - no new privileges (set-id programs, file capabilities);
// - Landlock, with every access the kernel knows handled and none allowed: no file or folder can be
//   opened, made or removed, no TCP port bound or connected to, and, where the kernel scopes them,
//   no abstract socket reached and no signal sent outside;
// - a seccomp filter that lets through only the calls the screen makes: reading and writing the
//   descriptors it has, memory (never executable), the clock, ending itself. Any other call ends the
//   process (in the sanitizer builds it fails instead, so that a sanitizer's report is still made).
//
// Where the kernel has no Landlock (before 5.13, or with it switched off), the seccomp filter alone
// keeps files and sockets shut: opening a path or making a socket is no call it lets through.
namespace screenconfinement
{
// The largest address space of the screen program: a screen of the largest size (1,000 by 1,000,
// 36 bytes a cell in each of libvterm's two buffers, and the rows' text) with room to spare.
constexpr std::size_t kMaximumMemory = std::size_t(512) << 20;

// How far the confinement went.
struct Result
{
    bool confined = false; // everything but Landlock is in force
    bool landlock = false; // Landlock is in force too
    int error = 0;         // why not, where not confined
};

// Confines the calling process (single-threaded: the filter holds for the calling thread and what
// it makes, and the screen program makes nothing).
Result confine();
} // namespace screenconfinement
