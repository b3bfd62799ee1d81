// The arrangement users have: the built corvane under an ordinary login account of its own, with
// its own home, runtime directory, session bus and keyring, and the agent (morvix-sim) running as
// root. The client is bound by file permissions as a user is, so what it creates shows the owner
// and the modes a user gets.

#include "endtoend.h"
#include "morvixsimprocess.h"
#include "ownedprocess.h"
#include "privateloopback.h"
#include "simulatedagent.h"
#include "testenvironment.h"
#include "useraccount.h"
#include "virtualdesktop.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using EndToEnd::mainTitle;
using EndToEnd::startupTimeoutMs;

const QString profileTitle = QStringLiteral("Profile Manager");
const QString tipsTitle = QStringLiteral("Tips");
// Typed with xdotool, which types beyond ASCII only in a UTF-8 locale that not every machine has.
const QString profileName = QStringLiteral("Office");
const QString host = QStringLiteral("vpn.example.org");
const QString username = QStringLiteral("alice");
const QString password = QStringLiteral("Gruesse-pw 7");
const QString group = QStringLiteral("staff");
const QString secret = QStringLiteral("s3cret-42");
const QString otp = QStringLiteral("482913");

// Owner and mode of a path as "uid:gid mode", so a failure shows all three.
QString ownership(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("%1 is missing").arg(path);
    return QStringLiteral("%1:%2 %3")
        .arg(info.st_uid)
        .arg(info.st_gid)
        .arg(info.st_mode & 07777, 0, 8);
}

// The entries of a directory whose names end so, with their paths.
QStringList entriesEndingWith(const QString &dir, const QString &suffix)
{
    QStringList found;
    for (const QString &name :
        QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.endsWith(suffix))
            found << dir + QLatin1Char('/') + name;
    }
    return found;
}

} // namespace

class TestE2eOrdinaryUser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void userSavesAProfileConnectsAndDisconnects();

private:
    QProcessEnvironment clientEnvironment() const;
    bool startClient(OwnedProcess &process);
    // Types into the focused widget, then presses the keys.
    bool typeAndPress(const QString &text, const QStringList &keys);
    bool saveProfileInTheDialog();
    // The value the account's keyring holds under the key, read as the account; null if none.
    QString keyringEntry(const QString &key);
    bool failWith(const QString &reason);
    bool mainWindowShown() { return desktop->x().hasViewableTopLevel(mainTitle); }
    bool focusWindow(const QString &title);
    QString configDir() const { return account->home() + QStringLiteral("/.config/Corvane"); }
    // Checks that the path belongs to the account and that only the account may write it.
    void verifyOwnedByTheAccount(const QString &path);

    QString why;
    std::unique_ptr<QTemporaryDir> scratch;
    std::unique_ptr<UserAccount> account;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<MorvixSimProcess> agent;
    std::unique_ptr<OwnedProcess> client;
    // Waits for what the client does; on a timeout, why says what did not come. The client runs
    // in the account's home, not in a ClientSandbox, and cleanup() tells how it fared.
    const EndToEndWait waitFor { agent, why };
};

void TestE2eOrdinaryUser::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("Running the client under an account made for the test needs root");
    const QString unavailable = UserAccount::unavailableReason();
    QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable));
    const QString missing = VirtualDesktop::missingTools();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(QFileInfo(QStringLiteral(CORVANE_BINARY)).isExecutable(), CORVANE_BINARY);
    QVERIFY2(QFileInfo(QStringLiteral(KEYRING_ENTRY_BINARY)).isExecutable(), KEYRING_ENTRY_BINARY);
}

void TestE2eOrdinaryUser::cleanup()
{
    if (QTest::currentTestFailed()) {
        if (desktop && desktop->x().isOpen()) {
            const QString shot = desktop->saveScreenshot(
                QStringLiteral(E2E_SCREENSHOT_DIR), QStringLiteral("failed-ordinary-user"));
            qInfo("Screenshot: %s", qPrintable(shot));
        }
        if (client)
            qInfo("client: %s", qPrintable(client->describe()));
        if (agent)
            qInfo("agent saw: %s", qPrintable(agent->methods().join(QLatin1Char(' '))));
    }
    // The client first, so it never sees its X server, agent or session bus vanish under it.
    client.reset();
    agent.reset();
    desktop.reset();
    account.reset();
    scratch.reset();
}

bool TestE2eOrdinaryUser::failWith(const QString &reason)
{
    why = reason;
    return false;
}

QProcessEnvironment TestE2eOrdinaryUser::clientEnvironment() const
{
    return VirtualDesktop::forQtProgram(account->environment(), desktop->displayName());
}

