#include "configmanager.h"
#include "globals.h"
#include "messageboxwatcher.h"
#include "ownedprocess.h"
#include "profiledialogdriver.h"
#include "profilemanager.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "waits.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTest>

namespace {

enum class Stored { Config, Profiles };

const QString ConfigError = QStringLiteral("Error: Couldn't open config file");
const QString ProfileError = QStringLiteral("Error: Couldn't open profile file");

const QJsonObject Home { { "host", "vpn.example.org" }, { "username", "alice" } };

QByteArray indented(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

} // namespace

Q_DECLARE_METATYPE(Stored)

// Another program holds "config.json" or "profile.json" open while the user changes a setting or
// saves a profile. Windows refuses to replace a file that is held without delete sharing, so the
// save fails: the user is told with the usual box, and the file keeps its old bytes with nothing
// left beside it. Held with delete sharing, the system may replace it (Windows with its newer
// rename) or refuse as well (Wine does): either way the file is whole, old or new, and the user
// is told exactly when it is the old.
class TestHeldFilesWin : public QObject
{
    Q_OBJECT

private slots:
    void saveWhileAnotherProgramHoldsTheFile_data();
    void saveWhileAnotherProgramHoldsTheFile();
};

void TestHeldFilesWin::saveWhileAnotherProgramHoldsTheFile_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<QString>("sharing");
    QTest::addColumn<bool>("refused");

    QTest::newRow("config file held without sharing") << Stored::Config << "none" << true;
    QTest::newRow("config file held for reading and writing, not deleting")
        << Stored::Config << "read-write" << true;
    QTest::newRow("config file held with delete sharing")
        << Stored::Config << "read-write-delete" << false;
    QTest::newRow("profile file held without sharing") << Stored::Profiles << "none" << true;
    QTest::newRow("profile file held for reading and writing, not deleting")
        << Stored::Profiles << "read-write" << true;
}

void TestHeldFilesWin::saveWhileAnotherProgramHoldsTheFile()
{
    QFETCH(Stored, stored);
    QFETCH(QString, sharing);
    QFETCH(bool, refused);

    TestEnvironment env;
    const QString configPath = env.configPath(QStringLiteral("config.json"));
    const QString profilePath = env.configPath(QStringLiteral("profile.json"));
    QVERIFY(writeFile(configPath, indented({ { "debug", false } })));
    QVERIFY(writeFile(profilePath, indented({ { "home", Home } })));
    const QString held = stored == Stored::Config ? configPath : profilePath;
    const QByteArray before = readFile(held);
    // The store is shared with the other suites of the run, so the name is this test's own.
    const ProfileFields office { uniqueName(QStringLiteral("Office")),
        QStringLiteral("office.example.org"), QStringLiteral("bob"), QStringLiteral("pass wörd"),
        QString(), QString() };

    // Both are read before the file is taken, as at the program's start.
    ConfigManager config;
    QVERIFY(config.loadConfig());
    ProfileManager profiles;
    QVERIFY(startLikeMainWindow(profiles));

    OwnedProcess holder;
    QVERIFY(holder.start(QStringLiteral(FILE_HOLDER), { QDir::toNativeSeparators(held), sharing },
        QProcessEnvironment::systemEnvironment()));
    QTRY_VERIFY2_WITH_TIMEOUT(holder.countLinesStartingWith("holding") == 1,
        qPrintable(holder.describe()), Waits::HelperStartMs);

    MessageBoxWatcher boxes;
    if (stored == Stored::Config) {
        config.config.insert(ConfigKey::Debug, true);
        config.saveConfig();
    } else {
        QVERIFY(ProfileDialogDriver(&profiles).saveNewProfile(office));
    }
    // The box is modal: the save has told the user by the time it returns.
    const QStringList told { stored == Stored::Config ? ConfigError : ProfileError };
    if (refused)
        QCOMPARE(boxes.seen(), told);
    else
        QVERIFY2(
            boxes.seen().isEmpty() || boxes.seen() == told, qPrintable(boxes.seen().join('\n')));
    const bool replaced = boxes.seen().isEmpty();

    holder.closeInput();
    QTRY_VERIFY_WITH_TIMEOUT(holder.hasFinished(), Waits::ReapMs);

    if (replaced) {
        QVERIFY(readFile(held).contains("\"debug\": true"));
    } else {
        QCOMPARE(readFile(held), before);
    }
    // A profile whose file could not take it leaves nothing in the Credential Manager either.
    if (stored == Stored::Profiles)
        QCOMPARE(StoreProbe().password(office.name), StoreProbe::NoEntry);
    // No temporary file of the failed save is left beside the two.
    QCOMPARE(QDir(configDir).entryList(QDir::Files | QDir::Hidden | QDir::System),
        (QStringList { "config.json", "profile.json" }));
}

QTEST_MAIN(TestHeldFilesWin)
#include "test_heldfiles_win.moc"
