#include "keyringdaemon.h"

#include "secretservicewatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// The daemon takes its name in well under a second; on a loaded machine it may take many.
constexpr int StartTimeoutMs = 30000;

bool waitForOwner(bool owned)
{
    return QTest::qWaitFor(
        [owned] { return KeyringDaemon::secretServiceOwned() == owned; }, StartTimeoutMs);
}

} // namespace

KeyringDaemon::KeyringDaemon() = default;

KeyringDaemon::~KeyringDaemon()
{
    daemon.stop();
}

bool KeyringDaemon::start()
{
    if (!home.isValid()) {
        error = QStringLiteral("no temporary home for the keyring");
        return false;
    }
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // A locked keyring would ask for its password on a display and wait for ever.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));

    if (!daemon.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets") },
            environment)) {
        error = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon.describe();
        return false;
    }
    // --unlock reads the keyring's password from standard input: the same each time, so a
    // restarted daemon opens the keyring an earlier one created.
    daemon.write("corvane-test\n");
    daemon.closeInput();
    if (!waitForOwner(true)) {
        error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service's name: ")
            + daemon.describe();
        return false;
    }
    // The suite's own look into the store (StoreProbe) shares this process's session with the
    // store, which a new daemon does not know; with no program's watcher alive, nobody else
    // would let it go.
    SecretServiceWatcher::forgetSession();
    return true;
}

bool KeyringDaemon::stop()
{
    daemon.stop();
    return waitForOwner(false);
}

bool KeyringDaemon::secretServiceOwned()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}
