/*
 * Copies the user and group files, appends one line to each and bind-mounts the copies over the
 * originals. The constructor does this through add() and leaves the outcome in error; the
 * destructor unmounts what mounted lists, before dir deletes the copies.
 */
#include "userdatabaseentry.h"

#include "testenvironment.h"

#include <QFile>
#include <QFileInfo>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

UserDatabaseEntry::UserDatabaseEntry(const QString &name, uint uid, uint gid, const QString &home)
{
    if (!dir.isValid())
        error = QStringLiteral("no temporary directory for the user database's copies");
    else if (!add(name, uid, gid, home) && error.isEmpty())
        error = QStringLiteral("cannot add %1 to the user database").arg(name);
}

// Must run on the thread that made the entry, since unmounting acts on the calling thread's
// namespace.
UserDatabaseEntry::~UserDatabaseEntry()
{
    // The last mount first: an entry made after this one may lie on top of it.
    for (auto it = mounted.crbegin(); it != mounted.crend(); ++it)
        ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
}

// A new namespace inherits shared propagation, so unshare() alone could let the bind mounts spread
// back to the system; hence the recursive MS_PRIVATE.
bool UserDatabaseEntry::add(const QString &name, uint uid, uint gid, const QString &home)
{
    // Mounts made from here on are seen by this thread and the programs it starts, nowhere else.
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = QStringLiteral("no private mount namespace for the entry of %1").arg(name);
        return false;
    }

    const QByteArray user = name.toUtf8();
    const QByteArray id = QByteArray::number(uid);
    const QByteArray group = QByteArray::number(gid);
    const QList<std::pair<QString, QByteArray>> entries {
        { QStringLiteral("/etc/passwd"),
            user + ":x:" + id + ':' + group + ":Corvane test account:" + QFile::encodeName(home)
                + ":/bin/sh\n" },
        { QStringLiteral("/etc/group"), user + ":x:" + group + ":\n" },
    };
    // The read goes through a copy that is already mounted, so a second entry on the same thread
    // keeps the first one's line.
    for (const auto &[system, entry] : entries) {
        QFile original(system);
        if (!original.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1").arg(system);
            return false;
        }
        QByteArray content = original.readAll();
        // An unterminated last line would otherwise run into the new entry.
        if (!content.isEmpty() && !content.endsWith('\n'))
            content += '\n';
        const QString copy = dir.filePath(QFileInfo(system).fileName());
        if (!writeFile(copy, content + entry)
            || ::chmod(QFile::encodeName(copy).constData(), 0644) != 0
            || ::mount(QFile::encodeName(copy).constData(), QFile::encodeName(system).constData(),
                   nullptr, MS_BIND, nullptr)
                != 0) {
            error = QStringLiteral("cannot put %1 into %2").arg(name, system);
            return false;
        }
        // Listed only once mounted: if the group file fails, the destructor still takes off the
        // passwd copy and nothing more.
        mounted.append(system);
    }
    return true;
}
