#pragma once

// What the browser engine (the sign-in page, the live browser, an input request's page) finds in
// the environment when it starts. It refuses to use its sandbox as root and ends the whole process
// the moment a first web view starts it: for root alone the hub runs it without one; every other
// user keeps the sandbox. And it writes a variable of its own as it starts (force_s3tc_enable, for
// Mesa's drivers), when the process has long had other threads.
namespace browsersandbox
{
// Before any thread has started (StartEnvironment.h), and so before any web view can start the
// engine: turns the sandbox off for root, and gives the engine's own variable the value the engine
// writes, where the user has not set it, so that its write, a thread later, only replaces a value
// in place (glibc then moves nothing under a thread reading the environment). Says nothing.
// Idempotent.
void prepare();

// Where a web view is made, before it starts the engine: when prepare() turned the sandbox off, says
// so once on standard error. A run that never makes a web view says nothing of an engine it never
// started.
void viewMade();
} // namespace browsersandbox