bool TestE2eOrdinaryUser::startClient(OwnedProcess &process)
{
    if (!account->start(process, QStringLiteral(CORVANE_BINARY), {}, clientEnvironment()))
        return failWith(QStringLiteral("corvane did not start: ") + process.describe());
    return true;
}

bool TestE2eOrdinaryUser::focusWindow(const QString &title)
{
    const XDisplay::Window window = desktop->x().viewableTopLevel(title);
    if (!window.id)
        return failWith(QStringLiteral("no window \"%1\" on the screen").arg(title));
    desktop->x().focus(window.id);
    return true;
}

bool TestE2eOrdinaryUser::typeAndPress(const QString &text, const QStringList &keys)
{
    if ((!text.isEmpty() && !desktop->typeText(text))
        || (!keys.isEmpty() && !desktop->pressKeys(keys)))
        return failWith(desktop->errorString());
    return true;
}

QString TestE2eOrdinaryUser::keyringEntry(const QString &key)
{
    OwnedProcess reader;
    if (!account->start(reader, QStringLiteral(KEYRING_ENTRY_BINARY), { key })
        || !QTest::qWaitFor([&reader] { return reader.hasFinished(); }, EndToEnd::actionTimeoutMs)
        || !reader.exitedWith(0)) {
        why = QStringLiteral("keyring-entry: ") + reader.describe();
        return QString();
    }
    return QString::fromUtf8(reader.output());
}

bool TestE2eOrdinaryUser::saveProfileInTheDialog()
{
    // From the one-time password field, where the focus starts, back to the profile button.
    if (!focusWindow(mainTitle)
        || !typeAndPress({}, { QStringLiteral("shift+Tab"), QStringLiteral("space") }))
        return false;
    if (!QTest::qWaitFor(
            [this] { return desktop->x().hasViewableTopLevel(profileTitle); }, startupTimeoutMs))
        return failWith(QStringLiteral("the profile dialog did not open"));
    if (!focusWindow(profileTitle))
        return false;
    // The dialog's focus starts on the empty list; the form's fields follow in order.
    const QStringList fields { profileName, host, username, password, group, secret };
    for (const QString &field : fields) {
        if (!typeAndPress({}, { QStringLiteral("Tab") }) || !typeAndPress(field, {}))
            return false;
    }
    // New and Delete are disabled for a new profile, so the next stop is Save.
    if (!typeAndPress({}, { QStringLiteral("Tab"), QStringLiteral("space") }))
        return false;
    // The first profile comes with a word on stored passwords, which the user acknowledges.
    if (!QTest::qWaitFor([this] { return desktop->x().hasViewableTopLevel(tipsTitle); },
            EndToEnd::actionTimeoutMs))
        return failWith(QStringLiteral("no tips on saving the first profile"));
    if (!focusWindow(tipsTitle) || !typeAndPress({}, { QStringLiteral("Return") }))
        return false;
    if (!QTest::qWaitFor(
            [this] { return keyringEntry(profileName) == password; }, EndToEnd::actionTimeoutMs))
        return failWith(QStringLiteral("the password never reached the account's keyring; ") + why);
    if (!typeAndPress({}, { QStringLiteral("Escape") })
        || !QTest::qWaitFor([this] { return !desktop->x().hasViewableTopLevel(profileTitle); },
            EndToEnd::actionTimeoutMs))
        return failWith(QStringLiteral("the profile dialog did not close"));
    return true;
}

void TestE2eOrdinaryUser::verifyOwnedByTheAccount(const QString &path)
{
    struct stat info
    {
    };
    QVERIFY2(::lstat(QFile::encodeName(path).constData(), &info) == 0, qPrintable(path));
    const QString shown = path + QLatin1Char(' ') + ownership(path);
    QVERIFY2(info.st_uid == account->uid() && info.st_gid == account->gid(), qPrintable(shown));
    QVERIFY2((info.st_mode & (S_IWGRP | S_IWOTH)) == 0, qPrintable(shown));
}

