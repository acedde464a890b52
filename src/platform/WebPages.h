#pragma once

#include <functional>

class QObject;

// What must be settled in this process before its first web page is made, whatever makes it (a
// view of the window, the sign-in window): the application says what (the window's: the OpenGL
// context the pages share with the windows and the browser engine's module, both made once its
// first frame is up), and whatever makes a page waits for it first, without holding the thread it
// asks on. On the application's thread.
namespace webpages
{
// Starts the settling and calls `settled` on the application's thread once it is done (at once
// where it is done already).
using Preparation = std::function<void(std::function<void()> settled)>;

// Replaces what pages wait for; nothing by default (the export settles everything before it starts).
void setPreparation(Preparation preparation);
// Starts the preparation where it has not started yet.
void prepare();
// Whether a page can be made now: nothing to wait for, or the preparation has settled.
bool ready();
// Runs `then` once a page can be made: at once where it can, else once the preparation has settled
// (started now where it has not started); never once `context` is gone.
void whenReady(const QObject *context, std::function<void()> then);
} // namespace webpages
