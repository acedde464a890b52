#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The one rule for the address a repository is opened from, shared by the hub, which refuses an
// address before anything starts, and the companion program, which refuses it again before any git
// call: git takes many transports besides HTTPS (local paths, "file:", "ssh:", "ext::" commands,
// "fd::" descriptors), and an address may carry credentials that would land in the checkout's
// configuration.
namespace repositoryaddress
{
// The typed address, trimmed, when it is an HTTPS address with a host and without user, password,
// query or fragment (an empty one counts as present).
std::optional<QUrl> acceptable(const QString &typed);

// The status line's sentence for an address that is not acceptable.
QString refusal();
} // namespace repositoryaddress
