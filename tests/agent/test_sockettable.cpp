/*
 * Checks SocketTable::ownerOf on tables built from text and on a real loopback connection. The
 * text rows settle which row may name an owner and which damage voids the reading. The real
 * connection shows that ofThisSystem() reads what the running kernel prints, for a plain IPv4 and
 * a dual-stack listener. Both tests compare owners through shown().
 */
#include "sockettable.h"
#include "waits.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>

#include <unistd.h>

// QTest stores column values by meta-type, so the optional has to be declared as one to serve as a
// column.
Q_DECLARE_METATYPE(std::optional<uint>)

namespace {

// The agent's end and the front end's end of one loopback connection, as the rows below list
// them: 127.0.0.1:6210 (hex 1842) and 127.0.0.1:41000 (hex A028).
const SocketTable::Endpoint Agent { QHostAddress(QHostAddress::LocalHost), 6210 };
const SocketTable::Endpoint FrontEnd { QHostAddress(QHostAddress::LocalHost), 41000 };

const QByteArray Header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                          "retrnsmt   uid  timeout inode\n";
const QByteArray Header6 = "  sl  local_address                         remote_address           "
                           "             st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
                           "inode\n";

// One row as the kernel prints it; addresses in the words of a little-endian machine.
QByteArray row(const char *local, const char *remote, const char *state, const char *uid)
{
    return QByteArray("   0: ") + local + ' ' + remote + ' ' + state
        + " 00000000:00000000 00:00000000 00000000 " + uid
        + "        0 31337 1 0000000000000000 20 4 30 10 -1\n";
}

// Owners compared as text, so a failure says which uid came out.
QString shown(const std::optional<uint> &owner)
{
    return owner ? QStringLiteral("uid %1").arg(*owner) : QStringLiteral("no owner");
}

// These three rows carry different uids, so a wrong result tells which row was matched by mistake.
const QByteArray Listener = row("0100007F:1842", "00000000:0000", "0A", "1000");
const QByteArray AgentEnd = row("0100007F:1842", "0100007F:A028", "01", "65534");
const QByteArray FrontEndEnd = row("0100007F:A028", "0100007F:1842", "01", "0");

} // namespace

// Which account owns one end of a loopback connection, read from the kernel's socket tables.
// Anything short of a clean, complete reading names no owner, so nobody is trusted on it.
class TestSocketTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownerOfTheAgentsEnd_data();
    void ownerOfTheAgentsEnd();
    void ownerOfAConnectionOnThisSystem_data();
    void ownerOfAConnectionOnThisSystem();
};

void TestSocketTable::initTestCase()
{
    // A skip in initTestCase skips the whole class, the test on the real connection included.
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("The fixture rows hold addresses as a little-endian kernel prints them");
}

