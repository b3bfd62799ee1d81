// A credential store that is late, locked, failing or missing: what the program could not read it
// never writes back, it gets the credentials by itself once the store serves, and it tells the user
// when a credential could not be read when needed or could not be stored.
//
// The suite runs on a session bus of its own that starts nothing on demand, so the Secret Service
// is there only while the suite puts it there: the real gnome-keyring, or a stand-in that owns the
// name and answers every call with an error. The locked keyring also meets the built program on
// an X desktop, driven from outside as a person would.

#include "corvaneprobe.h"
#include "endtoendfixture.h"
#include "failingsecretservice.h"
#include "keyringdaemon.h"
#include "messageboxwatcher.h"
#include "morvixsimprocess.h"
#include "privateloopback.h"
#include "processsandbox.h"
#include "profiledialogdriver.h"
#include "storeprobe.h"
#include "windowfixture.h"

#include "keychainclass.h"
#include "loading.h"
#include "profilecredentials.h"
#include "profilemanager.h"
#include "secretservicewatcher.h"
#include "simulatedagent.h"
#include "waits.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

const QString OnOwnBus = QStringLiteral("CORVANE_ON_BUS_WITHOUT_SERVICES");

const ProfileFields Office { QStringLiteral("Office"), QStringLiteral("vpn.example.org"),
    QStringLiteral("alice"), QStringLiteral("office pw Grüße"), QStringLiteral("staff"),
    QStringLiteral("office s€cret") };
const ProfileFields Home { QStringLiteral("home"), QStringLiteral("home.example.org"),
    QStringLiteral("alice"), QStringLiteral(" home pw "), QStringLiteral("staff"),
    QStringLiteral("home secret") };

const QJsonObject Profiles {
    { Office.name, Office.fileEntry() },
    { Home.name, Home.fileEntry() },
};

QString inMemory(ProfileManager *manager, const QString &name)
{
    const QJsonObject stored = manager->profiles.value(name).toObject();
    return stored.value(QStringLiteral("password")).toString() + QStringLiteral(" | ")
        + stored.value(QStringLiteral("secret")).toString();
}

QString held(const ProfileFields &profile)
{
    return profile.password + QStringLiteral(" | ") + profile.secret;
}

QString inStore(const QString &name)
{
    StoreProbe probe;
    return probe.password(name) + QStringLiteral(" | ") + probe.secret(name);
}

const QString ProfileFile = QStringLiteral("profile.json");

// Changes Home's host in the open dialog and saves, as a user does: the host reaches the profile
// file, and the store still holds both profiles' credentials as they were.
void saveAHostChangeKeepingEveryCredential(
    ProfileDialogDriver &driver, ProfileManager *manager, const QString &profileFile)
{
    driver.clickRow(Home.name);
    QVERIFY(driver.type("lineEditHost", QStringLiteral("new.example.org")));
    driver.click("buttonSave");
    QVERIFY(!manager->isVisible());
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(inStore(Home.name), held(Home));
    QVERIFY(readFile(profileFile).contains("new.example.org"));
}

// The user's notice starts with one of these and ends with the store's own text.
const QString ReadNotice
    = QStringLiteral("Error: Saved passwords could not be read from the credential store: ");
const QString WriteNotice
    = QStringLiteral("Error: A password could not be saved in the credential store: ");

// How the store stands when the program starts.
enum class StoreAtStart {
    Failing, // a stand-in that fails every request
    None,
    Locked, // the real keyring, locked, its unlock prompt dismissed
};

// How the store stands when the program starts: a stand-in that fails every request, or none.
void storeAtStartRows()
{
    QTest::addColumn<bool>("failingAtStart");

    QTest::newRow("a store that fails at start, then the real keyring") << true;
    QTest::newRow("no store at start, then the real keyring") << false;
}

} // namespace

// What the store answers to the start's reads, while it holds both profiles' credentials.
enum class Answer {
    Value,
    NothingFound, // the real keyring, locked: the same answer as for a missing entry
    Error,
};
// When the credentials are used: before the store has answered, or after.
enum class When { WhileReading, Answered };
enum class Use { Save, Connect };

