/*
 * Runs the morvix-sim program as a separate process and checks it from outside: exit codes, output
 * streams, files and the WebSocket it serves. Refusals and help are tested with a plain QProcess,
 * because there the program must end by itself. The other tests start it through MorvixSimProcess,
 * take the address from url(), connect a FrontEnd to it and send control lines with command().
 * Because two processes are involved, effects are waited for rather than read at once.
 */
#include "agentlink.h"
#include "agentprotocol.h"
#include "morvixsimprocess.h"
#include "testenvironment.h"
#include "waits.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The front end's client on the simulated agent in another process.
struct FrontEnd
{
    JsonRpcWebSocketClient client;
    // Replies by id in the order of arrival, answers and notifications alike.
    QHash<int, QList<QJsonValue>> replies;

    ResultHandler recorder(int id)
    {
        // The handler keeps a pointer to this object, so a FrontEnd must not be copied or moved
        // once a recorder has been handed out.
        return [this, id](QJsonValue value) { replies[id].append(value); };
    }

    bool open(const QUrl &url)
    {
        // The agent sends these two on its own, so their handlers are registered before the
        // connection opens. Other ids get theirs with the request in ask().
        client.registerHandler(DisconnectId, recorder(DisconnectId));
        client.registerHandler(TunnelLostId, recorder(TunnelLostId));
        client.open(url);
        return QTest::qWaitFor([this] { return client.isConnected(); }, Waits::HelperStartMs);
    }

    QJsonValue ask(const QString &method, int id, const QJsonObject &params = QJsonObject())
    {
        // Replies for one id pile up, so the new one is found by position: with 1 recorded before,
        // the wait is for a second and index 1 is returned.
        const int before = int(replies.value(id).size());
        client.sendRequest(method, id, params, recorder(id));
        // On a timeout the value is undefined, which is neither a string nor an object, so a
        // caller's check of the type fails.
        if (!waitFor(id, before))
            return QJsonValue(QJsonValue::Undefined);
        return replies.value(id).at(before);
    }

    bool waitFor(int id, int before)
    {
        return QTest::qWaitFor(
            [this, id, before] { return replies.value(id).size() > before; }, Waits::HelperStartMs);
    }
};

} // namespace

// morvix-sim as a person or a script uses it: options on the command line, control commands on
// standard input, a record file to read afterwards.
class TestMorvixSim : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void helpDocumentsOptionsAndCommands();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void busyPortIsReported();
    void startWaitsUntilABusyPortIsFree();
    void holdsTheConversationDrivenFromStandardInput();
    void traceOnStandardErrorKeepsSecretsOut();
    void endOfInputStopsItOnlyWhenAsked();
};

