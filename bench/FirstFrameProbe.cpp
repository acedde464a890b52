// Preloaded into a Qt Quick program by the window start benchmark (LD_PRELOAD): when the program's
// first Qt Quick window is shown, it reports that window's first frame (FirstFrame.h) and ends the
// process. Both programs the benchmark compares are measured this way, the hub as it ships and the
// bare program, neither with a line of code of its own for it.
#include "FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include <cstdlib>

namespace
{
class FirstWindowWatch : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                QCoreApplication::instance()->removeEventFilter(this);
                firstframe::report(window);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Runs in the application object's constructor.
void watchForTheFirstWindow()
{
    QCoreApplication::instance()->installEventFilter(new FirstWindowWatch);
}

[[gnu::constructor]] void preloaded()
{
    // The probe measures the program it was preloaded into, and nothing it starts: a child (the
    // session bus a desktop library launches where none runs) would otherwise load Qt Quick with it.
    unsetenv("LD_PRELOAD");
    qAddPreRoutine(&watchForTheFirstWindow);
}
} // namespace