Q_DECLARE_METATYPE(StoreAtStart)
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(When)
Q_DECLARE_METATYPE(Use)

class TestLateCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storeThatComesLateKeepsEveryCredential_data();
    void storeThatComesLateKeepsEveryCredential();
    void storeThatTakesOverServesTheRunningProgram();
    void credentialsKeepWhatTheStoreHolds_data();
    void credentialsKeepWhatTheStoreHolds();
    void lockedKeyringKeepsEveryCredential_data();
    void lockedKeyringKeepsEveryCredential();
    void builtProgramKeepsEveryCredentialOfALockedKeyring();
    void storeThatKeepsFailingIsReportedOnceWhenNeeded();
    void connectWaitingForASlowStoreGoesOutOnce();
    void failedWriteIsReportedAndChangesNothingElse();
    void programLogsInOnceTheStoreComes_data();
    void programLogsInOnceTheStoreComes();

private:
    // Stores both profiles' credentials in the real keyring, then ends the keyring.
    bool seedStoreAndStopIt();
    static void forgetTheSuitesSession();

    std::unique_ptr<KeyringDaemon> keyring;
};

void TestLateCredentialStore::initTestCase()
{
    QVERIFY2(qEnvironmentVariable(OnOwnBus.toLatin1()) == QLatin1String("1"),
        "the suite must run on its own session bus");
    QVERIFY2(!secretServiceAvailable(), "a Secret Service is already on the suite's own bus");
}

void TestLateCredentialStore::init()
{
    // A keyring of the test's own: what one test stores no other test finds.
    keyring = std::make_unique<KeyringDaemon>();
}

void TestLateCredentialStore::cleanup()
{
    keyring.reset();
    QVERIFY(QTest::qWaitFor([] { return !secretServiceAvailable(); }, Waits::StoreMs));
    forgetTheSuitesSession();
}

void TestLateCredentialStore::forgetTheSuitesSession()
{
    // The suite's own look into the store (StoreProbe) shares this process's session with the
    // keyring it just ended, which the next daemon will not know. No program's watcher is alive
    // to let it go, so the suite does. While a program runs, its watcher alone must do it.
    SecretServiceWatcher::forgetSession();
}

bool TestLateCredentialStore::seedStoreAndStopIt()
{
    if (!keyring->start()) {
        qWarning("%s", qPrintable(keyring->errorString()));
        return false;
    }
    StoreProbe probe;
    for (const ProfileFields &profile : { Office, Home }) {
        if (!probe.writeProfile(profile.name, profile.password, profile.secret))
            return false;
    }
    if (!keyring->stop())
        return false;
    forgetTheSuitesSession();
    return true;
}

void TestLateCredentialStore::storeThatComesLateKeepsEveryCredential_data()
{
    storeAtStartRows();
}

void TestLateCredentialStore::storeThatComesLateKeepsEveryCredential()
{
    QFETCH(bool, failingAtStart);

    QVERIFY(seedStoreAndStopIt());
    FailingSecretService standIn;
    if (failingAtStart)
        QVERIFY(standIn.start());
    MessageBoxWatcher boxes;

    WindowFixture linked;
    QVERIFY(
        linked.startLinked(Profiles, { { "lastProfile", Office.name }, { "minimize", false } }));
    ProfileManager *manager = CorvaneProbe::profileManager(linked.window.get());
    QSignalSpy restored(manager, &ProfileManager::keyRestored);
    // Every read of the start has been answered once the probe's own has: none gave anything.
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(restored.size(), 0);
    QCOMPARE(inMemory(manager, Office.name), QStringLiteral(" | "));

    // The store comes up: the stand-in gives the name up and the real keyring takes it.
    QVERIFY(standIn.stop());
    QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 2, Waits::StoreMs);
    QCOMPARE(inMemory(manager, Office.name), held(Office));
    QCOMPARE(inMemory(manager, Home.name), held(Home));

    // One profile's host changes; nothing else is touched.
    ProfileDialogDriver driver(manager);
    QVERIFY(driver.open());
    saveAHostChangeKeepingEveryCredential(driver, manager, linked.env.configPath(ProfileFile));
    if (QTest::currentTestFailed())
        return;

    // The password is back where the connection takes it from.
    QVERIFY(linked.connectTunnel());
    const QJsonObject sent = linked.requests(QStringLiteral("connect")).last().params;
    QCOMPARE(sent.value("password").toString(), Office.password);
    QCOMPARE(sent.value("secret").toString(), Office.secret);
    QCOMPARE(boxes.seen(), QStringList());
}

