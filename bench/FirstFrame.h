#pragma once

// How the window start benchmark learns when a program's first frame was drawn, and how long its
// window's thread could not answer in the seconds after (its probe, FirstFrameProbe.cpp, preloaded
// into both programs). On the window's first frameSwapped, the seconds since the process started and
// the scene graph the window drew with are printed ("first-frame 0.123456 software", or "opengl", or
// "other"). Where FIRST_FRAME_STALL_SECONDS names a time, the window's thread then runs a 1 ms timer
// for that long, counted from the swap, and the longest gap between its runs is printed in
// milliseconds with the most processor time the thread spent in one ("stall 4.2 3.9"): what a click
// on the window just drawn would have waited at worst. Then the process ends.
#include "StallProbe.h"

#include <QElapsedTimer>
#include <QObject>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace firstframe
{
// Seconds since this process was started, from /proc (the kernel's start time in clock ticks since
// boot, against the monotonic boot clock).
inline double secondsSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // Field 22 (starttime), counted after the command name's closing parenthesis.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double started = std::stod(field) / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
}

// The seconds FIRST_FRAME_STALL_SECONDS names; 0 without it.
inline double stallSeconds()
{
    const char *value = std::getenv("FIRST_FRAME_STALL_SECONDS");
    return value ? std::atof(value) : 0;
}

// On the window's thread: the longest gap of a 1 ms timer from `swapped` on, for `seconds`; then
// the line, and the end of the process.
inline void watchStalls(const QElapsedTimer &swapped, double seconds)
{
    auto *probe = new benchmodel::StallProbe;
    probe->start(std::chrono::nanoseconds(swapped.nsecsElapsed()));
    const int remaining = std::max(0, int(seconds * 1000 - double(swapped.elapsed())));
    QTimer::singleShot(remaining, [probe] {
        std::printf("stall %.3f %.3f\n", probe->longestMs(), probe->longestSpentMs());
        std::fflush(stdout);
        std::_Exit(0);
    });
}

inline void report(QQuickWindow *window)
{
    const double stall = stallSeconds();
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, stall] {
            QElapsedTimer swapped;
            swapped.start();
            const double seconds = secondsSinceProcessStart();
            const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
            const char *drawnWith = api == QSGRendererInterface::Software ? "software"
                                    : api == QSGRendererInterface::OpenGL ? "opengl"
                                                                          : "other";
            std::printf("first-frame %.6f %s\n", seconds, drawnWith);
            std::fflush(stdout);
            if (stall <= 0)
                std::_Exit(0);
            // The swap may be the render thread's: the timer runs on the window's own.
            QMetaObject::invokeMethod(
                window, [swapped, stall] { watchStalls(swapped, stall); }, Qt::QueuedConnection);
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}
} // namespace firstframe
