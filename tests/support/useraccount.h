#pragma once

#include "ownedprocess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An ordinary login account made for one test, as a person on the machine would have: an entry
// in the user database (D-Bus and the keyring look the user up), a home and a runtime directory
// of its own, and on request its own session bus with an unlocked, throwaway Secret Service
// keyring. Programs run as the account through setpriv. Making an account needs root; the
// destructor ends what it started, by PID, and removes the account again.
class UserAccount final
{
public:
    UserAccount();
    ~UserAccount();
    UserAccount(const UserAccount &) = delete;
    UserAccount &operator=(const UserAccount &) = delete;

    // Why an account cannot be made here (not root, no useradd or setpriv); empty when it can.
    static QString whyUnavailable();

    bool isValid() const { return uidValue != 0; }
    QString errorString() const { return error; }
    QString name() const { return userName; }
    uint uid() const { return uidValue; }
    uint gid() const { return gidValue; }
    QString home() const;
    QString runtimeDir() const;

    // Starts the account's session bus and its keyring, and waits until the keyring answers.
    bool startSession();

    // The account's environment: home, XDG directories (the runtime directory private, as Qt
    // insists), its session bus once started, English, and nothing of the test's display.
    QProcessEnvironment environment() const;

    // Starts a program as the account with the given environment.
    bool start(OwnedProcess &process, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment) const;

private:
    bool fail(const QString &why);
    bool makeOwnDirectory(const QString &path);

    QTemporaryDir dir;
    QString userName;
    uint uidValue = 0;
    uint gidValue = 0;
    QString error;
    QString busAddress;
    // Ended in reverse order: the keyring before its bus.
    OwnedProcess bus;
    OwnedProcess keyring;
};
