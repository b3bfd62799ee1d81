// The agent's load on the real corvane, met as a person meets it: the program as built, started
// through the end-to-end fixture on a desktop and in a home of its own, linked to the simulated
// agent morvix-sim on the agent's port, clicked with the X server's test extension. The GUI probe
// preloaded into it (guiprobe.cpp) measures the GUI thread's stalls and reads what the window
// shows.
//
//     bench_agentload burst MESSAGES      connect, open the details, then the agent sends
//                                         MESSAGES status (64 routes) and stat replies unasked
//     bench_agentload floor MESSAGES      the same messages to a bare WebSocket client that only
//                                         parses them, on its own simulated agent
//     bench_agentload [--warm-up-s S] session CYCLES STATS
//                                         CYCLES connects and disconnects with STATS stat replies
//                                         spread over them; memory, descriptors and threads from
//                                         /proc after a tenth of the cycles (and S seconds after
//                                         start) and at the end
//
// Prints key=value lines; "error=..." when something did not happen, with what the client and
// the agent last said on standard error. Needs --probe (the probe library) before the mode, a
// working credential store and the agent's port to itself: scripts/bench provides them. Qt's thread
// pool ends workers that start-up used after 30 s idle, each with its event descriptor; a long
// session waits that out (--warm-up-s 35) so the two readings compare the same threads.

#include "endtoendfixture.h"
#include "procfs.h"
#include "waits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {

constexpr int TickMs = 10;
constexpr int RouteCount = 64;
constexpr int SettleMs = 300;
// Tunnels between two bursts of stat replies in the long session.
constexpr int StatBurstEvery = 10;
// How often the end of a burst is looked for: often enough to time it, seldom enough not to load
// the window while it works.
constexpr int BurstLookUs = 5000;

// Ends the run through the destructors, so the agent and the client this program started end
// with it.
struct Failure
{
    QString why;
};

[[noreturn]] void fail(const QString &why)
{
    throw Failure { why };
}

void print(const char *key, double value)
{
    std::printf("%s=%.2f\n", key, value);
    std::fflush(stdout);
}

// Whether a counter as the details dialog shows it ("1.84 KB", "26.21 MB") is this many bytes,
// to the two decimals shown.
bool showsBytes(const QString &text, double bytes)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    static const QHash<QString, double> units { { QStringLiteral("B"), 1 },
        { QStringLiteral("KB"), 1e3 }, { QStringLiteral("MB"), 1e6 },
        { QStringLiteral("GB"), 1e9 } };
    bool number = false;
    const double shown = parts.value(0).toDouble(&number);
    const double unit = units.value(parts.value(1));
    return number && parts.size() == 2 && unit > 0
        && std::abs(shown * unit - bytes) <= 0.005 * unit + 0.5;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs, int pauseUs = 500)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(pauseUs);
    }
    return true;
}

// morvix-sim as the fixture runs it; its record tells which requests the client has sent. Any
// answer to a control command but "ok" fails the run.
MorvixSimProcess &startAgent(EndToEndFixture &e2e, const QStringList &options)
{
    if (!e2e.startAgent(options))
        fail(QString::fromUtf8(e2e.reason()));
    return e2e.agent();
}

// What a command printed before its closing "ok".
QStringList output(const QString &line, QStringList answer)
{
    const QString last = answer.isEmpty() ? QString() : answer.takeLast();
    if (last != QLatin1String("ok"))
        fail(QStringLiteral("morvix-sim: %1: %2").arg(line, last));
    return answer;
}

QStringList command(MorvixSimProcess &agent, const QString &line)
{
    return output(line, agent.command(line));
}

int requestCount(const MorvixSimProcess &agent, const QString &method)
{
    return int(agent.requests(method).size());
}