void TestLateCredentialStore::storeThatTakesOverServesTheRunningProgram()
{
    QVERIFY(seedStoreAndStopIt());
    QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    MessageBoxWatcher boxes;
    WindowFixture linked;
    QVERIFY(
        linked.startLinked(Profiles, { { "lastProfile", Office.name }, { "minimize", false } }));
    ProfileManager *manager = CorvaneProbe::profileManager(linked.window.get());
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(inMemory(manager, Office.name), held(Office));

    // The keyring daemon ends and a new one takes the name over the same keyring, as after a
    // crash or a new login, while the program keeps running.
    QVERIFY(keyring->stop());
    QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));

    // The program's next request reaches the new daemon: a password typed now is stored there.
    const QString typed = QStringLiteral("typed after the takeover");
    ProfileDialogDriver driver(manager);
    QVERIFY(driver.open());
    driver.clickRow(Office.name);
    QVERIFY(driver.type("lineEditPassword", typed));
    driver.click("buttonSave");
    QVERIFY(!manager->isVisible());
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    // Any notice the user got says what the store refused.
    QCOMPARE(boxes.seen().join(QLatin1Char('\n')), QString());
    QCOMPARE(inStore(Office.name), typed + QStringLiteral(" | ") + Office.secret);
    QCOMPARE(inStore(Home.name), held(Home));
}

void TestLateCredentialStore::credentialsKeepWhatTheStoreHolds_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<When>("when");
    QTest::addColumn<Use>("use");
    // Whether Connect waits for a read of its own first.
    QTest::addColumn<bool>("connectWaits");
    // What memory holds of the first profile at the end, "password | secret".
    QTest::addColumn<QString>("inMemoryAtEnd");

    const QString none = QStringLiteral(" | ");
    const QString office = held(Office);
    QTest::newRow("value, saved while reading")
        << Answer::Value << When::WhileReading << Use::Save << false << office;
    QTest::newRow("value, saved once answered")
        << Answer::Value << When::Answered << Use::Save << false << office;
    QTest::newRow("value, connected while reading")
        << Answer::Value << When::WhileReading << Use::Connect << false << office;
    QTest::newRow("value, connected once answered")
        << Answer::Value << When::Answered << Use::Connect << false << office;
    QTest::newRow("nothing found, saved while reading")
        << Answer::NothingFound << When::WhileReading << Use::Save << false << none;
    QTest::newRow("nothing found, saved once answered")
        << Answer::NothingFound << When::Answered << Use::Save << false << none;
    QTest::newRow("nothing found, connected while reading")
        << Answer::NothingFound << When::WhileReading << Use::Connect << false << none;
    // Unlocked before Connect: reading again gives what the keyring holds.
    QTest::newRow("nothing found, connected once answered")
        << Answer::NothingFound << When::Answered << Use::Connect << true << office;
    QTest::newRow("error, saved while reading")
        << Answer::Error << When::WhileReading << Use::Save << false << none;
    QTest::newRow("error, saved once answered")
        << Answer::Error << When::Answered << Use::Save << false << none;
    QTest::newRow("error, connected while reading")
        << Answer::Error << When::WhileReading << Use::Connect << false << none;
    QTest::newRow("error, connected once answered")
        << Answer::Error << When::Answered << Use::Connect << true << none;
}

