#pragma once

#include <QString>

#include <optional>

// The Windows account a process runs as: the user SID of its token, in its string form
// ("S-1-5-21-…"). Windows code here tells the user's own processes from others' by it.
namespace AccountSid {

// Whether a peer runs as our own account. Only two known, equal SIDs are the same account: a
// peer whose token does not open for us is not known to be ours, and an empty SID of our own
// would otherwise match every such peer.
bool same(const QString &own, const std::optional<QString> &peer);

#ifdef Q_OS_WIN
// None when the process does not open for us (another account's, a protected one) or has ended.
std::optional<QString> ofProcess(quint32 pid);
std::optional<QString> ofThisProcess();
#endif

} // namespace AccountSid
