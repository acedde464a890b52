#pragma once

#include <QPointer>

class HubModel;

// Change announcements of the session model. While a NotificationHold lives, the model's change
// signals are kept, each once, in the order they were first raised, and made when the last hold
// ends. A run of frames taken back to back (the realtime intake holds one) and a single merged event
// announce a value that changed many times once, so what follows the signals (the lists QML reads,
// the turn summary, the presenters, the views) is worked out once per run rather than once per
// change.
class NotificationHold
{
public:
    explicit NotificationHold(HubModel *model);
    ~NotificationHold();
    NotificationHold(const NotificationHold &) = delete;
    NotificationHold &operator=(const NotificationHold &) = delete;

private:
    QPointer<HubModel> m_model;
};
