#pragma once

#include "sockettable.h"
#include "windowsagentownerrule.h"

#include <QString>

// Who runs the agent's end of a loopback connection on Windows, as the system tells it, judged
// by WindowsAgentOwnerRule: the TCP table's owning process, its token's user SID, and the process
// the service control manager names for the agent's service.
namespace WindowsAgentOwner {

// The agent's service, as the service control manager knows it.
inline const QString ServiceName = QStringLiteral("morvix");

struct Finding
{
    AgentOwnerRule::Verdict verdict = AgentOwnerRule::Verdict::Unknown;
    // The owner as the log names it ("process 4242", "uid 1001"), empty when unknown.
    QString owner;
    // The process id, or under Wine the host's uid, that the refusal reports.
    uint id = 0;
};

// `agent` is the agent's end of the connection, `own` ours.
Finding judge(const SocketTable::Endpoint &agent, const SocketTable::Endpoint &own);

} // namespace WindowsAgentOwner
