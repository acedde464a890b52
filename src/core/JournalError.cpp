/*
 * Builds journal errors that keep a kind and an errno, and turns the errno into the system's
 * words.
 */
#include "core/JournalError.h"

#include <cstring>

JournalError::JournalError(QString sentence, Kind kind, int systemError)
    : HubError(std::move(sentence)), m_kind(kind), m_systemError(systemError)
{}

QString JournalError::cause() const
{
    // An errno of 0 gives an empty text rather than the system's words for 0.
    return m_systemError ? QString::fromLocal8Bit(std::strerror(m_systemError)) : QString();
}

QString JournalError::busySentence()
{
    return QStringLiteral("Another process holds the event journal.");
}
