#pragma once

#include "core/HubError.h"

#include <QtGlobal>

#include <cstddef>

// Where a batch of lines landed in the journal: the file (its serial number) and the bytes of
// whole lines from `offset` on.
struct JournalPlacement
{
    quint64 inode = 0;
    quint64 offset = 0;
    quint64 bytes = 0;
};

// A journal operation that did not happen, told apart for whoever must act on it: another process
// holds the journal's lock (try again later), or the files cannot be opened, locked or written (a
// full disk, a read-only folder), with the system's reason. A batch that failed part way says how
// many of its records are in the file and where; the rest were not written. The sentence is the
// journal's own ("Cannot append workspace event.").
class JournalError : public HubError
{
public:
    enum class Kind { Failed, Busy };

    JournalError(QString sentence, Kind kind, int systemError = 0);

    Kind kind() const { return m_kind; }
    bool busy() const { return m_kind == Kind::Busy; }
    // The errno of the failure; 0 when none is known.
    int systemError() const { return m_systemError; }
    // The system's words for systemError ("No space left on device"), or nothing.
    QString cause() const;

    std::size_t recordsWritten = 0;
    JournalPlacement written;

    // What a writer says when the lock stays taken past its patience.
    static QString busySentence();

private:
    Kind m_kind;
    int m_systemError;
};
