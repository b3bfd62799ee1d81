#pragma once

#include "agentlog.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QUrl>

class QWebSocket;
class QWebSocketServer;

// One request as the simulated agent received it.
struct ReceivedRequest
{
    enum class Frame { Binary, Text };

    Frame frame = Frame::Binary;
    QByteArray bytes; // exactly as received, secrets included: never write these out
    bool isObject = false; // the bytes held one JSON object
    QJsonObject message; // that object
    QString method; // empty when missing or not a string
    int id = -1; // -1 when missing or not a whole number in the int range
    QJsonObject params;
};

// Our own stand-in for the agent "morvix": a WebSocket server on loopback that answers the
// front end's requests the way the agent does, keeps a tunnel state of its own, writes
// "morvix.log" into the directory of the last "config", and lets tests and people script it.
//
// Requests are accepted in binary and in text frames (the frame type is kept, so a test can see
// which one the front end used); replies and notifications go out as text frames.
class SimulatedAgent final : public QObject
{
    Q_OBJECT

public:
    // Error codes of the replies; JSON-RPC 2.0 reserves -32000 to -32099 for the server's own.
    enum ErrorCode : int {
        ParseError = -32700,
        InvalidRequest = -32600,
        MethodNotFound = -32601,
        AuthenticationFailed = -32001,
        NoTunnel = -32002,
    };

    // Every 10.x.y.0/24 network, once each.
    static constexpr int MaxRouteCount = 65536;

    explicit SimulatedAgent(QObject *parent = nullptr);
    ~SimulatedAgent() override;

    // Listens on a loopback address only. Port 0 picks a free port; port() tells which.
    bool listen(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost),
        quint16 port = 0, const QString &path = QStringLiteral("/rpc"));
    quint16 port() const;
    QUrl url() const;
    QString errorString() const;
    int connectionCount() const { return int(peers.size()); }

    bool isTunnelUp() const { return tunnelUp; }
    void setTunnelUp(bool up);

    QList<ReceivedRequest> requests() const { return received; }
    void clearRequests() { received.clear(); }

    // A connect or reconnect whose "password" equals this text is refused with an error object.
    // An empty text refuses nothing.
    void setRejectedPassword(const QString &password) { rejectedPassword = password; }
    // While silent the agent takes requests in (and records them) but neither acts nor answers.
    void setSilent(bool on) { silent = on; }
    bool isSilent() const { return silent; }
    // Holds every reply back for this many milliseconds.
    void setReplyDelay(int milliseconds) { replyDelay = qMax(0, milliseconds); }
    // Status replies list this many secured routes (10.0.0.0/24, 10.0.1.0/24, ...) in place of
    // the usual few, as a gateway with a long split list does; 0 brings the usual list back.
    void setRouteCount(int count) { routeCount = qBound(0, count, MaxRouteCount); }
    // Appends one JSON line per request and per connection event to the file; see recordLine().
    void setRecordFile(const QString &path) { recordPath = path; }
    QString logFilePath() const { return log.filePath(); }

    // The next request with this method gets exactly this message (or text) as its reply, in
    // place of the agent's own answer, and changes nothing in the agent's state. Scripts for one
    // method are used up in the order given.
    void scriptReply(const QString &method, const QJsonObject &message);
    void scriptRawReply(const QString &method, const QString &text);

    // Messages the agent sends on its own to every connected front end.
    void sendTunnelLost(
        const QString &text = QStringLiteral("Tunnel lost: the gateway stopped answering"));
    void sendClosed(const QString &text = QStringLiteral("Tunnel closed by the gateway"));
    void sendText(const QString &text);
    // A busy agent: sends every connected front end `count` replies without being asked, each the
    // answer it would give a "status" or "stat" request now (stat counters grow with each).
    // Status and stat take turns, starting with status, unless only one kind is wanted. Returns
    // the last message sent, empty when count is 0.
    enum class BurstKind { StatusAndStat, Status, Stat };
    QString sendBurst(int count, BurstKind kind = BurstKind::StatusAndStat);
    void sendBinary(const QByteArray &bytes);
    // Cuts every connection at the TCP level, without a WebSocket close, as a crash would.
    void dropConnections();

    // The agent's replies as they go out: a result, or an error object with a code and a text.
    // Tests that script a reply, or stand in for the agent themselves, build theirs with these.
    static QJsonObject resultMessage(const QJsonValue &id, const QJsonValue &result);
    static QJsonObject errorMessage(const QJsonValue &id, int code, const QString &text);
    // How a secret is written out in place of its value: "sha256:" and the hex SHA-256 of its
    // UTF-8 bytes.
    static QString hashed(const QString &secret);

    // The request as one JSON object fit to be written out: frame type, id, method and params,
    // with the value of every "password" and "secret" replaced by its hashed() form, so a test can
    // check the exact value without it being stored.
    static QJsonObject recordLine(const ReceivedRequest &request);
    static QJsonValue redacted(const QJsonValue &value);

signals:
    void clientConnected();
    void clientDisconnected(int closeCode, const QString &reason);
    void requestReceived(const ReceivedRequest &request);
    void messageSent(const QString &text);

private:
    void onNewConnection();
    void onMessage(QWebSocket *peer, ReceivedRequest::Frame frame, const QByteArray &bytes);
    QString answer(const ReceivedRequest &request);
    QJsonObject handleConfig(const ReceivedRequest &request);
    QJsonObject handleConnect(const ReceivedRequest &request);
    QJsonObject handleDisconnect();
    QString statusReply(const QJsonValue &id) const;
    QString statReply(const QJsonValue &id);
    QJsonObject statusObject() const;
    QJsonObject statObject();
    void reply(QWebSocket *peer, const QString &text);
    void broadcast(const QString &text);
    void record(const QJsonObject &line) const;

    QWebSocketServer *server;
    QString listenError;
    QString path;
    QList<QWebSocket *> peers;
    QList<QWebSocket *> closedByFrame;
    QList<ReceivedRequest> received;
    QHash<QString, QQueue<QString>> scripts;
    AgentLog log;
    QString recordPath;
    QString rejectedPassword;
    QString host;
    bool silent = false;
    int replyDelay = 0;
    bool tunnelUp = false;
    bool noDtls = false;
    int routeCount = 0;
    double bytesSent = 0;
    double bytesReceived = 0;
};
