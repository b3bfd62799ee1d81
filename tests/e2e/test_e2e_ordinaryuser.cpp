// The arrangement users have: the built corvane under an ordinary login account of its own, with
// its own home, runtime directory, session bus and keyring, and the agent (morvix-sim) running as
// root. The client is bound by file permissions as a user is, so what it creates shows the owner
// and the modes a user gets.

#include "endtoendsuite.h"
#include "privateloopback.h"
#include "profilefields.h"
#include "simulatedagent.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Desktop = EndToEndFixture::Desktop;
using User = EndToEndFixture::User;

const QString mainTitle = EndToEndFixture::mainTitle;
const QString profileTitle = QStringLiteral("Profile Manager");
const QString tipsTitle = QStringLiteral("Tips");
// Typed with xdotool, which types beyond ASCII only in a UTF-8 locale that not every machine has.
const ProfileFields office { QStringLiteral("Office"), QStringLiteral("vpn.example.org"),
    QStringLiteral("alice"), QStringLiteral("Gruesse-pw 7"), QStringLiteral("staff"),
    QStringLiteral("s3cret-42") };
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

class TestE2eOrdinaryUser : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void initTestCase();

    void userSavesAProfileConnectsAndDisconnects();

private:
    bool saveProfileInTheDialog();
    // Checks that the path belongs to the account and that only the account may write it.
    void verifyOwnedByTheAccount(const QString &path);
};

void TestE2eOrdinaryUser::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("Running the client under an account made for the test needs root");
    const QString unavailable = UserAccount::unavailableReason();
    QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable));
    const QString missing = EndToEndFixture::missingTools(Desktop::XWithNotificationArea);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

bool TestE2eOrdinaryUser::saveProfileInTheDialog()
{
    // From the one-time password field, where the focus starts, back to the profile button.
    if (!e2e->focusWindow(mainTitle)
        || !e2e->typeAndPress({}, { QStringLiteral("shift+Tab"), QStringLiteral("space") })
        || !e2e->waitFor([this] { return e2e->desktop().x().hasViewableTopLevel(profileTitle); },
            QStringLiteral("the profile dialog to open"), Waits::ProgramStartMs)
        || !e2e->focusWindow(profileTitle))
        return false;
    // The dialog's focus starts on the empty list; the form's fields follow in order.
    const QStringList fields { office.name, office.host, office.username, office.password,
        office.group, office.secret };
    for (const QString &field : fields) {
        if (!e2e->typeAndPress({}, { QStringLiteral("Tab") }) || !e2e->typeAndPress(field, {}))
            return false;
    }
    // New and Delete are disabled for a new profile, so the next stop is Save. The first profile
    // comes with a word on stored passwords, which the user acknowledges.
    return e2e->typeAndPress({}, { QStringLiteral("Tab"), QStringLiteral("space") })
        && e2e->waitFor([this] { return e2e->desktop().x().hasViewableTopLevel(tipsTitle); },
            QStringLiteral("the tips on saving the first profile"))
        && e2e->focusWindow(tipsTitle) && e2e->typeAndPress({}, { QStringLiteral("Return") })
        && e2e->waitFor([this] { return e2e->storedPassword(office.name) == office.password; },
            QStringLiteral("the password in the account's keyring"))
        && e2e->typeAndPress({}, { QStringLiteral("Escape") })
        && e2e->waitFor([this] { return !e2e->desktop().x().hasViewableTopLevel(profileTitle); },
            QStringLiteral("the profile dialog to close"));
}

void TestE2eOrdinaryUser::verifyOwnedByTheAccount(const QString &path)
{
    struct stat info
    {
    };
    QVERIFY2(::lstat(QFile::encodeName(path).constData(), &info) == 0, qPrintable(path));
    const QString shown = path + QLatin1Char(' ') + ownership(path);
    QVERIFY2(info.st_uid == e2e->account().uid() && info.st_gid == e2e->account().gid(),
        qPrintable(shown));
    QVERIFY2((info.st_mode & (S_IWGRP | S_IWOTH)) == 0, qPrintable(shown));
}

