#pragma once

#include <QMap>
#include <QString>

#include <optional>

// A turn's progress as its realtime frames tell it: the turn followed and the terminal code that
// ended it (the headless export waits on it and writes it into its manifest). Locks onto the first
// non-empty turn id it is fed; frames of other turns never change it, and once terminal it stays.
struct TurnProgress
{
    std::optional<QString> turnID;
    std::optional<QString> terminalCode;

    // One realtime frame: its kind (empty when it had none), its turn id and its payload flattened
    // to text.
    void consume(const QString &kind, const std::optional<QString> &frameTurnID, const QMap<QString, QString> &payload);
};
