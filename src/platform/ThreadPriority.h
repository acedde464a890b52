#pragma once

// Work the window's start leaves until its first frame is up and then runs beside it, on threads of
// its own (the shared OpenGL context, whose creation loads the driver, and the browser engine's
// libraries): some hundreds of milliseconds of processor time that nothing on screen waits for. On a
// machine with few cores or under load it took them from the window's thread, which then could not
// answer a click for a tenth of a second and more after its first frame was drawn.
namespace threadpriority
{
// Lowers the calling thread's priority (its nice value raised by 10, for that thread alone), so that the
// window's thread, its render thread and the display server go first; where the processor is idle
// the work runs as fast as before. For a thread made for the work, never a pool's: a thread cannot
// take back the priority it gave away.
void yieldToTheWindow();
} // namespace threadpriority