void TestMorvixSim::init()
{
    // Applies to warnings in this test process; what the program writes to its own standard error
    // is checked separately.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestMorvixSim::helpDocumentsOptionsAndCommands()
{
    QProcess process;
    process.start(QStringLiteral(MORVIX_SIM_BINARY), { "--help" });
    QVERIFY(process.waitForFinished(Waits::ToolMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const char *item : { "--address", "--port", "--path", "--reject-password", "--record",
             "--delay", "--routes", "--silent", "--quiet", "--quit-on-eof", "6210", "/rpc",
             "127.0.0.1", "lost", "closed", "silent on|off", "drop", "raw TEXT",
             "script METHOD TEXT", "burst COUNT", "requests", "sha256", "morvix.log" }) {
        // The second argument names the missing item in the failure message.
        QVERIFY2(help.contains(QLatin1String(item)), item);
    }
}

void TestMorvixSim::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // A piece of text that standard error must contain, enough to show that the right option was
    // blamed.
    QTest::addColumn<QString>("message");

    QTest::newRow("port beyond 65535") << QStringList { "--port", "70000" } << 2 << "--port";
    QTest::newRow("port not a number") << QStringList { "--port", "ten" } << 2 << "--port";
    // An address from the range reserved for documentation: well formed, but not loopback.
    QTest::newRow("address off loopback")
        << QStringList { "--address", "192.0.2.1" } << 2 << "loopback";
    // A host name is refused even though it usually means loopback; the option takes numeric
    // addresses.
    QTest::newRow("address that is no address")
        << QStringList { "--address", "localhost" } << 2 << "loopback";
    // x and y each have 256 values, which makes 65536 networks, so 65537 is the first count that
    // cannot be met.
    QTest::newRow("routes beyond every 10.x.y.0/24")
        << QStringList { "--routes", "65537" } << 2 << "--routes";
    QTest::newRow("routes not a number") << QStringList { "--routes", "-1" } << 2 << "--routes";
    QTest::newRow("path without slash") << QStringList { "--path", "rpc" } << 2 << "--path";
    QTest::newRow("negative delay") << QStringList { "--delay", "-5" } << 2 << "--delay";
    // An option the program does not know ends with 1, while a bad value for a known one ends with
    // 2.
    QTest::newRow("unknown option") << QStringList { "--frobnicate" } << 1 << "frobnicate";
}

void TestMorvixSim::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QProcess process;
    process.start(QStringLiteral(MORVIX_SIM_BINARY), arguments);
    QVERIFY(process.waitForFinished(Waits::ToolMs));
    QCOMPARE(process.exitCode(), exitCode);
    // Complaints go to standard error alone, so a script reading standard output never takes one
    // for an answer.
    QVERIFY(process.readAllStandardOutput().isEmpty());
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestMorvixSim::busyPortIsReported()
{
    QTcpServer occupant;
    // Port 0 lets the system choose a free port, and the occupant keeps it for the whole test.
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    QProcess process;
    process.start(
        QStringLiteral(MORVIX_SIM_BINARY), { "--port", QString::number(occupant.serverPort()) });
    QVERIFY(process.waitForFinished(Waits::ToolMs));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("cannot listen"));
}

void TestMorvixSim::startWaitsUntilABusyPortIsFree()
{
    // Another suite holding the port for a moment must not fail the suite that starts next.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
    const quint16 port = occupant.serverPort();
    // The port is released only when this process handles the timer, so sim.start() has to keep
    // events running while it waits. With the occupant as context, the timer is dropped if the
    // occupant is destroyed first.
    QTimer::singleShot(300, &occupant, [&occupant] { occupant.close(); });
    MorvixSimProcess sim;
    QVERIFY2(
        sim.start({ "--port", QString::number(port), "--quiet" }), qPrintable(sim.errorString()));
    // Shows that the start succeeded after the port was released, not beside the occupant.
    QVERIFY(!occupant.isListening());
    QCOMPARE(sim.url().port(), int(port));
}

