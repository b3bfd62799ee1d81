#pragma once

#include "jsonrpcwebsocketclient.h"
#include "simulatedagent.h"

#include <QHash>
#include <QJsonValue>
#include <QList>

// The front end's client talking to an in-process simulated agent on a free loopback port.
// Every id has one recording handler, registered on first use, so a test can send the same kind
// of request again and again (the client keeps the first handler per id for good).
class AgentLink final
{
public:
    AgentLink();

    SimulatedAgent agent;
    JsonRpcWebSocketClient client;
    QHash<int, QList<QJsonValue>> replies;

    bool open();
    ResultHandler recorder(int id);
    // Registers the recorder for an id under which the agent speaks unasked (3 and 6).
    void listen(int id) { client.registerHandler(id, recorder(id)); }

    // Sends one request and waits for the next message under its id; an undefined value when
    // none came.
    QJsonValue ask(const QString &method, int id, const QJsonObject &params = QJsonObject());
    // Waits until a message under the id arrives beyond the given count.
    bool waitForReply(int id, int countBefore);
};
