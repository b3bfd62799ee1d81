/*
 * Sends floods, huge messages and late answers from a simulated agent to a real main window and
 * checks what the window shows, logs and sends back. Each test links its own WindowFixture and
 * sets up its spies, watchers or earlier counts before the disturbance, so that only its effects
 * are measured. WebSocket messages arrive in the order they were sent; the first two tests rely on
 * this by waiting for the effect of the last message and then checking the earlier ones without a
 * wait. Both end with checkWindowStillAnswers().
 */
#include "messageboxwatcher.h"
#include "privateloopback.h"
#include "warningcounter.h"
#include "windowfixture.h"

#include "agentprotocol.h"
#include "corvane.h"
#include "detaildialog.h"
#include "jsonrpcwebsocketclient.h"
#include "waits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWebSocketProtocol>

namespace {

const QString ParseWarning = QStringLiteral("Error parsing json document");
const QString NoIdWarning = QStringLiteral("Invalid result");

constexpr qsizetype OversizedBytes = 40 * 1024 * 1024;
constexpr int RouteCount = 500000;

QJsonObject oneProfile()
{
    return { { QStringLiteral("Office"),
        QJsonObject { { "host", "vpn.example.org" }, { "username", "alice" }, { "group", "" } } } };
}

// The window stays in place when the tunnel comes up, so every burst sees the same window.
QJsonObject stayingWindow()
{
    return { { QStringLiteral("minimize"), false } };
}

QString message(int id, const char *member, const QJsonValue &value)
{
    const QJsonObject object { { "jsonrpc", "2.0" }, { "id", id }, { member, value } };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString hugeText(qsizetype bytes, char fill)
{
    return QString(bytes, QLatin1Char(fill));
}

// What a row of oversizedMessage() expects to happen. The test checks the other effects too and
// expects them to stay away.
enum class Effect { None, ParseWarning, NoIdWarning, StatusLine, ErrorBox, Routes };

} // namespace

// QTest can carry the enum in a data column only as a declared metatype, and the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(Effect)

// The agent misbehaving towards a real main window: flooding it, sending messages of tens of
// megabytes, and answering after the window that asked has gone.
class TestAgentFaults : public QObject
{
    Q_OBJECT

private slots:
    void burstIsRoutedOrDroppedAndWindowStillAnswers();
    void oversizedMessage_data();
    void oversizedMessage();
    void answerAfterTheWindowIsGone_data();
    void answerAfterTheWindowIsGone();

private:
    // A disconnect and a connect, both answered: the window still works the agent link.
    void checkWindowStillAnswers(WindowFixture &linked);
};

// Takes a linked window in either state; with the tunnel down it goes straight to the connect.
// Waiting for a total of one disconnect is enough because the callers have not clicked Disconnect
// before. A failed QVERIFY returns only from this helper, not from the test, so the callers make
// it their last step.
void TestAgentFaults::checkWindowStillAnswers(WindowFixture &linked)
{
    auto *button = linked.widget<QPushButton>("buttonConnect");
    QVERIFY(button->isEnabled());
    if (linked.tunnelUp()) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(linked.waitForRequests("disconnect", 1));
        QTRY_VERIFY(linked.tunnelDown());
    }
    const int connects = linked.requests("connect").size();
    QVERIFY(linked.connectTunnel());
    QCOMPARE(linked.requests("connect").size(), connects + 1);
}

