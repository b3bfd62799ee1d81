#include "filesizelimit.h"
#include "messageboxwatcher.h"
#include "privateloopback.h"
#include "windowfixture.h"

#include "configmanager.h"
#include "corvane.h"
#include "globals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <optional>

namespace {

const QString OpenError = QStringLiteral("Error: Couldn't open config file");
const QByteArray Blocker = "not a directory";

enum class Obstacle { FullDisk, DirectoryReplacedByFile };
enum class Change { SettingToggled, OtherProfileConnected };

QJsonObject twoProfiles()
{
    const QJsonObject profile { { "host", "vpn.example.org" }, { "username", "alice" } };
    return { { "Office", profile }, { "home", profile } };
}

} // namespace

Q_DECLARE_METATYPE(Obstacle)
Q_DECLARE_METATYPE(Change)

// "config.json" cannot be written while the program runs: the disk is full, or the configuration
// directory has been replaced by a file. The changes come from the window itself, the way a
// person makes them: a check box of the Setting tab, or connecting another profile, which stores
// it as the last one.
class TestSaveFailures : public QObject
{
    Q_OBJECT

private slots:
    void settingsSaveFails_data();
    void settingsSaveFails();

private:
    void clickSetting(WindowFixture &linked, const char *name);
};

void TestSaveFailures::clickSetting(WindowFixture &linked, const char *name)
{
    linked.widget<QTabWidget>("tabWidget")->setCurrentWidget(linked.widget<QWidget>("tabSetting"));
    // On the box itself: the widget's middle may lie beyond its text, where a click is ignored.
    auto *box = linked.widget<QCheckBox>(name);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
}

void TestSaveFailures::settingsSaveFails_data()
{
    QTest::addColumn<Obstacle>("obstacle");
    QTest::addColumn<Change>("change");

    QTest::newRow("disk full, setting toggled") << Obstacle::FullDisk << Change::SettingToggled;
    QTest::newRow("disk full, other profile connected")
        << Obstacle::FullDisk << Change::OtherProfileConnected;
    QTest::newRow("directory replaced by a file, setting toggled")
        << Obstacle::DirectoryReplacedByFile << Change::SettingToggled;
    QTest::newRow("directory replaced by a file, other profile connected")
        << Obstacle::DirectoryReplacedByFile << Change::OtherProfileConnected;
}

void TestSaveFailures::settingsSaveFails()
{
    QFETCH(Obstacle, obstacle);
    QFETCH(Change, change);

    WindowFixture linked;
    QVERIFY(
        linked.startLinked(twoProfiles(), { { "lastProfile", "home" }, { "minimize", false } }));
    const QString path = linked.env.configPath(QStringLiteral("config.json"));
    const QByteArray before = readFile(path);
    QVERIFY(before.contains("\"home\""));

    std::optional<FileSizeLimit> fullDisk;
    if (obstacle == Obstacle::FullDisk) {
        // Room for a few bytes, so the save fails in the middle of the file.
        fullDisk.emplace(16);
    } else {
        QVERIFY(QDir(configDir).removeRecursively());
        QVERIFY(writeFile(configDir, Blocker));
    }

    MessageBoxWatcher boxes;
    const int configsBefore = linked.requests("config").size();
    if (change == Change::SettingToggled) {
        clickSetting(linked, "checkBoxDebug");
        // The agent hears of the change even though the file could not take it.
        QVERIFY(linked.waitForRequests("config", configsBefore + 1));
        QCOMPARE(linked.requests("config").last().params.value("log_level").toString(),
            QStringLiteral("Debug"));
        QVERIFY(configManager->config.value("debug").toBool());
    } else {
        linked.widget<QComboBox>("comboBoxHost")->setCurrentText(QStringLiteral("Office"));
        QVERIFY(linked.connectTunnel());
        QCOMPARE(configManager->config.value("lastProfile").toString(), QStringLiteral("Office"));
    }
    QTRY_COMPARE(boxes.seen(), QStringList { OpenError });

    // What was on disk before is still there, and nothing was left beside it.
    if (obstacle == Obstacle::FullDisk) {
        fullDisk.reset();
        QCOMPARE(readFile(path), before);
        QCOMPARE(QDir(configDir).entryList(QDir::Files | QDir::Hidden),
            (QStringList { "config.json", "profile.json" }));
    } else {
        QCOMPARE(readFile(configDir), Blocker);
        QVERIFY(QFile::remove(configDir));
        QVERIFY(QDir().mkpath(configDir));
    }

    // The change was kept in memory: the next save that can complete writes it too.
    if (linked.tunnelUp()) {
        QTest::mouseClick(linked.widget<QPushButton>("buttonConnect"), Qt::LeftButton);
        QTRY_VERIFY(linked.tunnelDown());
    }
    clickSetting(linked, "checkBoxCiscoCompat");
    QCOMPARE(boxes.seen(), QStringList { OpenError });
    ConfigManager reloaded;
    QVERIFY(reloaded.loadConfig());
    QCOMPARE(reloaded.config, configManager->config);
    QVERIFY(reloaded.config.value("cisco_compat").toBool());
    if (change == Change::SettingToggled)
        QVERIFY(reloaded.config.value("debug").toBool());
    else
        QCOMPARE(reloaded.config.value("lastProfile").toString(), QStringLiteral("Office"));
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestSaveFailures)
#include "test_savefailures.moc"
