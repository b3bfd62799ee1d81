/*
 * Polls a condition and, on a timeout, puts together the reason.
 */
#include "endtoend.h"

#include <QTest>

// Refers to the suite's own pointers, so a client or agent replaced later is the one described.
// The pointers and the reason must outlive this object.
EndToEndWait::EndToEndWait(const std::unique_ptr<ClientSandbox> &client,
    const std::unique_ptr<MorvixSimProcess> &agent, QString &why)
    : client(&client)
    , agent(agent)
    , why(why)
{ }

EndToEndWait::EndToEndWait(const std::unique_ptr<MorvixSimProcess> &agent, QString &why)
    : agent(agent)
    , why(why)
{ }

bool EndToEndWait::operator()(
    const std::function<bool()> &condition, const QString &what, int timeoutMs) const
{
    if (QTest::qWaitFor(condition, timeoutMs))
        return true;
    why = QStringLiteral("timed out waiting for %1").arg(what);
    if (client && *client)
        why += QStringLiteral("; client: ") + (*client)->first().describe();
    if (agent)
        why += QStringLiteral("; agent saw: ") + agent->methods().join(QLatin1Char(' '));
    return false;
}
