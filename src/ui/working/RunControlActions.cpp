/*
 * The working screen's stop and pause actions. Stop notes the current session ID, waits one loop
 * turn and closes only if that same session is still current. Pause toggles the operator's run
 * state through a control command.
 */
#include "ui/working/RunControlActions.h"

#include "core/async/LoopTurn.h"
#include "session/HubModel.h"

QCoro::Task<void> stopcheck::stopNotedSession(Target target, CancelToken token)
{
    const QString noted = target.sessionID();
    // After the turn, a cancelled token ends the call silently. A changed session ID reports
    // kMismatch and closes nothing.
    co_await LoopTurn();
    if (token.cancelled())
        co_return;
    if (target.sessionID() != noted) {
        target.report(QString::fromLatin1(kMismatch));
        co_return;
    }
    try {
        co_await target.close();
    } catch (...) {
        // The clean-up has already put its failure in the status line.
    }
}

void RunControlActions::stop()
{
    startWithModel([](QPointer<HubModel> model, CancelToken token) {
        stopcheck::Target target{
            [model] { return model ? model->sessionID() : QString(); },
            [model](const QString &sentence) {
                if (model)
                    model->setMessage(sentence);
            },
            [model]() -> QCoro::Task<void> {
                if (model)
                    co_await model->closeSession();
            },
        };
        return stopcheck::stopNotedSession(std::move(target), std::move(token));
    });
}

void RunControlActions::togglePause()
{
    startWithModel([](QPointer<HubModel> model, CancelToken) -> QCoro::Task<void> {
        // Sends "running" while paused and "paused" otherwise.
        const QString state = model->operatorPaused() ? QStringLiteral("running") : QStringLiteral("paused");
        co_await model->sendControl(NativeControls::Command::runState(model->sessionID(), state));
    });
}