void TestAgentFaults::burstIsRoutedOrDroppedAndWindowStillAnswers()
{
    WindowFixture linked;
    QVERIFY(linked.startLinked(oneProfile(), stayingWindow()));
    QVERIFY(linked.connectTunnel());
    // One statistics poll puts the detail dialog's handler under id 7; closed, it polls no more.
    auto *details = linked.window->findChild<DetailDialog *>();
    QVERIFY(details);
    details->show();
    QVERIFY(linked.waitForRequests("stat", 1));
    details->hide();

    // Each round: the tunnel closes and comes back, statistics arrive, and the rest is what the
    // link drops: text that is not JSON, no id, ids nobody asked under, a status error.
    constexpr int Rounds = 1000;
    QStringList burst;
    for (int round = 0; round < Rounds; ++round) {
        // The disconnect answer comes first and the connect answer last, so each round starts with
        // the tunnel up and leaves it up for the next. Of the eight messages one is not JSON and
        // one has no id, which makes exactly Rounds warnings of each kind; the unknown ids and the
        // status error must add none.
        burst << message(DisconnectId, "result", QStringLiteral("Closed %1").arg(round))
              << QStringLiteral("not JSON %1").arg(round)
              << message(StatId, "result",
                     QJsonObject { { "bytesSent", round * 1000.0 }, { "bytesReceived", 0 } })
              << QStringLiteral(R"({"jsonrpc":"2.0","result":"no id"})")
              << message(5, "result", QStringLiteral("nobody asked"))
              << message(-1, "error", QJsonObject { { "code", 1 } })
              << message(StatusId, "error", QJsonObject { { "code", -32002 } })
              << message(ConnectId, "result", QStringLiteral("Connected %1").arg(round));
    }

    // Created after connectTunnel(), so the first connect is not counted and both spies expect
    // exactly Rounds signals.
    QSignalSpy connected(linked.window.get(), &Corvane::vpnConnected);
    QSignalSpy closed(linked.window.get(), &Corvane::vpnClosed);
    WarningCounter warnings({ ParseWarning, NoIdWarning });
    for (const QString &text : std::as_const(burst))
        linked.agent->sendText(text);

    // The connect answer closes each round: once the 1000th signal is in, everything sent before
    // it has been handled.
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), Rounds, Waits::BurstMs);
    QCOMPARE(closed.size(), Rounds);
    QCOMPARE(warnings.count(ParseWarning), Rounds);
    QCOMPARE(warnings.count(NoIdWarning), Rounds);
    QCOMPARE(linked.widget<QLabel>("statusBar")->text(), QStringLiteral("Connected 999"));
    // The last round is number 999 and reported 999 * 1000.0 = 999000 bytes; a KB is 1000 bytes
    // here.
    QCOMPARE(linked.widget<QLabel>("labelBytesSent")->text(), QStringLiteral("999.00 KB"));
    QVERIFY(linked.tunnelUp());
    QVERIFY(linked.window->findChild<JsonRpcWebSocketClient *>()->isConnected());

    checkWindowStillAnswers(linked);
}

void TestAgentFaults::oversizedMessage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tunnelDownFirst");
    QTest::addColumn<Effect>("effect");

    QTest::newRow("40 MiB that is not JSON")
        << QString(QLatin1Char('{') + hugeText(OversizedBytes, 'x')) << false
        << Effect::ParseWarning;
    QTest::newRow("40 MiB without an id")
        << QStringLiteral(R"({"result":"%1"})").arg(hugeText(OversizedBytes, 'x')) << false
        << Effect::NoIdWarning;
    QTest::newRow("40 MiB under an id nobody asked under")
        << message(5, "result", hugeText(OversizedBytes, 'x')) << false << Effect::None;
    QTest::newRow("40 MiB answer to the settings, for the status line") << message(
        ConfigId, "result", hugeText(OversizedBytes, 's')) << false << Effect::StatusLine;
    QTest::newRow("40 MiB rejection of a connect, for the error box") << message(ConnectId, "error",
        QJsonObject { { "code", -32001 }, { "message", hugeText(OversizedBytes, 'e') } })
                                                                      << false << Effect::ErrorBox;

    // Routes each way: the two tables of the detail dialog are filled from it.
    QJsonArray excluded;
    QJsonArray secured;
    for (int i = 0; i < RouteCount; ++i) {
        excluded.append(QStringLiteral("10.%1.%2.0/255.255.255.0").arg(i >> 8 & 255).arg(i & 255));
        secured.append(
            QStringLiteral("2001:db8:%1:%2::/64").arg(i >> 16, 0, 16).arg(i & 0xffff, 0, 16));
    }
    QTest::newRow("status with half a million routes each way") << message(StatusId, "result",
        QJsonObject { { "SplitExclude", excluded }, { "SplitInclude", secured } })
                                                                << true << Effect::Routes;
}

