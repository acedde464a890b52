#pragma once

#include <functional>

// What must be settled in this process before its first web page is made, whatever makes it (a
// view of the window, the sign-in window): the application says what (the OpenGL context the pages
// share with the windows, which a window drawing in software makes only after its first frame),
// and whatever makes a page asks for it first. On the application's thread.
namespace webpages
{
// Replaces what prepare() runs; nothing by default (the export settles everything before it starts).
void setPreparation(std::function<void()> preparation);
// Runs the preparation, which makes its second run cheap.
void prepare();
} // namespace webpages