void TestLateCredentialStore::credentialsKeepWhatTheStoreHolds()
{
    QFETCH(Answer, answer);
    QFETCH(When, when);
    QFETCH(Use, use);
    QFETCH(bool, connectWaits);
    QFETCH(QString, inMemoryAtEnd);

    QVERIFY(seedStoreAndStopIt());
    FailingSecretService standIn;
    if (answer == Answer::Error) {
        QVERIFY(standIn.start());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read")));
    } else {
        QVERIFY2(keyring->start(answer == Answer::NothingFound ? KeyringDaemon::Keyring::Locked
                                                               : KeyringDaemon::Keyring::Unlocked),
            qPrintable(keyring->errorString()));
    }

    QJsonObject profiles = Profiles;
    KeyChainClass keyChain;
    ProfileCredentials credentials(keyChain, profiles);
    credentials.readAll();
    if (when == When::Answered)
        QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    bool unlocked = false;
    if (use == Use::Save) {
        // The form shows the password memory holds: none before the store answered.
        credentials.write(
            Office.name, profiles.value(Office.name).toObject().value("password").toString());
    } else {
        if (answer == Answer::NothingFound && when == When::Answered)
            unlocked = keyring->unlock();
        int done = 0;
        QCOMPARE(
            credentials.readAgainBeforeUse(Office.name, this, [&done] { ++done; }), connectWaits);
        if (connectWaits)
            QTRY_COMPARE_WITH_TIMEOUT(done, 1, Waits::StoreMs);
    }
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    const QJsonObject shown = profiles.value(Office.name).toObject();
    QCOMPARE(shown.value("password").toString() + QStringLiteral(" | ")
            + shown.value("secret").toString(),
        inMemoryAtEnd);

    // The store, serving again, holds every credential it held.
    if (answer == Answer::Error) {
        QVERIFY(standIn.stop());
        QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    } else if (answer == Answer::NothingFound && !unlocked) {
        QVERIFY2(keyring->unlock(), qPrintable(keyring->errorString()));
    }
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(inStore(Home.name), held(Home));
}

void TestLateCredentialStore::lockedKeyringKeepsEveryCredential_data()
{
    QTest::addColumn<bool>("openedWhileLocked");

    QTest::newRow("dialog first opened while the keyring is locked") << true;
    QTest::newRow("dialog first opened once it is unlocked") << false;
}

void TestLateCredentialStore::lockedKeyringKeepsEveryCredential()
{
    QFETCH(bool, openedWhileLocked);

    // A desktop that logs in without a password: the keyring is there but locked, and with no
    // prompter on the bus its unlock prompt is dismissed, so every read finds "nothing".
    QVERIFY(seedStoreAndStopIt());
    QVERIFY2(keyring->start(KeyringDaemon::Keyring::Locked), qPrintable(keyring->errorString()));
    MessageBoxWatcher boxes;
    WindowFixture linked;
    QVERIFY(
        linked.startLinked(Profiles, { { "lastProfile", Office.name }, { "minimize", false } }));
    ProfileManager *manager = CorvaneProbe::profileManager(linked.window.get());
    QSignalSpy restored(manager, &ProfileManager::keyRestored);
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(restored.size(), 0);
    QCOMPARE(inMemory(manager, Home.name), QStringLiteral(" | "));

    ProfileDialogDriver driver(manager);
    if (openedWhileLocked) {
        QVERIFY(driver.open());
        QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
        QCOMPARE(driver.field("lineEditPassword")->text(), QString());
    }
    // The user unlocks it elsewhere; the Secret Service keeps its owner.
    QVERIFY2(keyring->unlock(), qPrintable(keyring->errorString()));
    if (!openedWhileLocked)
        QVERIFY(driver.open());

    // One profile's host changes, and that is all that changes.
    saveAHostChangeKeepingEveryCredential(driver, manager, linked.env.configPath(ProfileFile));
    if (QTest::currentTestFailed())
        return;

    // Connect reads once more what was not found, and sends what the keyring holds.
    QVERIFY(linked.chooseProfile(Office.name));
    QVERIFY(linked.connectTunnel());
    const QJsonObject sent = linked.requests(QStringLiteral("connect")).last().params;
    QCOMPARE(sent.value("password").toString(), Office.password);
    QCOMPARE(sent.value("secret").toString(), Office.secret);
    QCOMPARE(boxes.seen(), QStringList());
}