void TestAgentFaults::oversizedMessage()
{
    QFETCH(QString, text);
    QFETCH(bool, tunnelDownFirst);
    QFETCH(Effect, effect);

    WindowFixture linked;
    QVERIFY(linked.startLinked(oneProfile(), stayingWindow()));
    QVERIFY(linked.connectTunnel());
    auto *statusLine = linked.widget<QLabel>("statusBar");
    auto *serverAddress = linked.widget<QLabel>("labelServerAddress");
    // A status reply has to be on show before the values below are taken; arriving later, it could
    // change them and look like an effect of the big message.
    QTRY_VERIFY(!serverAddress->text().isEmpty());
    if (tunnelDownFirst) {
        linked.agent->sendClosed();
        QTRY_VERIFY(linked.tunnelDown());
    }
    // These values are read after the optional close, so that whatever it changes is not put down
    // to the big message.
    const QString statusBefore = statusLine->text();
    auto *excluded = linked.window->findChild<QTableWidget *>("tableExcluded");
    auto *secured = linked.window->findChild<QTableWidget *>("tableSecured");
    const int excludedBefore = excluded->rowCount();
    const int securedBefore = secured->rowCount();

    // Both watchers have to exist before the message is sent, or an early box or warning would be
    // missed.
    MessageBoxWatcher boxes;
    WarningCounter warnings({ ParseWarning, NoIdWarning });
    linked.agent->sendText(text);
    // A small status reply behind it: once that shows, the big one has been dealt with.
    const QString marker = QStringLiteral("behind the big one");
    linked.agent->sendText(
        message(StatusId, "result", QJsonObject { { "ServerAddress", marker } }));
    QTRY_COMPARE_WITH_TIMEOUT(serverAddress->text(), marker, Waits::BurstMs);

    QCOMPARE(warnings.count(ParseWarning), effect == Effect::ParseWarning ? 1 : 0);
    QCOMPARE(warnings.count(NoIdWarning), effect == Effect::NoIdWarning ? 1 : 0);
    QCOMPARE(boxes.seen().size(), effect == Effect::ErrorBox ? 1 : 0);
    // The agent's text is shown from its start; the window may shorten it, but never lose it.
    const QString start = QStringLiteral("Error: ") + hugeText(100, 'e');
    if (effect == Effect::ErrorBox)
        QVERIFY(boxes.seen().first().startsWith(start));
    if (effect == Effect::StatusLine)
        QVERIFY(statusLine->text().startsWith(hugeText(100, 's')));
    else
        QCOMPARE(statusLine->text(), statusBefore);

    if (effect == Effect::Routes) {
        // The marker reply came after the routes and carries no route lists, so these counts also
        // show that such a reply leaves the tables filled.
        QCOMPARE(excluded->rowCount(), RouteCount);
        QCOMPARE(secured->rowCount(), RouteCount);
        QCOMPARE(excluded->item(RouteCount - 1, 0)->text(), QStringLiteral("10.161.31.0"));
        QCOMPARE(excluded->item(RouteCount - 1, 1)->text(), QStringLiteral("24"));
        QCOMPARE(secured->item(RouteCount - 1, 0)->text(), QStringLiteral("2001:db8:7:a11f::"));
        QCOMPARE(secured->item(RouteCount - 1, 1)->text(), QStringLiteral("64"));
    } else {
        QCOMPARE(excluded->rowCount(), excludedBefore);
        QCOMPARE(secured->rowCount(), securedBefore);
    }

    checkWindowStillAnswers(linked);
}

// Each answer carries the id that belongs to its row's method, so it would reach a real handler if
// the window were still there.
void TestAgentFaults::answerAfterTheWindowIsGone_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");

    QTest::newRow("connect accepted") << "connect" << message(ConnectId, "result", "Connected");
    QTest::newRow("connect rejected")
        << "connect"
        << message(ConnectId, "error", QJsonObject { { "code", -32001 }, { "message", "No" } });
    QTest::newRow("statistics for the detail dialog")
        << "stat"
        << message(StatId, "result", QJsonObject { { "bytesSent", 1 }, { "bytesReceived", 2 } });
    QTest::newRow("tunnel closed after a disconnect")
        << "disconnect" << message(DisconnectId, "result", "Disconnected");
}

void TestAgentFaults::answerAfterTheWindowIsGone()
{
    QFETCH(QString, method);
    QFETCH(QString, answer);

    WindowFixture linked;
    QVERIFY(linked.startLinked(oneProfile(), stayingWindow()));
    // Statistics and disconnect need a tunnel that is up. The connect rows need it down, because
    // the same button asks for a connect or a disconnect depending on the state.
    if (method != QLatin1String("connect"))
        QVERIFY(linked.connectTunnel());
    // From here on the agent takes requests in but the answers are the test's to give.
    linked.agent->setSilent(true);
    const int before = linked.requests(method).size();
    if (method == QLatin1String("stat"))
        linked.window->findChild<DetailDialog *>()->show();
    else
        QTest::mouseClick(linked.widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QVERIFY(linked.waitForRequests(method, before + 1));

    MessageBoxWatcher boxes;
    QSignalSpy gone(linked.agent.get(), &SimulatedAgent::clientDisconnected);
    // There is no wait between destroying the window and sending the answer: the agent answers
    // before the test has waited for it to notice the disconnect.
    linked.window.reset();
    linked.agent->sendText(answer);
    QTRY_COMPARE(gone.size(), 1);
    // The normal close code shows that the window's side closed the link in an orderly way instead
    // of just dropping it.
    QCOMPARE(gone.first().at(0).toInt(), int(QWebSocketProtocol::CloseCodeNormal));
    // Nothing of the window answered: no box, and nothing more went to the agent.
    QCOMPARE(boxes.seen(), QStringList());
    // Still one above the earlier count: the request went out once and was not repeated.
    QCOMPARE(linked.requests(method).size(), before + 1);
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestAgentFaults)
#include "test_agentfaults.moc"
