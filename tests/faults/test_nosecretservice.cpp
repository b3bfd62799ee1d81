#include "messageboxwatcher.h"
#include "ownedprocess.h"
#include "privateloopback.h"
#include "processsandbox.h"
#include "profiledialogdriver.h"
#include "storeprobe.h"
#include "testenvironment.h"

#include "agentprotocol.h"
#include "profilemanager.h"
#include "simulatedagent.h"
#include "waits.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

namespace {

// This suite runs with the session bus pointed here, where nothing listens: there is no Secret
// Service, and no bus at all, to ask.
const QString NoBus = QStringLiteral("unix:path=/nonexistent/corvane-no-bus");

const QJsonObject Profiles {
    { "Office",
        QJsonObject {
            { "group", "staff" }, { "host", "vpn.example.org" }, { "username", "alice" } } },
    { "home",
        QJsonObject { { "group", "" }, { "host", "home.example.org" }, { "username", "jörg" } } },
};

QList<ReceivedRequest> requestsFor(const SimulatedAgent &agent, const QString &method)
{
    QList<ReceivedRequest> found;
    for (const ReceivedRequest &request : agent.requests()) {
        if (request.method == method)
            found.append(request);
    }
    return found;
}

} // namespace

// No credential store reachable at all: the program must start, load its profiles without their
// passwords, keep working, and never wait on the store.
class TestNoSecretService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void programStartsAndKeepsWorking();
    void profilesLoadAndSaveWithoutPasswords();
};

void TestNoSecretService::initTestCase()
{
    QCOMPARE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), NoBus);
}

void TestNoSecretService::programStartsAndKeepsWorking()
{
    ProcessSandbox sandbox;
    QVERIFY(sandbox.isValid());
    const QString configDir = sandbox.configHome() + QStringLiteral("/Corvane");
    QVERIFY(QDir().mkpath(configDir));
    const QByteArray profileFile = QJsonDocument(Profiles).toJson();
    const QByteArray configFile = QJsonDocument(
        QJsonObject { { "autoLogin", true }, { "lastProfile", "Office" },
            { "minimize", false } }).toJson();
    QVERIFY(writeFile(configDir + QStringLiteral("/profile.json"), profileFile));
    QVERIFY(writeFile(configDir + QStringLiteral("/config.json"), configFile));

    SimulatedAgent agent;
    QVERIFY2(agent.listen(QHostAddress(QHostAddress::LocalHost), agentPort),
        qPrintable(agent.errorString()));
    QProcessEnvironment environment = sandbox.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), NoBus);

    OwnedProcess program;
    program.start(QStringLiteral(CORVANE_BINARY), {}, environment);
    // The window links up only after the constructor has loaded the profiles and asked the store
    // for every password: a store that held the start up would hold this back.
    QTRY_VERIFY2_WITH_TIMEOUT(!requestsFor(agent, "config").isEmpty() || !program.isRunning(),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    QVERIFY2(program.isRunning(), qPrintable(program.describe()));

    // Auto-login waits for a restored password, which never comes. A lost tunnel still brings a
    // reconnect, and its rejection a full connect of the preselected profile: the profiles are
    // there, without passwords, and the event loop runs on.
    agent.scriptReply(QStringLiteral("reconnect"),
        QJsonObject { { "jsonrpc", "2.0" }, { "id", ReconnectId },
            { "error", QJsonObject { { "code", -32001 }, { "message", "Tunnel gone" } } } });
    agent.sendTunnelLost();
    QTRY_VERIFY2_WITH_TIMEOUT(!requestsFor(agent, "connect").isEmpty() || !program.isRunning(),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    QVERIFY2(program.isRunning(), qPrintable(program.describe()));
    const QList<ReceivedRequest> connects = requestsFor(agent, "connect");
    QCOMPARE(connects.size(), 1);
    QCOMPARE(requestsFor(agent, "reconnect").size(), 1);
    QCOMPARE(connects.first().params,
        (QJsonObject {
            { "group", "staff" }, { "host", "vpn.example.org" }, { "username", "alice" } }));

    // A second start still reaches the first one and ends.
    OwnedProcess second;
    second.start(QStringLiteral(CORVANE_BINARY), {}, environment);
    QTRY_VERIFY2_WITH_TIMEOUT(
        second.hasFinished(), qPrintable(second.describe()), Waits::ProgramStartMs);
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    QVERIFY2(program.isRunning(), qPrintable(program.describe()));

    // Nothing was written over: the profiles are all still in their file.
    QCOMPARE(readFile(configDir + QStringLiteral("/profile.json")), profileFile);
    program.kill();
}

void TestNoSecretService::profilesLoadAndSaveWithoutPasswords()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    QVERIFY(writeFile(
        env.configPath(QStringLiteral("profile.json")), QJsonDocument(Profiles).toJson()));

    ProfileManager manager;
    QSignalSpy restored(&manager, &ProfileManager::keyRestored);
    QVERIFY(startLikeMainWindow(manager));
    QCOMPARE(manager.profileModel->stringList(), (QStringList { "Office", "home" }));
    // Every read has failed once a later job has finished: the store answers, with an error.
    StoreProbe probe;
    QCOMPARE(probe.password(QStringLiteral("Office")), StoreProbe::NoEntry);
    QCOMPARE(restored.size(), 0);
    QCOMPARE(manager.profiles, Profiles);

    // Saving writes the file; the password cannot be kept anywhere but in memory.
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.saveNewProfile({ "Lab", "lab.example.org", "bob", "lab pw", "", "lab secret" }));
    QCOMPARE(probe.password(QStringLiteral("Lab")), StoreProbe::NoEntry);
    QCOMPARE(manager.profiles.value("Lab").toObject().value("password").toString(),
        QStringLiteral("lab pw"));
    // Opening the dialog asked the store once more, and the user hears that it did not serve;
    // the password typed then could not be stored, which is news of its own, told once.
    // The two answers may come in either order.
    QTRY_COMPARE(boxes.seen().size(), 2);
    const QString told = boxes.seen().join(QLatin1Char('\n'));
    QCOMPARE(told.count("Error: Saved passwords could not be read from the credential store: "), 1);
    QCOMPARE(told.count("Error: A password could not be saved in the credential store: "), 1);

    ProfileManager restarted;
    QVERIFY(restarted.loadProfiles());
    QJsonObject expected = Profiles;
    expected.insert("Lab",
        QJsonObject { { "group", "" }, { "host", "lab.example.org" }, { "username", "bob" } });
    QCOMPARE(restarted.profiles, expected);
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestNoSecretService)
#include "test_nosecretservice.moc"