void TestLateCredentialStore::builtProgramKeepsEveryCredentialOfALockedKeyring()
{
    using Desktop = EndToEndFixture::Desktop;
    const QString missing = EndToEndFixture::missingTools(Desktop::X);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    const QString mainTitle = EndToEndFixture::mainTitle;
    const QString profileTitle = QStringLiteral("Profile Manager");
    const QString errorTitle = QStringLiteral("Error");
    // The agent refuses a connect whose password is this one-time password alone.
    const QString lockedOtp = QStringLiteral("111111");
    const QString goodOtp = QStringLiteral("246810");
    const QString newHost = QStringLiteral("new.example.org");

    QVERIFY(seedStoreAndStopIt());
    QVERIFY2(keyring->start(KeyringDaemon::Keyring::Locked), qPrintable(keyring->errorString()));
    EndToEndFixture e2e;
    QVERIFY2(e2e.start(Desktop::X)
            && e2e.startAgent({ QStringLiteral("--reject-password"), lockedOtp })
            && e2e.writeProfiles(Profiles)
            && e2e.writeSettings(
                QJsonObject { { "lastProfile", Office.name }, { "minimize", false } })
            && e2e.startClient() && e2e.waitForStartUp(),
        e2e.reason());

    // Connect while the keyring is locked: the program reads the password once more, finds
    // nothing again, and sends the one-time password alone, which the agent refuses. The store
    // answers the program's requests in the order they were made, so by then every read of the
    // start has found nothing too.
    QVERIFY2(e2e.focusWindow(mainTitle) && e2e.typeAndPress(lockedOtp, { QStringLiteral("Return") })
            && e2e.waitFor([&] { return e2e.desktop().x().hasViewableTopLevel(errorTitle); },
                QStringLiteral("the refusal's error box"))
            && e2e.focusWindow(errorTitle) && e2e.typeAndPress({}, { QStringLiteral("Return") })
            && e2e.waitFor([&] { return !e2e.desktop().x().hasViewableTopLevel(errorTitle); },
                QStringLiteral("the error box to close")),
        e2e.reason());
    QCOMPARE(e2e.agent().requests(QStringLiteral("connect")).size(), 1);
    const QJsonObject refused
        = e2e.agent().requests(QStringLiteral("connect")).first().value("params").toObject();
    QCOMPARE(refused.value("password").toString(), SimulatedAgent::hashed(lockedOtp));

    // The user unlocks the keyring elsewhere; the Secret Service keeps its owner.
    QVERIFY2(keyring->unlock(), qPrintable(keyring->errorString()));

    // The dialog opens from the profile button, just before the one-time password field. The
    // user picks Home by typing its first letter in the list and changes its host. An existing
    // profile's name cannot be edited, so Tab goes from the list to the host; New and Delete
    // come before Save.
    QVERIFY2(e2e.focusWindow(mainTitle)
            && e2e.typeAndPress({}, { QStringLiteral("shift+Tab"), QStringLiteral("space") })
            && e2e.waitFor([&] { return e2e.desktop().x().hasViewableTopLevel(profileTitle); },
                QStringLiteral("the profile dialog to open"))
            && e2e.focusWindow(profileTitle) && e2e.typeAndPress(Home.name.left(1), {})
            && e2e.typeAndPress({}, { QStringLiteral("Tab"), QStringLiteral("ctrl+a") })
            && e2e.typeAndPress(
                newHost, QStringList(7, QStringLiteral("Tab")) << QStringLiteral("space"))
            && e2e.waitFor([&] { return !e2e.desktop().x().hasViewableTopLevel(profileTitle); },
                QStringLiteral("the profile dialog to close")),
        e2e.reason());
    QVERIFY2(e2e.waitFor([&] { return e2e.clientProfiles().contains(newHost.toUtf8()); },
                 QStringLiteral("the new host in the profile file")),
        e2e.reason());

    // Connect, from the profile button back to the one-time password, sends what the keyring
    // holds.
    QVERIFY2(e2e.focusWindow(mainTitle)
            && e2e.typeAndPress({}, { QStringLiteral("Tab"), QStringLiteral("ctrl+a") })
            && e2e.typeAndPress(goodOtp, { QStringLiteral("Return") })
            && e2e.waitFor(
                [&] { return e2e.agent().requests(QStringLiteral("connect")).size() == 2; },
                QStringLiteral("the second \"connect\"")),
        e2e.reason());
    const QJsonObject sent
        = e2e.agent().requests(QStringLiteral("connect")).last().value("params").toObject();
    QCOMPARE(sent.value("host").toString(), Office.host);
    QCOMPARE(sent.value("password").toString(), SimulatedAgent::hashed(Office.password + goodOtp));
    QCOMPARE(sent.value("secret").toString(), SimulatedAgent::hashed(Office.secret));

    // The user disconnects and closes the program; the keyring holds all it held.
    QVERIFY2(e2e.waitFor([&] { return !e2e.agent().requests(QStringLiteral("status")).isEmpty(); },
                 QStringLiteral("\"status\" once the tunnel is up"))
            && e2e.focusWindow(mainTitle) && e2e.typeAndPress({}, { QStringLiteral("space") })
            && e2e.waitFor(
                [&] { return !e2e.agent().requests(QStringLiteral("disconnect")).isEmpty(); },
                QStringLiteral("\"disconnect\"")),
        e2e.reason());
    e2e.requestClose(mainTitle);
    QVERIFY2(e2e.waitFor(
                 [&] { return e2e.client().hasFinished(); }, QStringLiteral("the program to end")),
        e2e.reason());
    QVERIFY2(e2e.client().exitedWith(0), qPrintable(e2e.client().describe()));
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(inStore(Home.name), held(Home));
}

