/*
 * Sets up what a window test needs, in a fixed order: configuration files on disk, an agent
 * listening on its port, the configuration store, then the window that is built from that store.
 * Both start() and restart() end in openWindow(), so a first window and a later one are made the
 * same way. Tests then drive the real widgets with mouse and keys and watch what arrives at the
 * agent. Requests are read from the agent's own list, while their arrival times come from a list
 * kept here by a signal handler.
 */
#include "windowfixture.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "corvane.h"
#include "corvaneprobe.h"
#include "globals.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

namespace {

// Nobody may be listening on the agent's port when a window without an agent starts: the window
// would link to whatever it found there.
bool agentPortIsFree()
{
    // Listening succeeds when the port is free. The probe is a local, so the port is given up
    // again on return.
    QTcpServer probe;
    return probe.listen(QHostAddress(QHostAddress::LocalHost), agentPort);
}

} // namespace

WindowFixture::WindowFixture()
{
    // Arrival times and now() count from here, and restart() leaves the clock running, so times
    // from before and after a restart can be compared.
    clock.start();
}

WindowFixture::~WindowFixture()
{
    // qFail records the failure and returns, so the teardown below still runs.
    if (strangerConnected())
        QTest::qFail("another program connected to this test's agent", __FILE__, __LINE__);
    // The window goes first, while the agent and the global configuration store it was started
    // with still exist. The global pointer is set to null at the end because the next fixture's
    // openWindow() deletes whatever it points to.
    window.reset();
    agent.reset();
    delete configManager;
    configManager = nullptr;
}

bool WindowFixture::start(
    const QJsonObject &profiles, const QJsonObject &settings, bool withAgent, bool show)
{
    // An empty object counts as written but leaves no file, so a test can start without a profile
    // or settings file.
    const auto write = [this](const char *name, const QJsonObject &content) {
        return content.isEmpty()
            || writeFile(env.configPath(QLatin1String(name)), QJsonDocument(content).toJson());
    };
    if (!write("profile.json", profiles) || !write("config.json", settings)) {
        qWarning("Cannot write the configuration files");
        return false;
    }

    if (withAgent) {
        agent = std::make_unique<SimulatedAgent>();
        // Both handlers are connected before listen(), so the first connection and its first
        // request are already counted.
        QObject::connect(
            agent.get(), &SimulatedAgent::clientConnected, agent.get(), [this] { ++connections; });
        QObject::connect(agent.get(), &SimulatedAgent::requestReceived, agent.get(),
            [this](const ReceivedRequest &request) {
                arrived.append({ request.method, clock.elapsed() });
            });
        if (!agent->listen(QHostAddress(QHostAddress::LocalHost), agentPort)) {
            qWarning("The agent's port %d is taken by a program this test did not start (%s). Run "
                     "the suite through ctest, which gives it a network namespace of its own or "
                     "the port's lock.",
                int(agentPort), qPrintable(agent->errorString()));
            return false;
        }
    } else if (!foreignAgentExpected && !agentPortIsFree()) {
        qWarning("Something this test did not start listens on the agent's port %d; the window "
                 "would link to it.",
            int(agentPort));
        return false;
    }
    // The parameter hides the method of the same name, hence this->show().
    return openWindow() && (!show || this->show());
}

bool WindowFixture::openWindow()
{
    // Callers must have no window at this point, since the store it was made with is deleted here.
    // In start() none exists yet, and restart() resets it first.
    delete configManager;
    configManager = new ConfigManager;
    if (!configManager->loadConfig())
        return false;
    // As in the program: closing or hiding the last window must not end the run by itself.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    window = std::make_unique<Corvane>();
    return true;
}

bool WindowFixture::restart()
{
    window.reset();
    return openWindow();
}

bool WindowFixture::show()
{
    window->show();
    return QTest::qWaitForWindowExposed(window.get());
}

bool WindowFixture::waitUntilLinked()
{
    return waitForRequests(QStringLiteral("config"), 1);
}

bool WindowFixture::startLinked(const QJsonObject &profiles, const QJsonObject &settings)
{
    return start(profiles, settings) && waitUntilLinked();
}

bool WindowFixture::connectTunnel(const QString &otp)
{
    // Taken before the click, so that an earlier status request does not pass for the new one:
    // with 2 already received, the wait below is for a third.
    const int statusBefore = requests(QStringLiteral("status")).size();
    widget<QLineEdit>(QStringLiteral("lineEditOTP"))->setText(otp);
    QTest::mouseClick(widget<QPushButton>(QStringLiteral("buttonConnect")), Qt::LeftButton);
    return QTest::qWaitFor([this] { return tunnelUp(); }, Waits::StepMs)
        && waitForRequests(QStringLiteral("status"), statusBefore + 1);
}

bool WindowFixture::chooseProfile(const QString &name)
{
    auto *selector = widget<QComboBox>(QStringLiteral("comboBoxHost"));
    const int wanted = selector->findText(name);
    if (wanted < 0 || !selector->isEnabled())
        return false;
    // The selector's entry count bounds the key presses, so the loop ends even if the keys move
    // nothing. From index 0 to index 2 it presses Down twice.
    for (int steps = selector->count(); steps > 0 && selector->currentIndex() != wanted; --steps)
        QTest::keyClick(selector, wanted > selector->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
    return selector->currentText() == name;
}

int WindowFixture::signsOfATunnel() const
{
    // In the language the window speaks, which a suite may have switched.
    const QString offered = widget<QPushButton>(QStringLiteral("buttonConnect"))->text();
    // Adds up to 0 with no sign and 3 with all of them. A button offering to disconnect beside an
    // unlocked selector gives 1 or 2, which neither tunnelUp() nor tunnelDown() accepts.
    return int(offered == QCoreApplication::translate("Corvane", "Disconnect"))
        + int(!widget(QStringLiteral("comboBoxHost"))->isEnabled())
        + int(CorvaneProbe::tunnelUp(window.get()));
}

bool WindowFixture::trayShows(const QIcon &icon) const
{
    // QIcon has no equality operator; copies of one icon share its cache key.
    return CorvaneProbe::tray(window.get())->icon().cacheKey() == icon.cacheKey();
}

QList<ReceivedRequest> WindowFixture::requests(const QString &method) const
{
    QList<ReceivedRequest> found;
    // Without a simulated agent the answer is an empty list, so a wait for one request times out
    // instead of crashing.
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
    return QTest::qWaitFor([&] { return requests(method).size() >= count; }, timeoutMs);
}

QList<qint64> WindowFixture::arrivals(const QString &method) const
{
    QList<qint64> times;
    for (const Arrival &arrival : arrived) {
        if (arrival.method == method)
            times.append(arrival.atMs);
    }
    return times;
}

bool WindowFixture::waitForEarlierRequests()
{
    // Compares with the count before asking, because status requests may have arrived already.
    const int before = arrivals(QStringLiteral("status")).size();
    window->getVPNStatus();
    return QTest::qWaitFor(
        [&] { return arrivals(QStringLiteral("status")).size() > before; }, Waits::StepMs);
}

QJsonObject profile(const QString &host, const QString &password)
{
    QJsonObject object { { QStringLiteral("host"), host },
        { QStringLiteral("username"), QStringLiteral("alice") },
        { QStringLiteral("group"), QStringLiteral("staff") } };
    // Null and empty differ here: the default argument leaves the member out, while "" writes an
    // empty password.
    if (!password.isNull())
        object.insert(QStringLiteral("password"), password);
    return object;
}
