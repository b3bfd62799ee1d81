#include "agentprotocol.h"
#include "jsonrpcwebsocketclient.h"
#include "morvixsimprocess.h"
#include "waits.h"

#include <QTest>

// Started without options, morvix-sim takes the agent's own place: the endpoint the front end
// opens. This suite holds the fixed port and runs alone.
class TestMorvixSimDefaults : public QObject
{
    Q_OBJECT

private slots:
    void listensWhereTheFrontEndLooks();
};

void TestMorvixSimDefaults::listensWhereTheFrontEndLooks()
{
    MorvixSimProcess sim;
    QVERIFY2(sim.start({ "--quiet", "--quit-on-eof" }), qPrintable(sim.errorString()));
    QCOMPARE(sim.url(), QUrl(QString::fromLatin1(agentUrl)));

    JsonRpcWebSocketClient client;
    QJsonValue reply;
    bool answered = false;
    client.open(QUrl(QString::fromLatin1(agentUrl)));
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), Waits::HelperStartMs);
    client.sendRequest("config", ConfigId, [&](QJsonValue value) {
        reply = value;
        answered = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(answered, Waits::HelperStartMs);
    QVERIFY(reply.isString());
}

QTEST_GUILESS_MAIN(TestMorvixSimDefaults)
#include "test_morvixsimdefaults.moc"
