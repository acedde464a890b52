#pragma once

#include <QPointer>

class HubModel;

// Lets the session model's kept announcements (NotificationHold) out and announces at once while it
// lives, holds or not: for the long waits inside a frame (a project call, the pending inputs), during
// which the window must not stand still.
class HoldsLifted
{
public:
    explicit HoldsLifted(HubModel *model);
    ~HoldsLifted();
    HoldsLifted(const HoldsLifted &) = delete;
    HoldsLifted &operator=(const HoldsLifted &) = delete;

private:
    QPointer<HubModel> m_model;
};
