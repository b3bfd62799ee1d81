/*
 * Accepts WebSocket clients and turns their signals into state that a test can poll: the frames,
 * the number of connections and how the last one ended. Sending goes to the newest connection and
 * does nothing when there is none. Everything arrives through the event loop, so a test has to let
 * it run between an action and its check.
 */
#include "loopbackpeer.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

LoopbackPeer::LoopbackPeer(QObject *parent)
    : QObject(parent)
    , server(new QWebSocketServer(
          QStringLiteral("loopback-peer"), QWebSocketServer::NonSecureMode, this))
{
    connect(server, &QWebSocketServer::newConnection, this, &LoopbackPeer::onNewConnection);
    clock.start();
}

bool LoopbackPeer::listen()
{
    // Port 0 lets the system pick a free port, so url() and port() are of use only after this has
    // succeeded.
    return server->listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackPeer::url(const QString &path) const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(server->serverPort()).arg(path));
}

quint16 LoopbackPeer::port() const
{
    return server->serverPort();
}

void LoopbackPeer::stopListening()
{
    server->close();
}

void LoopbackPeer::sendText(const QString &text)
{
    if (current)
        current->sendTextMessage(text);
}

void LoopbackPeer::sendBinary(const QByteArray &bytes)
{
    if (current)
        current->sendBinaryMessage(bytes);
}

void LoopbackPeer::closeConnection()
{
    if (current)
        current->close();
}

void LoopbackPeer::onNewConnection()
{
    while (server->hasPendingConnections()) {
        // Qt 6.4 gives the socket no parent; we own it.
        QWebSocket *socket = server->nextPendingConnection();
        socket->setParent(this);
        ++accepted;
        closed = false;
        closeFrame = false;
        current = socket;
        // Unless told to close, the peer never does on its own, so this is emitted only for the
        // client's close frame.
        connect(socket, &QWebSocket::aboutToClose, this, [this] { closeFrame = true; });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
            frames.append({ true, bytes, clock.elapsed() });
            emit frameReceived();
        });
        connect(socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            frames.append({ false, text.toUtf8(), clock.elapsed() });
            emit frameReceived();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            lastCloseCode = socket->closeCode();
            lastCloseReason = socket->closeReason();
            closed = true;
            // A newer client may have replaced this one: if B connects while A is still open, the
            // end of A has to leave current pointing at B.
            if (current == socket)
                current = nullptr;
            // The socket is still emitting this signal, so it can be deleted only once control is
            // back in the event loop.
            socket->deleteLater();
        });
    }
}
