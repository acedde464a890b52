// A bare Qt Quick program, the baseline of the window start benchmark: a window of the hub's size
// holding one rectangle, made by a program that links Qt Quick and nothing of the hub's. The
// benchmark learns its first frame as it learns the hub's (FirstFrameProbe.cpp).
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 1440; height: 900; visible: true\n"
                    "Rectangle { anchors.fill: parent; color: \"#f4f2ed\" } }");
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
