#pragma once

// How the window start benchmark learns when a program's first frame was drawn (its probe,
// FirstFrameProbe.cpp, preloaded into both programs): on the window's first frameSwapped, the seconds
// since the process started and the scene graph the window drew with are printed ("first-frame
// 0.123456 software", or "opengl", or "other") and the process ends.
#include <QObject>
#include <QQuickWindow>
#include <QSGRendererInterface>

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

inline void report(QQuickWindow *window)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            const double seconds = secondsSinceProcessStart();
            const QSGRendererInterface::GraphicsApi api = window->rendererInterface()->graphicsApi();
            const char *drawnWith = api == QSGRendererInterface::Software ? "software"
                                    : api == QSGRendererInterface::OpenGL ? "opengl"
                                                                           : "other";
            std::printf("first-frame %.6f %s\n", seconds, drawnWith);
            std::fflush(stdout);
            std::_Exit(0);
        },
        Qt::DirectConnection);
}
} // namespace firstframe