void TestSocketTable::ownerOfTheAgentsEnd_data()
{
    QTest::addColumn<QList<QByteArray>>("tables");
    QTest::addColumn<std::optional<uint>>("owner");

    const std::optional<uint> none;
    // The front end's row comes first and holds the same two endpoints swapped, so matching
    // without regard to direction would give uid 0 instead of 65534.
    QTest::newRow("the agent's end of the connection")
        << QList<QByteArray> { Header + Listener + FrontEndEnd + AgentEnd }
        << std::optional<uint>(65534);
    // Uid 0 is a real owner here and must stay distinct from no owner.
    QTest::newRow("listener of another account passed over for the established end")
        << QList<QByteArray> { Header + Listener + row("0100007F:1842", "0100007F:A028", "01", "0")
               + FrontEndEnd }
        << std::optional<uint>(0);
    QTest::newRow("IPv4 table without rows, IPv6 table with the end of a dual-stack listener")
        << QList<QByteArray> { Header,
               Header6
                   + row("0000000000000000FFFF00000100007F:1842",
                       "0000000000000000FFFF00000100007F:A028", "01", "1000") }
        << std::optional<uint>(1000);
    QTest::newRow("connection gone, only the listener left")
        << QList<QByteArray> { Header + Listener } << none;
    QTest::newRow("only the front end's own end")
        << QList<QByteArray> { Header + FrontEndEnd } << none;
    QTest::newRow("agent's end closing, no longer established")
        << QList<QByteArray> { Header + row("0100007F:1842", "0100007F:A028", "08", "0") } << none;
    // A029 is port 41001, one above the front end's.
    QTest::newRow("another client's connection to the agent")
        << QList<QByteArray> { Header + row("0100007F:1842", "0100007F:A029", "01", "0") } << none;
    QTest::newRow("the same ports on another address")
        << QList<QByteArray> { Header + row("0200007F:1842", "0100007F:A028", "01", "0") } << none;
    QTest::newRow("empty table") << QList<QByteArray> { QByteArray() } << none;
    QTest::newRow("rows without the header") << QList<QByteArray> { AgentEnd } << none;
    QTest::newRow("uid not a number")
        << QList<QByteArray> { Header + row("0100007F:1842", "0100007F:A028", "01", "root") }
        << none;
    QTest::newRow("address not hex")
        << QList<QByteArray> { Header + row("0100007G:1842", "0100007F:A028", "01", "0") } << none;
    // Only the leading zero is missing, so the digits still have the value of 0100007F; the length
    // itself has to be checked.
    QTest::newRow("address of the wrong length")
        << QList<QByteArray> { Header + row("100007F:1842", "0100007F:A028", "01", "0") } << none;
    // Addresses and state still match, and the line feed is put back, so only the missing uid
    // spoils the row.
    QTest::newRow("row cut short before the uid")
        << QList<QByteArray> { Header + AgentEnd.left(AgentEnd.indexOf(" 65534")) + '\n' } << none;
    // The first table alone would give 65534, so a match there may not be returned before the
    // second table has proved readable.
    QTest::newRow("good IPv4 table, damaged IPv6 table")
        << QList<QByteArray> { Header + AgentEnd, Header6 + "   0: garbage\n" } << none;
}

void TestSocketTable::ownerOfTheAgentsEnd()
{
    QFETCH(QList<QByteArray>, tables);
    QFETCH(std::optional<uint>, owner);

    QCOMPARE(shown(SocketTable(tables).ownerOf(Agent, FrontEnd)), shown(owner));
}

void TestSocketTable::ownerOfAConnectionOnThisSystem_data()
{
    QTest::addColumn<QHostAddress>("listenOn");

    QTest::newRow("IPv4 loopback listener") << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("dual-stack listener") << QHostAddress(QHostAddress::Any);
}

void TestSocketTable::ownerOfAConnectionOnThisSystem()
{
    QFETCH(QHostAddress, listenOn);

    QTcpServer server;
    QVERIFY2(server.listen(listenOn), qPrintable(server.errorString()));
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.serverPort());
    QVERIFY(client.waitForConnected(Waits::StepMs));
    // The kernel completes the connection before the server object notices it; the macro runs the
    // event loop until it does.
    QTRY_VERIFY(server.hasPendingConnections());

    // Both ends are taken from the client, since a server listening on Any would report that
    // address and not 127.0.0.1.
    const SocketTable::Endpoint serverEnd { client.peerAddress(), client.peerPort() };
    const SocketTable::Endpoint clientEnd { client.localAddress(), client.localPort() };
    const SocketTable table = SocketTable::ofThisSystem();
    // Both sockets belong to this process, so either end gives the same uid; telling the ends
    // apart is left to the fixture rows.
    QCOMPARE(shown(table.ownerOf(serverEnd, clientEnd)), shown(::geteuid()));
    // A neighbouring port must find no owner. The sum is an int, so braces need the cast; 65535
    // would wrap to 0, which matches no connection either.
    QCOMPARE(shown(table.ownerOf(serverEnd, { clientEnd.address, quint16(clientEnd.port + 1) })),
        shown(std::nullopt));
}

// The sockets need an event loop, hence a main with a core application.
QTEST_GUILESS_MAIN(TestSocketTable)
#include "test_sockettable.moc"
