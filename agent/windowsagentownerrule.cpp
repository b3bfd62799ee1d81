/*
 * Checks the process ID before the user SID, so the service's own process passes even when its SID
 * could not be read.
 */
#include "windowsagentownerrule.h"

#include "accountsid.h"

WindowsAgentOwnerRule::WindowsAgentOwnerRule(
    const QString &ownSid, std::optional<quint32> servicePid)
    : ownSid(ownSid)
    , servicePid(servicePid)
{ }

WindowsAgentOwnerRule::Verdict WindowsAgentOwnerRule::verdict(
    const std::optional<Process> &owner) const
{
    // Tested first, so a servicePid of 0 can never match.
    if (!owner || owner->pid == IdleProcessId)
        return Verdict::Unknown;
    if (servicePid && owner->pid == *servicePid)
        return Verdict::Trusted;
    if (AccountSid::same(ownSid, owner->userSid))
        return Verdict::Trusted;
    return Verdict::AnotherAccount;
}
