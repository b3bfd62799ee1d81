/*
 * Drives a JsonRpcWebSocketClient against a websocket peer in the same process and checks both
 * directions: the exact bytes a request puts on the wire, and which handler a message from the
 * peer reaches. The Link fixture joins the two ends; its handlers append each delivery to one
 * list, which the tests compare after sync() has confirmed that the peer's messages were handled.
 * A Link has to be opened before sync() can succeed. Everything runs on one event loop, so tests
 * wait with qWaitFor() or the QTRY macros instead of checking at once. init() makes unexpected
 * warnings fail a test, so the silent cases are checked too.
 */
#include "jsonrpcwebsocketclient.h"

#include "agentprotocol.h"
#include "loopbackpeer.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// Messages under this id tell a test that everything the peer sent before has been handled.
constexpr int SyncId = 1000;

// One run of a recording handler: the name the handler was created with and the value it was
// given.
struct Call
{
    QString handler;
    QJsonValue value;
};

// A client talking to a bare loopback peer, with handlers that note who received what.
struct Link
{
    // Members are destroyed in reverse order, so the client goes away before the peer it is
    // connected to.
    LoopbackPeer peer;
    JsonRpcWebSocketClient client;
    QList<Call> calls;
    int syncs = 0;

    // Creates a handler that records its runs under the given name. It captures this, so the Link
    // must stay where it is and outlive the handlers it hands out.
    ResultHandler handler(const QString &name)
    {
        return [this, name](QJsonValue value) { calls.append({ name, value }); };
    }

    // Connects the two ends and returns false if the peer cannot listen or the wait times out. The
    // handler for SyncId is registered here, which is why sync() works only after open().
    bool open()
    {
        client.registerHandler(SyncId, [this](QJsonValue) { ++syncs; });
        if (!peer.listen())
            return false;
        client.open(peer.url());
        // Both ends must be ready: the client may see the connection as open before the peer has
        // picked up its socket, and the tests use that socket right away.
        return QTest::qWaitFor([this] { return client.isConnected() && peer.socket(); });
    }

    // Waits until the client has handled everything the peer sent so far: the peer's messages
    // arrive in order, so once a marker sent last has been routed, so has all before it.
    bool sync()
    {
        // Comparing with the earlier count lets sync() be called several times in one test; a
        // plain check for a nonzero count would pass at once the second time.
        const int before = syncs;
        // The marker goes to the counting handler and not to a recording one, so it leaves no
        // entry in the list of calls.
        peer.sendText(QStringLiteral("{\"id\":%1,\"result\":\"sync\"}").arg(SyncId));
        return QTest::qWaitFor([this, before] { return syncs > before; });
    }

    // Gives each run as "name:text", in the order of the runs. A value that is not a string reads
    // as an empty text, so the type of a value has to be checked on the call itself.
    QStringList callTexts() const
    {
        QStringList texts;
        for (const Call &call : calls)
            texts.append(call.handler + QLatin1Char(':') + call.value.toString());
        return texts;
    }
};

// Parses one JSON value of any type by wrapping it in an array. Text that does not parse gives
// Undefined, the value of an element that is not there.
QJsonValue json(const QByteArray &text)
{
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

// Builds arrays nested to the given depth: 1 gives [], 3 gives [[[]]].
QJsonValue nestedArrays(int depth)
{
    QJsonArray value;
    // The innermost array already counts as the first level, so the loop starts at 1 and wraps
    // depth - 1 times.
    for (int level = 1; level < depth; ++level)
        value = QJsonArray { value };
    return value;
}

} // namespace

Q_DECLARE_METATYPE(QJsonValue)

class TestJsonRpcWebSocketClient : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void opensWithAPlainHandshake();
    void failedOpenReportsTheSocketError();
    void brokenConnectionReportsTheSocketError();
    void closeByThePeerEndsTheLinkForGood();

    void requestGoesOutAsOneCompactBinaryFrame_data();
    void requestGoesOutAsOneCompactBinaryFrame();
    void requestBeforeOpenIsLostWithItsHandler();

    void handlerTableFollowsFirstRegistration_data();
    void handlerTableFollowsFirstRegistration();
    void handlerMaySendAndRegisterWhileItRuns();

    void badInputIsDroppedOrRoutedByTheRules_data();
    void badInputIsDroppedOrRoutedByTheRules();

    void destroyingTheClientClosesNormally();
    void destroyingAnUnopenedClientIsQuiet();
};

