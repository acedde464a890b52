#pragma once

// The session model the window benchmarks measure against, as the session tests assemble it: a
// keyring in memory, a sign-in window that never opens, one app and workspace configured, so that
// nothing leaves the process.
#include "BenchMain.h"
#include "core/HubLayout.h"
#include "live/NativePresence.h"
#include "session/SessionTestSupport.h"

#include <QFile>

#include <algorithm>
#include <memory>
#include <vector>

namespace benchmodel
{
inline std::unique_ptr<HubModel> configuredModel()
{
    auto model = sessiontest::makeModel();
    model->setConfiguration(sessiontest::configuration());
    return model;
}

// Event `i` of a turn, from `agent`, of `kind` with `payload` besides the agent.
inline WorkspaceEvent turnEvent(int i, const QString &agent, const char *kind,
                                std::initializer_list<std::pair<const char *, QString>> payload)
{
    WorkspaceEvent e = sessiontest::event(QStringLiteral("e%1").arg(i), kind, payload);
    e.payload.insert(QStringLiteral("agent"), agent);
    return e;
}

// A streamed word of text: the commonest event of a turn.
inline WorkspaceEvent streamedText(int i, const QString &agent)
{
    return turnEvent(i, agent, "text", {{"text", QStringLiteral("word%1 ").arg(i)}});
}

using benchmain::percentile;

// A size in kB that a /proc file of a process lists on the line starting with `field` ("VmRSS:",
// "Pss:"), in MiB; 0 when there is none.
inline double procMiB(const QString &file, QByteArrayView field)
{
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The window's layout, from the source tree.
inline void loadLayout(HubModel &model)
{
    QFile layout(QStringLiteral(HUB_SOURCE_DIR "/resources/layout.json"));
    if (layout.open(QIODevice::ReadOnly))
        model.setLayout(HubLayout::decode(layout.readAll()));
}

// A model on the working screen: the window's layout, a profile chosen, the session "prj-bench" open.
inline std::unique_ptr<HubModel> sessionModel()
{
    auto model = configuredModel();
    loadLayout(*model);
    model->setSelectedProfile(true);
    model->setSessionID(QStringLiteral("prj-bench"));
    model->setActiveSessionID(QStringLiteral("prj-bench"));
    return model;
}

// A model in a live parallel round: a session of its own, four roles working.
inline std::unique_ptr<HubModel> liveModel()
{
    auto model = sessionModel();
    model->setPrompt(QStringLiteral("Add a parser for the settings file"));
    model->setRunning(true);
    NativePresence presence;
    const QStringList &roles = NativePresence::roles();
    presence.working = {roles[0], roles[1], roles[2], roles[4]};
    presence.parallel = true;
    presence.measuredRate = true;
    presence.velocity = 40;
    model->setPresence(presence);
    return model;
}
} // namespace benchmodel
