/*
 * Checks the console's text commands from both ends: the lines execute() returns, and what the
 * command does to an agent in the same process. Most tests open an AgentLink, put a console on its
 * agent, run a command and then look at the replies the link's client recorded or at the agent's
 * state. The help and quit tests need no connection and use a bare agent. A command that succeeds
 * ends its answer with "ok", and a refused one answers with a single line starting with "error:".
 */
#include "agentconsole.h"

#include "agentlink.h"
#include "agentprotocol.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Password and secret are different, recognisable texts, so a search of the printed requests can
// tell which of them leaked.
const QJsonObject Profile { { "host", "vpn.example.org" }, { "username", "alice" },
    { "password", "Console-Pass-3" }, { "secret", "Console-Secret-4" } };

} // namespace

// The control language a person or a script in another process uses to drive the simulated
// agent: each command acts on a live agent with a front end connected.
class TestAgentConsole : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void commandsAnswerWithOutputThenOkOrError_data();
    void commandsAnswerWithOutputThenOkOrError();
    void helpListsEveryCommand();
    void notificationsReachTheFrontEnd_data();
    void notificationsReachTheFrontEnd();
    void rawAndScriptedTextArriveVerbatim();
    void burstPrintsTheLastReplySent();
    void rejectSetsAndClearsTheRule();
    void requestsArePrintedWithoutSecrets();
    void silentAndDelayTakeEffect();
    void dropEndsTheConnection();
    void quitAsksTheProgramToStop();
};

void TestAgentConsole::init()
{
    // Runs before each test function and each data row. An unexpected warning then fails the test,
    // so a test that provokes one must announce it with ignoreMessage() first.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestAgentConsole::commandsAnswerWithOutputThenOkOrError_data()
{
    // The lines in "before" bring the agent into a state and must succeed; "command" is the one
    // whose complete answer is compared with "output".
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("output");

    // One connection and no requests: opening the link connects the client but asks nothing, so
    // the counts start from here.
    QTest::newRow("state of a fresh agent")
        << QStringList() << "state"
        << QStringList { R"({"connections":1,"requests":0,"silent":false,"tunnel":false})", "ok" };
    QTest::newRow("state after tunnel up and silent on")
        << QStringList { "tunnel up", "silent on" } << "state"
        << QStringList { R"({"connections":1,"requests":0,"silent":true,"tunnel":true})", "ok" };
    QTest::newRow("tunnel down and silent off undo them")
        << QStringList { "tunnel up", "silent on", "tunnel down", "silent off" } << "state"
        << QStringList { R"({"connections":1,"requests":0,"silent":false,"tunnel":false})", "ok" };
    QTest::newRow("leading blanks and a trailing CR are tolerated")
        << QStringList() << "   state\r"
        << QStringList { R"({"connections":1,"requests":0,"silent":false,"tunnel":false})", "ok" };
    // Not even "ok" comes back, so a script that waits for an answer to a blank line would wait in
    // vain.
    QTest::newRow("blank line answers nothing") << QStringList() << "   " << QStringList();
    QTest::newRow("unknown command")
        << QStringList() << "reboot now"
        << QStringList { R"(error: unknown command "reboot", try help)" };
    QTest::newRow("silent wants on or off")
        << QStringList() << "silent maybe" << QStringList { "error: say on or off" };
    // A missing argument gets the same answer as a wrong one.
    QTest::newRow("tunnel wants up or down")
        << QStringList() << "tunnel" << QStringList { "error: say up or down" };
    QTest::newRow("delay wants a number")
        << QStringList() << "delay soon" << QStringList { "error: say a number of milliseconds" };
    QTest::newRow("delay refuses a negative number")
        << QStringList() << "delay -5" << QStringList { "error: say a number of milliseconds" };
    QTest::newRow("script wants a method and a text")
        << QStringList() << "script connect"
        << QStringList { "error: say the method and the reply text" };
    QTest::newRow("burst wants a count")
        << QStringList() << "burst"
        << QStringList { "error: say a count and status, stat or nothing" };
    QTest::newRow("burst refuses a negative count")
        << QStringList() << "burst -2"
        << QStringList { "error: say a count and status, stat or nothing" };
    QTest::newRow("burst knows only status and stat")
        << QStringList() << "burst 4 config"
        << QStringList { "error: say a count and status, stat or nothing" };
    // Zero is a valid count, unlike -2 above. As no reply was sent there is none to print, and
    // "ok" stands alone.
    QTest::newRow("burst of none sends nothing")
        << QStringList() << "burst 0 stat" << QStringList { "ok" };
    QTest::newRow("commands are case-sensitive")
        << QStringList() << "STATE"
        << QStringList { R"(error: unknown command "STATE", try help)" };
}

void TestAgentConsole::commandsAnswerWithOutputThenOkOrError()
{
    QFETCH(QStringList, before);
    QFETCH(QString, command);
    QFETCH(QStringList, output);

    AgentLink link;
    QVERIFY(link.open());
    AgentConsole console(&link.agent);
    for (const QString &line : std::as_const(before))
        QCOMPARE(console.execute(line), QStringList { "ok" });
    // The whole list is compared, so an extra line fails as well as a missing one.
    QCOMPARE(console.execute(command), output);
}

void TestAgentConsole::helpListsEveryCommand()
{
    SimulatedAgent agent;
    AgentConsole console(&agent);
    const QStringList output = console.execute("help");
    QCOMPARE(output.last(), QStringLiteral("ok"));
    const QString text = output.join('\n');
    for (const char *command : { "lost", "closed", "silent", "delay", "reject", "tunnel", "script",
             "raw", "binary", "burst", "drop", "requests", "clear", "state", "quit" }) {
        // Requires the command at the start of a help line, after exactly two blanks. The word
        // boundary lets "silent" match a line going on with its arguments, but not a longer word
        // that merely begins the same way.
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("^  %1\\b").arg(command), QRegularExpression::MultilineOption)),
            command);
    }
}

