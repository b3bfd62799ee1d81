/*
 * Runs SimulatedAgent on a loopback port inside the test process and checks what a client receives
 * from it as well as what it keeps, logs and records. Tests of ordinary traffic go through
 * AgentLink, which pairs an agent with the front end's JsonRpcWebSocketClient; tests of frames,
 * close codes and malformed input open a plain QWebSocket, which can send and show what that
 * client would not. Each test builds its own agents, so tunnel state, scripts and counters do not
 * carry over. Data-driven tests take their rows from the `_data` function of the same name.
 * Sockets work through the event loop, so a state that depends on the other end is waited for
 * before it is checked.
 */
#include "simulatedagent.h"

#include "agentlink.h"
#include "agentprotocol.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

// The sample request for most connects here. The log and record tests search whole files for its
// password and group secret, and expect to find its host or user name, so a value changed here has
// to be changed in those literals too.
const QJsonObject Profile { { "host", "vpn.example.org" }, { "username", "alice" },
    { "password", "Correct-Horse-7" }, { "group", "staff" }, { "secret", "Group-Secret-42" } };

// Inserting under an existing key replaces the value, so the result differs from Profile in the
// password alone.
QJsonObject profileWithPassword(const QString &password)
{
    QJsonObject profile = Profile;
    profile.insert("password", password);
    return profile;
}

// Reads a file of one JSON object per line. A closing newline leaves an empty last piece, which is
// skipped: two lines split into three pieces and give two objects. A line that does not parse
// becomes an empty object and still counts, so a check of the line count or of a member notices
// it.
QList<QJsonObject> jsonLines(const QByteArray &content)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : content.split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

} // namespace

// The simulated agent answers as the real agent does, so that the front end can be exercised
// against it; these tests hold it to the shapes the front end relies on.
class TestSimulatedAgent : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void listensOnAFreeLoopbackPort();
    void configAnswersWithAString();
    void connectBringsATunnelUpAndStatusDescribesIt();
    void statusHasEveryMemberWithItsType();
    void statCountersGrowWhileTheTunnelIsUp();
    void noTunnelMeansAnErrorWithCode_data();
    void noTunnelMeansAnErrorWithCode();
    void disconnectAnswersUnderId3();
    void rejectionRuleRefusesOnlyThatPassword_data();
    void rejectionRuleRefusesOnlyThatPassword();
    void unaskedMessagesEndTheTunnel_data();
    void unaskedMessagesEndTheTunnel();

    void requestsAreKeptInOrderWithTheirFrameType();
    void malformedRequestsGetJsonRpcErrors_data();
    void malformedRequestsGetJsonRpcErrors();
    void scriptedReplyReplacesOnlyTheNextAnswer();
    void silentAgentTakesRequestsInButAnswersNone();
    void replyDelayHoldsAnswersBack();
    void burstSendsUnaskedRepliesInTurn_data();
    void burstSendsUnaskedRepliesInTurn();
    void routeCountSetsTheSecuredRoutes();
    void rawFramesReachTheClientAsSent();
    void dropCutsTheConnectionWithoutClose();
    void otherPathsAreRefused();
    void closedConnectionsAreDeleted();

    void logGoesToLogPathWithoutSecrets();
    void logFollowsTheLatestLogPath();
    void recordFileHoldsRequestsAndEventsWithoutSecrets();
    void secretsAreWrittenAsTheSha256OfTheirUtf8_data();
    void secretsAreWrittenAsTheSha256OfTheirUtf8();
};

// Runs before each test function and each data row. Qt clears the warning patterns when a test
// function ends, so the pattern has to be set again here. A test that provokes a warning must
// announce it with QTest::ignoreMessage() first, or it fails.
void TestSimulatedAgent::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestSimulatedAgent::listensOnAFreeLoopbackPort()
{
    SimulatedAgent agent;
    QVERIFY(agent.listen());
    // The test names no port, so it has to read back the one in use, and url() must carry the same
    // number.
    QVERIFY(agent.port() != 0);
    QCOMPARE(agent.url(), QUrl(QStringLiteral("ws://127.0.0.1:%1/rpc").arg(agent.port())));

    // A second agent on the same port must fail and say why.
    SimulatedAgent second;
    QVERIFY(!second.listen(QHostAddress::LocalHost, agent.port()));
    QVERIFY(!second.errorString().isEmpty());

    SimulatedAgent outside;
    // Port 0 rules out a clash with a port already taken, so the address alone can be the reason
    // for this failure, and the message has to name it.
    QVERIFY(!outside.listen(QHostAddress::AnyIPv4, 0));
    QVERIFY(outside.errorString().contains("loopback"));
}

void TestSimulatedAgent::configAnswersWithAString()
{
    AgentLink link;
    QVERIFY(link.open());
    const QJsonValue reply = link.ask("config", ConfigId,
        configParams(AgentSettings(), QString(), "Corvane Secure Client", "0.9.6"));
    QVERIFY(reply.isString());
    QVERIFY(!replyText(reply).isEmpty());
}