void TestE2eOrdinaryUser::userSavesAProfileConnectsAndDisconnects()
{
    account = std::make_unique<UserAccount>();
    QVERIFY2(account->isValid(), qPrintable(account->errorString()));
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    desktop = std::make_unique<VirtualDesktop>();
    QVERIFY2(
        desktop->start() && desktop->startNotificationArea(), qPrintable(desktop->errorString()));
    agent = std::make_unique<MorvixSimProcess>(scratch->filePath(QStringLiteral("agent.jsonl")));
    QVERIFY2(agent->startAsAgent(), qPrintable(agent->errorString()));

    // Start: the account's client trusts root's agent and configures it.
    client = std::make_unique<OwnedProcess>();
    QVERIFY2(startClient(*client), qPrintable(why));
    QVERIFY2(waitFor([this] { return mainWindowShown(); }, QStringLiteral("the main window"),
                 startupTimeoutMs),
        qPrintable(why + client->describe()));
    QVERIFY2(waitFor([this] { return !agent->requests(QStringLiteral("config")).isEmpty(); },
                 QStringLiteral("the first \"config\""), startupTimeoutMs),
        qPrintable(why + client->describe()));

    // A profile made in the dialog: its password and secret go to the account's keyring.
    QVERIFY2(saveProfileInTheDialog(), qPrintable(why));
    QCOMPARE(keyringEntry(profileName + QLatin1Char('\n')), secret);
    const QJsonObject stored
        = QJsonDocument::fromJson(readFile(configDir() + QStringLiteral("/profile.json")))
              .object()
              .value(profileName)
              .toObject();
    QCOMPARE(stored.value(QLatin1String("host")).toString(), host);
    QVERIFY(!stored.contains(QLatin1String("password")));

    // Connect with the one-time password, from the profile button back to its field.
    QVERIFY2(focusWindow(mainTitle) && typeAndPress({}, { QStringLiteral("Tab") })
            && typeAndPress(otp, { QStringLiteral("Return") }),
        qPrintable(why));
    QVERIFY2(waitFor([this] { return !agent->requests(QStringLiteral("connect")).isEmpty(); },
                 QStringLiteral("\"connect\"")),
        qPrintable(why));
    const QJsonObject expectedParams {
        { QStringLiteral("group"), group },
        { QStringLiteral("host"), host },
        { QStringLiteral("password"), SimulatedAgent::hashed(password + otp) },
        { QStringLiteral("secret"), SimulatedAgent::hashed(secret) },
        { QStringLiteral("username"), username },
    };
    QCOMPARE(agent->requests(QStringLiteral("connect")).first().value(QLatin1String("params")),
        QJsonValue(expectedParams));
    QVERIFY2(waitFor([this] { return !mainWindowShown(); },
                 QStringLiteral("the window to hide into the tray")),
        qPrintable(why));

    // A second start as the same account reaches the first through its private socket.
    OwnedProcess second;
    QVERIFY2(startClient(second), qPrintable(why));
    QVERIFY2(waitFor([&second] { return second.hasFinished(); },
                 QStringLiteral("the second start to hand over"), startupTimeoutMs),
        qPrintable(why + second.describe()));
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    QVERIFY2(waitFor([this] { return mainWindowShown(); }, QStringLiteral("the window back")),
        qPrintable(why));

    // The single-instance lock and socket, while the client runs: the account's, and private.
    const QStringList locks = entriesEndingWith(account->runtimeDir(), QStringLiteral(".lock"));
    const QStringList sockets = entriesEndingWith(account->runtimeDir(), QStringLiteral(".sock"));
    QCOMPARE(locks.size(), 1);
    QCOMPARE(sockets.size(), 1);
    for (const QString &path : locks + sockets) {
        verifyOwnedByTheAccount(path);
        QVERIFY2(
            (fileMode(path) & 077) == 0, qPrintable(path + QLatin1Char(' ') + ownership(path)));
    }

    // Disconnect: with the inputs locked while connected, the focus rests on Disconnect.
    QVERIFY2(
        focusWindow(mainTitle) && typeAndPress({}, { QStringLiteral("space") }), qPrintable(why));
    QVERIFY2(waitFor([this] { return !agent->requests(QStringLiteral("disconnect")).isEmpty(); },
                 QStringLiteral("\"disconnect\"")),
        qPrintable(why));
    desktop->x().requestClose(desktop->x().viewableTopLevel(mainTitle).id);
    QVERIFY2(
        waitFor([this] { return client->hasFinished(); }, QStringLiteral("the program to end")),
        qPrintable(why));
    QVERIFY2(client->exitedWith(0), qPrintable(client->describe()));

    // The settings and profiles, written by the account's client: the account's own, and
    // writable by no one else.
    const QString config = configDir() + QStringLiteral("/config.json");
    QCOMPARE(QJsonDocument::fromJson(readFile(config))
                 .object()
                 .value(QLatin1String("lastProfile"))
                 .toString(),
        profileName);
    for (const QString &path :
        { configDir(), config, configDir() + QStringLiteral("/profile.json") })
        verifyOwnedByTheAccount(path);
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestE2eOrdinaryUser)
#include "test_e2e_ordinaryuser.moc"