void TestAgentConsole::notificationsReachTheFrontEnd_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");

    QTest::newRow("lost with a text") << "lost gateway gone" << int(TunnelLostId) << "gateway gone";
    // An empty expected text means that the agent must supply some default of its own, as the test
    // function checks.
    QTest::newRow("lost without text") << "lost" << int(TunnelLostId) << "";
    // The two blanks inside the text must survive, which shows that the rest of the line is not
    // split into words and joined again.
    QTest::newRow("closed with a text") << "closed bye  now" << int(DisconnectId) << "bye  now";
    QTest::newRow("closed without text") << "closed" << int(DisconnectId) << "";
}

void TestAgentConsole::notificationsReachTheFrontEnd()
{
    QFETCH(QString, command);
    QFETCH(int, id);
    QFETCH(QString, text);

    AgentLink link;
    QVERIFY(link.open());
    // Handlers for both ids are in place before the command runs, because these notifications
    // answer no request that could bring its own handler.
    link.listen(DisconnectId);
    link.listen(TunnelLostId);
    // Starts with the tunnel up, so the last check proves that the notification also took it down
    // in the agent.
    link.agent.setTunnelUp(true);
    AgentConsole console(&link.agent);

    QCOMPARE(console.execute(command), QStringList { "ok" });
    QVERIFY(link.waitForReply(id, 0));
    const QJsonValue value = link.replies.value(id).at(0);
    QVERIFY(value.isString());
    if (text.isEmpty())
        QVERIFY2(!value.toString().isEmpty(), "a default text for the status line");
    else
        QCOMPARE(value.toString(), text);
    QVERIFY(!link.agent.isTunnelUp());
}

void TestAgentConsole::rawAndScriptedTextArriveVerbatim()
{
    AgentLink link;
    QVERIFY(link.open());
    AgentConsole console(&link.agent);
    // No request has been made for this id yet, so the handler is registered by hand. The raw text
    // below carries the id as the literal 7 and the scripted one has 1; they must stay equal to
    // StatId and ConfigId.
    link.client.registerHandler(StatId, link.recorder(StatId));

    QCOMPARE(console.execute(R"(raw {"id":7,"result":"  spaced  "})"), QStringList { "ok" });
    QVERIFY(link.waitForReply(StatId, 0));
    QCOMPARE(link.replies.value(StatId).at(0), QJsonValue("  spaced  "));

    QCOMPARE(
        console.execute(R"(script config {"id":1,"result":"scripted"})"), QStringList { "ok" });
    // A scripted reply serves one request: the first ask gets it, and the second gets the agent's
    // normal answer again.
    QCOMPARE(link.ask("config", ConfigId), QJsonValue("scripted"));
    QVERIFY(link.ask("config", ConfigId) != QJsonValue("scripted"));

    // Must come before the command that provokes the warning, as init() makes unannounced warnings
    // fail the test.
    QTest::ignoreMessage(QtWarningMsg, "Error parsing json document");
    QCOMPARE(console.execute("raw not json"), QStringList { "ok" });
    // A binary frame is ignored by the front end, so it shows as nothing at all.
    QCOMPARE(console.execute(R"(binary {"id":7,"result":"binary"})"), QStringList { "ok" });
    // This answer travels behind the two frames sent just before, so once it is here they have
    // been dealt with. The count of 2 is the raw reply from the start plus this one; a binary
    // frame taken as a reply would make it 3.
    QVERIFY(link.ask("stat", StatId).isObject());
    QCOMPARE(link.replies.value(StatId).size(), 2);
}

