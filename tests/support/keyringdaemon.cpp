#include "keyringdaemon.h"

#include "testenvironment.h"
#include "waits.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>

namespace {

// The keyring's password, the same at each start, so a restarted daemon opens the keyring an
// earlier one created. --unlock takes all of standard input as the password, line break too.
const QByteArray KeyringPassword = QByteArrayLiteral("corvane-test\n");
const QString SecretsService = QStringLiteral("org.freedesktop.secrets");
const QString SecretsPath = QStringLiteral("/org/freedesktop/secrets");
// The keyring that --unlock creates and that libsecret's default alias names.
const QString LoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

bool waitForOwner(bool owned)
{
    return QTest::qWaitFor(
        [owned] { return secretServiceAvailable() == owned; }, Waits::HelperStartMs);
}

} // namespace

KeyringDaemon::KeyringDaemon() = default;

KeyringDaemon::~KeyringDaemon()
{
    daemon.stop();
}

bool KeyringDaemon::start(Keyring keyring)
{
    if (!home.isValid()) {
        error = QStringLiteral("no temporary home for the keyring");
        return false;
    }
    QStringList arguments { QStringLiteral("--foreground"),
        QStringLiteral("--components=secrets") };
    if (keyring == Keyring::Unlocked)
        arguments.append(QStringLiteral("--unlock"));
    if (!daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments, home.environment())) {
        error = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon.describe();
        return false;
    }
    // --unlock reads the keyring's password from standard input.
    if (keyring == Keyring::Unlocked)
        daemon.write(KeyringPassword);
    daemon.closeInput();
    if (!waitForOwner(true)) {
        error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service's name: ")
            + daemon.describe();
        return false;
    }
    return true;
}

bool KeyringDaemon::stop()
{
    daemon.stop();
    return waitForOwner(false);
}

bool KeyringDaemon::unlock()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The password travels as a secret of a plain session, as seahorse sends it.
    QDBusMessage open = QDBusMessage::createMethodCall(SecretsService, SecretsPath,
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
        error = QStringLiteral("no session with the keyring: ") + opened.errorMessage();
        return false;
    }
    const auto session = opened.arguments().at(1).value<QDBusObjectPath>();

    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << KeyringPassword << QStringLiteral("text/plain");
    secret.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(SecretsService, SecretsPath,
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(LoginCollection)) << QVariant::fromValue(secret);
    const QDBusMessage unlocked = bus.call(unlock);
    if (unlocked.type() != QDBusMessage::ReplyMessage) {
        error = QStringLiteral("the keyring did not unlock: ") + unlocked.errorMessage();
        return false;
    }
    return true;
}