void TestSimulatedAgent::connectBringsATunnelUpAndStatusDescribesIt()
{
    AgentLink link;
    QVERIFY(link.open());
    // Checked first, so that the tunnel seen after the connect is known to come from that connect.
    QVERIFY(!link.agent.isTunnelUp());

    const QJsonValue reply = link.ask("connect", ConnectId, Profile);
    QVERIFY2(isConnectSuccess(reply), qPrintable(QJsonDocument(reply.toObject()).toJson()));
    QVERIFY(reply.isString());
    QVERIFY(link.agent.isTunnelUp());

    const QJsonValue status = link.ask("status", StatusId);
    QVERIFY(!isErrorReply(status));
    const TunnelStatus read = readStatus(status);
    QCOMPARE(read.channelType(), QStringLiteral("DTLS"));
    QVERIFY(!read.dtlsPort.isEmpty());
    QVERIFY(read.mtu > 0);
    QVERIFY(!read.dnsText().isEmpty());

    // Without DTLS the agent reports a TLS channel.
    AgentSettings noDtls;
    // The changed setting is sent while the tunnel is up and no connect follows, so it has to show
    // in the very next status.
    noDtls.noDtls = true;
    link.ask("config", ConfigId, configParams(noDtls, QString(), "Corvane", "1"));
    QCOMPARE(readStatus(link.ask("status", StatusId)).channelType(), QStringLiteral("TLS"));
}

// Looks at the raw JSON instead of readStatus(): conversions such as toString() turn a missing
// member or one of the wrong type into a default, and the difference would be lost.
void TestSimulatedAgent::statusHasEveryMemberWithItsType()
{
    AgentLink link;
    QVERIFY(link.open());
    // Raises the tunnel without a connect request. With no tunnel, status would be answered with
    // an error instead of these members.
    link.agent.setTunnelUp(true);
    const QJsonObject status = link.ask("status", StatusId).toObject();

    QVERIFY(status.value("DtlsConnected").isBool());
    for (const char *member : { "TLSCipherSuite", "DTLSCipherSuite", "DTLSPort", "ServerAddress",
             "LocalAddress", "VPNAddress" }) {
        QVERIFY2(status.value(member).isString(), member);
    }
    QVERIFY(status.value("MTU").isDouble());
    QVERIFY(status.value("MTU").toInt() > 0);
    QVERIFY(!status.value("DNS").toArray().isEmpty());
    // QHostAddress reports an unknown protocol for text that is no numeric address, so a host name
    // in this list fails the test.
    for (const QJsonValue &server : status.value("DNS").toArray())
        QVERIFY(QHostAddress(server.toString()).protocol()
            != QAbstractSocket::UnknownNetworkLayerProtocol);

    // Routes in both notations the front end has to show: an IPv4 netmask and an IPv6 prefix.
    const QJsonArray include = status.value("SplitInclude").toArray();
    QVERIFY(include.contains(QJsonValue("192.168.10.5/255.255.255.0")));
    QVERIFY(include.contains(QJsonValue("fd00:1::/64")));
    QVERIFY(!status.value("SplitExclude").toArray().isEmpty());
    for (const char *list : { "SplitInclude", "SplitExclude" }) {
        for (const QJsonValue &route : status.value(list).toArray()) {
            const auto subnet = QHostAddress::parseSubnet(route.toString());
            QVERIFY2(!subnet.first.isNull() && subnet.second >= 0, qPrintable(route.toString()));
        }
    }
}

// Growth has to follow the stat requests and not the clock. The second stat is asked straight
// after the first and must already be higher, while the first stat of a new tunnel must repeat the
// earlier first numbers exactly.
void TestSimulatedAgent::statCountersGrowWhileTheTunnelIsUp()
{
    AgentLink link;
    QVERIFY(link.open());
    QCOMPARE(link.ask("connect", ConnectId, Profile).isString(), true);

    const TrafficStat first = readStat(link.ask("stat", StatId));
    const TrafficStat second = readStat(link.ask("stat", StatId));
    QVERIFY(first.bytesSent > 0);
    QVERIFY(first.bytesReceived > 0);
    QVERIFY(second.bytesSent > first.bytesSent);
    QVERIFY(second.bytesReceived > first.bytesReceived);

    // A new tunnel counts from zero again.
    link.ask("connect", ConnectId, Profile);
    // The second connect came while the first tunnel was still up, so a connect alone has to
    // restart the counters, without a disconnect in between.
    const TrafficStat fresh = readStat(link.ask("stat", StatId));
    QCOMPARE(fresh.bytesSent, first.bytesSent);
    QCOMPARE(fresh.bytesReceived, first.bytesReceived);
}

void TestSimulatedAgent::noTunnelMeansAnErrorWithCode_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("connectFirst");

    // The ids are cast because QTest requires the streamed type to be exactly that of the column,
    // and an enumerator is not an int.
    QTest::newRow("status before any connect") << "status" << int(StatusId) << false;
    QTest::newRow("stat before any connect") << "stat" << int(StatId) << false;
    QTest::newRow("status after disconnect") << "status" << int(StatusId) << true;
    QTest::newRow("stat after disconnect") << "stat" << int(StatId) << true;
}

