#pragma once

#include "live/EventProjection.h"
#include "ui/shared/ModelFollower.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <optional>

// What a screen reader is told while a turn goes on, without the focus moving: each new sentence of
// the status line and each outcome of the user's presses, the same sentence again included (a
// failed reply among them), and each gate that arrives, an approval that waits for a decision or an
// input request, once, by its kind and the first words of its summary; gates that arrive together
// are told as one notice with their count.
namespace gatenotices
{
// What was told already.
struct Told
{
    bool started = false; // what the window showed first is no news
    QString status;
    quint64 outcomes = 0;    // the model's outcomes said (HubModel::outcomesSaid)
    QSet<QString> approvals; // the ids of the undecided approvals
    QSet<QString> requests;  // the ids of the input requests
};

// The first words of `text`'s first line, at most six words and 48 user-perceived characters (a
// longer first word cut between two of them), with "…" after them where the text goes on: "Ship
// the --greeting option…".
QString firstWords(QStringView text);

// The news in `status` (the status line's sentence), `outcomes` and `projection` since `told`, as
// one notice (empty when there is none); `told` is brought up to date.
QString news(Told &told, const QString &status, quint64 outcomes, const EventProjection &projection);
} // namespace gatenotices

// `GateNotices { model: root.model; onAnnounced: text => notice.announce(text) }`.
class GateNotices : public ModelFollower
{
    Q_OBJECT
    QML_ELEMENT

public:
    using ModelFollower::ModelFollower;

Q_SIGNALS:
    void announced(const QString &text);

protected:
    void refresh() override;

private:
    gatenotices::Told m_told;
    QList<EventProjection::Approval> m_approvals;
    QList<EventProjection::Elicitation> m_requests;
};
