#include "keyringdaemon.h"

#include "secretservicewatcher.h"
#include "testenvironment.h"

#include <QTest>

namespace {

// The daemon takes its name in well under a second; on a loaded machine it may take many.
constexpr int StartTimeoutMs = 30000;

bool waitForOwner(bool owned)
{
    return QTest::qWaitFor([owned] { return secretServiceAvailable() == owned; }, StartTimeoutMs);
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
    // The sandbox has no display either: a locked keyring would ask for its password on one and
    // wait for ever.
    if (!daemon.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets") },
            home.environment())) {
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
