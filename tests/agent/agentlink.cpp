/*
 * Connects the client to an agent in the same process and turns its callback replies into blocking
 * calls by counting the messages recorded per id.
 */
#include "agentlink.h"

#include <QTest>

AgentLink::AgentLink() = default;

bool AgentLink::open()
{
    if (!agent.listen())
        return false;
    client.open(agent.url());
    return QTest::qWaitFor([this] { return client.isConnected() && agent.connectionCount() == 1; });
}

ResultHandler AgentLink::recorder(int id)
{
    return [this, id](QJsonValue value) { replies[id].append(value); };
}

QJsonValue AgentLink::ask(const QString &method, int id, const QJsonObject &params)
{
    // Counted before sending, so earlier replies are not taken for the answer: with two stored,
    // the new one is at index 2.
    const int before = int(replies.value(id).size());
    client.sendRequest(method, id, params, recorder(id));
    if (!waitForReply(id, before))
        return QJsonValue(QJsonValue::Undefined);
    return replies.value(id).at(before);
}

bool AgentLink::waitForReply(int id, int countBefore)
{
    return QTest::qWaitFor(
        [this, id, countBefore] { return replies.value(id).size() > countBefore; });
}
