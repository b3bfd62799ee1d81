#pragma once

#include <QObject>

// Tells when a credential store may serve what it did not: a store that takes its name on the
// session bus (a keyring daemon that starts after the program, or one that replaces another), or
// a Secret Service whose keyrings change in place, as when one is unlocked. It follows the names
// of every store QtKeychain reaches on the bus: the Secret Service's, and KWallet's on KDE. Where
// the store is not reached through the session bus (Windows, macOS) it never reports anything.
class SecretServiceWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit SecretServiceWatcher(QObject *parent = nullptr);

    // Lets the next request open a new session with whichever store serves now (see the source).
    static void forgetSession();

signals:
    void storeMayServe();

private slots:
    void collectionChanged();
};
