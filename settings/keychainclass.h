#pragma once

#include <QObject>
#include <QString>

// An asynchronous front to the operating system's credential store: one text value per key under
// the service "keychain.corvane". Every call returns at once; its outcome arrives later from the
// event loop as exactly one signal, so callers never block on the store (or on a prompt it shows).
class KeyChainClass final : public QObject
{
    Q_OBJECT

public:
    explicit KeyChainClass(QObject *parent = nullptr);

signals:
    void keyStored(const QString &key);
    void keyRestored(const QString &key, const QString &value);
    void keyDeleted(const QString &key);
    void error(const QString &errorText);

public:
    Q_INVOKABLE void readKey(const QString &key);
    Q_INVOKABLE void writeKey(const QString &key, const QString &value);
    Q_INVOKABLE void deleteKey(const QString &key);
};
