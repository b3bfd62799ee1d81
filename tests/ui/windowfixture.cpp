/*
 * Sets up a window with its surroundings in dependency order: configuration files, the global
 * configManager that loads them, the listening agent, and last the window. Tests then follow the
 * window through the requests the agent recorded, which the waiting methods poll while events keep
 * running.
 */
#include "windowfixture.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "corvane.h"
#include "globals.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QTest>

WindowFixture::WindowFixture() = default;

// The window goes first, while its agent and configManager still exist. Left to the members' own
// destruction, it would outlive configManager, which is deleted in this body.
WindowFixture::~WindowFixture()
{
    window.reset();
    agent.reset();
    delete configManager;
    configManager = nullptr;
}

bool WindowFixture::start(
    const QJsonObject &profiles, const QJsonObject &settings, bool withAgent, bool show)
{
    // An empty object writes no file.
    if (!profiles.isEmpty()
        && !writeFile(
            env.configPath(QStringLiteral("profile.json")), QJsonDocument(profiles).toJson()))
        return false;
    if (!settings.isEmpty()
        && !writeFile(
            env.configPath(QStringLiteral("config.json")), QJsonDocument(settings).toJson()))
        return false;

    delete configManager;
    configManager = new ConfigManager;
    if (!configManager->loadConfig())
        return false;

    if (withAgent) {
        // listen() is retried until it succeeds or 30 seconds pass.
        agent = std::make_unique<SimulatedAgent>();
        // Another run on this machine may hold the port for a moment; wait for it rather than fail.
        const bool listening = QTest::qWaitFor(
            [this] { return agent->listen(QHostAddress(QHostAddress::LocalHost), agentPort); },
            30000);
        if (!listening) {
            qWarning("The simulated agent cannot listen on the agent's port: %s",
                qPrintable(agent->errorString()));
            return false;
        }
    }
    // As in the program: closing or hiding the last window must not end the run by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    window = std::make_unique<Corvane>();
    if (!show)
        return true;
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

bool WindowFixture::waitUntilLinked()
{
    return waitForRequests(QStringLiteral("config"), 1);
}

QList<ReceivedRequest> WindowFixture::requests(const QString &method) const
{
    QList<ReceivedRequest> found;
    // Without an agent the list is empty, so waiting for one or more requests times out.
    if (!agent)
        return found;
    for (const ReceivedRequest &request : agent->requests()) {
        if (request.method == method)
            found.append(request);
    }
    return found;
}

bool WindowFixture::waitForRequests(const QString &method, int count, int timeoutMs) const
{
    // The count is a minimum: three recorded requests also satisfy a wait for two.
    return QTest::qWaitFor([&] { return requests(method).size() >= count; }, timeoutMs);
}

QJsonObject profile(const QString &host, const QString &password)
{
    QJsonObject object { { QStringLiteral("host"), host },
        { QStringLiteral("username"), QStringLiteral("alice") },
        { QStringLiteral("group"), QStringLiteral("staff") } };
    // Null and empty differ: QString() leaves the member out, while an empty non-null string is
    // written as "".
    if (!password.isNull())
        object.insert(QStringLiteral("password"), password);
    return object;
}
