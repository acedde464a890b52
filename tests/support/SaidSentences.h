#pragma once

#include <QString>
#include <QtGlobal>

#include <utility>

// The status line of a fake session model: the last sentence said, and how many were said, so that
// news said after a wait gives way to a newer sentence as it does in the model.
struct SaidSentences
{
    void say(QString sentence)
    {
        message = std::move(sentence);
        ++saidCount;
    }
    void sayIfNoneSince(quint64 since, QString sentence)
    {
        if (since == saidCount)
            say(std::move(sentence));
    }
    // Shown, not counted: news after a wait is still said over it.
    void refuse(QString sentence) { message = std::move(sentence); }

    QString message;
    quint64 saidCount = 0;
};
