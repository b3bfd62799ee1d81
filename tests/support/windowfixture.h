#pragma once

#include "corvane.h"
#include "privateloopback.h"
#include "simulatedagent.h"
#include "testenvironment.h"
#include "waits.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

// A main window running against the simulated agent on the agent's real address, with its own
// configuration directory. Profiles are written to "profile.json" before the window loads them.
//
// The agent's port is fixed, so a suite using this runs in a network namespace of its own (or
// holds ctest's lock on the port). The fixture refuses to go on when the port is already taken, and
// fails the test when a program it did not start connected to its agent: either would mix another
// run's requests into this test's.
class WindowFixture final
{
public:
    WindowFixture();
    ~WindowFixture();
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // Writes the profiles and settings, starts the agent (unless told not to) and makes a window,
    // shown unless told not to. Returns false when something could not be set up; the reason is
    // in the test log.
    bool start(const QJsonObject &profiles = {}, const QJsonObject &settings = {},
        bool withAgent = true, bool show = true);
    // Shows a window made with show = false and waits until it is on the screen.
    bool show();
    // Waits until the window's link is open and its first "config" has arrived.
    bool waitUntilLinked();
    // start() with the agent and a shown window, then waitUntilLinked().
    bool startLinked(const QJsonObject &profiles = {}, const QJsonObject &settings = {});
    // Ends the window and makes the next one from the files on disk, as the program's next start
    // does: a fresh configuration store and a fresh window. The window is not shown, so it does
    // not link to the agent.
    bool restart();
    // Connects as a person does: puts the one-time password in its field (an empty one clears
    // it), clicks Connect and waits until the tunnel is up and its status was asked for.
    bool connectTunnel(const QString &otp = QString());
    // Picks the profile in the selector as a person does, with the arrow keys; false when the
    // selector does not offer it or takes no input.
    bool chooseProfile(const QString &name);
    // Whether the window shows the tunnel up, or down. It shows it in three places at once: the
    // button offers to disconnect or to connect, the profile selector is locked or not, and the
    // window's own flag says so. Each answer holds only while all three agree, so a window whose
    // signs disagree is neither up nor down.
    bool tunnelUp() const { return signsOfATunnel() == 3; }
    bool tunnelDown() const { return signsOfATunnel() == 0; }
    // The tray shows exactly this icon.
    bool trayShows(const QIcon &icon) const;

    template<typename T = QWidget> T *widget(const QString &name) const
    {
        return window->findChild<T *>(name);
    }

    // The requests with this method that the agent received so far, in order.
    QList<ReceivedRequest> requests(const QString &method) const;
    bool waitForRequests(const QString &method, int count, int timeoutMs = Waits::StepMs) const;
    // When each request with this method arrived, in milliseconds on the fixture's clock.
    QList<qint64> arrivals(const QString &method) const;
    qint64 now() const { return clock.elapsed(); }

    // Waits until everything the window has sent so far has reached the agent: it asks for the
    // status once more (harmless in any state) and waits for that request, which travels behind
    // all earlier ones on the same link.
    bool waitForEarlierRequests();

    // True when a second program connected to this fixture's agent. The fixture fails the running
    // test when it goes with a stranger seen: that program's requests mixed into the test's.
    bool strangerConnected() const { return connections > 1; }

    // Set by a suite that starts without the simulated agent because it put an agent of its own
    // on the port; otherwise a listener found there is a stranger and start() refuses.
    bool foreignAgentExpected = false;

    TestEnvironment env;
    std::unique_ptr<SimulatedAgent> agent;
    std::unique_ptr<Corvane> window;

private:
    // Loads the configuration store from disk and makes a window, not shown yet.
    bool openWindow();
    int signsOfATunnel() const;

    struct Arrival
    {
        QString method;
        qint64 atMs = 0;
    };

    QElapsedTimer clock;
    QList<Arrival> arrived;
    int connections = 0;
};

// One profile as the profile file holds it; a "password" member stands for a restored password.
QJsonObject profile(const QString &host, const QString &password = QString());

// Every suite that shows the window runs in a network namespace of its own, so its window and
// agent never meet another run's on the fixed port.
#define CORVANE_WINDOW_TEST_MAIN(TestObject) CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestObject)