void TestSimulatedAgent::noTunnelMeansAnErrorWithCode()
{
    QFETCH(QString, method);
    QFETCH(int, id);
    QFETCH(bool, connectFirst);

    AgentLink link;
    QVERIFY(link.open());
    link.listen(DisconnectId);
    // The rows with connectFirst show that a disconnect brings back the state from before any
    // connect, instead of leaving the last status or counters readable.
    if (connectFirst) {
        link.ask("connect", ConnectId, Profile);
        link.ask("disconnect", DisconnectId);
    }
    const QJsonValue reply = link.ask(method, id);
    QVERIFY(isErrorReply(reply));
    // The members are checked one by one too, so the reply has to carry a numeric code and a text
    // and not merely satisfy isErrorReply().
    QVERIFY(reply.toObject().value("code").isDouble());
    QVERIFY(reply.toObject().value("message").isString());
}

void TestSimulatedAgent::disconnectAnswersUnderId3()
{
    AgentLink link;
    QVERIFY(link.open());
    // Id 3 needs its handler before the request goes out, because the request below passes an
    // empty one and its answer would reach nobody.
    link.listen(DisconnectId);
    link.ask("connect", ConnectId, Profile);

    // The front end sends "disconnect" without a handler of its own; id 3's handler completes it.
    link.client.sendRequest("disconnect", DisconnectId, ResultHandler());
    QVERIFY(link.waitForReply(DisconnectId, 0));
    QVERIFY(link.replies.value(DisconnectId).at(0).isString());
    QVERIFY(!link.agent.isTunnelUp());
}

// Rows pair a rule with one request. Beside the plain matches they hold near misses, which show
// that the whole password is compared and that a missing one does not count as refused.
void TestSimulatedAgent::rejectionRuleRefusesOnlyThatPassword_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("id");
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<bool>("refused");

    QTest::newRow("connect with the refused password")
        << "wrong-pass"
        << "connect" << int(ConnectId) << profileWithPassword("wrong-pass") << true;
    QTest::newRow("reconnect with the refused password")
        << "wrong-pass"
        << "reconnect" << int(ReconnectId) << profileWithPassword("wrong-pass") << true;
    // The one-time code is joined to the password before it is sent: "pw" and "123456" go out as
    // "pw123456", which equals the rule. Matching "pw" alone would not refuse this row.
    QTest::newRow("password plus otp matched whole")
        << "pw123456"
        << "connect" << int(ConnectId) << connectParams(profileWithPassword("pw"), "123456")
        << true;
    QTest::newRow("another password is accepted")
        << "wrong-pass"
        << "connect" << int(ConnectId) << profileWithPassword("right-pass") << false;
    // The rule "wrong" is the beginning of "wrong-pass", so a comparison by prefix or by substring
    // would refuse this row by mistake.
    QTest::newRow("a longer password is another password")
        << "wrong"
        << "connect" << int(ConnectId) << profileWithPassword("wrong-pass") << false;
    QTest::newRow("no password while a rule is set")
        << "wrong-pass"
        << "connect" << int(ConnectId) << QJsonObject { { "host", "h" } } << false;
    QTest::newRow("no rule refuses nothing")
        << ""
        << "connect" << int(ConnectId) << profileWithPassword("") << false;
}

void TestSimulatedAgent::rejectionRuleRefusesOnlyThatPassword()
{
    QFETCH(QString, rule);
    QFETCH(QString, method);
    QFETCH(int, id);
    QFETCH(QJsonObject, params);
    QFETCH(bool, refused);

    AgentLink link;
    link.agent.setRejectedPassword(rule);
    QVERIFY(link.open());
    const QJsonValue reply = link.ask(method, id, params);

    // The reply and the agent's own state have to agree: a refused request leaves the tunnel down,
    // an accepted one brings it up.
    QCOMPARE(isConnectSuccess(reply), !refused);
    QCOMPARE(link.agent.isTunnelUp(), !refused);
    if (refused) {
        // The exact code matters, since a request that failed for another reason would otherwise
        // pass as a refusal.
        QCOMPARE(reply.toObject().value("code").toInt(), int(SimulatedAgent::AuthenticationFailed));
        QVERIFY(!reply.toObject().value("message").toString().isEmpty());
    } else {
        QVERIFY(reply.isString());
    }
}

void TestSimulatedAgent::unaskedMessagesEndTheTunnel_data()
{
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");

    QTest::newRow("tunnel lost under id 6") << true << "gateway gone" << int(TunnelLostId);
    QTest::newRow("tunnel closed under id 3") << false << "closed by gateway" << int(DisconnectId);
}

