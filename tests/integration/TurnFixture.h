#pragma once

#include "ModelAgainstStandIn.h"
#include "ScriptedTurn.h"

#include <QString>

// A live turn of the session model against the stand-in, without a window: the fixture the turn's
// tests share (its start and stream, its close, its run controls and pending inputs).
namespace turnfixture
{
inline const QString kStale =
    QStringLiteral("The visible approval is incomplete, stale, or already answered. Refresh the current runtime gate.");
inline const QString kNoControl = QStringLiteral("Sign in before sending run controls, or wait for cleanup.");
// A lost connection's notice in the status line: any sentence that starts so.
inline const QString kNotice = QStringLiteral("Reconnecting: ");
// Realtime connections: one that streams nothing, one dropped at once, and one whose acknowledgement
// waits for the test to release "reconnect".
inline const Json kStreams{{"send", Json::array()}};
inline const Json kDrops{{"send", {{{"drop", true}}}}};
inline const Json kHeldBack{{"beforeAck", {{{"hold", "reconnect"}, {"message", {{"type", "ka"}}}}}},
                            {"send", Json::array()}};
// A project session the model may move to.
inline const QString kElsewhere = QStringLiteral("prj-") + QString(40, u'b');

class Turn : public standinmodel::ModelAgainstStandIn
{
public:
    // Signed in to Atlas with the poll loop running, and a prompt typed.
    HubModel &ready()
    {
        signedIn().setPrompt(QStringLiteral("Fix the failing build"));
        return model();
    }

    // The approval gate `id` the projection shows; null while it shows none.
    const EventProjection::Approval *gate(const QString &id) const
    {
        for (const EventProjection::Approval &approval : m_model->eventProjection().approvals)
            if (approval.toolUseID == id)
                return &approval;
        return nullptr;
    }

    // The status line says `said` (kNotice: any connection notice); once the held connection is
    // released, `afterReconnection` where one is given. Then the session is closed.
    void endsSaying(HubModel &m, const QString &said, const QString &afterReconnection)
    {
        using namespace std::chrono_literals;
        if (said == kNotice)
            EXPECT_TRUE(m.message().startsWith(kNotice)) << m.message().toStdString();
        else
            EXPECT_EQ(m.message(), said);
        if (!afterReconnection.isEmpty()) {
            ASSERT_EQ(standIn().control("POST", "/_standin/release?hold=reconnect").status, 200);
            EXPECT_TRUE(standinmodel::waitUntil([&] { return m.message() == afterReconnection; }, 10s))
                << m.message().toStdString();
        }
        standinmodel::awaitFor(m.closeSession(), 10s);
    }
};

inline bool showsNotice(const HubModel &m)
{
    return m.message().startsWith(kNotice);
}

inline void noticeShown(HubModel &m)
{
    ASSERT_TRUE(standinmodel::waitUntil([&] { return showsNotice(m); }, std::chrono::seconds(10)))
        << m.message().toStdString();
}

// Says the approval refusal in the status line, at once: an empty card is refused without asking.
inline void refusedGateAnswer(HubModel &m)
{
    standinmodel::awaitFor(m.answerApproval(EventProjection::Approval(), QStringLiteral("approved")));
}
} // namespace turnfixture
