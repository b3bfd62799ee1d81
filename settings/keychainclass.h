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
    // Why a read brought no value: the store answered that it holds no entry for the key, or it
    // could not answer at all (not running, locked, refusing).
    enum class ReadFailure { NoEntry, StoreFailed };
    Q_ENUM(ReadFailure)

    explicit KeyChainClass(QObject *parent = nullptr);

signals:
    void keyStored(const QString &key);
    void keyRestored(const QString &key, const QString &value);
    void keyDeleted(const QString &key);
    void error(const QString &errorText);
    // The same failures as error(), with the key and the store's own text, for a caller that must
    // tell an entry that is not there from a store that did not serve.
    void readFailed(
        const QString &key, KeyChainClass::ReadFailure failure, const QString &storeError);
    void writeFailed(const QString &key, const QString &storeError);

public:
    // The name under which the system's store keeps the entry `key`. The Windows Credential
    // Manager names a credential by that name alone, whatever the service, so there the service
    // goes in front: a bare profile name would meet, overwrite and delete the credentials of any
    // other program that uses the same name.
    static QString storeKey(const QString &key);

    Q_INVOKABLE void readKey(const QString &key);
    Q_INVOKABLE void writeKey(const QString &key, const QString &value);
    Q_INVOKABLE void deleteKey(const QString &key);
};
