/*
 * Brings up a real window with a configuration store and a simulated agent behind it. start() has
 * to run first, since it creates the window the other calls reach into. Those click its widgets or
 * look through the requests the agent has recorded, polling until a condition holds or a timeout
 * passes.
 */
#include "linkedwindow.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "corvane.h"
#include "globals.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QTest>

LinkedWindow::LinkedWindow() = default;

LinkedWindow::~LinkedWindow()
{
    // The window goes before the store; as a member it would otherwise be destroyed only after
    // this body. Clearing the pointer keeps the delete in a later start() harmless.
    window.reset();
    delete configManager;
    configManager = nullptr;
}

bool LinkedWindow::start(const QJsonObject &profiles, const QJsonObject &settings)
{
    const auto write = [this](const char *name, const QJsonObject &content) {
        return content.isEmpty()
            || writeFile(env.configPath(QLatin1String(name)), QJsonDocument(content).toJson());
    };
    if (!write("profile.json", profiles) || !write("config.json", settings)) {
        qWarning("Cannot write the configuration files");
        return false;
    }
    delete configManager;
    configManager = new ConfigManager;
    if (!configManager->loadConfig())
        return false;
    // The agent listens before the window exists, so the window finds it from the start.
    if (!agent.listen(QHostAddress(QHostAddress::LocalHost), agentPort)) {
        qWarning("The simulated agent cannot listen on the agent's port: %s",
            qPrintable(agent.errorString()));
        return false;
    }
    window = std::make_unique<Corvane>();
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) && waitForRequests("config", 1);
}

bool LinkedWindow::connectTunnel()
{
    // Counted before the click, so a status request from an earlier connect does not satisfy the
    // wait.
    const int statusBefore = requests("status").size();
    QTest::mouseClick(widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    return QTest::qWaitFor([this] { return tunnelUp(); }, 10000)
        && waitForRequests("status", statusBefore + 1);
}

bool LinkedWindow::tunnelUp() const
{
    return widget<QPushButton>("buttonConnect")->text() == QLatin1String("Disconnect");
}

QList<ReceivedRequest> LinkedWindow::requests(const QString &method) const
{
    QList<ReceivedRequest> found;
    for (const ReceivedRequest &request : agent.requests()) {
        if (request.method == method)
            found.append(request);
    }
    return found;
}

bool LinkedWindow::waitForRequests(const QString &method, int count, int timeoutMs) const
{
    // count is a total over all recorded requests of the method; to wait for new ones, add to an
    // earlier count.
    return QTest::qWaitFor([&] { return requests(method).size() >= count; }, timeoutMs);
}
