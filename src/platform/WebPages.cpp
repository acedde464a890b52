/*
 * Keeps one process-wide state in a function-local static: the preparation given, whether it has
 * started and settled, a generation count and the callbacks waiting. whenReady either runs its
 * callback at once or queues it and starts the preparation, which runs at most once per
 * preparation given. The preparation's completion calls settle with the generation it began under,
 * and settle runs each queued callback whose context object still exists.
 */
#include "platform/WebPages.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace
{
struct Waiting
{
    QPointer<const QObject> context;
    std::function<void()> then;
};

struct State
{
    webpages::Preparation preparation;
    bool started = false;
    bool settled = false;
    // Counts the preparations given: one replaced before it settled settles nothing.
    unsigned generation = 0;
    std::vector<Waiting> waiting;
};

State &state()
{
    static State instance;
    return instance;
}

void settle(unsigned generation)
{
    State &pages = state();
    if (generation != pages.generation)
        return;
    pages.settled = true;
    // The list is taken out before any callback runs, so a callback that calls whenReady again
    // appends to a fresh list rather than the one being walked.
    for (const Waiting &waiter : std::exchange(pages.waiting, {}))
        if (waiter.context)
            waiter.then();
}
} // namespace

void webpages::setPreparation(Preparation preparation)
{
    State &pages = state();
    pages.preparation = std::move(preparation);
    pages.started = false;
    pages.settled = false;
    ++pages.generation;
}

void webpages::prepare()
{
    State &pages = state();
    // std::exchange sets started and returns its old value, so a second call returns without
    // calling the preparation again.
    if (!pages.preparation || std::exchange(pages.started, true))
        return;
    pages.preparation([generation = pages.generation] { settle(generation); });
}

bool webpages::ready()
{
    const State &pages = state();
    return !pages.preparation || pages.settled;
}

void webpages::whenReady(const QObject *context, std::function<void()> then)
{
    if (ready()) {
        then();
        return;
    }
    state().waiting.push_back({context, std::move(then)});
    // Queued before starting: a preparation that calls settled at once still finds this waiter.
    prepare();
}