// The real corvane with the probe inside, started by the fixture on its desktop, and the person's
// hands on that desktop's X server.
class Client final
{
public:
    Client(EndToEndFixture &e2e, const QString &probeLibrary)
        : e2e(e2e)
    {
        const QString name = QStringLiteral("corvane-probe-%1").arg(getpid());
        QLocalServer::removeServer(name);
        if (!server.listen(name))
            fail(QStringLiteral("cannot listen for the probe: ") + server.errorString());
        display = XOpenDisplay(qPrintable(e2e.desktop().displayName()));
        if (!display)
            fail(QStringLiteral("cannot open the X display"));

        QProcessEnvironment environment = e2e.clientEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), probeLibrary);
        environment.insert(QStringLiteral("CORVANE_GUI_PROBE"), server.fullServerName());
        started.start();
        if (!e2e.startClient(environment))
            fail(QString::fromUtf8(e2e.reason()));
        if (!waitUntil([this] { return server.hasPendingConnections(); }, Waits::ProgramStartMs))
            fail(QStringLiteral("the probe in corvane never called"));
        probe.reset(server.nextPendingConnection());
        if (!waitUntil([this] { return where(QStringLiteral("buttonConnect")).visible; },
                Waits::ProgramStartMs))
            fail(QStringLiteral("the main window never showed"));
    }

    // The fixture ends the program.
    ~Client()
    {
        probe.reset();
        XCloseDisplay(display);
    }

    qint64 pid() const { return e2e.client().pid(); }
    qint64 uptimeMs() const { return started.elapsed(); }

    QString ask(const QString &command)
    {
        probe->write(command.toUtf8() + '\n');
        if (!waitUntil([this] { return probe->canReadLine(); }, Waits::BenchmarkLoadMs))
            fail(QStringLiteral("the probe did not answer ") + command);
        return QString::fromUtf8(probe->readLine()).trimmed();
    }

    struct Place
    {
        int x = 0;
        int y = 0;
        bool visible = false;
        bool enabled = false;
    };

    Place where(const QString &name)
    {
        const QStringList words = ask(QStringLiteral("where ") + name).split(QLatin1Char(' '));
        if (words.size() != 4)
            return {};
        return { words.at(0).toInt(), words.at(1).toInt(), words.at(2) == QLatin1String("1"),
            words.at(3) == QLatin1String("1") };
    }

    // Clicks the widget once it is shown and enabled.
    void click(const QString &name)
    {
        Place place;
        if (!waitUntil(
                [&] {
                    place = where(name);
                    return place.visible && place.enabled;
                },
                Waits::ActionMs))
            fail(QStringLiteral("%1 never became clickable").arg(name));
        clickAt(place.x, place.y);
    }

    void clickTab(const QString &tabWidget, int index)
    {
        const QStringList words
            = ask(QStringLiteral("tab %1 %2").arg(tabWidget).arg(index)).split(QLatin1Char(' '));
        clickAt(words.value(0).toInt(), words.value(1).toInt());
    }

    void pressKey(unsigned long keysym)
    {
        const unsigned int code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
    }

    void waitForText(const QString &name, const QString &text)
    {
        waitForShown(
            name, [&](const QString &shown) { return shown == text; }, text, Waits::ActionMs);
    }

    // Looks every pauseUs until the widget's text is right; a long pause keeps the looking from
    // adding to the window's load.
    void waitForShown(const QString &name, const std::function<bool(const QString &)> &right,
        const QString &expected, int timeoutMs, int pauseUs = 500)
    {
        QString shown;
        if (!waitUntil(
                [&] {
                    shown = ask(QStringLiteral("text ") + name);
                    return right(shown);
                },
                timeoutMs, pauseUs))
            fail(QStringLiteral("%1 shows \"%2\", not \"%3\"").arg(name, shown, expected));
    }

private:
    void clickAt(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }

    EndToEndFixture &e2e;
    QLocalServer server;
    std::unique_ptr<QLocalSocket> probe;
    QElapsedTimer started;
    Display *display = nullptr;
};

// Lets the client finish what it put off (deferred deletions, timers of zero) before it is
// measured, so both readings of a session find it at rest.
void settle()
{
    waitUntil([] { return false; }, SettleMs);
}

// One profile without a stored password, and minimise on connect off so the window stays where
// the clicks go.
void prepareHome(EndToEndFixture &e2e)
{
    const QJsonObject profiles { { QStringLiteral("Bench"),
        QJsonObject { { QStringLiteral("host"), QStringLiteral("vpn.example.org") },
            { QStringLiteral("username"), QStringLiteral("bench") },
            { QStringLiteral("group"), QStringLiteral("staff") } } } };
    if (!e2e.writeProfiles(profiles)
        || !e2e.writeSettings(QJsonObject { { QStringLiteral("minimize"), false } }))
        fail(QString::fromUtf8(e2e.reason()));
}

// Connected, with the details dialog open and polling, so replies under both ids are handled.
void connectAndOpenDetails(Client &client, const MorvixSimProcess &agent)
{
    if (!waitUntil([&] { return requestCount(agent, QStringLiteral("config")) > 0; },
            Waits::ProgramStartMs))
        fail(QStringLiteral("corvane never configured the agent"));
    client.click(QStringLiteral("buttonConnect"));
    client.waitForText(QStringLiteral("buttonConnect"), QStringLiteral("Disconnect"));
    client.clickTab(QStringLiteral("tabWidget"), 1);
    client.click(QStringLiteral("buttonDetails"));
    // The dialog's first poll registers the link's handler for stat replies.
    if (!waitUntil(
            [&] { return requestCount(agent, QStringLiteral("stat")) > 0; }, Waits::ActionMs))
        fail(QStringLiteral("the details dialog never asked for the counters"));
}

