#pragma once

#include "ownedprocess.h"
#include "userdatabaseentry.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// An ordinary login account made for one test, set up as a desktop session sets up a person's:
// a uid and gid of its own with an entry in the user database, a home and a private runtime
// directory that it owns, its own D-Bus session bus and an unlocked throwaway keyring on that
// bus. Programs start as the account through setpriv, so file permissions bind them as they bind
// any user (root's override is gone).
//
// The account's entry lives only in the calling thread's own mount namespace, on copies of
// /etc/passwd and /etc/group mounted over the real ones: the system's files never change and the
// entry is gone with the test. Create it on the thread that starts the programs (the test's main
// thread). Making one needs root; unavailableReason() says why it cannot be made here.
class UserAccount final
{
public:
    // What stands in the way here (not root, a tool missing); empty when an account can be made.
    static QString unavailableReason();

    UserAccount();
    ~UserAccount();
    UserAccount(const UserAccount &) = delete;
    UserAccount &operator=(const UserAccount &) = delete;

    // False with a reason in errorString() when the account, its bus or its keyring is missing.
    bool isValid() const { return ready; }
    QString errorString() const { return error; }

    uint uid() const { return userId; }
    uint gid() const { return groupId; }
    QString home() const;
    QString runtimeDir() const;

    // A login session's environment for the account: its home, runtime directory and session bus,
    // English, no display and no XDG directory of the suite's own.
    QProcessEnvironment environment() const;
    // Starts the program as the account, with the usual umask 022, in the given environment or
    // the account's own; false when it did not start.
    bool start(OwnedProcess &process, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment) const;
    bool start(OwnedProcess &process, const QString &program, const QStringList &arguments) const;

private:
    bool fail(const QString &reason);
    bool chooseIds();
    bool enterUserDatabase();
    bool makeDirectories();
    bool startBus();
    bool startKeyring();
    // Runs a short program as the account and waits for it; its standard output, or none when
    // it failed or hung.
    std::optional<QByteArray> run(const QString &program, const QStringList &arguments) const;

    QTemporaryDir dir;
    uint userId = 0;
    uint groupId = 0;
    QString bus;
    QString error;
    std::unique_ptr<UserDatabaseEntry> entry;
    OwnedProcess busDaemon;
    OwnedProcess keyring;
    bool ready = false;
};
