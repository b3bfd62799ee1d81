#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWebSocketProtocol>

class QWebSocket;
class QWebSocketServer;

// A bare WebSocket server on loopback for tests that need the raw wire or stand in for the agent
// themselves: it keeps every frame it receives with its type and arrival time, sends whatever
// text or binary frame a test asks for, and remembers how the last connection was closed.
class LoopbackPeer final : public QObject
{
    Q_OBJECT

public:
    struct Frame
    {
        bool binary = false;
        QByteArray bytes;
        qint64 atMs = 0; // when it arrived, on now()'s clock
    };

    explicit LoopbackPeer(QObject *parent = nullptr);

    bool listen();
    QUrl url(const QString &path = QStringLiteral("/rpc")) const;
    quint16 port() const;
    // Stops accepting connections; the port is free again, so a client that opens it now fails.
    void stopListening();
    // Milliseconds since the peer was made.
    qint64 now() const { return clock.elapsed(); }

    // The most recently accepted connection, or nullptr once it has gone.
    QWebSocket *socket() const { return current; }
    int acceptedCount() const { return accepted; }
    bool isClosed() const { return closed; }
    // Whether the client ended with a WebSocket close frame. Qt reports close code 1000 also for
    // a connection that simply broke, so the code alone does not tell a normal close.
    bool receivedCloseFrame() const { return closeFrame; }
    QWebSocketProtocol::CloseCode closeCode() const { return lastCloseCode; }
    QString closeReason() const { return lastCloseReason; }

    QList<Frame> frames;

    void sendText(const QString &text);
    void sendBinary(const QByteArray &bytes);
    // Closes the current connection from this side, with a close frame, as an agent that ends
    // the link would. receivedCloseFrame() then no longer tells who closed.
    void closeConnection();

signals:
    void frameReceived();

private:
    void onNewConnection();

    QWebSocketServer *server;
    QElapsedTimer clock;
    QWebSocket *current = nullptr;
    int accepted = 0;
    bool closed = false;
    bool closeFrame = false;
    QWebSocketProtocol::CloseCode lastCloseCode = QWebSocketProtocol::CloseCodeNormal;
    QString lastCloseReason;
};
