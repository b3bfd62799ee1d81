#pragma once

#include <QString>

#include <optional>

// Whether the account that runs the agent's end of the link may hear from us. Requests carry the
// user's credentials, and any account may listen on the agent's port while the agent is not
// running, so only three accounts are trusted: root, the user's own, and the agent's own service
// account. That one is known by its name in the user database, morvix, and must lie where no
// person logs in: below the first login uid, or in systemd's range for dynamic service users
// (which the user database names after their unit). Every other account, a web server's or
// another person's, is refused; so is an owner that cannot be known: no entry for the connection,
// or the overflow uid that a user namespace shows for every account it does not map.
class AgentOwnerRule final
{
public:
    enum class Verdict {
        Trusted,
        AnotherAccount,
        Unknown,
    };

    // The end of the link as the system lists it: its uid, and the name the user database gives
    // that uid (empty when it has no entry).
    struct Owner
    {
        unsigned int uid = 0;
        QString name;
    };

    // The kernel's default overflow uid, "nobody" outside a user namespace.
    static constexpr unsigned int OverflowUid = 65534;
    static constexpr unsigned int FirstDynamicServiceUid = 61184;
    static constexpr unsigned int LastDynamicServiceUid = 65519;
    static inline const QString AgentAccountName = QStringLiteral("morvix");

    AgentOwnerRule(unsigned int ownUid, unsigned int firstLoginUid);

    Verdict verdict(const std::optional<Owner> &owner) const;

private:
    bool isServiceUid(unsigned int uid) const;

    unsigned int ownUid;
    unsigned int firstLoginUid;
};
