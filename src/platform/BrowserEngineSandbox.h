#pragma once

// The browser engine (the sign-in page, the live browser, an input request's page) refuses to use
// its sandbox as root and ends the whole process the moment a first web view starts it. For root
// alone the hub runs it without one; every other user keeps the sandbox.
namespace browsersandbox
{
// Before any thread has started (it is said in the environment, StartEnvironment.h), and so before
// any web view can start the engine, which reads it when it starts: turns the sandbox off for root.
// Says nothing. Idempotent.
void prepare();

// Where a web view is made, before it starts the engine: when prepare() turned the sandbox off, says
// so once on standard error. A run that never makes a web view says nothing of an engine it never
// started.
void viewMade();
} // namespace browsersandbox