void TestE2eOrdinaryUser::userSavesAProfileConnectsAndDisconnects()
{
    QVERIFY2(e2e->start(Desktop::XWithNotificationArea, User::OrdinaryAccount) && e2e->startAgent(),
        e2e->reason());

    // Start: the account's client trusts root's agent and configures it.
    QVERIFY2(e2e->startClient() && e2e->waitForStartUp(), e2e->reason());

    // A profile made in the dialog: its password and secret go to the account's keyring.
    QVERIFY2(saveProfileInTheDialog(), e2e->reason());
    QCOMPARE(e2e->storedSecret(office.name), office.secret);
    const QJsonObject stored
        = QJsonDocument::fromJson(e2e->clientProfiles()).object().value(office.name).toObject();
    QCOMPARE(stored.value(QLatin1String("host")).toString(), office.host);
    QVERIFY(!stored.contains(QLatin1String("password")));

    // Connect with the one-time password, from the profile button back to its field.
    QVERIFY2(e2e->focusWindow(mainTitle) && e2e->typeAndPress({}, { QStringLiteral("Tab") })
            && e2e->typeAndPress(otp, { QStringLiteral("Return") }),
        e2e->reason());
    QVERIFY2(
        e2e->waitFor([this] { return !e2e->agent().requests(QStringLiteral("connect")).isEmpty(); },
            QStringLiteral("\"connect\"")),
        e2e->reason());
    const QJsonObject expectedParams {
        { QStringLiteral("group"), office.group },
        { QStringLiteral("host"), office.host },
        { QStringLiteral("password"), SimulatedAgent::hashed(office.password + otp) },
        { QStringLiteral("secret"), SimulatedAgent::hashed(office.secret) },
        { QStringLiteral("username"), office.username },
    };
    QCOMPARE(
        e2e->agent().requests(QStringLiteral("connect")).first().value(QLatin1String("params")),
        QJsonValue(expectedParams));
    QVERIFY2(e2e->waitFor([this] { return !e2e->mainWindowShown(); },
                 QStringLiteral("the window to hide into the tray")),
        e2e->reason());

    // A second start as the same account reaches the first through its private socket.
    QVERIFY2(e2e->startSecond(), e2e->reason());
    QVERIFY2(
        e2e->waitFor([this] { return e2e->mainWindowShown(); }, QStringLiteral("the window back")),
        e2e->reason());

    // The single-instance lock and socket, while the client runs: the account's, and private.
    const QString runtimeDir = e2e->account().runtimeDir();
    const QStringList locks = entriesEndingWith(runtimeDir, QStringLiteral(".lock"));
    const QStringList sockets = entriesEndingWith(runtimeDir, QStringLiteral(".sock"));
    QCOMPARE(locks.size(), 1);
    QCOMPARE(sockets.size(), 1);
    for (const QString &path : locks + sockets) {
        verifyOwnedByTheAccount(path);
        QVERIFY2(
            (fileMode(path) & 077) == 0, qPrintable(path + QLatin1Char(' ') + ownership(path)));
    }

    // Disconnect: with the inputs locked while connected, the focus rests on Disconnect.
    QVERIFY2(e2e->focusWindow(mainTitle) && e2e->typeAndPress({}, { QStringLiteral("space") }),
        e2e->reason());
    QVERIFY2(e2e->waitFor(
                 [this] { return !e2e->agent().requests(QStringLiteral("disconnect")).isEmpty(); },
                 QStringLiteral("\"disconnect\"")),
        e2e->reason());
    e2e->requestClose(mainTitle);
    QVERIFY2(e2e->waitFor([this] { return e2e->client().hasFinished(); },
                 QStringLiteral("the program to end")),
        e2e->reason());
    QVERIFY2(e2e->client().exitedWith(0), qPrintable(e2e->client().describe()));

    // The settings and profiles, written by the account's client: the account's own, and
    // writable by no one else.
    QCOMPARE(QJsonDocument::fromJson(e2e->clientSettings())
                 .object()
                 .value(QLatin1String("lastProfile"))
                 .toString(),
        office.name);
    const QString configDir = e2e->configDir();
    for (const QString &path : { configDir, configDir + QStringLiteral("/config.json"),
             configDir + QStringLiteral("/profile.json") })
        verifyOwnedByTheAccount(path);
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestE2eOrdinaryUser)
#include "test_e2e_ordinaryuser.moc"