QJsonObject lastMessage(const QStringList &output)
{
    if (output.isEmpty())
        fail(QStringLiteral("the burst sent nothing"));
    return QJsonDocument::fromJson(output.last().toUtf8()).object();
}

int burst(Client &client, MorvixSimProcess &agent, int messages)
{
    connectAndOpenDetails(client, agent);
    // From here on only the burst speaks, so the last stat shown must be the burst's last.
    command(agent, QStringLiteral("silent on"));
    client.ask(QStringLiteral("stall"));

    QElapsedTimer clock;
    clock.start();
    // An even count ends with a stat; the status before it carries the routes.
    const QJsonObject last = lastMessage(command(agent, QStringLiteral("burst %1").arg(messages)));
    const QJsonObject counters = last.value(QLatin1String("result")).toObject();
    const double received = counters.value(QLatin1String("bytesReceived")).toDouble();
    const double sent = counters.value(QLatin1String("bytesSent")).toDouble();
    client.waitForShown(
        QStringLiteral("labelBytesReceived"),
        [received](const QString &shown) { return showsBytes(shown, received); },
        QString::number(received, 'f', 0) + QStringLiteral(" bytes"), Waits::BenchmarkLoadMs,
        BurstLookUs);
    const double handledMs = double(clock.elapsed());
    const double stallMs = client.ask(QStringLiteral("stall")).toDouble();

    client.waitForShown(
        QStringLiteral("labelBytesSent"),
        [sent](const QString &shown) { return showsBytes(shown, sent); },
        QString::number(sent, 'f', 0) + QStringLiteral(" bytes"), Waits::ActionMs);
    client.waitForText(QStringLiteral("labelVPNAddress"), QStringLiteral("10.10.0.17"));
    const int rows = client.ask(QStringLiteral("rows tableSecured")).toInt();
    const QString lastRoute = client.ask(QStringLiteral("cell tableSecured %1 0").arg(rows - 1));
    if (rows != RouteCount || lastRoute != QStringLiteral("10.0.%1.0").arg(RouteCount - 1))
        fail(QStringLiteral("the details show %1 routes, the last %2").arg(rows).arg(lastRoute));

    print("messages", messages);
    print("handled_ms", handledMs);
    print("stall_ms", stallMs);
    print("routes_shown", rows);
    return 0;
}

// The floor: a WebSocket client that parses every message and does nothing else.
int parseFloor(EndToEndFixture &e2e, int messages)
{
    MorvixSimProcess &agent = startAgent(e2e,
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--routes"),
            QString::number(RouteCount) });
    command(agent, QStringLiteral("tunnel up"));
    QWebSocket socket;
    int parsed = 0;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [&](const QString &text) {
        if (QJsonDocument::fromJson(text.toUtf8()).object().contains(QLatin1String("result")))
            ++parsed;
    });
    socket.open(agent.url());
    if (!waitUntil([&] { return socket.isValid(); }, Waits::ProgramStartMs))
        fail(QStringLiteral("the bare client never reached the agent"));

    qint64 worst = 0;
    QElapsedTimer tick;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer,
        [&] { worst = std::max(worst, tick.restart() - TickMs); });
    tick.start();
    timer.start(TickMs);

    // Nothing but the socket and the timer runs in this event loop while the burst arrives.
    QEventLoop loop;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&] {
        if (parsed == messages)
            loop.quit();
    });
    QTimer::singleShot(Waits::BenchmarkLoadMs, &loop, &QEventLoop::quit);
    const QString burst = QStringLiteral("burst %1").arg(messages);
    QElapsedTimer clock;
    clock.start();
    agent.send(burst);
    loop.exec();
    const double handledMs = double(clock.elapsed());
    if (parsed != messages)
        fail(QStringLiteral("the bare client parsed %1 of %2").arg(parsed).arg(messages));
    output(burst, agent.answer());
    print("floor_handled_ms", handledMs);
    print("floor_stall_ms", double(worst));
    return 0;
}

