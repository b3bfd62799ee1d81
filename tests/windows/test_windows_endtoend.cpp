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

#include <cwchar>
#include <iterator>

#include <windows.h>

namespace {

using namespace std::chrono_literals;

// A start, its link to the agent and its first requests take a few seconds under Wine.
constexpr auto AgentAnswers = 30s;
// A second start hands over to the first and ends; under Wine in about half a second.
constexpr auto HandOver = 20s;
// A tray icon's message is on screen under Wine a few seconds after it is given (see below); the
// restored one follows the reconnect's held answer.
constexpr auto BalloonShown = 20s;
// Wine's tray shows an icon's first message two seconds after it is given, and a message given
// meanwhile takes its place unseen. The reconnect follows the lost tunnel sooner than that, so
// the agent holds its answers back this long to let the lost tunnel's message come up.
constexpr auto HeldAnswers = 5s;

const ProfileFields Office { QStringLiteral("Office"), QStringLiteral("vpn.example.org"),
    QStringLiteral("alice"), QStringLiteral("pass wörd 7"), QString(), QString() };

// The texts of the tray messages on screen. Wine's desktop shows each as a visible tooltip
// window whose text is the message's body.
QStringList shownTrayMessages()
{
    QStringList texts;
    EnumWindows(
        [](HWND window, LPARAM into) -> BOOL {
            wchar_t className[64] = {};
            GetClassNameW(window, className, int(std::size(className)));
            if (!IsWindowVisible(window) || wcscmp(className, L"tooltips_class32") != 0)
                return TRUE;
            // The window belongs to another process: GetWindowText would not ask it.
            wchar_t text[1024] = {};
            DWORD_PTR length = 0;
            if (SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), LPARAM(text),
                    SMTO_ABORTIFHUNG, 1000, &length))
                reinterpret_cast<QStringList *>(into)->append(
                    QString::fromWCharArray(text, int(length)));
            return TRUE;
        },
        LPARAM(&texts));
    return texts;
}

QString missingTrayMessage(const QString &text, OwnedProcess &program)
{
    return QStringLiteral("no tray message \"%1\"; shown: \"%2\"\n%3")
        .arg(text, shownTrayMessages().join(QLatin1String("\", \"")), program.describe());
}

} // namespace

// corvane.exe beside morvix-sim.exe, as a person on Windows meets them: the program applies its
// configuration, a profile saved through the profile dialog keeps its password in the Credential
// Manager, a start with automatic login connects with that stored password, and a second start
// hands over to the first and ends. On a desktop of its own, with the tray that Wine draws, a
// tunnel the agent loses and the program restores is told in the tray icon's messages.
class TestWindowsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aStartConnectsWithTheStoredPasswordAndASecondHandsOver();
    void aLostTunnelIsToldInTheTrayIconsMessages();

private:
    void saveProfileAndAutomaticLogin();
    static QProcessEnvironment programEnvironment(const QString &platform);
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
    saveProfileAndAutomaticLogin();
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

QProcessEnvironment TestWindowsEndToEnd::programEnvironment(const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return environment;
}

void TestWindowsEndToEnd::aStartConnectsWithTheStoredPasswordAndASecondHandsOver()
{
    // The profile file holds no password: only the Credential Manager has it.
    QVERIFY(
        !readFile(configDir + QStringLiteral("/profile.json")).contains(Office.password.toUtf8()));

    const QString record = tempDir + QStringLiteral("/corvane-e2e-record.jsonl");
    QFile::remove(record);
    MorvixSimProcess agent(record);
    QVERIFY2(agent.startAsAgent(), qPrintable(agent.errorString()));

    OwnedProcess first;
    QVERIFY2(first.start(QStringLiteral(CORVANE_BINARY), {},
                 programEnvironment(QStringLiteral("offscreen"))),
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
    QVERIFY(second.start(
        QStringLiteral(CORVANE_BINARY), {}, programEnvironment(QStringLiteral("offscreen"))));
    QTRY_VERIFY2_WITH_TIMEOUT(second.hasFinished(), qPrintable(second.describe()),
        int(std::chrono::milliseconds(HandOver).count()));
    QVERIFY2(second.exitedWith(0), qPrintable(second.describe()));
    QVERIFY2(first.isRunning(), qPrintable(first.describe()));
    // The second start opened no link of its own.
    QCOMPARE(agent.requests(QStringLiteral("config")).size(), 1);
}

void TestWindowsEndToEnd::aLostTunnelIsToldInTheTrayIconsMessages()
{
    const QString record = tempDir + QStringLiteral("/corvane-e2e-tray-record.jsonl");
    QFile::remove(record);
    MorvixSimProcess agent(record);
    QVERIFY2(agent.startAsAgent(), qPrintable(agent.errorString()));

    // Windows' own platform: the offscreen one has no notification area.
    OwnedProcess program;
    QVERIFY2(program.start(
                 QStringLiteral(CORVANE_BINARY), {}, programEnvironment(QStringLiteral("windows"))),
        qPrintable(program.describe()));
    // Connected with the stored password and, minimised on connect, in the tray.
    QTRY_VERIFY2_WITH_TIMEOUT(agent.methods().contains(QLatin1String("status")),
        qPrintable(agent.methods().join(QLatin1Char(' ')) + QLatin1Char('\n') + program.describe()),
        int(std::chrono::milliseconds(AgentAnswers).count()));
    QVERIFY2(
        shownTrayMessages().isEmpty(), qPrintable(shownTrayMessages().join(QLatin1Char('\n'))));

    QVERIFY2(agent.commandSucceeds(
                 QStringLiteral("delay %1").arg(std::chrono::milliseconds(HeldAnswers).count())),
        qPrintable(agent.describe()));
    QVERIFY2(agent.commandSucceeds(QStringLiteral("lost gateway stopped answering")),
        qPrintable(agent.describe()));
    const QString lost = QStringLiteral("VPN connection lost — reconnecting to ") + Office.name;
    QTRY_VERIFY2_WITH_TIMEOUT(shownTrayMessages().contains(lost),
        qPrintable(missingTrayMessage(lost, program)),
        int(std::chrono::milliseconds(BalloonShown).count()));

    // The program reconnects by itself, and the same episode's message says so.
    const QString restored = QStringLiteral("VPN connection restored: ") + Office.name;
    QTRY_VERIFY2_WITH_TIMEOUT(shownTrayMessages().contains(restored),
        qPrintable(missingTrayMessage(restored, program)),
        int(std::chrono::milliseconds(BalloonShown).count()));
    QCOMPARE(agent.requests(QStringLiteral("reconnect")).size(), 1);
    QVERIFY2(!shownTrayMessages().contains(lost),
        qPrintable(shownTrayMessages().join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowsEndToEnd)
#include "test_windows_endtoend.moc"