// Qt Test calls init() before each test function and again before each data row, so the rule below
// holds for all of them.
void TestJsonRpcWebSocketClient::init()
{
    // Any warning a test does not announce with ignoreMessage is a fault.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestJsonRpcWebSocketClient::opensWithAPlainHandshake()
{
    Link link;
    // The spies are attached before the link is opened, because the connected signal comes while
    // open() is still waiting.
    QSignalSpy connectedSpy(&link.client, &JsonRpcWebSocketClient::connected);
    QSignalSpy errorSpy(&link.client, &JsonRpcWebSocketClient::error);
    QVERIFY(!link.client.isConnected());

    QVERIFY(link.open());
    QCOMPARE(connectedSpy.count(), 1);
    QCOMPARE(errorSpy.count(), 0);

    // The agent expects protocol version 13 and no origin and no subprotocol.
    QWebSocket *server = link.peer.socket();
    // The path comes from the URL the peer gave to the client, so this shows that the client keeps
    // it in the handshake.
    QCOMPARE(server->requestUrl().path(), QStringLiteral("/rpc"));
    QVERIFY(server->origin().isEmpty());
    QCOMPARE(server->version(), QWebSocketProtocol::Version13);
    QVERIFY(server->subprotocol().isEmpty());
}

void TestJsonRpcWebSocketClient::failedOpenReportsTheSocketError()
{
    quint16 freePort = 0;
    {
        // Port 0 lets the system choose a free port. The probe stops listening at the end of this
        // block, so the connection attempt below finds nobody there and is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    JsonRpcWebSocketClient client;
    QSignalSpy connectedSpy(&client, &JsonRpcWebSocketClient::connected);
    QSignalSpy errorSpy(&client, &JsonRpcWebSocketClient::error);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/rpc").arg(freePort)));

    // The refusal arrives through the event loop, so the test waits for the signal. A count of
    // exactly 1 also rules out a second report for the same failure.
    QTRY_COMPARE(errorSpy.count(), 1);
    QVERIFY(!errorSpy.at(0).at(0).toString().isEmpty());
    QCOMPARE(connectedSpy.count(), 0);
    QVERIFY(!client.isConnected());

    // Nothing to send on: the request is dropped without a sound.
    bool called = false;
    // A failed send is not reported through the handler either, and a warning would fail the test
    // because of init().
    client.sendRequest(
        QStringLiteral("config"), ConfigId, [&called](QJsonValue) { called = true; });
    QVERIFY(!called);
}

void TestJsonRpcWebSocketClient::brokenConnectionReportsTheSocketError()
{
    Link link;
    QVERIFY(link.open());
    // The spy is attached after the link is open, so it counts only what the break causes.
    QSignalSpy errorSpy(&link.client, &JsonRpcWebSocketClient::error);

    // abort() drops the connection without the closing handshake, unlike the close() used in the
    // next test.
    link.peer.socket()->abort();

    QTRY_COMPARE(errorSpy.count(), 1);
    // This is the text Qt's socket gives for a connection ended by the other side, which shows
    // that the client passes the socket's own message on.
    QCOMPARE(
        errorSpy.at(0).at(0).toString(), QStringLiteral("The remote host closed the connection"));
    QVERIFY(!link.client.isConnected());
}

void TestJsonRpcWebSocketClient::closeByThePeerEndsTheLinkForGood()
{
    Link link;
    QVERIFY(link.open());
    // Started after the first connect, so its count stays 0 unless the client connects a second
    // time.
    QSignalSpy connectedSpy(&link.client, &JsonRpcWebSocketClient::connected);

    // An orderly close with the closing handshake. The client learns of it through the event loop,
    // hence the wait on the next line.
    link.peer.socket()->close();
    QTRY_VERIFY(!link.client.isConnected());

    // A request now goes nowhere, and the client does not come back by itself.
    link.client.sendRequest(QStringLiteral("status"), StatusId, link.handler(QStringLiteral("S")));
    QTRY_VERIFY(link.peer.isClosed());
    // One accepted connection in total, together with the empty connectedSpy, shows from both ends
    // that there was no reconnect.
    QCOMPARE(link.peer.acceptedCount(), 1);
    QCOMPARE(connectedSpy.count(), 0);
    QVERIFY(link.calls.isEmpty());
}

void TestJsonRpcWebSocketClient::requestGoesOutAsOneCompactBinaryFrame_data()
{
    // Columns: the arguments of sendRequest(), a flag that selects the overload with or without
    // params, and the exact bytes expected on the wire.
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("withParams");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<QByteArray>("bytes");

    const QJsonObject profile { { "host", "vpn.example.org" }, { "username", "alice" },
        { "password", "s3cret" }, { "group", "staff" }, { "secret", "grp-key" } };

    // QJsonObject keeps its members sorted by name, so the order id, jsonrpc, method, params is
    // fixed and the frame can be compared byte by byte.
    QTest::newRow("status without params carries an empty object")
        << "status" << int(StatusId) << false << QJsonObject()
        << QByteArray(R"({"id":0,"jsonrpc":"2.0","method":"status","params":{}})");
    // Goes through the overload that takes params. The peer must not be able to tell it from the
    // row above.
    QTest::newRow("status with explicit empty params, same bytes")
        << "status" << int(StatusId) << true << QJsonObject()
        << QByteArray(R"({"id":0,"jsonrpc":"2.0","method":"status","params":{}})");
    // The members inside params are sorted as well, from agent_name to skip_verify, whatever order
    // configParams() inserts them in.
    QTest::newRow("config with the default settings")
        << "config" << int(ConfigId) << true
        << configParams(AgentSettings(), "/tmp", "Corvane Secure Client", "0.9.6")
        << QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"config","params":{)"
                      R"("agent_name":"Corvane Secure Client","agent_version":"0.9.6",)"
                      R"("cisco_compat":false,"log_level":"Info","log_path":"/tmp",)"
                      R"("no_dtls":false,"skip_verify":false}})");
    // The braces fill AgentSettings by position, so this row depends on the order of its members:
    // debug on, block off, then ciscoCompat and noDtls on. Switching block off is what turns
    // skip_verify to true.
    QTest::newRow("config with every setting flipped")
        << "config" << int(ConfigId) << true
        << configParams(
               AgentSettings { true, false, true, true }, "/tmp", "Corvane Secure Client", "0.9.6")
        << QByteArray(R"({"id":1,"jsonrpc":"2.0","method":"config","params":{)"
                      R"("agent_name":"Corvane Secure Client","agent_version":"0.9.6",)"
                      R"("cisco_compat":true,"log_level":"Debug","log_path":"/tmp",)"
                      R"("no_dtls":true,"skip_verify":true}})");
    // The OTP is already part of the password when the request is built; the client itself adds
    // nothing to the params.
    QTest::newRow("connect with the otp appended")
        << "connect" << int(ConnectId) << true << connectParams(profile, "123456")
        << QByteArray(R"({"id":2,"jsonrpc":"2.0","method":"connect","params":{)"
                      R"("group":"staff","host":"vpn.example.org","password":"s3cret123456",)"
                      R"("secret":"grp-key","username":"alice"}})");
    QTest::newRow("connect escapes quotes and keeps UTF-8")
        << "connect" << int(ConnectId) << true
        << QJsonObject { { "username", "jürgen" }, { "password", "p\"w\\d\n" } }
        << QByteArray("{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"connect\",\"params\":{"
                      "\"password\":\"p\\\"w\\\\d\\n\",\"username\":\"j\xc3\xbcrgen\"}}");
    QTest::newRow("disconnect") << "disconnect" << int(DisconnectId) << false << QJsonObject()
                                << QByteArray(R"({"id":3,"jsonrpc":"2.0","method":"disconnect",)"
                                              R"("params":{}})");
    // The params are the same as for connect, including the OTP; only the id and the method
    // differ.
    QTest::newRow("reconnect repeats the connect params")
        << "reconnect" << int(ReconnectId) << true << connectParams(profile, "123456")
        << QByteArray(R"({"id":4,"jsonrpc":"2.0","method":"reconnect","params":{)"
                      R"("group":"staff","host":"vpn.example.org","password":"s3cret123456",)"
                      R"("secret":"grp-key","username":"alice"}})");
    QTest::newRow("reconnect before any connect sends an empty object")
        << "reconnect" << int(ReconnectId) << true << QJsonObject()
        << QByteArray(R"({"id":4,"jsonrpc":"2.0","method":"reconnect","params":{}})");
    QTest::newRow("stat") << "stat" << int(StatId) << false << QJsonObject()
                          << QByteArray(R"({"id":7,"jsonrpc":"2.0","method":"stat","params":{}})");
}

void TestJsonRpcWebSocketClient::requestGoesOutAsOneCompactBinaryFrame()
{
    QFETCH(QString, method);
    QFETCH(int, id);
    QFETCH(bool, withParams);
    QFETCH(QJsonObject, params);
    QFETCH(QByteArray, bytes);

    Link link;
    QVERIFY(link.open());
    // An empty ResultHandler is passed in both cases, since only the outgoing frame matters here.
    if (withParams)
        link.client.sendRequest(method, id, params, ResultHandler());
    else
        link.client.sendRequest(method, id, ResultHandler());

    // The size must reach exactly 1: a request split into several frames or sent twice would go
    // past it.
    QTRY_COMPARE(link.peer.frames.size(), 1);
    QVERIFY2(link.peer.frames.at(0).binary, "requests go out in binary frames");
    QCOMPARE(link.peer.frames.at(0).bytes, bytes);
}

void TestJsonRpcWebSocketClient::requestBeforeOpenIsLostWithItsHandler()
{
    Link link;
    // Sent before the link is open, so it must leave no trace: no frame now or later, and no entry
    // in the handler table.
    link.client.sendRequest(
        QStringLiteral("status"), StatusId, link.handler(QStringLiteral("early")));
    QVERIFY(link.open());

    // The early request is not sent late either: the first frame on the wire is the config.
    link.client.sendRequest(QStringLiteral("config"), ConfigId, ResultHandler());
    // Waiting for a size of 1 and then looking at the content shows that the frame is the config
    // request and not the earlier status request.
    QTRY_COMPARE(link.peer.frames.size(), 1);
    QVERIFY(link.peer.frames.at(0).bytes.contains("\"method\":\"config\""));

    // And its handler was not kept: a reply under its id finds nobody.
    link.peer.sendText(QStringLiteral(R"({"id":0,"result":"to nobody"})"));
    QVERIFY(link.sync());
    // If the early handler had been kept, the list would now hold "early:to nobody".
    QVERIFY(link.calls.isEmpty());

    // The id is still free for the first request that really goes out.
    link.client.sendRequest(
        QStringLiteral("status"), StatusId, link.handler(QStringLiteral("late")));
    // The reply can be sent without waiting for the request to reach the peer, because the handler
    // is in place as soon as sendRequest() returns.
    link.peer.sendText(QStringLiteral(R"({"id":0,"result":"up"})"));
    QVERIFY(link.sync());
    QCOMPARE(link.callTexts(), QStringList { QStringLiteral("late:up") });
}

void TestJsonRpcWebSocketClient::handlerTableFollowsFirstRegistration_data()
{
    // Each row is a small script of steps and the calls it must cause. The steps are split at
    // blanks, so neither a handler name nor a reply text may contain one.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("calls");

    // Steps: "send ID H" and "register ID H" (H is "-" for an empty handler), "open",
    // "reply ID TEXT" from the peer. Calls: "H:TEXT" in the order the handlers ran.
    QTest::newRow("two requests under one id: the first handler gets both replies")
        << QStringList { "open", "send 2 A", "send 2 B", "reply 2 x", "reply 2 y" }
        << QStringList { "A:x", "A:y" };
    // Routing a message does not use the handler up: one request is enough for three replies.
    QTest::newRow("a handler stays for every later message") << QStringList { "open", "send 0 A",
        "reply 0 a", "reply 0 b", "reply 0 c" } << QStringList { "A:a", "A:b", "A:c" };
    QTest::newRow("ids are routed apart") << QStringList { "open", "send 0 S", "send 7 T",
        "reply 7 t", "reply 0 s" } << QStringList { "T:t", "S:s" };
    // No request is sent at all. A message from the peer needs only a registered id to be
    // delivered, which is how it can announce something on its own.
    QTest::newRow("registered id 3 hears an unasked message")
        << QStringList { "open", "register 3 C", "reply 3 closed" } << QStringList { "C:closed" };
    QTest::newRow("registered id 6 hears an unasked message")
        << QStringList { "open", "register 6 L", "reply 6 lost" } << QStringList { "L:lost" };
    // Unlike sendRequest(), registerHandler() works without a connection, and what it registers
    // survives the opening.
    QTest::newRow("registration before open works") << QStringList { "register 3 C", "register 6 L",
        "open", "reply 6 lost", "reply 3 closed" } << QStringList { "L:lost", "C:closed" };
    // The empty handler of the request does not displace the registered one.
    QTest::newRow("request without handler under id 3 reaches the registered one")
        << QStringList { "open", "register 3 C", "send 3 -", "reply 3 done" }
        << QStringList { "C:done" };
    // Requests and registrations share one table, and the first entry for an id stays. D is
    // dropped without a sound, and C also gets the answer to the request.
    QTest::newRow("registered handler wins over a later request's") << QStringList { "open",
        "register 3 C", "send 3 D", "reply 3 done" } << QStringList { "C:done" };
    QTest::newRow("second registration is dropped") << QStringList { "open", "register 6 A",
        "register 6 B", "reply 6 x" } << QStringList { "A:x" };
    QTest::newRow("request handler wins over a later registration")
        << QStringList { "open", "send 0 A", "register 0 B", "reply 0 x" } << QStringList { "A:x" };
    // An empty handler must not occupy the id. If it did, the later registration of B would be
    // refused and the reply would reach nobody.
    QTest::newRow("empty handler with a new id registers nothing")
        << QStringList { "open", "send 5 -", "register 5 B", "reply 5 x" } << QStringList { "B:x" };
    QTest::newRow("empty handler leaves the existing one in place")
        << QStringList { "open", "send 2 A", "send 2 -", "reply 2 x" } << QStringList { "A:x" };
    QTest::newRow("empty registration registers nothing") << QStringList { "open", "register 6 -",
        "register 6 B", "reply 6 x" } << QStringList { "B:x" };
    // A is not stored because its request could not go out, so B is the first handler for id 0.
    QTest::newRow("request before open keeps no handler")
        << QStringList { "send 0 A", "open", "send 0 B", "reply 0 x" } << QStringList { "B:x" };
    // A handler under another id is no fallback: the message for id 4 does not reach A.
    QTest::newRow("reply nobody registered for is dropped")
        << QStringList { "open", "send 0 A", "reply 4 x" } << QStringList {};
}

void TestJsonRpcWebSocketClient::handlerTableFollowsFirstRegistration()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, calls);

    Link link;
    // std::as_const keeps the loop from detaching the fetched list.
    for (const QString &step : std::as_const(steps)) {
        const QStringList words = step.split(QLatin1Char(' '));
        const QString &verb = words.at(0);
        // This step has no id and no argument, so it is handled before words 1 and 2 are read.
        if (verb == QLatin1String("open")) {
            QVERIFY(link.open());
            continue;
        }
        const int id = words.at(1).toInt();
        const QString &argument = words.at(2);
        // "-" gives an empty handler; any other argument is the name under which the runs are
        // recorded.
        const ResultHandler handler
            = argument == QLatin1String("-") ? ResultHandler() : link.handler(argument);
        if (verb == QLatin1String("send"))
            link.client.sendRequest(QStringLiteral("status"), id, handler);
        else if (verb == QLatin1String("register"))
            link.client.registerHandler(id, handler);
        else if (verb == QLatin1String("reply"))
            link.peer.sendText(QStringLiteral(R"({"id":%1,"result":"%2"})").arg(id).arg(argument));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    // The marker travels over the link, so each row needs an "open" step. Once it is through, a
    // reply that caused no call is known to have been dropped and not just late.
    QVERIFY(link.sync());
    QCOMPARE(link.callTexts(), calls);
}

