#include "useraccount.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starting a bus and a keyring takes a moment on a busy machine; this bounds the wait.
constexpr int sessionTimeoutMs = 30000;
constexpr int toolTimeoutMs = 30000;

bool runTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    const bool finished = tool.waitForFinished(toolTimeoutMs);
    if (output)
        *output = QString::fromLocal8Bit(tool.readAll()).trimmed();
    return finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

} // namespace

QString UserAccount::whyUnavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("making a user account for the test needs root");
    for (const char *tool :
        { "useradd", "userdel", "setpriv", "dbus-daemon", "gnome-keyring-daemon" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool),
                { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                    QStringLiteral("/bin") })
                .isEmpty())
            return QStringLiteral("%1 is not installed; scripts/setup installs it")
                .arg(QString::fromLatin1(tool));
    return {};
}

UserAccount::UserAccount()
{
    if (const QString why = whyUnavailable(); !why.isEmpty()) {
        fail(why);
        return;
    }
    // The account must reach its own directories through the temporary one.
    if (!dir.isValid()
        || !QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                | QFile::ExeOther)) {
        fail(QStringLiteral("cannot make a temporary directory"));
        return;
    }
    // Named after this process, so suites running side by side never share an account.
    userName = QStringLiteral("corvane-t%1").arg(QCoreApplication::applicationPid());
    QString output;
    if (!runTool(QStringLiteral("useradd"),
            { QStringLiteral("--home-dir"), home(), QStringLiteral("--no-create-home"),
                QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                QStringLiteral("--user-group"), userName },
            &output)) {
        fail(QStringLiteral("useradd %1 failed: %2").arg(userName, output));
        userName.clear();
        return;
    }
    const passwd *entry = ::getpwnam(userName.toLocal8Bit().constData());
    if (!entry) {
        fail(QStringLiteral("useradd made no entry for %1").arg(userName));
        return;
    }
    uidValue = entry->pw_uid;
    gidValue = entry->pw_gid;
    if (!makeOwnDirectory(home()) || !makeOwnDirectory(runtimeDir()))
        uidValue = 0;
}

UserAccount::~UserAccount()
{
    keyring.stop();
    bus.stop();
    if (!userName.isEmpty())
        runTool(QStringLiteral("userdel"), { userName });
}

bool UserAccount::fail(const QString &why)
{
    error = why;
    return false;
}

bool UserAccount::makeOwnDirectory(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 || ::chown(name.constData(), uidValue, gidValue) != 0)
        return fail(QStringLiteral("cannot make %1 for %2").arg(path, userName));
    return true;
}

QString UserAccount::home() const
{
    return dir.filePath(QStringLiteral("home"));
}

QString UserAccount::runtimeDir() const
{
    return dir.filePath(QStringLiteral("runtime"));
}

QProcessEnvironment UserAccount::environment() const
{
    QProcessEnvironment env;
    // The sanitizers' settings go along, so a sanitized run judges the account's programs alike.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString &key : own.keys())
        if (key.startsWith(QLatin1String("ASAN_")) || key.startsWith(QLatin1String("LSAN_"))
            || key.startsWith(QLatin1String("UBSAN_")))
            env.insert(key, own.value(key));
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", "/usr/bin:/bin"));
    env.insert(QStringLiteral("USER"), userName);
    env.insert(QStringLiteral("LOGNAME"), userName);
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("TMPDIR"), home());
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    if (!busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

bool UserAccount::start(OwnedProcess &process, const QString &program, const QStringList &arguments,
    const QProcessEnvironment &environment) const
{
    if (!isValid())
        return false;
    return process.start(QStringLiteral("setpriv"),
        QStringList { QStringLiteral("--reuid=%1").arg(uidValue),
            QStringLiteral("--regid=%1").arg(gidValue), QStringLiteral("--init-groups"),
            QStringLiteral("--"), program }
            + arguments,
        environment);
}

bool UserAccount::startSession()
{
    const QString address = QStringLiteral("unix:path=") + runtimeDir() + QStringLiteral("/bus");
    if (!start(bus, QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address },
            environment()))
        return fail(QStringLiteral("dbus-daemon did not start: ") + bus.describe());
    busAddress = address;
    if (!QTest::qWaitFor([this] { return QFile::exists(runtimeDir() + QStringLiteral("/bus")); },
            sessionTimeoutMs))
        return fail(QStringLiteral("the account's bus did not come up: ") + bus.describe());

    if (!start(keyring, QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets") },
            environment()))
        return fail(QStringLiteral("gnome-keyring-daemon did not start: ") + keyring.describe());
    // An unlocked keyring: the password comes on standard input, never from a prompt.
    keyring.write("corvane-test\n");
    keyring.closeInput();

    const auto keyringAnswers = [this] {
        OwnedProcess probe;
        return start(probe, QStringLiteral("dbus-send"),
                   { QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"),
                       QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets") },
                   environment())
            && QTest::qWaitFor([&probe] { return probe.hasFinished(); }, toolTimeoutMs)
            && probe.output().contains("boolean true");
    };
    if (!QTest::qWaitFor(keyringAnswers, sessionTimeoutMs))
        return fail(QStringLiteral("the account's keyring did not answer: ") + keyring.describe());
    return true;
}
