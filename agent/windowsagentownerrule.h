#pragma once

#include "agentownerrule.h"

#include <QString>

#include <optional>

// Whether the process at the agent's end of the link may hear from us, on Windows. There the
// agent runs as the service "morvix", and any account may listen on the agent's port while the
// service is stopped; so only the service's own process and the processes of the user's own
// account (by the user SID of their token) are trusted, and every other process is refused as
// another account's. A process whose token cannot be read is not known to be ours: Windows keeps
// other accounts' tokens from us, so it is refused the same way.
//
// Process 0, the System Idle Process, owns no connection a program can open; Windows names it
// for closed connections that linger, and Wine for every connection, since Wine's sockets live in
// its server process. It tells nothing about the owner: the owner is unknown.
class WindowsAgentOwnerRule final
{
public:
    using Verdict = AgentOwnerRule::Verdict;

    struct Process
    {
        quint32 pid = 0;
        // The string form of the token's user SID ("S-1-5-21-…"); none when it cannot be read.
        std::optional<QString> userSid;
    };

    static constexpr quint32 IdleProcessId = 0;

    // `ownSid` is the user SID of this process's token; `servicePid` the process that the
    // service control manager says runs the agent's service, none when it is not running.
    WindowsAgentOwnerRule(const QString &ownSid, std::optional<quint32> servicePid);

    // `owner` is the process that owns the agent's end; none when the table lists no such
    // connection.
    Verdict verdict(const std::optional<Process> &owner) const;

private:
    QString ownSid;
    std::optional<quint32> servicePid;
};
