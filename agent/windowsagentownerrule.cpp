#include "windowsagentownerrule.h"

WindowsAgentOwnerRule::WindowsAgentOwnerRule(
    const QString &ownSid, std::optional<quint32> servicePid)
    : ownSid(ownSid)
    , servicePid(servicePid)
{ }

WindowsAgentOwnerRule::Verdict WindowsAgentOwnerRule::verdict(
    const std::optional<Process> &owner) const
{
    if (!owner || owner->pid == IdleProcessId)
        return Verdict::Unknown;
    if (servicePid && owner->pid == *servicePid)
        return Verdict::Trusted;
    // An empty SID of our own would match every process whose token cannot be read.
    if (!ownSid.isEmpty() && owner->userSid && *owner->userSid == ownSid)
        return Verdict::Trusted;
    return Verdict::AnotherAccount;
}
