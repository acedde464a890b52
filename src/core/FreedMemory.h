#pragma once

// The memory the allocator keeps after large values are freed. A frame of megabytes is parsed into
// hundreds of megabytes of small allocations, on the reader's thread and the model's workers; once
// they are freed the allocator keeps their pages for reuse, scattered among live ones, and the
// process stays at its high-water mark.
namespace freedmemory
{
// The allocator's policy for the whole process; called first thing in main, before any thread.
// Blocks of a mebibyte or more are mapped apart and unmapped as they are freed, and the free end of
// any thread's heap beyond a mebibyte goes back as a free leaves it. Without it the C library
// raises both thresholds to twice the largest block freed so far (up to 64 MiB): once a frame's text
// is freed, the heap of every thread that held a part of it keeps that much free at its end, which
// `giveBack` cannot reach (it trims the end of the main thread's heap only).
void returnLargeBlocks();

// Gives the free pages back to the system (where the C library allows it). Takes a few
// milliseconds; for the end of a turn, not for every frame.
void giveBack();
} // namespace freedmemory