void TestSimulatedAgent::unaskedMessagesEndTheTunnel()
{
    QFETCH(bool, lost);
    QFETCH(QString, text);
    QFETCH(int, id);

    AgentLink link;
    QVERIFY(link.open());
    // Both ids are listened to in both rows, so a message sent under the wrong one is caught and
    // not lost. For a lost tunnel the text must arrive under id 6 and nothing under id 3; for a
    // closed one it is the other way round.
    link.listen(DisconnectId);
    link.listen(TunnelLostId);
    link.ask("connect", ConnectId, Profile);

    if (lost)
        link.agent.sendTunnelLost(text);
    else
        link.agent.sendClosed(text);
    QVERIFY(link.waitForReply(id, 0));
    // Comparing the whole list asks for exactly one message, and for the text as a bare JSON
    // string rather than inside an object.
    QCOMPARE(link.replies.value(id), QList<QJsonValue> { QJsonValue(text) });
    QCOMPARE(link.replies.value(lost ? DisconnectId : TunnelLostId).size(), 0);
    QVERIFY(!link.agent.isTunnelUp());
    // The end of the tunnel has to show to a client as well, not only in isTunnelUp().
    QVERIFY(isErrorReply(link.ask("status", StatusId)));
}

void TestSimulatedAgent::requestsAreKeptInOrderWithTheirFrameType()
{
    AgentLink link;
    QVERIFY(link.open());
    link.ask("config", ConfigId, QJsonObject { { "log_level", "Info" } });
    link.ask("connect", ConnectId, Profile);

    // The front end's client sends binary frames, as the checks below expect, so a text frame
    // needs a plain socket. It is a second connection beside the one AgentLink holds, hence the
    // count of 2.
    QWebSocket text;
    QSignalSpy replySpy(&text, &QWebSocket::textMessageReceived);
    text.open(link.agent.url());
    QTRY_COMPARE(link.agent.connectionCount(), 2);
    // The server counts a connection as soon as it has answered the handshake; a client that
    // has not read that answer yet would drop what it is asked to send.
    QTRY_VERIFY(text.isValid());
    // Kept as bytes because the agent must store the frame unchanged: it is compared byte for byte
    // below, not as parsed JSON.
    const QByteArray textRequest = R"({"id":0,"jsonrpc":"2.0","method":"status","params":{}})";
    text.sendTextMessage(QString::fromUtf8(textRequest));
    // Once the answer is here the agent has taken the request in, so the list can be read without
    // a further wait.
    QTRY_COMPARE(replySpy.count(), 1);

    // Requests from both connections land in one list, in the order they arrived.
    const QList<ReceivedRequest> requests = link.agent.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(0).method, QStringLiteral("config"));
    QCOMPARE(requests.at(0).id, int(ConfigId));
    // The extra parentheses keep the preprocessor from splitting the braced initialiser at its
    // comma into two macro arguments.
    QCOMPARE(requests.at(0).params, (QJsonObject { { "log_level", "Info" } }));
    QCOMPARE(requests.at(0).frame, ReceivedRequest::Frame::Binary);
    QCOMPARE(requests.at(1).method, QStringLiteral("connect"));
    QCOMPARE(requests.at(1).id, int(ConnectId));
    // In memory the agent keeps the request as it came, so a test can check the exact password.
    QCOMPARE(requests.at(1).params, Profile);
    QCOMPARE(requests.at(2).method, QStringLiteral("status"));
    QCOMPARE(requests.at(2).frame, ReceivedRequest::Frame::Text);
    QCOMPARE(requests.at(2).bytes, textRequest);

    link.agent.clearRequests();
    QVERIFY(link.agent.requests().isEmpty());
}

// The last column is the id the error has to carry: null where no id can be read from the request,
// and the request's own 9 where it can.
void TestSimulatedAgent::malformedRequestsGetJsonRpcErrors_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    QTest::addColumn<QJsonValue>("id");

    // The text looks like a password on purpose, so that the test can check that the record line
    // does not repeat it.
    QTest::newRow("not JSON") << QByteArray("password=hunter2") << int(SimulatedAgent::ParseError)
                              << QJsonValue(QJsonValue::Null);
    QTest::newRow("array") << QByteArray("[1,2]") << int(SimulatedAgent::InvalidRequest)
                           << QJsonValue(QJsonValue::Null);
    QTest::newRow("no method") << QByteArray(R"({"id":9,"jsonrpc":"2.0"})")
                               << int(SimulatedAgent::InvalidRequest) << QJsonValue(9);
    // This request also lacks the "jsonrpc" member. It must still get as far as the lookup of its
    // method and not be turned away as an invalid request.
    QTest::newRow("unknown method") << QByteArray(R"({"id":9,"method":"reboot","params":{}})")
                                    << int(SimulatedAgent::MethodNotFound) << QJsonValue(9);
}

void TestSimulatedAgent::malformedRequestsGetJsonRpcErrors()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    QFETCH(QJsonValue, id);

    SimulatedAgent agent;
    QVERIFY(agent.listen());
    QWebSocket raw;
    QSignalSpy replySpy(&raw, &QWebSocket::textMessageReceived);
    raw.open(agent.url());
    QTRY_COMPARE(agent.connectionCount(), 1);
    QTRY_VERIFY(raw.isValid());
    raw.sendBinaryMessage(request);
    QTRY_COMPARE(replySpy.count(), 1);

    const QJsonObject reply
        = QJsonDocument::fromJson(replySpy.at(0).at(0).toString().toUtf8()).object();
    // A reply without any id would give an undefined value here, which differs from null, so the
    // rows that expect null also require the member to be present.
    QCOMPARE(reply.value("id"), id);
    QCOMPARE(reply.value("error").toObject().value("code").toInt(), code);
    // JSON-RPC allows a response either an error or a result, not both.
    QVERIFY(!reply.contains("result"));

    // What cannot be read is recorded by its size only: it might hold a secret.
    const QJsonObject line = SimulatedAgent::recordLine(agent.requests().at(0));
    QVERIFY(!QJsonDocument(line).toJson().contains("hunter2"));
    // For "password=hunter2" the recorded size is 16 and for "[1,2]" it is 5.
    QCOMPARE(line.value("bytes").toInt(), int(request.size()));
}

