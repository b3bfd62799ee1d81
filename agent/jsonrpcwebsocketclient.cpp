#include "jsonrpcwebsocketclient.h"

#include "agentownerrule.h"
#include "logindefinitions.h"
#include "sockettable.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#if defined(Q_OS_LINUX)
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#elif defined(Q_OS_WIN)
#include "windowsagentowner.h"
#endif

#ifdef Q_OS_LINUX
namespace {

// The name the user database gives a uid, through the system's name services, so systemd's
// dynamic users are found as well; empty when there is no entry.
QString accountName(uid_t uid)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    return found ? QString::fromLocal8Bit(found->pw_name) : QString();
}

} // namespace
#endif

JsonRpcWebSocketClient::JsonRpcWebSocketClient(QObject *parent)
    : QObject(parent)
    , socket(new QWebSocket(QString(), QWebSocketProtocol::Version13))
{
    connect(socket, &QWebSocket::connected, this, &JsonRpcWebSocketClient::onSocketConnected);
    connect(socket, &QWebSocket::disconnected, this, [this] { socketConnected = false; });
    // Qt 6.4 still names the error notification error(), overloaded with the error() getter.
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this](QAbstractSocket::SocketError) {
            socketConnected = false;
            emit error(socket->errorString());
        });
    connect(socket, &QWebSocket::textMessageReceived, this,
        &JsonRpcWebSocketClient::onTextMessageReceived);
}

JsonRpcWebSocketClient::~JsonRpcWebSocketClient()
{
    // The owner is being torn down: nothing of ours may run for the socket's last notifications.
    socket->disconnect(this);
    // A socket already down has no peer to say goodbye to; Qt would warn writing the close frame.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    // The socket has no parent; deferred deletion lets it finish the close it has just started.
    socket->deleteLater();
}

void JsonRpcWebSocketClient::onSocketConnected()
{
    if (!admitPeer())
        return;
    socketConnected = true;
    emit connected();
}

bool JsonRpcWebSocketClient::admitPeer()
{
#ifdef Q_OS_LINUX
    // Any account may listen on a port above 1024 while the agent is not running; only root, this
    // user and the agent's own service account are given anything.
    const std::optional<uint> owner
        = SocketTable::ofThisSystem().ownerOf({ socket->peerAddress(), socket->peerPort() },
            { socket->localAddress(), socket->localPort() });
    std::optional<AgentOwnerRule::Owner> named;
    if (owner)
        named = AgentOwnerRule::Owner { *owner, accountName(*owner) };
    const AgentOwnerRule::Verdict verdict
        = AgentOwnerRule(::geteuid(), LoginDefinitions::firstLoginUid()).verdict(named);
    if (verdict == AgentOwnerRule::Verdict::Trusted)
        return true;

    // Nothing more is heard from this peer, and nothing at all is sent to it.
    socket->disconnect(this);
    socket->abort();
    if (verdict == AgentOwnerRule::Verdict::AnotherAccount) {
        qWarning("The agent's end of the link belongs to uid %u (%s), neither root, this user nor "
                 "the agent's service account; closing the link",
            *owner, named->name.isEmpty() ? "no user entry" : qPrintable(named->name));
        emit peerRejected(*owner);
    } else {
        qWarning(
            "Cannot tell which account runs the agent's end of the link (%s); closing the link",
            owner ? qPrintable(QStringLiteral("uid %1, the overflow uid").arg(*owner))
                  : "no entry for the connection");
        emit peerUnknown();
    }
    return false;
#elif defined(Q_OS_WIN)
    // The agent is a service there; any process may listen on its port while it is stopped.
    const WindowsAgentOwner::Finding finding
        = WindowsAgentOwner::judge({ socket->peerAddress(), socket->peerPort() },
            { socket->localAddress(), socket->localPort() });
    if (finding.verdict == AgentOwnerRule::Verdict::Trusted)
        return true;

    // Nothing more is heard from this peer, and nothing at all is sent to it.
    socket->disconnect(this);
    socket->abort();
    if (finding.verdict == AgentOwnerRule::Verdict::AnotherAccount) {
        qWarning("The agent's end of the link belongs to %s, neither the %s service nor this "
                 "user; closing the link",
            qPrintable(finding.owner), qPrintable(WindowsAgentOwner::ServiceName));
        emit peerRejected(finding.id);
    } else {
        qWarning(
            "Cannot tell which account runs the agent's end of the link (%s); closing the link",
            finding.owner.isEmpty() ? "no owner for the connection" : qPrintable(finding.owner));
        emit peerUnknown();
    }
    return false;
#else
    // Elsewhere there is no socket table to read: the peer is taken on trust, as it always was.
    return true;
#endif
}

void JsonRpcWebSocketClient::open(const QUrl &url)
{
    socket->open(url);
}

bool JsonRpcWebSocketClient::isConnected() const
{
    return socketConnected;
}

void JsonRpcWebSocketClient::sendRequest(
    const QString &method, int id, const QJsonObject &params, const ResultHandler &handler)
{
    const QJsonObject request {
        { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("method"), method },
        { QStringLiteral("params"), params },
        { QStringLiteral("id"), id },
    };
    const QByteArray bytes = QJsonDocument(request).toJson(QJsonDocument::Compact);

    // A request that cannot go out must not leave its handler behind: it would otherwise claim
    // the id for good and shadow the handler of the first request that is really sent.
    if (!socket->isValid())
        return;

    registerHandler(id, handler);
    socket->sendBinaryMessage(bytes);
}

void JsonRpcWebSocketClient::sendRequest(
    const QString &method, int id, const ResultHandler &handler)
{
    sendRequest(method, id, QJsonObject(), handler);
}

void JsonRpcWebSocketClient::registerHandler(int id, const ResultHandler &handler)
{
    if (handler && !handlers.contains(id))
        handlers.insert(id, handler);
}

void JsonRpcWebSocketClient::onTextMessageReceived(QString message)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qWarning("Error parsing json document");
        return;
    }

    const QJsonObject object = document.object();
    if (!object.contains(QLatin1String("id"))) {
        qWarning("Invalid result");
        return;
    }

    const int id = object.value(QLatin1String("id")).toInt(0);
    const auto found = handlers.constFind(id);
    if (found == handlers.constEnd())
        return;

    // The handler may send requests or register handlers, which can rehash the table under a
    // reference into it; a copy stays valid whatever the handler does.
    const ResultHandler handler = found.value();
    if (object.contains(QLatin1String("error")))
        handler(object.value(QLatin1String("error")));
    else
        handler(object.value(QLatin1String("result")));
}
