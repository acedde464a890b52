#pragma once

#include "core/ScopedFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The small files the hub keeps for itself in the user's data folder, "$XDG_DATA_HOME/Tavrilo/..."
// (the recent-project history, the window's last geometry): every folder of ours 0700 and never
// reached through a link, every file 0600, regular, the user's own, bounded in size and replaced
// whole. Each kind of file words its failures in its own sentences.
namespace owndata
{
struct Sentences
{
    QString unsafe;     // a folder or file that is not the user's own regular one, or too large
    QString linked;     // a folder of ours that is a symbolic link
    QString unopenable; // the file could not be opened safely
};

// The folder the user keeps application data in: $XDG_DATA_HOME when it is absolute, else
// ~/.local/share.
QString dataHome();

// The folder "<data home>/Tavrilo/<levels...>": the data home created where missing (it is where the
// user chose to keep data, links and all), each level below it created 0700 where missing, opened
// without following a link and checked to be a folder of the user's; the last one set to 0700.
struct Folder
{
    ScopedFd fd;
    QString path; // for sentences only
};
Folder open(const QStringList &levels, const Sentences &sentences);

// The bytes of `name` in `folder`, or nothing when no file is there (a dangling link counts as none:
// the next write replaces it). Only a regular file of the user's of at most `limit` bytes is read;
// `tooLarge` is thrown for a larger one.
std::optional<QByteArray> read(const Folder &folder, const QByteArray &name, qsizetype limit,
                               const Sentences &sentences, const QString &tooLarge);

// Replaces `name` in `folder` whole: a complete 0600 file is written beside it and renamed over it.
void write(const Folder &folder, const QByteArray &name, const QByteArray &bytes);

// "Cannot <action> <path>: <the system's reason>."
QString platformSentence(const char *action, const QString &path, int error);
} // namespace owndata
