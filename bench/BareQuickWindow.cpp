// A bare Qt Quick program, the baseline of the window start benchmark: a window of the hub's size
// holding one rectangle, made by a program that links Qt Quick and nothing of the hub's. It prints
// the seconds since its process started when its first frame is swapped, then exits.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{
// Seconds since this process was started, from /proc (the kernel's start time in clock ticks since
// boot, against the monotonic boot clock).
double secondsSinceProcessStart()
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
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1440; height: 900; visible: true\n"
                    "Rectangle { anchors.fill: parent; color: \"#f4f2ed\" } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            std::printf("first-frame %.6f\n", secondsSinceProcessStart());
            std::fflush(stdout);
            std::_Exit(0);
        },
        Qt::DirectConnection);
    return app.exec();
}