void TestJsonRpcWebSocketClient::handlerMaySendAndRegisterWhileItRuns()
{
    Link link;
    QVERIFY(link.open());
    int runs = 0;
    // Enough new ids to make the table grow and rehash under the running handler.
    link.client.registerHandler(ConnectId, [&link, &runs](QJsonValue value) {
        // Counts the runs apart from the recorded calls, so the test can tell that the handler ran
        // once per message.
        ++runs;
        // 300 new ids in the first run. In the second run they are all taken, so the same
        // registrations are dropped and the first handlers stay.
        for (int id = 100; id < 400; ++id)
            link.client.registerHandler(id, link.handler(QStringLiteral("new%1").arg(id)));
        // Sent in each run, so two messages for the handler put two frames on the wire.
        link.client.sendRequest(
            QStringLiteral("status"), StatusId, link.handler(QStringLiteral("S")));
        // This uses the captured link and the value after the table has grown. The running handler
        // must still be alive here, even if its entry in the table has moved.
        link.calls.append({ QStringLiteral("connect"), value });
    });

    link.peer.sendText(QStringLiteral(R"({"id":2,"result":"first"})"));
    link.peer.sendText(QStringLiteral(R"({"id":2,"result":"second"})"));
    // 250 lies within the range 100 to 399 registered by the handler, so this shows that entries
    // added during a run can be reached by a later message.
    link.peer.sendText(QStringLiteral(R"({"id":250,"result":"new"})"));
    QVERIFY(link.sync());

    QCOMPARE(runs, 2);
    QCOMPARE(link.callTexts(), (QStringList { "connect:first", "connect:second", "new250:new" }));
    // The two status requests arrive at the peer through the event loop and may come after the
    // marker has been handled, hence the wait.
    QTRY_COMPARE(link.peer.frames.size(), 2);
}

