#include "sockettable.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

const char *const Ipv4Table = "/proc/net/tcp";
const char *const Ipv6Table = "/proc/net/tcp6";

// Columns of a row: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode".
constexpr int LocalColumn = 1;
constexpr int RemoteColumn = 2;
constexpr int StateColumn = 3;
constexpr int UidColumn = 7;
constexpr int LeastColumns = 10;
// The kernel's TCP_ESTABLISHED.
constexpr uint Established = 0x01;

// Reads "ADDRESS:PORT" in the kernel's hex. The address is printed as 32-bit words in the
// machine's own byte order, so the words' bytes in memory are the address's bytes on the wire.
bool readEndpoint(const QByteArray &text, SocketTable::Endpoint *endpoint)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() != 2 || parts.at(1).size() != 4)
        return false;
    const QByteArray &hex = parts.at(0);
    if (hex.size() != 8 && hex.size() != 32)
        return false;

    quint8 bytes[16];
    for (int word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, sizeof value);
    }
    if (hex.size() == 8) {
        quint32 wire = 0;
        std::memcpy(&wire, bytes, sizeof wire);
        endpoint->address = QHostAddress(qFromBigEndian(wire));
    } else {
        endpoint->address = QHostAddress(bytes);
    }

    bool ok = false;
    endpoint->port = parts.at(1).toUShort(&ok, 16);
    return ok;
}

bool sameEndpoint(const SocketTable::Endpoint &a, const SocketTable::Endpoint &b)
{
    // A dual-stack listener's connections are listed with IPv4-mapped IPv6 addresses.
    return a.port == b.port && a.address.isEqual(b.address, QHostAddress::TolerantConversion);
}

} // namespace

SocketTable::SocketTable(const QList<QByteArray> &tables)
{
    for (const QByteArray &table : tables)
        readable = read(table) && readable;
}

SocketTable SocketTable::ofThisSystem()
{
    QList<QByteArray> tables;
    for (const char *path : { Ipv4Table, Ipv6Table }) {
        QFile file(QString::fromLatin1(path));
        if (path == Ipv6Table && !file.exists())
            continue;
        // A table that cannot be opened is read as an empty text, which has no header.
        tables.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return SocketTable(tables);
}

bool SocketTable::read(const QByteArray &table)
{
    const QList<QByteArray> lines = table.split('\n');
    if (!lines.first().trimmed().startsWith("sl "))
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines.at(i).simplified().split(' ');
        if (columns.size() == 1 && columns.first().isEmpty())
            continue; // the newline after the last row
        if (columns.size() < LeastColumns)
            return false;

        Connection connection;
        bool stateOk = false;
        bool uidOk = false;
        const uint state = columns.at(StateColumn).toUInt(&stateOk, 16);
        connection.uid = columns.at(UidColumn).toUInt(&uidOk, 10);
        if (!readEndpoint(columns.at(LocalColumn), &connection.local)
            || !readEndpoint(columns.at(RemoteColumn), &connection.remote) || !stateOk || !uidOk)
            return false;
        if (state == Established)
            established.append(connection);
    }
    return true;
}

std::optional<uint> SocketTable::ownerOf(const Endpoint &local, const Endpoint &remote) const
{
    if (!readable)
        return std::nullopt;
    for (const Connection &connection : established) {
        if (sameEndpoint(connection.local, local) && sameEndpoint(connection.remote, remote))
            return connection.uid;
    }
    return std::nullopt;
}