void TestSimulatedAgent::scriptedReplyReplacesOnlyTheNextAnswer()
{
    AgentLink link;
    QVERIFY(link.open());
    const QJsonObject refusal { { "jsonrpc", "2.0" }, { "id", 2 },
        { "result", QJsonObject { { "message", "try later" } } } };
    // Scripts for one method wait in a queue and each is used once. The first connect gets the
    // refusal, the second the frame with only an id, and the third the agent's own answer, which
    // is the first to bring the tunnel up.
    link.agent.scriptReply("connect", refusal);
    link.agent.scriptRawReply("connect", R"({"id":2})");

    QCOMPARE(link.ask("connect", ConnectId, Profile), QJsonValue(refusal.value("result")));
    QVERIFY2(!link.agent.isTunnelUp(), "a scripted reply changes nothing in the agent");
    // This frame has neither a result nor an error, so there is no value to hand on and the caller
    // sees an undefined one.
    QCOMPARE(link.ask("connect", ConnectId, Profile), QJsonValue(QJsonValue::Undefined));
    QVERIFY(link.ask("connect", ConnectId, Profile).isString());
    QVERIFY(link.agent.isTunnelUp());

    // Scripts are kept per method.
    link.agent.scriptRawReply("status", "not json at all");
    // The client warns about the broken frame, and init() makes every warning a failure.
    // Announcing it here lifts that for this one message, and the test also fails if the message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, "Error parsing json document");
    link.client.sendRequest("status", StatusId, link.recorder(StatusId));
    // The stat answer serves as a marker. Frames on one connection arrive in order, so once it is
    // here the broken status frame has been read too, and it must have produced no reply.
    QVERIFY(link.ask("stat", StatId).isObject());
    QCOMPARE(link.replies.value(StatusId).size(), 0);
}

void TestSimulatedAgent::silentAgentTakesRequestsInButAnswersNone()
{
    AgentLink link;
    QVERIFY(link.open());
    link.agent.setSilent(true);
    // Sent without ask(), which is there to fetch an answer; this request is meant to get none.
    link.client.sendRequest("connect", ConnectId, Profile, link.recorder(ConnectId));
    // The request has to arrive before the silence ends below. One still on its way at that moment
    // would be answered.
    QTRY_COMPARE(link.agent.requests().size(), 1);
    // The silent agent keeps the request but does not act on it either.
    QVERIFY(!link.agent.isTunnelUp());

    // An answer to the silent request would have come before this one.
    link.agent.setSilent(false);
    QVERIFY(link.ask("config", ConfigId).isString());
    QCOMPARE(link.replies.value(ConnectId).size(), 0);
}

void TestSimulatedAgent::replyDelayHoldsAnswersBack()
{
    constexpr int Delay = 300;
    AgentLink link;
    QVERIFY(link.open());
    link.agent.setReplyDelay(Delay);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(link.ask("config", ConfigId).isString());
    // The 10 ms of slack allows for a timer that fires slightly early, so the answer must take at
    // least 290 ms. There is no upper limit, because a busy machine may take longer.
    QVERIFY(timer.elapsed() >= Delay - 10);
}

// The length of `ids` is also the size of the burst asked for, and its order is the order in which
// the messages must arrive.
void TestSimulatedAgent::burstSendsUnaskedRepliesInTurn_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("tunnelUp");
    QTest::addColumn<QList<int>>("ids");

    // Passed as an int to match the column's type; the test casts it back to BurstKind.
    const auto both = int(SimulatedAgent::BurstKind::StatusAndStat);
    // The turns begin with status, so a burst of five holds three status messages and two stats.
    QTest::newRow("status and stat in turn")
        << both << true << QList<int> { StatusId, StatId, StatusId, StatId, StatusId };
    QTest::newRow("status only") << int(SimulatedAgent::BurstKind::Status) << true
                                 << QList<int> { StatusId, StatusId, StatusId };
    QTest::newRow("stat only") << int(SimulatedAgent::BurstKind::Stat) << true
                               << QList<int> { StatId, StatId, StatId, StatId };
    QTest::newRow("no tunnel: errors, as asked replies would be")
        << both << false << QList<int> { StatusId, StatId };
    QTest::newRow("none") << both << true << QList<int>();
}

