/*
 * Runs a JSON-RPC server over WebSocket that imitates a VPN agent with a made-up tunnel. A socket
 * accepted in onNewConnection() joins peers, and its frames go through onMessage(), which parses,
 * stores, records and announces the request before answer() picks a scripted text, an error or the
 * handler for the method. The handlers share tunnelUp, noDtls and the two byte counters, so what a
 * status or stat request returns depends on the config, connect and disconnect requests before it.
 * Answers go to the asking socket through reply(), while unasked text messages go to the connected
 * peers through broadcast(). listen() has to succeed before port() and url() mean anything.
 */
#include "simulatedagent.h"

#include "agentprotocol.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// Traffic added to the counters by every "stat" while a tunnel is up, so that two polls in a row
// always show growth.
constexpr double SentPerPoll = 1843;
constexpr double ReceivedPerPoll = 26214;

// Shared by the tunnel log line and the VPNAddress member of the status reply, so the two agree.
const QString VirtualAddress = QStringLiteral("10.10.0.17");

// QJsonObject keeps its members sorted by key, so a reply goes out with id before jsonrpc before
// result, whatever order it was built in.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Compares whole names without regard to case: "Password" matches, "passwords" does not. A member
// whose name does not match here is recorded with its plain value.
bool isSecretKey(const QString &key)
{
    return key.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0
        || key.compare(QLatin1String("secret"), Qt::CaseInsensitive) == 0;
}

QString onOff(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The server is a child of this object and is deleted with it. It accepts nothing until listen()
// is called; NonSecureMode means plain ws, without TLS.
SimulatedAgent::SimulatedAgent(QObject *parent)
    : QObject(parent)
    , server(
          new QWebSocketServer(QStringLiteral("morvix-sim"), QWebSocketServer::NonSecureMode, this))
{
    connect(server, &QWebSocketServer::newConnection, this, &SimulatedAgent::onNewConnection);
}

SimulatedAgent::~SimulatedAgent()
{
    // Say goodbye properly; our own handlers must not run for sockets that are going away with us.
    for (QWebSocket *peer : std::as_const(peers)) {
        // The lambdas were connected with this object as context, so this removes them too. The
        // disconnected handler would otherwise take entries out of peers while the loop walks it.
        peer->disconnect(this);
        peer->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
}

bool SimulatedAgent::listen(const QHostAddress &address, quint16 port, const QString &urlPath)
{
    // The agent's endpoint is loopback only; a simulated one must not be reachable from outside.
    if (!address.isLoopback()) {
        // The server never hears of this refusal, so the text is kept here and errorString()
        // prefers it.
        listenError = QStringLiteral("only loopback addresses are allowed");
        return false;
    }
    // Set before listening starts, because onNewConnection() compares the path each client asked
    // for with it. With listenError cleared, errorString() passes on the server's own text if
    // listen() fails.
    path = urlPath;
    listenError.clear();
    return server->listen(address, port);
}

quint16 SimulatedAgent::port() const
{
    return server->serverPort();
}

QUrl SimulatedAgent::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(server->serverAddress().toString());
    url.setPort(server->serverPort());
    url.setPath(path);
    return url;
}

QString SimulatedAgent::errorString() const
{
    return listenError.isEmpty() ? server->errorString() : listenError;
}

void SimulatedAgent::setTunnelUp(bool up)
{
    // Only the step from down to up zeroes the counters; asking for "up" on a running tunnel keeps
    // its totals.
    if (up && !tunnelUp) {
        bytesSent = 0;
        bytesReceived = 0;
    }
    tunnelUp = up;
}

void SimulatedAgent::scriptReply(const QString &method, const QJsonObject &message)
{
    scriptRawReply(method, compact(message));
}

void SimulatedAgent::scriptRawReply(const QString &method, const QString &text)
{
    // The index operator creates the queue at a method's first script. The text is not checked, so
    // broken JSON can be scripted too. An empty text uses up its turn and leaves the request
    // unanswered, because onMessage() sends nothing for it.
    scripts[method].enqueue(text);
}

void SimulatedAgent::sendTunnelLost(const QString &text)
{
    // The state changes before the message goes out, so a front end that reacts by asking for the
    // status gets the NoTunnel error. The message goes out even when the agent is silent or had no
    // tunnel.
    tunnelUp = false;
    log.error(QStringLiteral("tunnel lost: ") + text);
    broadcast(compact(resultMessage(TunnelLostId, text)));
}

void SimulatedAgent::sendClosed(const QString &text)
{
    tunnelUp = false;
    log.info(QStringLiteral("tunnel closed: ") + text);
    broadcast(compact(resultMessage(DisconnectId, text)));
}

void SimulatedAgent::sendText(const QString &text)
{
    broadcast(text);
}

QString SimulatedAgent::sendBurst(int count, BurstKind kind)
{
    QString text;
    for (int sent = 0; sent < count; ++sent) {
        // Even rounds are status in the mixed kind: a count of 3 gives status, stat, status. The
        // text is built once per round and not per peer, so the counters grow by one step per stat
        // however many front ends are connected. Without a tunnel each message is the NoTunnel
        // error.
        const bool status
            = kind == BurstKind::Status || (kind == BurstKind::StatusAndStat && sent % 2 == 0);
        text = status ? statusReply(int(StatusId)) : statReply(int(StatId));
        broadcast(text);
    }
    return text;
}

void SimulatedAgent::sendBinary(const QByteArray &bytes)
{
    for (QWebSocket *peer : std::as_const(peers))
        peer->sendBinaryMessage(bytes);
}

void SimulatedAgent::dropConnections()
{
    // abort() reports the disconnection at once, and that handler edits the list: walk a copy.
    const QList<QWebSocket *> current = peers;
    for (QWebSocket *peer : current)
        peer->abort();
}

QJsonObject SimulatedAgent::resultMessage(const QJsonValue &id, const QJsonValue &result)
{
    return QJsonObject {
        { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), id },
        { QStringLiteral("result"), result },
    };
}