void TestLateCredentialStore::storeThatKeepsFailingIsReportedOnceWhenNeeded()
{
    QVERIFY(seedStoreAndStopIt());
    FailingSecretService standIn;
    QVERIFY(standIn.start());
    MessageBoxWatcher boxes;
    // The log names the first profile that failed, once, and never a credential.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^Could not read the secret of profile \"%1\" from "
                                          "the credential store: .*%2$")
                               .arg(Office.name, FailingSecretService::ErrorText)));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Could not read")));
    // What was never read is never written, so no write can fail either.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("^Could not store")));

    WindowFixture linked;
    QVERIFY(
        linked.startLinked(Profiles, { { "lastProfile", Office.name }, { "minimize", false } }));
    ProfileManager *manager = CorvaneProbe::profileManager(linked.window.get());
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    // Start-up says nothing: a keyring that comes up a little later is no news to the user.
    QCOMPARE(boxes.seen(), QStringList());

    // Opening the dialog needs the passwords: they are read again, and the failure is told, with
    // the store's own words.
    ProfileDialogDriver driver(manager);
    QVERIFY(driver.open());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, Waits::StoreMs);
    QVERIFY2(boxes.seen().first().startsWith(ReadNotice), qPrintable(boxes.seen().first()));
    QVERIFY2(boxes.seen().first().contains(FailingSecretService::ErrorText),
        qPrintable(boxes.seen().first()));

    // A host change is saved to the file; the credentials it never had are left alone.
    driver.clickRow(Home.name);
    QVERIFY(driver.type("lineEditHost", QStringLiteral("new.example.org")));
    driver.click("buttonSave");
    QVERIFY(!manager->isVisible());
    QVERIFY(readFile(linked.env.configPath(ProfileFile)).contains("new.example.org"));

    // Connecting reads them once more before it sends; the store fails again, in the same
    // episode, so the user is not told twice, and the connection goes ahead without them.
    QVERIFY(linked.chooseProfile(Office.name));
    QVERIFY(linked.connectTunnel());
    QJsonObject sent = linked.requests(QStringLiteral("connect")).last().params;
    QCOMPARE(sent.value("host").toString(), Office.host);
    QVERIFY(!sent.contains("password"));
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(boxes.seen().size(), 1);
    QTest::mouseClick(linked.widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QTRY_VERIFY(linked.tunnelDown());

    // The real keyring takes over: it holds what it held, and the program has it all again.
    QVERIFY(standIn.stop());
    QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(inMemory(manager, Home.name), held(Home), Waits::StoreMs);
    QTRY_COMPARE_WITH_TIMEOUT(inMemory(manager, Office.name), held(Office), Waits::StoreMs);
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(inStore(Home.name), held(Home));
    QVERIFY(linked.connectTunnel());
    sent = linked.requests(QStringLiteral("connect")).last().params;
    QCOMPARE(sent.value("password").toString(), Office.password);
    QCOMPARE(boxes.seen().size(), 1);
}

