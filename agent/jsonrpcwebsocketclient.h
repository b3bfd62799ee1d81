#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWebSocket;

// Receives the value of one message from the agent: its "error" member when present, else its
// "result" member. An empty callable stands for "no handler".
using ResultHandler = std::function<void(QJsonValue)>;

// A JSON-RPC 2.0 client on one WebSocket. Every message from the peer is routed by its "id"
// alone to the handler registered first under that id; there is no queue, no time-out, no retry
// and no reopening. Requests carry the user's credentials, so the link counts as open only once
// the peer is known to run as root, as this user or as the agent's own service account.
class JsonRpcWebSocketClient final : public QObject
{
    Q_OBJECT

public:
    explicit JsonRpcWebSocketClient(QObject *parent = nullptr);
    ~JsonRpcWebSocketClient() override;

    void open(const QUrl &url);
    bool isConnected() const;

    void sendRequest(
        const QString &method, int id, const QJsonObject &params, const ResultHandler &handler);
    void sendRequest(const QString &method, int id, const ResultHandler &handler);
    void registerHandler(int id, const ResultHandler &handler);

signals:
    void error(const QString &message);
    void connected();
    // The peer that answered is run by another account (another person's, or a service that is
    // not the agent's): the link has been closed before anything was sent on it.
    void peerRejected(uint owner);
    // The same for a peer whose account cannot be known (in a user namespace, for one).
    void peerUnknown();

public slots:
    void onTextMessageReceived(QString message);

private:
    void onSocketConnected();
    // True when the peer may hear from us; otherwise the link is cut and the reason reported.
    bool admitPeer();

    bool socketConnected = false;
    QHash<int, ResultHandler> handlers;
    QWebSocket *socket;
};
