#pragma once

#include "simulatedagent.h"
#include "testenvironment.h"

#include <QJsonObject>
#include <QPointer>
#include <memory>

class ConfigManager;
class Corvane;

// A main window running against the simulated agent on the agent's real address, with its own
// configuration directory. Profiles are written to "profile.json" before the window loads them.
class WindowFixture final
{
public:
    WindowFixture();
    ~WindowFixture();

    // Writes the profiles and settings, starts the agent (unless told not to) and makes a window,
    // shown unless told not to. Returns false when something could not be set up; the reason is
    // in the test log.
    bool start(const QJsonObject &profiles = {}, const QJsonObject &settings = {},
        bool withAgent = true, bool show = true);
    // Waits until the window's link is open and its first "config" has arrived.
    bool waitUntilLinked();

    // The requests with this method that the agent received so far, in order.
    QList<ReceivedRequest> requests(const QString &method) const;
    bool waitForRequests(const QString &method, int count, int timeoutMs = 5000) const;

    TestEnvironment env;
    std::unique_ptr<SimulatedAgent> agent;
    std::unique_ptr<Corvane> window;
};

// One profile as the profile file holds it; a "password" member stands for a restored password.
QJsonObject profile(const QString &host, const QString &password = QString());