void TestAgentConsole::burstPrintsTheLastReplySent()
{
    AgentLink link;
    QVERIFY(link.open());
    link.listen(StatusId);
    link.listen(StatId);
    link.agent.setTunnelUp(true);
    AgentConsole console(&link.agent);

    const QStringList output = console.execute("burst 5");
    // One line for the last reply and one for "ok", however many replies were sent.
    QCOMPARE(output.size(), 2);
    QCOMPARE(output.last(), QStringLiteral("ok"));
    // Without a kind, the burst mixes both: 5 replies are 3 status and 2 stat.
    QTRY_COMPARE(link.replies.value(StatusId).size(), 3);
    QTRY_COMPARE(link.replies.value(StatId).size(), 2);
    // Five replies, status first: the last is a status, and it is the line printed.
    const QJsonObject last = QJsonDocument::fromJson(output.first().toUtf8()).object();
    QCOMPARE(last.value("id").toInt(-1), int(StatusId));
    // The printed line must equal what the front end received last, so a script can compare its
    // end state with that line.
    QCOMPARE(last.value("result"), link.replies.value(StatusId).last());

    QCOMPARE(console.execute("burst 2 stat").size(), 2);
    // The 2 from the mixed burst and 2 more make 4, while the status count stays at 3 because a
    // kind was named.
    QTRY_COMPARE(link.replies.value(StatId).size(), 4);
    QCOMPARE(link.replies.value(StatusId).size(), 3);
}

void TestAgentConsole::rejectSetsAndClearsTheRule()
{
    AgentLink link;
    QVERIFY(link.open());
    AgentConsole console(&link.agent);

    QCOMPARE(console.execute("reject Console-Pass-3"), QStringList { "ok" });
    QVERIFY(!isConnectSuccess(link.ask("connect", ConnectId, Profile)));
    // Without a password the command removes the rule, and the same profile that was just refused
    // is accepted.
    QCOMPARE(console.execute("reject"), QStringList { "ok" });
    QVERIFY(isConnectSuccess(link.ask("connect", ConnectId, Profile)));
}

void TestAgentConsole::requestsArePrintedWithoutSecrets()
{
    AgentLink link;
    QVERIFY(link.open());
    AgentConsole console(&link.agent);
    // ask() waits for the reply, so the two requests are in the agent's list in this order, and
    // the output is two lines plus "ok".
    link.ask("connect", ConnectId, Profile);
    link.ask("status", StatusId);

    const QStringList output = console.execute("requests");
    QCOMPARE(output.size(), 3);
    QCOMPARE(output.last(), QStringLiteral("ok"));
    QVERIFY(!output.join('\n').contains("Console-Pass-3"));
    QVERIFY(!output.join('\n').contains("Console-Secret-4"));
    const QJsonObject connect = QJsonDocument::fromJson(output.at(0).toUtf8()).object();
    QCOMPARE(connect.value("method").toString(), QStringLiteral("connect"));
    QCOMPARE(connect.value("frame").toString(), QStringLiteral("binary"));
    // The hash takes the place of the password, so a test can still check which one was sent.
    QCOMPARE(connect.value("params").toObject().value("password").toString(),
        SimulatedAgent::hashed("Console-Pass-3"));
    QCOMPARE(QJsonDocument::fromJson(output.at(1).toUtf8()).object().value("method").toString(),
        QStringLiteral("status"));

    QCOMPARE(console.execute("clear"), QStringList { "ok" });
    // Nothing but "ok" is left, so the list was really emptied.
    QCOMPARE(console.execute("requests"), QStringList { "ok" });
}

void TestAgentConsole::silentAndDelayTakeEffect()
{
    AgentLink link;
    QVERIFY(link.open());
    AgentConsole console(&link.agent);

    QCOMPARE(console.execute("silent on"), QStringList { "ok" });
    // Sent without waiting for the reply, since a silent agent gives none.
    link.client.sendRequest("config", ConfigId, link.recorder(ConfigId));
    // The request must have arrived before silence ends below; otherwise it could reach an agent
    // that answers again, and the count at the end would be 2.
    QTRY_COMPARE(link.agent.requests().size(), 1);
    QCOMPARE(console.execute("silent off"), QStringList { "ok" });
    QCOMPARE(console.execute("delay 50"), QStringList { "ok" });
    QVERIFY(link.ask("config", ConfigId).isString());
    // One reply for two requests: the one received in silence is dropped, not kept for later. The
    // delay postpones the second answer but does not lose it.
    QCOMPARE(link.replies.value(ConfigId).size(), 1);
}

void TestAgentConsole::dropEndsTheConnection()
{
    AgentLink link;
    QVERIFY(link.open());
    AgentConsole console(&link.agent);
    // The spy must exist before the drop, or the error signal could be missed.
    QSignalSpy errorSpy(&link.client, &JsonRpcWebSocketClient::error);

    QCOMPARE(console.execute("drop"), QStringList { "ok" });
    QTRY_COMPARE(errorSpy.count(), 1);
    QVERIFY(!link.client.isConnected());
}

void TestAgentConsole::quitAsksTheProgramToStop()
{
    SimulatedAgent agent;
    AgentConsole console(&agent);
    QSignalSpy quitSpy(&console, &AgentConsole::quitRequested);
    QCOMPARE(console.execute("quit"), QStringList { "ok" });
    // Read right after execute() without an event loop, so the signal has to be emitted during the
    // call. Ending the program is left to whoever is connected to it.
    QCOMPARE(quitSpy.count(), 1);
}

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestAgentConsole)
#include "test_agentconsole.moc"
