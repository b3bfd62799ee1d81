#include "agentownerrule.h"

AgentOwnerRule::AgentOwnerRule(unsigned int ownUid, unsigned int firstLoginUid)
    : ownUid(ownUid)
    , firstLoginUid(firstLoginUid)
{ }

AgentOwnerRule::Verdict AgentOwnerRule::verdict(const std::optional<Owner> &owner) const
{
    // The overflow uid stands for any account at all, so it is never taken for one of ours.
    if (!owner || owner->uid == OverflowUid)
        return Verdict::Unknown;
    if (owner->uid == 0 || owner->uid == ownUid)
        return Verdict::Trusted;
    // A person's login account may carry the same name; the agent's own is a service account.
    if (owner->name == AgentAccountName && isServiceUid(owner->uid))
        return Verdict::Trusted;
    return Verdict::AnotherAccount;
}

bool AgentOwnerRule::isServiceUid(unsigned int uid) const
{
    return uid < firstLoginUid || (uid >= FirstDynamicServiceUid && uid <= LastDynamicServiceUid);
}
