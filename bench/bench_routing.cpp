// How fast the agent link routes what the agent sends: parsing one text message and handing its
// value to the handler registered under its id, or dropping it.

#include "agentprotocol.h"
#include "jsonrpcwebsocketclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cstdio>

namespace {

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString statusReply()
{
    QJsonArray routes;
    for (int i = 0; i < 32; ++i)
        routes.append(QStringLiteral("10.%1.0.0/255.255.0.0").arg(i));
    const QJsonObject status { { "DtlsConnected", true },
        { "TLSCipherSuite", "(TLS1.3)-(ECDHE-X25519)-(AES-256-GCM)" },
        { "DTLSCipherSuite", "(DTLS1.2)-(ECDHE-RSA)-(AES-256-GCM)" }, { "DTLSPort", "443" },
        { "ServerAddress", "203.0.113.10" }, { "LocalAddress", "192.0.2.15" },
        { "VPNAddress", "10.10.0.17" }, { "MTU", 1399 },
        { "DNS", QJsonArray { "10.10.0.1", "10.10.0.2" } }, { "SplitInclude", routes },
        { "SplitExclude", routes } };
    return compact({ { "jsonrpc", "2.0" }, { "id", StatusId }, { "result", status } });
}

// Drops warnings only; every other message type still goes to stderr, without its context.
void dropWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtWarningMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

class BenchRouting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void route_data();
    void route();
};

void BenchRouting::initTestCase()
{
    // The link warns about every malformed message; printing them is not what is measured.
    qInstallMessageHandler(dropWarnings);
}

void BenchRouting::route_data()
{
    // Column names and types must match the QFETCH lines in route(). The second column is the
    // number of handler calls one message causes.
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("expectedCalls");

    QTest::newRow("stat reply") << compact({ { "jsonrpc", "2.0" }, { "id", StatId },
        { "result", QJsonObject { { "bytesSent", 123456 }, { "bytesReceived", 654321 } } } })
                                << 1;
    QTest::newRow("status reply with 64 routes") << statusReply() << 1;
    // An error reply counts as one call too. The 65536 characters are the error text alone, so the
    // whole message is slightly longer.
    QTest::newRow("64 KiB connect error") << compact({ { "jsonrpc", "2.0" }, { "id", ConnectId },
        { "error", QJsonObject { { "code", -32001 }, { "message", QString(65536, 'e') } } } })
                                          << 1;
    // The 0 holds only while 5 is not among the ids that route() registers.
    QTest::newRow("id nobody registered") << QStringLiteral(R"({"id":5,"result":"x"})") << 0;
    QTest::newRow("no id") << QStringLiteral(R"({"jsonrpc":"2.0","result":"x"})") << 0;
    QTest::newRow("not JSON") << QStringLiteral("Tunnel is up") << 0;
}

void BenchRouting::route()
{
    QFETCH(QString, message);
    QFETCH(int, expectedCalls);

    JsonRpcWebSocketClient client;
    int calls = 0;
    // All handlers share one counter, so the check shows how many handlers ran, not which id they
    // belonged to.
    for (int id :
        { StatusId, ConfigId, ConnectId, DisconnectId, ReconnectId, TunnelLostId, StatId })
        client.registerHandler(id, [&calls](const QJsonValue &) { ++calls; });

    // QBENCHMARK picks the number of repetitions itself, so the body counts them: 1000 runs must
    // give 1000 calls for "stat reply" and 0 for "no id". The calls have to happen before
    // onTextMessageReceived() returns, because no event loop runs before the comparison.
    int runs = 0;
    QBENCHMARK
    {
        client.onTextMessageReceived(message);
        ++runs;
    }
    QCOMPARE(calls, runs * expectedCalls);
}

// Creates a QCoreApplication, so the benchmark needs no display.
QTEST_GUILESS_MAIN(BenchRouting)
#include "bench_routing.moc"