void TestJsonRpcWebSocketClient::badInputIsDroppedOrRoutedByTheRules_data()
{
    // Columns: frame type and payload from the peer, the warning expected or empty for none, the
    // handler that must run or empty for a dropped message, and the value it must get.
    QTest::addColumn<bool>("binary");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QJsonValue>("value");

    const QString parse = QStringLiteral("Error parsing json document");
    const QString invalid = QStringLiteral("Invalid result");
    // Fills the value column of rows whose message is dropped. The test returns before it looks at
    // it there.
    const QJsonValue none;
    const QJsonValue x(QStringLiteral("x"));

    QTest::newRow("not JSON") << false << QByteArray("hello agent") << parse << "" << none;
    QTest::newRow("empty message") << false << QByteArray("") << parse << "" << none;
    QTest::newRow("truncated object")
        << false << QByteArray(R"({"id":2,"result":)") << parse << "" << none;
    QTest::newRow("trailing text after the object")
        << false << QByteArray(R"({"id":2,"result":"x"} more)") << parse << "" << none;
    // The document must have an object or an array at its top, so a bare number or string is
    // already refused by the parser.
    QTest::newRow("top-level number") << false << QByteArray("2") << parse << "" << none;
    QTest::newRow("top-level string") << false << QByteArray(R"("x")") << parse << "" << none;
    // An array does parse, so the warning differs: read as an object it is empty, and what is
    // missing is the id.
    QTest::newRow("top-level array reads as an object without id")
        << false << QByteArray(R"([{"id":2,"result":"x"}])") << invalid << "" << none;
    QTest::newRow("empty array") << false << QByteArray("[]") << invalid << "" << none;
    QTest::newRow("no id") << false << QByteArray(R"({"jsonrpc":"2.0","result":"x"})") << invalid
                           << "" << none;
    QTest::newRow("empty object") << false << QByteArray("{}") << invalid << "" << none;
    // The member name is matched with its case. This gives the warning for a missing id, not the
    // fallback to id 0 that a wrongly typed id gets below.
    QTest::newRow("id in the wrong case is no id")
        << false << QByteArray(R"({"ID":2,"result":"x"})") << invalid << "" << none;

    QTest::newRow("id 2 routes to 2") << false << QByteArray(R"({"id":2,"result":"x"})") << ""
                                      << "h2" << x;
    QTest::newRow("id 2.0 routes to 2") << false << QByteArray(R"({"id":2.0,"result":"x"})") << ""
                                        << "h2" << x;
    QTest::newRow("id 2e0 routes to 2") << false << QByteArray(R"({"id":2e0,"result":"x"})") << ""
                                        << "h2" << x;
    // An id that is present but is not a whole number within int reads as 0. Such a message goes
    // to the handler for StatusId and is not dropped.
    QTest::newRow("id 2.5 routes to 0") << false << QByteArray(R"({"id":2.5,"result":"x"})") << ""
                                        << "h0" << x;
    QTest::newRow("id as string routes to 0")
        << false << QByteArray(R"({"id":"2","result":"x"})") << ""
        << "h0" << x;
    QTest::newRow("id true routes to 0") << false << QByteArray(R"({"id":true,"result":"x"})") << ""
                                         << "h0" << x;
    QTest::newRow("id false routes to 0")
        << false << QByteArray(R"({"id":false,"result":"x"})") << ""
        << "h0" << x;
    QTest::newRow("id null routes to 0") << false << QByteArray(R"({"id":null,"result":"x"})") << ""
                                         << "h0" << x;
    QTest::newRow("id object routes to 0")
        << false << QByteArray(R"({"id":{"n":2},"result":"x"})") << ""
        << "h0" << x;
    QTest::newRow("id 1e300 routes to 0")
        << false << QByteArray(R"({"id":1e300,"result":"x"})") << ""
        << "h0" << x;
    // 4294967298 is 2^32 + 2. Cutting it to 32 bits would give 2 and deliver the message to the
    // wrong handler, so it must count as out of range.
    QTest::newRow("id 2^32+2 does not wrap to 2")
        << false << QByteArray(R"({"id":4294967298,"result":"x"})") << ""
        << "h0" << x;
    // 2147483648 is one more than the largest 32-bit int.
    QTest::newRow("id 2^31 routes to 0")
        << false << QByteArray(R"({"id":2147483648,"result":"x"})") << ""
        << "h0" << x;
    QTest::newRow("huge integer routes to 0")
        << false << QByteArray(R"({"id":99999999999999999999999999,"result":"x"})") << ""
        << "h0" << x;
    // Id 5 lies between registered ids but has no handler itself. Unlike a missing id it causes no
    // warning.
    QTest::newRow("unregistered id 5 is dropped silently")
        << false << QByteArray(R"({"id":5,"result":"x"})") << ""
        << "" << none;
    QTest::newRow("unregistered id 99 is dropped silently")
        << false << QByteArray(R"({"id":99,"result":"x"})") << ""
        << "" << none;
    QTest::newRow("unregistered id -1 is dropped silently")
        << false << QByteArray(R"({"id":-1,"result":"x"})") << ""
        << "" << none;
    // -2147483648 still fits an int, so it does not fall back to 0. If it did, h0 would run.
    QTest::newRow("smallest int is a real id, unregistered")
        << false << QByteArray(R"({"id":-2147483648,"result":"x"})") << ""
        << "" << none;
    // The parser keeps the last of two members with the same name, so the 2 is gone before routing
    // begins.
    QTest::newRow("duplicate id: the last one counts")
        << false << QByteArray(R"({"id":2,"id":7,"result":"x"})") << ""
        << "h7" << x;

    QTest::newRow("error and result together deliver the error")
        << false << QByteArray(R"({"id":2,"error":{"code":1,"message":"no"},"result":"yes"})") << ""
        << "h2" << json(R"({"code":1,"message":"no"})");
    // The presence of the error member decides, not its value: the handler gets null and the
    // result "yes" is ignored.
    QTest::newRow("error null still wins over result")
        << false << QByteArray(R"({"id":2,"error":null,"result":"yes"})") << ""
        << "h2" << QJsonValue(QJsonValue::Null);
    // Undefined is a value of its own, different from the null of the next row, and a handler has
    // to cope with both.
    QTest::newRow("neither result nor error delivers undefined")
        << false << QByteArray(R"({"id":2,"jsonrpc":"2.0"})") << ""
        << "h2" << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("result null is delivered as null")
        << false << QByteArray(R"({"id":2,"result":null})") << ""
        << "h2" << QJsonValue(QJsonValue::Null);
    QTest::newRow("jsonrpc member is not read")
        << false << QByteArray(R"({"jsonrpc":"1.0","id":2,"result":"x"})") << ""
        << "h2" << x;
    QTest::newRow("blanks around the object are fine")
        << false << QByteArray(" \n{\"id\":2,\"result\":\"x\"}\n ") << ""
        << "h2" << x;
    // The e is written as \x65 because it is itself a hex digit and would be read as part of the
    // escape \x9f before it.
    QTest::newRow("non-ASCII text arrives intact")
        << false << QByteArray("{\"id\":2,\"result\":\"Gr\xc3\xbc\xc3\x9f\x65 \xf0\x9f\x91\x8b\"}")
        << ""
        << "h2" << QJsonValue(QStringLiteral("Grüße 👋"));

    // The surrounding object adds one more level, so the parser sees 1001.
    const int deep = 1000;
    QTest::newRow("deep nesting within the parser's limit is delivered")
        << false << "{\"id\":2,\"result\":" + QByteArray(deep, '[') + QByteArray(deep, ']') + "}"
        << ""
        << "h2" << nestedArrays(deep);
    // The brackets are never closed, but there are far too many of them anyway. The message must
    // end in the parse warning, and the client must still route the marker afterwards.
    QTest::newRow("nesting beyond the parser's limit is dropped")
        << false << "{\"id\":2,\"result\":" + QByteArray(200000, '[') << parse << "" << none;
    // 8 * 1024 * 1024 is 8388608 characters, all of them plain ASCII and therefore one byte each
    // on the wire.
    const QString large(8 * 1024 * 1024, QLatin1Char('z'));
    QTest::newRow("an 8 MiB message is delivered whole")
        << false << "{\"id\":2,\"result\":\"" + large.toLatin1() + "\"}"
        << ""
        << "h2" << QJsonValue(large);

    // The two directions differ: requests go out in binary frames, but messages are read from text
    // frames only. The same payload as text would reach h2.
    QTest::newRow("binary frame holding a valid reply is ignored")
        << true << QByteArray(R"({"id":2,"result":"x"})") << ""
        << "" << none;
    // The length is given because the third byte is zero. Without it the array would end there
    // after two bytes instead of holding all ten.
    QTest::newRow("binary frame of garbage is ignored")
        << true << QByteArray("\xff\xfe\x00garbage", 10) << ""
        << "" << none;
}

