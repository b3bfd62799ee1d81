#pragma once

#include "corvane.h"
#include "simulatedagent.h"
#include "testenvironment.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// The real main window linked to a simulated agent on the agent's own address, with a private
// configuration directory and its own configuration store. The suites using it hold the agent's
// port (AGENT_PORT).
class LinkedWindow final
{
public:
    LinkedWindow();
    ~LinkedWindow();
    LinkedWindow(const LinkedWindow &) = delete;
    LinkedWindow &operator=(const LinkedWindow &) = delete;

    // Writes the given files (an empty object writes none), starts the agent, shows the window
    // and waits until its first "config" has reached the agent. False, with the reason in the
    // test log, when any step fails.
    bool start(const QJsonObject &profiles, const QJsonObject &settings = {});
    // Clicks Connect and waits until the tunnel is up and its first status was asked for.
    bool connectTunnel();
    bool tunnelUp() const;

    QList<ReceivedRequest> requests(const QString &method) const;
    bool waitForRequests(const QString &method, int count, int timeoutMs = 10000) const;

    template<typename T> T *widget(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }

    TestEnvironment env;
    SimulatedAgent agent;
    std::unique_ptr<Corvane> window;
};
