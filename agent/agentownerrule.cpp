#include "agentownerrule.h"

AgentOwnerRule::AgentOwnerRule(unsigned int ownUid, unsigned int firstLoginUid)
    : ownUid(ownUid)
    , firstLoginUid(firstLoginUid)
{ }

AgentOwnerRule::Verdict AgentOwnerRule::verdict(std::optional<unsigned int> owner) const
{
    // The overflow uid stands for any account at all, so it is never taken for one of ours.
    if (!owner || *owner == OverflowUid)
        return Verdict::Unknown;
    const unsigned int uid = *owner;
    if (uid == 0 || uid == ownUid || uid < firstLoginUid)
        return Verdict::Trusted;
    if (uid >= FirstDynamicServiceUid && uid <= LastDynamicServiceUid)
        return Verdict::Trusted;
    return Verdict::AnotherAccount;
}