void TestJsonRpcWebSocketClient::badInputIsDroppedOrRoutedByTheRules()
{
    QFETCH(bool, binary);
    QFETCH(QByteArray, payload);
    QFETCH(QString, warning);
    QFETCH(QString, handler);
    QFETCH(QJsonValue, value);

    Link link;
    QVERIFY(link.open());
    // Each of the agent's ids gets a handler named after it, so a message routed to the wrong id
    // shows up under that name and does not vanish.
    for (int id :
        { StatusId, ConfigId, ConnectId, DisconnectId, ReconnectId, TunnelLostId, StatId })
        link.client.registerHandler(id, link.handler(QStringLiteral("h%1").arg(id)));

    // This does two things: it exempts the announced warning from the rule in init(), and it makes
    // the test fail if the warning never comes.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    if (binary)
        link.peer.sendBinary(payload);
    else
        link.peer.sendText(QString::fromUtf8(payload));
    // This also shows that the link survives bad input, since the marker has to travel over the
    // same connection.
    QVERIFY(link.sync());

    if (handler.isEmpty()) {
        QCOMPARE(link.calls.size(), 0);
        return;
    }
    QCOMPARE(link.calls.size(), 1);
    QCOMPARE(link.calls.at(0).handler, handler);
    // Comparing the types first makes a mix-up of null and undefined, or of an error object and a
    // string, visible as such.
    QCOMPARE(link.calls.at(0).value.type(), value.type());
    QVERIFY(link.calls.at(0).value == value);
    QVERIFY(link.client.isConnected());
}