int session(Client &client, MorvixSimProcess &agent, int cycles, int stats, int warmUpMs)
{
    connectAndOpenDetails(client, agent);
    client.pressKey(XK_Escape);
    if (!waitUntil([&] { return !client.where(QStringLiteral("labelBytesSent")).visible; },
            Waits::ActionMs))
        fail(QStringLiteral("Escape did not close the details dialog"));
    client.clickTab(QStringLiteral("tabWidget"), 0);
    client.click(QStringLiteral("buttonConnect"));
    client.waitForText(QStringLiteral("buttonConnect"), QStringLiteral("Connect"));

    const int warmUpCycles = std::max(1, cycles / 10);
    int warmUp = 0;
    long startKib = 0;
    int startFds = 0;
    long startThreads = 0;
    QElapsedTimer clock;
    int sent = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (!warmUp && cycle >= warmUpCycles && client.uptimeMs() >= warmUpMs) {
            settle();
            warmUp = cycle;
            startKib = statusValue(pid_t(client.pid()), "VmRSS");
            startFds = openDescriptors(pid_t(client.pid()));
            startThreads = statusValue(pid_t(client.pid()), "Threads");
            clock.start();
        }
        client.click(QStringLiteral("buttonConnect"));
        client.waitForText(QStringLiteral("buttonConnect"), QStringLiteral("Disconnect"));
        // The stat replies come in bursts every few tunnels: each burst costs the agent link a
        // delayed acknowledgement of tens of milliseconds, which would otherwise make up most of
        // the session's time.
        if ((cycle + 1) % StatBurstEvery == 0 || cycle + 1 == cycles) {
            const int due = int(qint64(stats) * (cycle + 1) / cycles) - sent;
            if (due > 0)
                command(agent, QStringLiteral("burst %1 stat").arg(due));
            sent += due;
        }
        client.click(QStringLiteral("buttonConnect"));
        client.waitForText(QStringLiteral("buttonConnect"), QStringLiteral("Connect"));
    }
    if (!warmUp)
        fail(QStringLiteral("the session ended before its warm-up"));
    settle();
    const long endKib = statusValue(pid_t(client.pid()), "VmRSS");
    const int endFds = openDescriptors(pid_t(client.pid()));
    const long endThreads = statusValue(pid_t(client.pid()), "Threads");

    print("cycles", cycles);
    print("stats", sent);
    print("warm_up_cycles", warmUp);
    print("session_s", clock.elapsed() / 1000.0);
    print("rss_start_kib", double(startKib));
    print("rss_end_kib", double(endKib));
    print("rss_growth_kib", double(endKib - startKib));
    print("fds_start", startFds);
    print("fds_end", endFds);
    print("threads_start", startThreads);
    print("threads_end", endThreads);
    return 0;
}

int run(EndToEndFixture &e2e, const QStringList &arguments, const QString &probe, int warmUpSeconds)
{
    const QString mode = arguments.value(0);
    const int count = arguments.value(1).toInt();
    if (count <= 0)
        fail(QStringLiteral("usage: bench_agentload --probe LIBRARY [--warm-up-s S] "
                            "burst MESSAGES | floor MESSAGES | session CYCLES STATS"));
    // The floor's bare client needs no desktop.
    const bool floor = mode == QLatin1String("floor");
    if (!e2e.start(floor ? EndToEndFixture::Desktop::Offscreen : EndToEndFixture::Desktop::X))
        fail(QString::fromUtf8(e2e.reason()));
    if (floor)
        return parseFloor(e2e, count);

    prepareHome(e2e);
    if (mode == QLatin1String("burst")) {
        MorvixSimProcess &agent
            = startAgent(e2e, { QStringLiteral("--routes"), QString::number(RouteCount) });
        Client client(e2e, probe);
        return burst(client, agent, count);
    }
    if (mode == QLatin1String("session")) {
        MorvixSimProcess &agent = startAgent(e2e, {});
        Client client(e2e, probe);
        return session(client, agent, count, arguments.value(2).toInt(), warmUpSeconds * 1000);
    }
    fail(QStringLiteral("unknown mode ") + mode);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString probe;
    int warmUpSeconds = 0;
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        const QString value = arguments.isEmpty() ? QString() : arguments.takeFirst();
        if (option == QLatin1String("--probe"))
            probe = value;
        else if (option == QLatin1String("--warm-up-s"))
            warmUpSeconds = value.toInt();
    }
    EndToEndFixture e2e;
    try {
        return run(e2e, arguments, probe, warmUpSeconds);
    } catch (const Failure &failure) {
        std::printf("error=%s\n", qPrintable(failure.why));
        e2e.dump(QStringLiteral("bench_agentload-failed"));
        return 1;
    }
}
