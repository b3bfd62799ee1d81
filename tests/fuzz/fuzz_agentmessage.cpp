// Text messages from the agent, as the main window receives them. The window is the real one,
// linked to a simulated agent on the agent's own address; by the time fuzzing starts it has sent
// every kind of request once, so its link holds the window's own handlers for ids 0 (status),
// 1 (config), 2 (connect), 3 (closed), 4 (reconnect), 6 (tunnel lost) and 7 (statistics, from
// the detail dialog). Then the agent falls silent and the fuzzer speaks in its place.
//
// Input: the first byte chooses the starting point (bit 0: a tunnel is up, bit 1: the detail
// dialog is open); every following line is one text message, handed to the link's
// onTextMessageReceived exactly as its socket hands it over. Any error box the messages open is
// closed at once, as a user would.

#include "agentprotocol.h"
#include "corvane.h"
#include "corvaneprobe.h"
#include "detaildialog.h"
#include "fuzzsupport.h"
#include "jsonrpcwebsocketclient.h"
#include "privateloopback.h"
#include "simulatedagent.h"
#include "waits.h"
#include "windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonObject>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint8_t TunnelUpFlag = 0x01;
constexpr uint8_t DialogOpenFlag = 0x02;

struct Session
{
    WindowFixture *fixture = nullptr;
    SimulatedAgent *agent = nullptr;
    Corvane *window = nullptr;
    JsonRpcWebSocketClient *link = nullptr;
    QPushButton *connectButton = nullptr;
    QComboBox *profiles = nullptr;
};

Session session;

[[noreturn]] void setupFailed(const char *what)
{
    std::fprintf(stderr, "==corvane-fuzz== setup failed: %s\n", what);
    std::exit(1);
}

void waitForRequest(const QString &method, int count)
{
    if (!session.fixture->waitForRequests(method, count, Waits::ActionMs))
        setupFailed(qPrintable(QStringLiteral("the window never sent \"%1\"").arg(method)));
}

void deliver(const QByteArray &message)
{
    session.link->onTextMessageReceived(QString::fromUtf8(message));
}

// What no message from the agent may change, however malformed: the link stays open, the Connect
// button stays usable, and the window shows exactly the tunnel state it holds.
void checkWindow()
{
    const bool up = CorvaneProbe::tunnelUp(session.window);
    require(session.link->isConnected(), "a message closed the agent link");
    require(session.connectButton->isEnabled(), "a message disabled the Connect button");
    require(session.connectButton->text()
            == (up ? QLatin1String("Disconnect") : QLatin1String("Connect")),
        "the Connect button does not match the tunnel state");
    require(session.profiles->isEnabled() == !up,
        "the profile selector does not match the tunnel state");
}

// Brings the real window to the point where every handler of the agent link is the window's own.
void startSession()
{
    // With the session bus cut off, Connect's read of the stored credentials fails and the window
    // says so in a box; close it as a user would.
    ModalCloser closer;
    // Lives for the whole run; libFuzzer ends the process without returning.
    session.fixture = new WindowFixture;
    if (!session.fixture->startLinked(
            { { QStringLiteral("Office"), profile(QStringLiteral("vpn.example.org")) } }))
        setupFailed("the window did not link to the simulated agent");
    session.agent = session.fixture->agent.get();
    session.window = session.fixture->window.get();
    session.link = CorvaneProbe::link(session.window);
    session.connectButton
        = session.window->findChild<QPushButton *>(QStringLiteral("buttonConnect"));
    session.profiles = session.window->findChild<QComboBox *>(QStringLiteral("comboBoxHost"));
    if (!session.link || !session.connectButton || !session.profiles)
        setupFailed("the window lacks its link or its widgets");

    // connect (id 2), then the status request (id 0) that a tunnel coming up sends.
    session.connectButton->click();
    waitForRequest(QStringLiteral("status"), 1);
    // The detail dialog asks for statistics (id 7) once a second while it is shown.
    CorvaneProbe::detailDialog(session.window)->show();
    waitForRequest(QStringLiteral("stat"), 1);
    CorvaneProbe::detailDialog(session.window)->hide();
    // A lost tunnel (id 6) makes the window reconnect (id 4) on its own.
    session.agent->sendTunnelLost();
    waitForRequest(QStringLiteral("reconnect"), 1);
    if (!waitUntil([] { return CorvaneProbe::tunnelUp(session.window); }, Waits::ActionMs))
        setupFailed("the reconnect never brought the tunnel back");

    session.agent->setSilent(true);
    session.agent->clearRequests();
    processPendingEvents();
    checkWindow();
}

void startFrom(uint8_t flags)
{
    const bool up = flags & TunnelUpFlag;
    if (up && !CorvaneProbe::tunnelUp(session.window))
        deliver(R"({"jsonrpc":"2.0","id":2,"result":"Connected"})");
    else if (!up && CorvaneProbe::tunnelUp(session.window))
        deliver(R"({"jsonrpc":"2.0","id":3,"result":"Disconnected"})");

    DetailDialog *details = CorvaneProbe::detailDialog(session.window);
    details->setVisible(flags & DialogOpenFlag);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    const bool isolated = enterPrivateLoopback();
    cutOffSessionBus();
    startApplication(argc, argv);
    if (!isolated)
        std::fprintf(stderr,
            "==corvane-fuzz== no private network namespace: using the host's "
            "loopback, port 6210 must be free\n");
    startSession();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ModalCloser closer;
    startFrom(data[0]);
    checkWindow();
    for (const QByteArray &message : inputLines(data + 1, size - 1)) {
        deliver(message);
        checkWindow();
    }
    processPendingEvents();
    checkWindow();
    // The window's own timers (reconnect, retry) keep asking the silent agent; nobody reads that.
    session.agent->clearRequests();
    return 0;
}