void TestLateCredentialStore::connectWaitingForASlowStoreGoesOutOnce()
{
    FailingSecretService standIn;
    QVERIFY(standIn.start());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Could not read")));
    MessageBoxWatcher boxes;
    WindowFixture linked;
    QVERIFY(
        linked.startLinked(Profiles, { { "lastProfile", Office.name }, { "minimize", false } }));
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));

    // The store that failed at start is asked again, and is slow to answer this time.
    standIn.holdAnswers();
    auto *connectButton = linked.widget<QPushButton>("buttonConnect");
    QTest::mouseClick(connectButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return standIn.heldAnswers() > 0; }, Waits::StoreMs));
    auto *busy = linked.widget<Loading>("progressBar");
    QVERIFY(busy->isRunning());
    QVERIFY(linked.trayShows(CorvaneProbe::connectingIcon(linked.window.get())));

    // Impatient: another click, Enter with a one-time password, the tray's Connect.
    QTest::mouseClick(connectButton, Qt::LeftButton);
    auto *otp = linked.widget<QLineEdit>("lineEditOTP");
    otp->setText(QStringLiteral("123456"));
    QTest::keyClick(otp, Qt::Key_Return);
    CorvaneProbe::trayConnect(linked.window.get())->trigger();

    QVERIFY(linked.waitForEarlierRequests());
    QCOMPARE(linked.requests(QStringLiteral("connect")).size(), 0);
    QVERIFY(standIn.releaseAnswers() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(linked.tunnelUp(), Waits::StoreMs);
    QVERIFY(linked.waitForEarlierRequests());
    QCOMPARE(linked.requests(QStringLiteral("connect")).size(), 1);
}

void TestLateCredentialStore::failedWriteIsReportedAndChangesNothingElse()
{
    QVERIFY(seedStoreAndStopIt());
    QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    MessageBoxWatcher boxes;
    WindowFixture linked;
    QVERIFY(linked.startLinked(Profiles, { { "lastProfile", Home.name }, { "minimize", false } }));
    ProfileManager *manager = CorvaneProbe::profileManager(linked.window.get());
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(inMemory(manager, Home.name), held(Home));

    // The store stops serving just before the user saves a new password.
    QVERIFY(keyring->stop());
    FailingSecretService standIn;
    QVERIFY(standIn.start());
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^Could not store the password of profile \"%1\" in the "
                                          "credential store: ")
                               .arg(Home.name)));
    ProfileDialogDriver driver(manager);
    QVERIFY(driver.open());
    driver.clickRow(Home.name);
    const QString typed = QStringLiteral("typed pw");
    QVERIFY(driver.type("lineEditPassword", typed));
    QVERIFY(driver.type("lineEditHost", QStringLiteral("new.example.org")));
    driver.click("buttonSave");
    // Three writes fail (the password and both secrets), and the user hears of it once.
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen().size(), 1, Waits::StoreMs);
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY2(boxes.seen().first().startsWith(WriteNotice), qPrintable(boxes.seen().first()));
    QVERIFY2(boxes.seen().first().contains(FailingSecretService::ErrorText),
        qPrintable(boxes.seen().first()));

    // The file took the host, the store kept what it had, and memory what the user typed.
    QVERIFY(readFile(linked.env.configPath(ProfileFile)).contains("new.example.org"));
    QVERIFY(standIn.stop());
    QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(inStore(Home.name), held(Home));
    QCOMPARE(inMemory(manager, Home.name), typed + QStringLiteral(" | ") + Home.secret);
    QVERIFY(linked.chooseProfile(Home.name));
    QVERIFY(linked.connectTunnel());
    QCOMPARE(linked.requests(QStringLiteral("connect")).last().params.value("password"),
        QJsonValue(typed));

    // The next save that reaches the store stores what the user typed.
    QTest::mouseClick(linked.widget<QPushButton>("buttonConnect"), Qt::LeftButton);
    QTRY_VERIFY(linked.tunnelDown());
    QVERIFY(driver.open());
    driver.click("buttonSave");
    QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
    QCOMPARE(inStore(Home.name), typed + QStringLiteral(" | ") + Home.secret);
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(boxes.seen().size(), 1);
}

