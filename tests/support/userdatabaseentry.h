#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An account's entry in the user database (/etc/passwd and /etc/group) that only the calling
// thread and the programs it starts afterwards can see: copies of the files with the entry added
// are mounted over the real ones in a mount namespace of the thread's own. The system's files
// never change, the entry is gone with the object, and a name that another suite on this machine
// also gives an account cannot collide with it. Needs root (CAP_SYS_ADMIN).
class UserDatabaseEntry final
{
public:
    UserDatabaseEntry(const QString &name, uint uid, uint gid, const QString &home);
    ~UserDatabaseEntry();
    UserDatabaseEntry(const UserDatabaseEntry &) = delete;
    UserDatabaseEntry &operator=(const UserDatabaseEntry &) = delete;

    bool isValid() const { return error.isEmpty(); }
    QString errorString() const { return error; }

private:
    bool add(const QString &name, uint uid, uint gid, const QString &home);

    QTemporaryDir dir;
    QStringList mounted;
    QString error;
};
