#include "useraccount.h"

#include "testenvironment.h"
#include "userdatabaseentry.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Login uids well inside the usual range (UID_MIN 1000 to UID_MAX 60000) and outside systemd's
// dynamic one; suites running at once pick apart by their process ids.
constexpr uint firstCandidateId = 20000;
constexpr uint candidateCount = 20000;
const QByteArray keyringPassword = "corvane-test\n";
// A login session's umask: group and others may read what the user creates, never write it.
constexpr mode_t sessionUmask = 022;

const QString UserName = QStringLiteral("corvane-user");

const QStringList neededTools { QStringLiteral("setpriv"), QStringLiteral("dbus-daemon"),
    QStringLiteral("dbus-send"), QStringLiteral("gnome-keyring-daemon") };

// A bus of the account's own: no service is started on demand, so a keyring that is missing
// fails at once instead of one being started that asks for a password on no display.
const char busConfig[]
    = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

QString UserAccount::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("making an account for the test needs root");
    for (const QString &tool : neededTools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed; scripts/setup installs it").arg(tool);
    }
    return QString();
}

UserAccount::UserAccount()
{
    const QString unavailable = unavailableReason();
    if (!unavailable.isEmpty()) {
        fail(unavailable);
        return;
    }
    ready = dir.isValid() && chooseIds() && makeDirectories() && enterUserDatabase() && startBus()
        && startKeyring();
    if (!dir.isValid())
        fail(QStringLiteral("no temporary directory for the account"));
}

UserAccount::~UserAccount()
{
    keyring.stop();
    busDaemon.stop();
}

bool UserAccount::fail(const QString &reason)
{
    if (error.isEmpty())
        error = reason;
    return false;
}

QString UserAccount::home() const
{
    return dir.filePath(QStringLiteral("home"));
}

QString UserAccount::runtimeDir() const
{
    return dir.filePath(QStringLiteral("runtime"));
}

bool UserAccount::chooseIds()
{
    const uint offset = uint(::getpid()) % candidateCount;
    for (uint i = 0; i < candidateCount; ++i) {
        const uint id = firstCandidateId + (offset + i) % candidateCount;
        if (id != ::geteuid() && !::getpwuid(id) && !::getgrgid(id)) {
            userId = id;
            groupId = id;
            return true;
        }
    }
    return fail(QStringLiteral("no free uid for the account"));
}

bool UserAccount::makeDirectories()
{
    // The account must pass through every directory above its own, as a user passes /home.
    for (QFileInfo above(dir.path()); !above.isRoot(); above = QFileInfo(above.absolutePath())) {
        if (above.filePath() != dir.path() && !above.permission(QFile::ExeOther))
            return fail(QStringLiteral("the account cannot pass through %1; point TMPDIR at a "
                                       "directory that others may enter")
                            .arg(above.filePath()));
    }
    // The top stays root's, with the account's user database and bus configuration in it; the
    // home and the runtime directory below are the account's own.
    if (!setMode(dir.path(), 0755))
        return fail(QStringLiteral("cannot open %1 to the account").arg(dir.path()));
    for (const QString &path : { home(), runtimeDir() }) {
        if (!QDir().mkpath(path) || !setMode(path, 0700)
            || ::chown(QFile::encodeName(path).constData(), userId, groupId) != 0)
            return fail(QStringLiteral("cannot give %1 to the account").arg(path));
    }
    return true;
}

bool UserAccount::enterUserDatabase()
{
    entry = std::make_unique<UserDatabaseEntry>(UserName, userId, groupId, home());
    return entry->isValid() || fail(entry->errorString());
}

bool UserAccount::startBus()
{
    const QString config = dir.filePath(QStringLiteral("session-bus.conf"));
    const QString socket = runtimeDir() + QStringLiteral("/bus");
    if (!writeFile(config, QString::fromLatin1(busConfig).arg(socket).toUtf8())
        || !setMode(config, 0644))
        return fail(QStringLiteral("cannot write the account's bus configuration"));
    if (!start(busDaemon, QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") }))
        return fail(QStringLiteral("dbus-daemon did not start: ") + busDaemon.describe());
    // The address comes once the bus accepts connections.
    if (!QTest::qWaitFor(
            [this] { return busDaemon.output().contains('\n') || busDaemon.hasFinished(); },
            Waits::HelperStartMs)
        || !busDaemon.isRunning())
        return fail(QStringLiteral("the account's bus did not come up: ") + busDaemon.describe());
    bus = QString::fromUtf8(busDaemon.output().trimmed());
    return true;
}

bool UserAccount::startKeyring()
{
    if (!start(keyring, QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets") }))
        return fail(QStringLiteral("gnome-keyring-daemon did not start: ") + keyring.describe());
    // A locked keyring would wait for a password on a display nobody looks at.
    keyring.write(keyringPassword);
    keyring.closeInput();
    const QStringList hasOwner { QStringLiteral("--session"), QStringLiteral("--print-reply"),
        QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
        QStringLiteral("string:org.freedesktop.secrets") };
    if (!QTest::qWaitFor(
            [&] {
                return keyring.hasFinished()
                    || run(QStringLiteral("dbus-send"), hasOwner)
                           .value_or(QByteArray())
                           .contains("boolean true");
            },
            Waits::HelperStartMs)
        || !keyring.isRunning())
        return fail(QStringLiteral("the account's keyring did not come up: ") + keyring.describe());
    return true;
}

QProcessEnvironment UserAccount::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Everything that points at the suite's own session or directories.
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
             "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
             "WAYLAND_DISPLAY", "XAUTHORITY", "TMPDIR", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
             "QT_QPA_PLATFORM", "QT_MESSAGE_PATTERN", "CORVANE_IN_PRIVATE_BUS", "MAIL" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("USER"), UserName);
    env.insert(QStringLiteral("LOGNAME"), UserName);
    env.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    if (!bus.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return env;
}

bool UserAccount::start(
    OwnedProcess &process, const QString &program, const QStringList &arguments) const
{
    return start(process, program, arguments, environment());
}

bool UserAccount::start(OwnedProcess &process, const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment) const
{
    // Changing the uid clears the parent-death signal that OwnedProcess sets, so setpriv sets it
    // again for the program: nothing the account runs outlives a suite that dies.
    const QStringList command = QStringList { QStringLiteral("--reuid=%1").arg(userId),
        QStringLiteral("--regid=%1").arg(groupId), QStringLiteral("--clear-groups"),
        QStringLiteral("--pdeathsig=KILL"), QStringLiteral("--"), program }
        + arguments;
    // The umask is the process's; the child takes it at the fork, inside start().
    const mode_t previous = ::umask(sessionUmask);
    const bool started = process.start(QStringLiteral("setpriv"), command, environment);
    ::umask(previous);
    return started;
}

std::optional<QByteArray> UserAccount::run(
    const QString &program, const QStringList &arguments) const
{
    OwnedProcess child;
    if (!start(child, program, arguments)
        || !QTest::qWaitFor([&child] { return child.hasFinished(); }, Waits::ToolMs)
        || !child.exitedWith(0))
        return std::nullopt;
    return child.output();
}
