#pragma once

#include "core/async/Resumer.h"

#include <coroutine>

// Suspends the awaiting coroutine until its thread's event loop has taken the events already queued
// (timers, input, a frame to draw): long work taken in slices awaits one between them. Dropped with
// the coroutine's frame, the resumption is never run.
class LoopTurn
{
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_resumer.arm(handle);
        m_resumer.wake();
    }
    void await_resume() const noexcept {}

private:
    Resumer m_resumer;
};
