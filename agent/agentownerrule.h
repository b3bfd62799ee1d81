#pragma once

#include <optional>

// Whether the account that runs the agent's end of the link may hear from us. Requests carry the
// user's credentials, and any account may listen on the agent's port while the agent is not
// running, so only accounts that no other person logs in with are trusted: root, the user's own,
// and the system's service accounts (below the first login uid, or in systemd's range for
// dynamic service users). Every other login account is refused, and so is an owner that cannot
// be known: no entry for the connection, or the overflow uid that a user namespace shows for
// every account it does not map.
class AgentOwnerRule final
{
public:
    enum class Verdict {
        Trusted,
        AnotherAccount,
        Unknown,
    };

    // The kernel's default overflow uid, "nobody" outside a user namespace.
    static constexpr unsigned int OverflowUid = 65534;
    static constexpr unsigned int FirstDynamicServiceUid = 61184;
    static constexpr unsigned int LastDynamicServiceUid = 65519;

    AgentOwnerRule(unsigned int ownUid, unsigned int firstLoginUid);

    Verdict verdict(std::optional<unsigned int> owner) const;

private:
    unsigned int ownUid;
    unsigned int firstLoginUid;
};