void TestJsonRpcWebSocketClient::destroyingTheClientClosesNormally()
{
    LoopbackPeer peer;
    QVERIFY(peer.listen());
    // The client is held by a pointer so that the test can destroy it while the peer lives on and
    // watches; in a Link both would go together.
    auto client = std::make_unique<JsonRpcWebSocketClient>();
    client->open(peer.url());
    QTRY_VERIFY(client->isConnected() && peer.socket());

    client.reset();

    // The client is already gone, so what it wrote while being destroyed must be enough for the
    // peer to see the close.
    QTRY_VERIFY(peer.isClosed());
    QVERIFY2(peer.receivedCloseFrame(), "the client must close, not just drop the connection");
    // The peer must receive the normal close code, and an empty reason as the next line checks.
    QCOMPARE(peer.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    QCOMPARE(peer.closeReason(), QString());
}

void TestJsonRpcWebSocketClient::destroyingAnUnopenedClientIsQuiet()
{
    // A request on a link that was never opened is dropped; neither it nor the destruction may
    // print a warning, which init() turns into a failure.
    auto client = std::make_unique<JsonRpcWebSocketClient>();
    client->registerHandler(TunnelLostId, [](QJsonValue) {});
    client->sendRequest(QStringLiteral("status"), StatusId, [](QJsonValue) {});
    // Runs the event loop before and after the destruction, so that work either step may have
    // queued gets its turn while the test can still catch a warning.
    QCoreApplication::processEvents();
    client.reset();
    QCoreApplication::processEvents();
}

// Sockets and the waiting functions need an event loop, which the QCoreApplication created here
// provides.
QTEST_GUILESS_MAIN(TestJsonRpcWebSocketClient)
#include "test_jsonrpcwebsocketclient.moc"
