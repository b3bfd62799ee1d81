#include "windowsagentowner.h"

#include "accountsid.h"
#include "logindefinitions.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

// winsock2.h before windows.h, and windows.h before the headers built on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

namespace {

using Endpoint = SocketTable::Endpoint;

// Wine keeps sockets in its server process and lists process 0 as the owner of every one. Its
// programs are processes of the Linux host, whose own socket table and accounts are readable
// through the drive that maps the host's root.
const QString wineHostRoot = QStringLiteral("Z:");

bool sameEnd(const Endpoint &end, const QHostAddress &address, DWORD port)
{
    // The table keeps ports in network byte order in the low 16 bits.
    return end.address.isEqual(address, QHostAddress::TolerantConversion)
        && end.port == qFromBigEndian(quint16(port));
}

// Calls `read` with the table of established TCP connections of one family and their owners.
template<typename Table, typename Read> void readTcpTable(ULONG family, Read read)
{
    QByteArray buffer;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(qsizetype(size));
        result = ::GetExtendedTcpTable(
            buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (result == NO_ERROR)
        read(*reinterpret_cast<const Table *>(buffer.constData()));
}

std::optional<quint32> owningProcess(const Endpoint &agent, const Endpoint &own)
{
    std::optional<quint32> pid;
    readTcpTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, [&](const MIB_TCPTABLE_OWNER_PID &table) {
        for (DWORD i = 0; i < table.dwNumEntries && !pid; ++i) {
            const MIB_TCPROW_OWNER_PID &row = table.table[i];
            if (row.dwState == MIB_TCP_STATE_ESTAB
                && sameEnd(
                    agent, QHostAddress(qFromBigEndian(quint32(row.dwLocalAddr))), row.dwLocalPort)
                && sameEnd(
                    own, QHostAddress(qFromBigEndian(quint32(row.dwRemoteAddr))), row.dwRemotePort))
                pid = row.dwOwningPid;
        }
    });
    readTcpTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, [&](const MIB_TCP6TABLE_OWNER_PID &table) {
        for (DWORD i = 0; i < table.dwNumEntries && !pid; ++i) {
            const MIB_TCP6ROW_OWNER_PID &row = table.table[i];
            if (row.dwState == MIB_TCP_STATE_ESTAB
                && sameEnd(agent, QHostAddress(row.ucLocalAddr), row.dwLocalPort)
                && sameEnd(own, QHostAddress(row.ucRemoteAddr), row.dwRemotePort))
                pid = row.dwOwningPid;
        }
    });
    return pid;
}

std::optional<quint32> servicePid()
{
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return std::nullopt;
    std::optional<quint32> pid;
    SC_HANDLE service = ::OpenServiceW(manager,
        reinterpret_cast<LPCWSTR>(WindowsAgentOwner::ServiceName.utf16()), SERVICE_QUERY_STATUS);
    if (service) {
        SERVICE_STATUS_PROCESS status {};
        DWORD needed = 0;
        if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                reinterpret_cast<LPBYTE>(&status), sizeof(status), &needed)
            && status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != 0)
            pid = status.dwProcessId;
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(manager);
    return pid;
}

bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The effective uid of this process as the Linux host knows it, from its status file.
std::optional<uint> hostUid()
{
    QFile status(wineHostRoot + QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = ids.value(1).toUInt(&ok);
        return ok ? std::optional<uint>(uid) : std::nullopt;
    }
    return std::nullopt;
}

// The name the host's user database gives a uid, from its passwd file (the name services behind
// it are out of reach from here); empty when the file has no entry.
QString hostAccountName(uint uid)
{
    QFile passwd(wineHostRoot + QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : passwd.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        bool ok = false;
        if (fields.size() > 2 && fields.at(2).toUInt(&ok) == uid && ok)
            return QString::fromLocal8Bit(fields.at(0));
    }
    return QString();
}

// Under Wine: the Linux rule on the host's own table, as the Linux build judges the agent.
WindowsAgentOwner::Finding judgeOnWineHost(const Endpoint &agent, const Endpoint &own)
{
    QList<QByteArray> tables;
    for (const char *name : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        QFile file(wineHostRoot + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            tables.append(file.readAll());
    }
    const std::optional<uint> uid = hostUid();
    const std::optional<uint> owner = SocketTable(tables).ownerOf(agent, own);
    if (tables.isEmpty() || !uid)
        return {};
    const AgentOwnerRule rule(
        *uid, LoginDefinitions::firstLoginUid(wineHostRoot + LoginDefinitions::SystemFile));
    std::optional<AgentOwnerRule::Owner> named;
    if (owner)
        named = AgentOwnerRule::Owner { *owner, hostAccountName(*owner) };
    return { rule.verdict(named), owner ? QStringLiteral("uid %1").arg(*owner) : QString(),
        owner.value_or(0) };
}

} // namespace

WindowsAgentOwner::Finding WindowsAgentOwner::judge(const Endpoint &agent, const Endpoint &own)
{
    std::optional<WindowsAgentOwnerRule::Process> owner;
    if (const std::optional<quint32> pid = owningProcess(agent, own))
        owner = WindowsAgentOwnerRule::Process { *pid, AccountSid::ofProcess(*pid) };
    if (owner && owner->pid == WindowsAgentOwnerRule::IdleProcessId && underWine())
        return judgeOnWineHost(agent, own);
    const WindowsAgentOwnerRule rule(AccountSid::ofThisProcess().value_or(QString()), servicePid());
    return { rule.verdict(owner), owner ? QStringLiteral("process %1").arg(owner->pid) : QString(),
        owner ? owner->pid : 0 };
}