QJsonObject SimulatedAgent::errorMessage(const QJsonValue &id, int code, const QString &text)
{
    return QJsonObject {
        { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), id },
        { QStringLiteral("error"),
            QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("message"), text } } },
    };
}

QString SimulatedAgent::hashed(const QString &secret)
{
    // The hash has no salt, so equal secrets give equal texts and a test can compare them. The
    // result is 71 characters long: 7 for the prefix and 64 lower-case hex digits.
    return QStringLiteral("sha256:")
        + QString::fromLatin1(
            QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QJsonObject SimulatedAgent::recordLine(const ReceivedRequest &request)
{
    QJsonObject line {
        { QStringLiteral("event"), QStringLiteral("request") },
        { QStringLiteral("frame"),
            request.frame == ReceivedRequest::Frame::Binary ? QStringLiteral("binary")
                                                            : QStringLiteral("text") },
        { QStringLiteral("bytes"), request.bytes.size() },
    };
    if (!request.isObject) {
        // The raw text could hold a secret, so only its size is kept.
        line.insert(QStringLiteral("error"), QStringLiteral("not a JSON object"));
        return line;
    }
    // The request's own members first, so that ours win should a name ever clash.
    QJsonObject withMembers = redacted(request.message).toObject();
    for (auto it = line.constBegin(); it != line.constEnd(); ++it)
        withMembers.insert(it.key(), it.value());
    // Whether the bytes are exactly what a compact serialisation of the object gives: members in
    // key order, no blanks, no trailing newline.
    withMembers.insert(QStringLiteral("compact"),
        request.bytes == QJsonDocument(request.message).toJson(QJsonDocument::Compact));
    return withMembers;
}

// Walks nested objects and arrays and returns a changed copy, so the request itself keeps the real
// password that handleConnect() compares.
QJsonValue SimulatedAgent::redacted(const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(redacted(item));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isSecretKey(it.key())) {
            it.value() = redacted(it.value());
        } else if (it.value().isString()) {
            it.value() = hashed(it.value().toString());
        } else {
            // A secret that is a number, an array or an object is hidden whole and nothing inside
            // it is visited: {"Password":[1,2]} becomes {"Password":"***"}.
            it.value() = QStringLiteral("***");
        }
    }
    return object;
}

