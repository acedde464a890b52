// A bare Qt Quick program, the baseline of the window start benchmark: a window of the hub's size
// holding one rectangle, made by a program that links Qt Quick and nothing of the hub's. It prints
// the seconds since its process started when its first frame is swapped, then exits.
#include "FirstFrame.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1440; height: 900; visible: true\n"
                    "Rectangle { anchors.fill: parent; color: \"#f4f2ed\" } }");
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    firstframe::report(window);
    return app.exec();
}
