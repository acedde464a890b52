#pragma once

// The memory the allocator keeps after large values are freed. A frame of megabytes is parsed into
// hundreds of megabytes of small allocations; once they are freed the allocator keeps their pages
// for reuse, scattered among live ones, and the process stays at its high-water mark.
namespace freedmemory
{
// Gives the free pages back to the system (where the C library allows it). Takes a few
// milliseconds; for the end of a turn, not for every frame.
void giveBack();
} // namespace freedmemory