void TestSimulatedAgent::burstSendsUnaskedRepliesInTurn()
{
    QFETCH(int, kind);
    QFETCH(bool, tunnelUp);
    QFETCH(QList<int>, ids);

    SimulatedAgent agent;
    QVERIFY(agent.listen());
    agent.setTunnelUp(tunnelUp);
    QWebSocket raw;
    QSignalSpy received(&raw, &QWebSocket::textMessageReceived);
    raw.open(agent.url());
    QTRY_VERIFY(raw.isValid());

    // sendBurst() returns the text of the last message it sent, which the test compares with the
    // last one received; an empty burst returns an empty string.
    const QString last = agent.sendBurst(int(ids.size()), SimulatedAgent::BurstKind(kind));
    QTRY_COMPARE(received.count(), ids.size());
    QCOMPARE(last, ids.isEmpty() ? QString() : received.last().at(0).toString());

    // Starting from zero means that the first stat of the burst already has to count something.
    double bytesSent = 0;
    for (int i = 0; i < ids.size(); ++i) {
        const QJsonObject message
            = QJsonDocument::fromJson(received.at(i).at(0).toString().toUtf8()).object();
        // A missing id reads as -1 and not as the default 0, which could pass for a real id.
        QCOMPARE(message.value("id").toInt(-1), ids.at(i));
        // Without a tunnel each message carries an error in place of a result. Taking whichever is
        // present lets one check cover both kinds of row.
        const QJsonValue value
            = message.contains("error") ? message.value("error") : message.value("result");
        QCOMPARE(isErrorReply(value), !tunnelUp);
        // Only stats of a live tunnel have counters to compare; status messages and errors are
        // done at this point.
        if (!tunnelUp || ids.at(i) != StatId)
            continue;
        // Every stat of the burst counts on from the one before.
        QVERIFY(readStat(value).bytesSent > bytesSent);
        bytesSent = readStat(value).bytesSent;
    }
    // The agent went on as before: a status asked for now is the one the burst carried.
    if (tunnelUp && ids.contains(int(StatusId))) {
        // The comparison is with a second agent that has just been given a tunnel, so status
        // answers have to be the same from one agent to the next. In each row that gets here the
        // first message of the burst is a status.
        AgentLink link;
        link.agent.setTunnelUp(true);
        QVERIFY(link.open());
        const QJsonObject first
            = QJsonDocument::fromJson(received.first().at(0).toString().toUtf8()).object();
        QCOMPARE(link.ask("status", StatusId), first.value("result"));
    }
}

void TestSimulatedAgent::routeCountSetsTheSecuredRoutes()
{
    AgentLink link;
    QVERIFY(link.open());
    link.agent.setTunnelUp(true);
    // Taken before the count is changed, as the reference for what must stay the same and for what
    // must come back at the end.
    const QJsonObject usual = link.ask("status", StatusId).toObject();

    link.agent.setRouteCount(64);
    const QJsonObject many = link.ask("status", StatusId).toObject();
    const QJsonArray secured = many.value("SplitInclude").toArray();
    QCOMPARE(secured.size(), 64);
    // The size of the list alone would also accept one route repeated 64 times, so the network
    // addresses are gathered in a set and counted.
    QSet<QString> distinct;
    for (const QJsonValue &route : secured) {
        const auto subnet = QHostAddress::parseSubnet(route.toString());
        QVERIFY2(!subnet.first.isNull() && subnet.second == 24, qPrintable(route.toString()));
        distinct.insert(subnet.first.toString());
    }
    QCOMPARE(distinct.size(), 64);
    // Only the secured list changes.
    QCOMPARE(many.value("SplitExclude"), usual.value("SplitExclude"));
    QCOMPARE(many.value("VPNAddress"), usual.value("VPNAddress"));

    // Zero brings back the usual routes; it does not empty the list.
    link.agent.setRouteCount(0);
    QCOMPARE(link.ask("status", StatusId).toObject(), usual);
}

void TestSimulatedAgent::rawFramesReachTheClientAsSent()
{
    SimulatedAgent agent;
    QVERIFY(agent.listen());
    QWebSocket raw;
    // Both spies are attached before the socket opens, so no frame can arrive unseen.
    QSignalSpy textSpy(&raw, &QWebSocket::textMessageReceived);
    QSignalSpy binarySpy(&raw, &QWebSocket::binaryMessageReceived);
    raw.open(agent.url());
    QTRY_COMPARE(agent.connectionCount(), 1);
    QTRY_VERIFY(raw.isValid());

    // The leading space and the broken JSON show that the text is neither trimmed nor parsed on
    // its way out.
    agent.sendText(" {not json");
    // The length is given because the first byte is zero: without it QByteArray would stop there
    // and be empty.
    agent.sendBinary(QByteArray("\x00\x01", 2));
    // The binary frame was sent last, so when it has arrived the text frame is in as well and can
    // be checked without waiting.
    QTRY_COMPARE(binarySpy.count(), 1);
    QCOMPARE(textSpy.count(), 1);
    QCOMPARE(textSpy.at(0).at(0).toString(), QStringLiteral(" {not json"));
    QCOMPARE(binarySpy.at(0).at(0).toByteArray(), QByteArray("\x00\x01", 2));
}

void TestSimulatedAgent::dropCutsTheConnectionWithoutClose()
{
    AgentLink link;
    QVERIFY(link.open());
    QSignalSpy errorSpy(&link.client, &JsonRpcWebSocketClient::error);
    link.agent.dropConnections();
    // The cut reaches the client through the event loop, so its error signal is awaited before the
    // state on either side is read.
    QTRY_COMPARE(errorSpy.count(), 1);
    QVERIFY(!link.client.isConnected());
    QCOMPARE(link.agent.connectionCount(), 0);
}