void TestLateCredentialStore::programLogsInOnceTheStoreComes_data()
{
    QTest::addColumn<StoreAtStart>("atStart");

    QTest::newRow("a store that fails at start, then the real keyring") << StoreAtStart::Failing;
    QTest::newRow("no store at start, then the real keyring") << StoreAtStart::None;
    QTest::newRow("the real keyring locked at start, then unlocked") << StoreAtStart::Locked;
}

void TestLateCredentialStore::programLogsInOnceTheStoreComes()
{
    QFETCH(StoreAtStart, atStart);

    QVERIFY(seedStoreAndStopIt());
    FailingSecretService standIn;
    if (atStart == StoreAtStart::Failing)
        QVERIFY(standIn.start());
    if (atStart == StoreAtStart::Locked)
        QVERIFY2(
            keyring->start(KeyringDaemon::Keyring::Locked), qPrintable(keyring->errorString()));

    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString configDir = sandbox.configHome() + QStringLiteral("/Corvane");
    QVERIFY(QDir().mkpath(configDir));
    const QByteArray profileFile = QJsonDocument(Profiles).toJson();
    QVERIFY(writeFile(configDir + QStringLiteral("/profile.json"), profileFile));
    QVERIFY(writeFile(configDir + QStringLiteral("/config.json"),
        QJsonDocument(QJsonObject { { "autoLogin", true }, { "lastProfile", Office.name },
                          { "minimize", false } })
            .toJson()));

    QTemporaryDir scratch;
    MorvixSimProcess agent(scratch.filePath(QStringLiteral("agent.jsonl")));
    QVERIFY2(agent.startAsAgent(), qPrintable(agent.errorString()));
    OwnedProcess program;
    QVERIFY(program.start(QStringLiteral(CORVANE_BINARY), {}, sandbox.environment()));
    QTRY_VERIFY2_WITH_TIMEOUT(
        !agent.requests(QStringLiteral("config")).isEmpty() || !program.isRunning(),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    QVERIFY2(program.isRunning(), qPrintable(program.describe()));

    // Auto-login waits for the password. The store comes, or is unlocked in place: the program
    // reads again by itself, and logs in with what the store held, as if it had been there from
    // the start.
    if (atStart == StoreAtStart::Locked) {
        QVERIFY(StoreProbe().waitForEarlierJobs(Waits::StoreMs));
        QVERIFY(agent.requests(QStringLiteral("connect")).isEmpty());
        QVERIFY2(keyring->unlock(), qPrintable(keyring->errorString()));
    } else {
        QVERIFY(standIn.stop());
        QVERIFY2(keyring->start(), qPrintable(keyring->errorString()));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(!agent.requests(QStringLiteral("connect")).isEmpty(),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    const QJsonObject sent
        = agent.requests(QStringLiteral("connect")).first().value("params").toObject();
    QCOMPARE(sent.value("host").toString(), Office.host);
    QCOMPARE(sent.value("password").toString(), SimulatedAgent::hashed(Office.password));
    QCOMPARE(sent.value("secret").toString(), SimulatedAgent::hashed(Office.secret));
    QVERIFY2(program.isRunning(), qPrintable(program.describe()));
    program.stop();

    QCOMPARE(readFile(configDir + QStringLiteral("/profile.json")), profileFile);
    QCOMPARE(inStore(Office.name), held(Office));
    QCOMPARE(inStore(Home.name), held(Home));
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestLateCredentialStore)
#include "test_latecredentialstore.moc"
