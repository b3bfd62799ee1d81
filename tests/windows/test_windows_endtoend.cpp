#include "configmanager.h"
#include "globals.h"
#include "messageboxwatcher.h"
#include "morvixsimprocess.h"
#include "ownedprocess.h"
#include "profiledialogdriver.h"
#include "profilemanager.h"
#include "simulatedagent.h"
#include "storeprobe.h"
#include "testenvironment.h"

#include <QDir>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// A start, its link to the agent and its first requests take a few seconds under Wine.
constexpr auto AgentAnswers = 30s;
// A second start hands over to the first and ends; under Wine in about half a second.
constexpr auto HandOver = 20s;

const ProfileFields Office { QStringLiteral("Office"), QStringLiteral("vpn.example.org"),
    QStringLiteral("alice"), QStringLiteral("pass wörd 7"), QString(), QString() };

} // namespace

// corvane.exe beside morvix-sim.exe, as a person on Windows meets them: the program applies its
// configuration, a profile saved through the profile dialog keeps its password in the Credential
// Manager, a start with automatic login connects with that stored password, and a second start
// hands over to the first and ends.
class TestWindowsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aStartConnectsWithTheStoredPasswordAndASecondHandsOver();

private:
    void saveProfileAndAutomaticLogin();
    static QProcessEnvironment programEnvironment();
};

void TestWindowsEndToEnd::initTestCase()
{
    REQUIRE_SECRET_SERVICE();
    // The program's own folders: Qt's per-user application data of the application "Corvane".
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    configDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    tempDir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    QVERIFY2(configDir.contains(QLatin1String("AppData")), qPrintable(configDir));
    QVERIFY(QDir(configDir).removeRecursively());
    QVERIFY(QDir().mkpath(configDir));
}

void TestWindowsEndToEnd::saveProfileAndAutomaticLogin()
{
    MessageBoxWatcher boxes;
    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.saveNewProfile(Office));
    StoreProbe store;
    QVERIFY2(store.waitForEarlierJobs(), "the Credential Manager did not answer");

    ConfigManager config;
    QVERIFY(config.loadConfig());
    config.config.insert(ConfigKey::AutoLogin, true);
    config.config.insert(ConfigKey::LastProfile, Office.name);
    config.saveConfig();
}

QProcessEnvironment TestWindowsEndToEnd::programEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void TestWindowsEndToEnd::aStartConnectsWithTheStoredPasswordAndASecondHandsOver()
{
    saveProfileAndAutomaticLogin();
    if (QTest::currentTestFailed())
        return;
    // The profile file holds no password: only the Credential Manager has it.
    QVERIFY(
        !readFile(configDir + QStringLiteral("/profile.json")).contains(Office.password.toUtf8()));

    const QString record = tempDir + QStringLiteral("/corvane-e2e-record.jsonl");
    QFile::remove(record);
    MorvixSimProcess agent(record);
    QVERIFY2(agent.startAsAgent(), qPrintable(agent.errorString()));

    OwnedProcess first;
    QVERIFY2(first.start(QStringLiteral(CORVANE_BINARY), {}, programEnvironment()),
        qPrintable(first.describe()));
    QTRY_VERIFY2_WITH_TIMEOUT(!agent.requests(QStringLiteral("connect")).isEmpty(),
        qPrintable(agent.methods().join(QLatin1Char(' ')) + QLatin1Char('\n') + first.describe()),
        int(std::chrono::milliseconds(AgentAnswers).count()));
    QVERIFY2(agent.methods().indexOf(QLatin1String("config"))
            < agent.methods().indexOf(QLatin1String("connect")),
        qPrintable(agent.methods().join(QLatin1Char(' '))));
    const QJsonObject connect = agent.requests(QStringLiteral("connect"))
                                    .first()
                                    .value(QLatin1String("params"))
                                    .toObject();
    QCOMPARE(connect.value(QLatin1String("username")).toString(), Office.username);
    // The agent keeps a hash of every secret it is sent.
    QCOMPARE(connect.value(QLatin1String("password")).toString(),
        SimulatedAgent::hashed(Office.password));

    OwnedProcess second;
    QVERIFY(second.start(QStringLiteral(CORVANE_BINARY), {}, programEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(second.hasFinished(), qPrintable(second.describe()),
        int(std::chrono::milliseconds(HandOver).count()));
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
    // The second start opened no link of its own.
    QCOMPARE(agent.requests(QStringLiteral("config")).size(), 1);
}

QTEST_MAIN(TestWindowsEndToEnd)
#include "test_windows_endtoend.moc"