void TestMorvixSim::holdsTheConversationDrivenFromStandardInput()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.filePath("record.jsonl");
    MorvixSimProcess sim(record);
    QVERIFY2(sim.start({ "--port", "0", "--quiet", "--reject-password", "Refused-Pass-2" }),
        qPrintable(sim.errorString()));
    QCOMPARE(sim.url().host(), QStringLiteral("127.0.0.1"));
    // Port 0 was asked for, so the address must name the port really in use.
    QVERIFY(sim.url().port() > 0);
    QCOMPARE(sim.url().path(), QStringLiteral("/rpc"));

    FrontEnd front;
    QVERIFY(front.open(sim.url()));
    // The directory passed here is where morvix.log is looked for at the end, so this request has
    // to come before the ones whose traces are checked.
    QVERIFY(
        front.ask("config", ConfigId, configParams(AgentSettings(), dir.path(), "Corvane", "0.9.6"))
            .isString());
    QJsonObject profile { { "host", "vpn.example.org" }, { "username", "alice" },
        { "password", "Good-Pass-1" }, { "secret", "Sim-Secret-9" } };
    QVERIFY(isConnectSuccess(front.ask("connect", ConnectId, profile)));
    QVERIFY(!isErrorReply(front.ask("status", StatusId)));
    // The three requests are config, connect and status; the tunnel is up from the connect.
    QCOMPARE(sim.command("state"),
        (QStringList { R"({"connections":1,"requests":3,"silent":false,"tunnel":true})", "ok" }));

    QCOMPARE(sim.command("lost gateway gone"), QStringList { "ok" });
    QVERIFY(front.waitFor(TunnelLostId, 0));
    QCOMPARE(front.replies.value(TunnelLostId).at(0), QJsonValue("gateway gone"));

    // The same profile with the password given to --reject-password, so nothing but the password
    // explains the refusal.
    profile.insert("password", "Refused-Pass-2");
    const QJsonValue refused = front.ask("reconnect", ReconnectId, profile);
    QVERIFY(!isConnectSuccess(refused));
    QVERIFY(!refused.toObject().value("message").toString().isEmpty());

    const QStringList requests = sim.command("requests");
    // Four requests, config, connect, status and reconnect, plus "ok". That puts connect at index
    // 1.
    QCOMPARE(requests.size(), 5);
    const QJsonObject connect = QJsonDocument::fromJson(requests.at(1).toUtf8()).object();
    QCOMPARE(connect.value("params").toObject().value("password").toString(),
        SimulatedAgent::hashed("Good-Pass-1"));

    QCOMPARE(sim.command("quit"), QStringList { "ok" });
    // The files are read after the process has ended, so that nothing is still waiting to be
    // written.
    QTRY_VERIFY_WITH_TIMEOUT(sim.hasFinished(), Waits::HelperStartMs);
    QVERIFY2(sim.exitedWith(0), qPrintable(sim.describe()));

    const QByteArray recorded = readFile(record);
    const QByteArray log = readFile(dir.filePath("morvix.log"));
    // Proves that the log holds this conversation; without it, the search for secrets below would
    // also pass on an empty file.
    QVERIFY(log.contains("vpn.example.org"));
    for (const char *secret : { "Good-Pass-1", "Refused-Pass-2", "Sim-Secret-9" }) {
        QVERIFY2(!recorded.contains(secret), secret);
        QVERIFY2(!log.contains(secret), secret);
    }
    // Counts the exact text, so it depends on the record being compact JSON without a blank after
    // the colon. The second count shows that all four requests came in binary frames.
    QCOMPARE(recorded.count("\"event\":\"request\""), 4);
    QCOMPARE(recorded.count("\"frame\":\"binary\""), 4);
    QVERIFY(recorded.contains(SimulatedAgent::hashed("Refused-Pass-2").toLatin1()));
}

void TestMorvixSim::traceOnStandardErrorKeepsSecretsOut()
{
    MorvixSimProcess sim;
    // No --quiet here, since the trace on standard error is what is tested.
    QVERIFY2(sim.start({ "--port", "0" }), qPrintable(sim.errorString()));
    FrontEnd front;
    QVERIFY(front.open(sim.url()));
    front.ask("connect", ConnectId, { { "host", "h" }, { "password", "Traced-Pass-5" } });

    // The reply and the trace reach this process by different channels, so the trace may come
    // later than the answer to ask().
    QTRY_VERIFY_WITH_TIMEOUT(sim.errorOutput().contains("-> "), Waits::HelperStartMs);
    QVERIFY(sim.errorOutput().contains("\"method\":\"connect\""));
    // Finding the hash shows that the password's place was traced, which gives the next check its
    // meaning.
    QVERIFY(sim.errorOutput().contains(SimulatedAgent::hashed("Traced-Pass-5")));
    QVERIFY(!sim.errorOutput().contains("Traced-Pass-5"));
}

void TestMorvixSim::endOfInputStopsItOnlyWhenAsked()
{
    MorvixSimProcess stops;
    QVERIFY2(stops.start({ "--port", "0", "--quiet", "--quit-on-eof" }),
        qPrintable(stops.errorString()));
    // Closing the pipe is the end of input for the program, which must then stop with exit code 0.
    stops.closeInput();
    QTRY_VERIFY_WITH_TIMEOUT(stops.hasFinished(), Waits::HelperStartMs);
    QVERIFY2(stops.exitedWith(0), qPrintable(stops.describe()));

    // Without the option the agent keeps serving, as when started in the background by hand.
    MorvixSimProcess stays;
    QVERIFY2(stays.start({ "--port", "0", "--quiet" }), qPrintable(stays.errorString()));
    stays.closeInput();
    FrontEnd front;
    QVERIFY(front.open(stays.url()));
    // An answer after the input was closed shows that the agent still serves, which is more than a
    // process that has not ended yet.
    QVERIFY(front.ask("config", ConfigId).isString());
    QVERIFY2(stays.isRunning(), qPrintable(stays.describe()));
}

QTEST_GUILESS_MAIN(TestMorvixSim)
#include "test_morvixsim.moc"