void TestSimulatedAgent::otherPathsAreRefused()
{
    SimulatedAgent agent;
    QVERIFY(agent.listen());
    QWebSocket raw;
    QSignalSpy disconnectedSpy(&raw, &QWebSocket::disconnected);
    QUrl url = agent.url();
    url.setPath("/other");
    raw.open(url);
    QTRY_COMPARE(disconnectedSpy.count(), 1);
    // A close code travels in a WebSocket close frame, so the agent has to complete the handshake
    // first and then close with this code. A plain HTTP refusal would not deliver it.
    QCOMPARE(raw.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // The refused socket must not be counted as a connection.
    QCOMPARE(agent.connectionCount(), 0);
}

void TestSimulatedAgent::closedConnectionsAreDeleted()
{
    SimulatedAgent agent;
    QVERIFY(agent.listen());
    QSignalSpy closedSpy(&agent, &SimulatedAgent::clientDisconnected);
    // Several rounds on one agent make sockets that pile up visible, which a single connection
    // might not.
    for (int round = 0; round < 3; ++round) {
        QWebSocket raw;
        raw.open(agent.url());
        QTRY_COMPARE(agent.connectionCount(), 1);
        QTRY_VERIFY(raw.isValid());
        // Owned while open, so that none outlives the agent.
        QCOMPARE(agent.findChildren<QWebSocket *>().size(), 1);
        raw.close();
        // Each round waits for the count to fall to 0, or the next one could take the old
        // connection for its own when it waits for 1.
        QTRY_COMPARE(agent.connectionCount(), 0);
    }
    QTRY_COMPARE(closedSpy.count(), 3);
    // The signal's first argument is the close code; a client that calls close() gives the normal
    // one.
    QCOMPARE(closedSpy.at(0).at(0).toInt(), int(QWebSocketProtocol::CloseCodeNormal));
    // The sockets the server handed over are the agent's to delete; none may linger.
    QTRY_VERIFY(agent.findChildren<QWebSocket *>().isEmpty());
}

void TestSimulatedAgent::logGoesToLogPathWithoutSecrets()
{
    QTemporaryDir logDir;
    QVERIFY(logDir.isValid());
    const QString logFile = logDir.filePath("morvix.log");
    // The file exists before the agent is told of the directory, so the check on its first line
    // shows that the agent appends and does not start the log afresh.
    QVERIFY(writeFile(logFile, "earlier run\n"));

    AgentLink link;
    link.agent.setRejectedPassword("Refused-Pass-1");
    QVERIFY(link.open());
    link.listen(DisconnectId);
    AgentSettings debug;
    // Debug has to be on for the per-request "[DEBUG]" lines, the ones most likely to repeat a
    // request's parameters.
    debug.debug = true;
    link.ask(
        "config", ConfigId, configParams(debug, logDir.path(), "Corvane Secure Client", "0.9.6"));
    QCOMPARE(link.agent.logFilePath(), logFile);
    // The size after the config is the mark that later lines have to pass, so the log must go on
    // growing with the requests.
    const qint64 afterConfig = QFileInfo(logFile).size();

    // Each of the following steps gives a secret a chance to slip into the log: a password with a
    // one-time code joined on, a refused password, a reconnect, and the events that end a tunnel.
    link.ask("connect", ConnectId, connectParams(Profile, "918273"));
    link.ask("connect", ConnectId, profileWithPassword("Refused-Pass-1"));
    link.ask("reconnect", ReconnectId, Profile);
    link.ask("disconnect", DisconnectId);
    link.agent.sendTunnelLost();
    // The file is read with no wait, so the lines looked for below have to be written out by now
    // and not still held in a buffer.
    const QByteArray log = readFile(logFile);

    QVERIFY(log.startsWith("earlier run\n"));
    QVERIFY(log.size() > afterConfig);
    QVERIFY(log.contains("Corvane Secure Client"));
    QVERIFY(log.contains("vpn.example.org"));
    QVERIFY(log.contains("alice"));
    QVERIFY(log.contains("[DEBUG]"));
    QVERIFY(log.contains("authentication failed"));
    for (const char *secret : { "Correct-Horse-7", "918273", "Group-Secret-42", "Refused-Pass-1" })
        QVERIFY2(!log.contains(secret), secret);
}

void TestSimulatedAgent::logFollowsTheLatestLogPath()
{
    QTemporaryDir first;
    QTemporaryDir second;
    AgentLink link;
    QVERIFY(link.open());
    link.ask("config", ConfigId, configParams(AgentSettings(), first.path(), "C", "1"));
    // The second config moves the log while the agent runs. The connect after it must show in the
    // new file only.
    link.ask("config", ConfigId, configParams(AgentSettings(), second.path(), "C", "1"));
    link.ask("connect", ConnectId, Profile);

    const QByteArray firstLog = readFile(first.filePath("morvix.log"));
    const QByteArray secondLog = readFile(second.filePath("morvix.log"));
    // A count of one means that the second config left no line of its own in the old file.
    QCOMPARE(firstLog.count("config:"), 1);
    QVERIFY(!firstLog.contains("vpn.example.org"));
    QVERIFY(secondLog.contains("vpn.example.org"));
    // Without "Debug" the agent logs no per-request lines.
    QVERIFY(!secondLog.contains("[DEBUG]"));
}

void TestSimulatedAgent::recordFileHoldsRequestsAndEventsWithoutSecrets()
{
    QTemporaryDir dir;
    const QString recordPath = dir.filePath("record.jsonl");
    SimulatedAgent agent;
    agent.setRecordFile(recordPath);
    QVERIFY(agent.listen());
    // Held by pointer so that the client can be destroyed in the middle of the test, which closes
    // its connection while the agent is still there to record it.
    auto client = std::make_unique<JsonRpcWebSocketClient>();
    bool answered = false;
    client->open(agent.url());
    QTRY_VERIFY(client->isConnected());
    client->sendRequest("connect", ConnectId, connectParams(Profile, "555"),
        [&answered](QJsonValue) { answered = true; });
    QTRY_VERIFY(answered);
    client.reset();
    // The agent has to notice the close before a second agent opens the same file, or the order of
    // the lines would not be certain.
    QTRY_COMPARE(agent.connectionCount(), 0);

    // Both agents write to one path, so the second has to add its lines after those of the first.
    SimulatedAgent dropped;
    dropped.setRecordFile(recordPath);
    QVERIFY(dropped.listen());
    QWebSocket raw;
    raw.open(dropped.url());
    QTRY_COMPARE(dropped.connectionCount(), 1);
    QTRY_VERIFY(raw.isValid());
    // abort() drops the connection without a close handshake, unlike the first client.
    raw.abort();
    QTRY_COMPARE(dropped.connectionCount(), 0);

    const QByteArray content = readFile(recordPath);
    for (const char *secret : { "Correct-Horse-7555", "Correct-Horse-7", "Group-Secret-42" })
        QVERIFY2(!content.contains(secret), secret);

    const QList<QJsonObject> lines = jsonLines(content);
    // The five lines are open, request and close from the first agent, then open and close from
    // the second. Replies are not recorded.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0).value("event").toString(), QStringLiteral("open"));
    const QJsonObject request = lines.at(1);
    QCOMPARE(request.value("event").toString(), QStringLiteral("request"));
    QCOMPARE(request.value("frame").toString(), QStringLiteral("binary"));
    QCOMPARE(request.value("compact").toBool(), true);
    QCOMPARE(request.value("id").toInt(), int(ConnectId));
    QCOMPARE(request.value("method").toString(), QStringLiteral("connect"));
    const QJsonObject params = request.value("params").toObject();
    // The digest is taken of the password as it was sent, with the code "555" already joined on,
    // so it matches neither part alone.
    QCOMPARE(params.value("password").toString(), SimulatedAgent::hashed("Correct-Horse-7555"));
    QCOMPARE(params.value("secret").toString(), SimulatedAgent::hashed("Group-Secret-42"));
    QCOMPARE(params.value("username").toString(), QStringLiteral("alice"));
    // The front end's client closes normally; a connection that merely breaks shows 1006.
    QCOMPARE(lines.at(2).value("event").toString(), QStringLiteral("close"));
    QCOMPARE(lines.at(2).value("code").toInt(), 1000);
    QCOMPARE(lines.at(3).value("event").toString(), QStringLiteral("open"));
    // 1006 is the code reserved for a connection that ended without a close frame, so it is never
    // sent by the other end.
    QCOMPARE(lines.at(4).value("code").toInt(), 1006);
}

void TestSimulatedAgent::secretsAreWrittenAsTheSha256OfTheirUtf8_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("written");

    // Digests as sha256sum prints them, so the suites that compare against hashed() compare
    // against the real thing.
    QTest::newRow("empty")
        << QString() << "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    QTest::newRow("ascii")
        << "password"
        << "sha256:5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8";
    // "ü" and "ß" take two bytes each in UTF-8, so the word is hashed as seven bytes; in Latin-1
    // it would be five, with another digest.
    QTest::newRow("utf-8 bytes, not Latin-1") << QString::fromUtf8(
        "Grüße") << "sha256:f83e039796c6453a10f5519e39fd113901572316a1a8ea07cb525d2801dfd074";
}

void TestSimulatedAgent::secretsAreWrittenAsTheSha256OfTheirUtf8()
{
    QFETCH(QString, secret);
    QFETCH(QString, written);

    QCOMPARE(SimulatedAgent::hashed(secret), written);
    const QJsonObject params { { "password", secret }, { "secret", secret } };
    const QJsonObject expected { { "password", written }, { "secret", written } };
    // Comparing whole objects checks both members at once and also rules out that redacting adds
    // or removes one.
    QCOMPARE(SimulatedAgent::redacted(params).toObject(), expected);
}

// The guiless main sets up a QCoreApplication, which gives the sockets and timers their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestSimulatedAgent)
#include "test_simulatedagent.moc"
