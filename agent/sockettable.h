#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>

#include <optional>

// The kernel's tables of TCP sockets as Linux lists them in /proc/net/tcp and /proc/net/tcp6,
// read to learn which account owns one end of a connection on this machine. A table the kernel
// could not have written (no header, a row that does not parse) makes the whole reading
// worthless: then no owner is known for anything.
class SocketTable final
{
public:
    struct Endpoint
    {
        QHostAddress address;
        quint16 port = 0;
    };

    // Reads tables in either format; several may be given, as IPv4 and IPv6 are listed apart.
    explicit SocketTable(const QList<QByteArray> &tables);
    // The tables of this process's network namespace. A kernel without IPv6 has no tcp6 table.
    static SocketTable ofThisSystem();

    // The uid of the established socket whose own end is `local` and whose other end is
    // `remote`; none when no such socket is listed or a table could not be read.
    std::optional<uint> ownerOf(const Endpoint &local, const Endpoint &remote) const;

private:
    struct Connection
    {
        Endpoint local;
        Endpoint remote;
        uint uid = 0;
    };

    bool read(const QByteArray &table);

    QList<Connection> established;
    bool readable = true;
};