void SimulatedAgent::onNewConnection()
{
    // Takes every waiting socket, so none is left behind if several arrived before this ran.
    while (server->hasPendingConnections()) {
        // Qt 6.4 hands the socket over without a parent: it is ours to own and to delete.
        QWebSocket *peer = server->nextPendingConnection();
        peer->setParent(this);
        // Connected before the path check, so that refused sockets are deleted as well.
        connect(peer, &QWebSocket::disconnected, peer, &QObject::deleteLater);

        if (peer->requestUrl().path() != path) {
            record(QJsonObject { { QStringLiteral("event"), QStringLiteral("refused") },
                { QStringLiteral("path"), peer->requestUrl().path() } });
            // A refused socket never joins peers and gets no message handlers, so its frames are
            // ignored, broadcasts pass it by and clientConnected is not emitted for it.
            peer->close(
                QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            continue;
        }

        peers.append(peer);
        // Both frame types end in onMessage() as bytes, text being turned back into UTF-8. The
        // captured peer sends the answer to the socket that asked.
        connect(
            peer, &QWebSocket::binaryMessageReceived, this, [this, peer](const QByteArray &bytes) {
                onMessage(peer, ReceivedRequest::Frame::Binary, bytes);
            });
        connect(peer, &QWebSocket::textMessageReceived, this, [this, peer](const QString &text) {
            onMessage(peer, ReceivedRequest::Frame::Text, text.toUtf8());
        });
        // The agent itself never closes with a frame, so aboutToClose means the front end did.
        connect(
            peer, &QWebSocket::aboutToClose, this, [this, peer] { closedByFrame.append(peer); });
        // The deleteLater connected earlier takes effect only back in the event loop, so peer is
        // still valid here. It leaves both lists before the signal is emitted, so a slot already
        // sees the new connectionCount() and no stale pointer stays behind.
        connect(peer, &QWebSocket::disconnected, this, [this, peer] {
            peers.removeAll(peer);
            // Qt reports 1000 also for a connection that broke without a close frame; such a
            // close is 1006 (abnormal closure) on the wire's own terms.
            const int code = closedByFrame.removeAll(peer) > 0
                ? int(peer->closeCode())
                : int(QWebSocketProtocol::CloseCodeAbnormalDisconnection);
            record(QJsonObject { { QStringLiteral("event"), QStringLiteral("close") },
                { QStringLiteral("code"), code },
                { QStringLiteral("reason"), peer->closeReason() } });
            emit clientDisconnected(code, peer->closeReason());
        });
        record(QJsonObject { { QStringLiteral("event"), QStringLiteral("open") },
            { QStringLiteral("path"), path } });
        // By now the socket is in peers and its handlers are connected, so a slot may send to it
        // at once.
        emit clientConnected();
    }
}

void SimulatedAgent::onMessage(
    QWebSocket *peer, ReceivedRequest::Frame frame, const QByteArray &bytes)
{
    ReceivedRequest request;
    request.frame = frame;
    request.bytes = bytes;
    // Bytes that are not JSON give a null document, whose object() is empty, so the fields below
    // fall to their defaults: no method, id -1, no params.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    request.isObject = document.isObject();
    request.message = document.object();
    request.method = request.message.value(QLatin1String("method")).toString();
    const QJsonValue id = request.message.value(QLatin1String("id"));
    // 7 gives 7, while 2.5 or the string "7" gives -1. Replies do not use this number; answer()
    // echoes the original value from the message.
    request.id = id.isDouble() ? id.toInt(-1) : -1;
    request.params = request.message.value(QLatin1String("params")).toObject();

    received.append(request);
    record(recordLine(request));
    log.debug(QStringLiteral("request %1 id %2, %3 bytes in a %4 frame")
                  .arg(request.method.isEmpty() ? QStringLiteral("(none)") : request.method)
                  .arg(request.id)
                  .arg(bytes.size())
                  .arg(frame == ReceivedRequest::Frame::Binary ? QStringLiteral("binary")
                                                               : QStringLiteral("text")));
    // Emitted before the silent check and the answer, so a directly connected slot can still
    // script or silence the reply to this very request.
    emit requestReceived(request);

    // Queued scripts are not used up either; they wait for a later request.
    if (silent)
        return;
    // The answer is worked out now even if reply() holds it back, so a delayed status shows the
    // state at the time of the request.
    const QString text = answer(request);
    if (!text.isEmpty())
        reply(peer, text);
}

QString SimulatedAgent::answer(const ReceivedRequest &request)
{
    // The id is echoed with its own type, string or number. A missing one becomes null, because
    // inserting an undefined value would leave the member out of the reply.
    const QJsonValue id = request.message.value(QLatin1String("id"));
    const QJsonValue replyId = id.isUndefined() ? QJsonValue(QJsonValue::Null) : id;

    // An array is valid JSON but no request: [1] passes this test and gets Invalid Request below,
    // whereas cut-off text such as {"id": gets Parse error.
    if (!request.isObject && QJsonDocument::fromJson(request.bytes).isNull())
        return compact(errorMessage(QJsonValue::Null, ParseError, QStringLiteral("Parse error")));
    if (!request.isObject || request.method.isEmpty())
        return compact(errorMessage(replyId, InvalidRequest, QStringLiteral("Invalid Request")));

    // Looked up after the validity checks, so a malformed request uses up no script. A queue that
    // has run out stays in the hash, hence the isEmpty() test.
    auto script = scripts.find(request.method);
    if (script != scripts.end() && !script->isEmpty())
        return script->dequeue();

    const QString &method = request.method;
    if (method == QLatin1String("config"))
        return compact(handleConfig(request));
    if (method == QLatin1String("connect") || method == QLatin1String("reconnect"))
        return compact(handleConnect(request));
    if (method == QLatin1String("disconnect"))
        return compact(handleDisconnect());
    if (method == QLatin1String("status"))
        return statusReply(replyId);
    if (method == QLatin1String("stat"))
        return statReply(replyId);
    return compact(errorMessage(replyId, MethodNotFound, QStringLiteral("Method not found")));
}

QJsonObject SimulatedAgent::handleConfig(const ReceivedRequest &request)
{
    const QJsonObject &params = request.params;
    const QString level = params.value(QLatin1String("log_level")).toString();
    noDtls = params.value(QLatin1String("no_dtls")).toBool();
    // Directory and debug switch are set first, so that the info line below already falls under
    // the new settings.
    log.setDirectory(params.value(QLatin1String("log_path")).toString());
    log.setDebug(level == QLatin1String("Debug"));
    // Given several strings at once, arg() fills all places in one pass, so a client name that
    // contains "%6" is logged as it stands.
    log.info(QStringLiteral("config: log_level=%1 skip_verify=%2 cisco_compat=%3 no_dtls=%4 "
                            "client=\"%5\" version=%6")
                 .arg(level, onOff(params.value(QLatin1String("skip_verify")).toBool()),
                     onOff(params.value(QLatin1String("cisco_compat")).toBool()), onOff(noDtls),
                     params.value(QLatin1String("agent_name")).toString(),
                     params.value(QLatin1String("agent_version")).toString()));
    return resultMessage(
        request.message.value(QLatin1String("id")), QStringLiteral("Configuration applied"));
}

QJsonObject SimulatedAgent::handleConnect(const ReceivedRequest &request)
{
    const QJsonObject &params = request.params;
    host = params.value(QLatin1String("host")).toString();
    const QString user = params.value(QLatin1String("username")).toString();
    // Only the members that may be shown to anyone reach the log.
    log.info(QStringLiteral("%1: host=%2 username=%3 group=%4")
                 .arg(request.method, host, user, params.value(QLatin1String("group")).toString()));

    const QJsonValue id = request.message.value(QLatin1String("id"));
    if (!rejectedPassword.isEmpty()
        && params.value(QLatin1String("password")).toString() == rejectedPassword) {
        // A refused reconnect also ends a tunnel that was running.
        tunnelUp = false;
        log.error(QStringLiteral("%1: authentication failed for %2").arg(request.method, user));
        return errorMessage(id, AuthenticationFailed,
            QStringLiteral("Authentication failed: the gateway refused the "
                           "credentials"));
    }

    // A connect always builds a fresh tunnel, with fresh counters, even over a running one.
    tunnelUp = false;
    // setTunnelUp() zeroes the counters only when coming from down, which is why the flag is
    // cleared just before.
    setTunnelUp(true);
    log.info(QStringLiteral("tunnel up to %1, virtual address %2").arg(host, VirtualAddress));
    const QString verb = request.method == QLatin1String("reconnect")
        ? QStringLiteral("Reconnected")
        : QStringLiteral("Connected");
    return resultMessage(id, QStringLiteral("%1 to %2").arg(verb, host));
}

// Succeeds with or without a tunnel. The message returns as the answer to the request, so only the
// front end that asked gets it, unlike sendClosed().
QJsonObject SimulatedAgent::handleDisconnect()
{
    tunnelUp = false;
    log.info(QStringLiteral("tunnel closed at the front end's request"));
    // The front end waits for the closed notification, whose id is 3 whatever the request's was.
    return resultMessage(DisconnectId, QStringLiteral("Disconnected"));
}

QString SimulatedAgent::statusReply(const QJsonValue &id) const
{
    if (!tunnelUp)
        return compact(errorMessage(id, NoTunnel, QStringLiteral("No tunnel is up")));
    return compact(resultMessage(id, statusObject()));
}

// Not const, unlike statusReply(), because each successful call moves the counters. Without a
// tunnel they stay as they are.
QString SimulatedAgent::statReply(const QJsonValue &id)
{
    if (!tunnelUp)
        return compact(errorMessage(id, NoTunnel, QStringLiteral("No tunnel is up")));
    return compact(resultMessage(id, statObject()));
}

QJsonObject SimulatedAgent::statusObject() const
{
    // The usual list mixes a prefix length, a dotted mask and an IPv6 network, so a client meets
    // each notation.
    QJsonArray secured { QStringLiteral("10.0.0.0/8"), QStringLiteral("192.168.10.5/255.255.255.0"),
        QStringLiteral("fd00:1::/64") };
    if (routeCount > 0) {
        secured = QJsonArray();
        for (int route = 0; route < routeCount; ++route)
            secured.append(QStringLiteral("10.%1.%2.0/24").arg(route / 256).arg(route % 256));
    }
    // The no_dtls of the last config shows in DtlsConnected, DTLSCipherSuite and MTU, while
    // DTLSPort stays the same. A new config changes the next status even on a running tunnel.
    return QJsonObject {
        { QStringLiteral("DtlsConnected"), !noDtls },
        { QStringLiteral("TLSCipherSuite"),
            QStringLiteral("(TLS1.3)-(ECDHE-SECP256R1)-(AES-256-GCM)") },
        { QStringLiteral("DTLSCipherSuite"),
            noDtls ? QString() : QStringLiteral("(DTLS1.2)-(ECDHE-RSA)-(AES-256-GCM)") },
        { QStringLiteral("DTLSPort"), QStringLiteral("443") },
        { QStringLiteral("ServerAddress"), QStringLiteral("203.0.113.10") },
        { QStringLiteral("LocalAddress"), QStringLiteral("192.0.2.15") },
        { QStringLiteral("VPNAddress"), VirtualAddress },
        { QStringLiteral("MTU"), noDtls ? 1406 : 1399 },
        { QStringLiteral("DNS"),
            QJsonArray { QStringLiteral("10.10.0.1"), QStringLiteral("10.10.0.2") } },
        { QStringLiteral("SplitInclude"), secured },
        { QStringLiteral("SplitExclude"),
            QJsonArray { QStringLiteral("10.10.99.0/24"), QStringLiteral("2001:db8:5::/48") } },
    };
}

QJsonObject SimulatedAgent::statObject()
{
    // Added before reading, so the first stat of a fresh tunnel gives 1843 and 26214, the second
    // 3686 and 52428.
    bytesSent += SentPerPoll;
    bytesReceived += ReceivedPerPoll;
    return QJsonObject {
        { QStringLiteral("bytesSent"), bytesSent },
        { QStringLiteral("bytesReceived"), bytesReceived },
    };
}

void SimulatedAgent::reply(QWebSocket *peer, const QString &text)
{
    auto send = [this, peer, text] {
        peer->sendTextMessage(text);
        emit messageSent(text);
    };
    // The socket is the timer's context object: if it is deleted before the delay is over, send is
    // never called with a dangling peer.
    if (replyDelay > 0)
        QTimer::singleShot(replyDelay, peer, send);
    else
        send();
}

void SimulatedAgent::broadcast(const QString &text)
{
    // The reply delay does not apply here. messageSent is emitted once per peer: twice for two
    // front ends, not at all when none is connected.
    for (QWebSocket *peer : std::as_const(peers)) {
        peer->sendTextMessage(text);
        emit messageSent(text);
    }
}

void SimulatedAgent::record(const QJsonObject &line) const
{
    if (recordPath.isEmpty())
        return;
    // Opened and closed for each line, so a test can read the line as soon as record() returns. If
    // the file cannot be opened, the line is dropped without notice.
    QFile file(recordPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}
