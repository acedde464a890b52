/*
 * Sends the build shell's typed line and closes the shell, each as a task started with the model.
 * `shellinput::send` takes the field's text and empties the field before it returns the task, so
 * the clearing happens at once. The task then sends the text with a line feed. On failure, it
 * reports the error and puts the text back only if the field is still empty.
 * `BuildShellActions::send` connects the field to the view state's shell input, the sender to the
 * model's documents (or a test sender), and the reporter to the model's message.
 */
#include "ui/material/BuildShellActions.h"

#include "core/HubError.h"
#include "session/HubModel.h"
#include "ui/shared/HubViewState.h"
#include "workspace/NativeDocuments.h"

QCoro::Task<void> shellinput::send(Field field, Sender sender, Reporter report)
{
    const QString taken = field.text();
    field.setText(QString());
    // The coroutine is a lambda that takes everything as parameters, not captures. Parameters are
    // copied into the coroutine frame, so they outlive this call, while a lambda's captures would
    // not.
    return [](Field field, Sender sender, Reporter report, QString taken) -> QCoro::Task<void> {
        try {
            // Typing "make" sends "make\n".
            co_await sender(taken + u'\n');
        } catch (...) {
            report(errorDescription(std::current_exception()));
            // Typed text is never thrown away by a failed send; what the user typed since stays.
            if (field.text().isEmpty())
                field.setText(taken);
        }
    }(std::move(field), std::move(sender), std::move(report), taken);
}

void BuildShellActions::send()
{
    // Without a view state there is no typed line to take.
    if (!viewState())
        return;
    // A `QPointer`, so the job's closures see a destroyed view state as null instead of dangling.
    const QPointer<HubViewState> state = viewState();
    startWithModel([state, custom = m_sender](QPointer<HubModel> model, CancelToken) {
        shellinput::Field field{[state] { return state ? state->shellInput() : QString(); },
                                [state](const QString &text) {
                                    if (state)
                                        state->setShellInput(text);
                                }};
        // A sender set with `setSender` replaces the model's documents.
        shellinput::Sender sender = custom ? custom : [model](QString text) -> QCoro::Task<void> {
            if (model)
                co_await model->documents()->send(std::move(text));
        };
        shellinput::Reporter report = [model](const QString &sentence) {
            if (model)
                model->setMessage(sentence);
        };
        // The field empties now: a job runs its action's first step at once.
        return shellinput::send(std::move(field), std::move(sender), std::move(report));
    });
}

void BuildShellActions::close()
{
    startWithModel([](QPointer<HubModel> model, CancelToken) -> QCoro::Task<void> {
        try {
            co_await model->documents()->close();
        } catch (...) {
            if (model)
                model->setMessage(errorDescription(std::current_exception()));
        }
    });
}
