#pragma once

#include "terminal/ScreenWire.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <stdexcept>

// Where a shell's screen is drawn: requests (ScreenWire's frames) go in, updates come back. The
// hub's is the screen program in a confined process of its own (ScreenProcess); the tests of the
// screen itself may draw it in their own process.
class ScreenDrawing
{
public:
    struct Events
    {
        // What the screen drew. May come during send() or later from the event loop.
        std::function<void(screenwire::Update &&)> updated;
        // The screen failed (it ended, was killed, or broke the protocol): nothing comes after.
        // Called from the event loop, never during send(); the drawing is inert by then.
        std::function<void(const QString &why)> failed;
    };

    // A drawing that could not be started, with the system's reason.
    class StartError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~ScreenDrawing() = default;
    // Starts drawing a blank screen of the shell's first size. Throws StartError.
    virtual void start(Events events) = 0;
    // Whole request frames, in order.
    virtual void send(QByteArrayView frames) = 0;
};
