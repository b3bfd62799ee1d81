#pragma once
// Placeholder API, replaced by the real client.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>
#include <functional>
using ResultHandler = std::function<void(QJsonValue)>;
class JsonRpcWebSocketClient : public QObject
{
    Q_OBJECT
public:
    explicit JsonRpcWebSocketClient(QObject *parent = nullptr) : QObject(parent) {}
    void open(const QUrl &) {}
    bool isConnected() const { return false; }
    void sendRequest(const QString &, int, const QJsonObject &, const ResultHandler &) {}
    void sendRequest(const QString &, int, const ResultHandler &) {}
    void registerHandler(int, const ResultHandler &) {}
signals:
    void error(const QString &message);
    void connected();
};
