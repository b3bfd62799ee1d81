// A configuration directory with the immutable attribute (chattr +i) takes no new entries, so the
// atomic save's temporary file is refused with EPERM, while the files already in it stay
// writable. Both stores then write their file in place, with the very bytes an atomic save
// writes; only when the file itself is immutable too does the save fail, with the usual box.

#include "configmanager.h"
#include "globals.h"
#include "immutablefile.h"
#include "messageboxwatcher.h"
#include "profiledialogdriver.h"
#include "testenvironment.h"

#include "profilemanager.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

namespace {

enum class Store { Profiles, Settings };

} // namespace

Q_DECLARE_METATYPE(Store)

class TestImmutableConfigDir : public QObject
{
    Q_OBJECT

private slots:
    void savedInPlace_data();
    void savedInPlace();
};

void TestImmutableConfigDir::savedInPlace_data()
{
    QTest::addColumn<Store>("store");
    QTest::addColumn<bool>("fileImmutableToo");

    QTest::newRow("profiles, the file writable") << Store::Profiles << false;
    QTest::newRow("settings, the file writable") << Store::Settings << false;
    QTest::newRow("profiles, the file immutable too") << Store::Profiles << true;
    QTest::newRow("settings, the file immutable too") << Store::Settings << true;
}

void TestImmutableConfigDir::savedInPlace()
{
    QFETCH(Store, store);
    QFETCH(bool, fileImmutableToo);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString fileName
        = store == Store::Profiles ? QStringLiteral("profile.json") : QStringLiteral("config.json");
    const QString path = env.configPath(fileName);
    const QByteArray before = "{\n}\n";
    QVERIFY(writeFile(path, before));

    ProfileManager manager;
    ConfigManager settings;
    QVERIFY(store == Store::Profiles ? startLikeMainWindow(manager) : settings.loadConfig());

    QByteArray expected = before;
    {
        ImmutableFile directory(configDir);
        if (!directory.isSet())
            QSKIP("This file system or process cannot set the immutable attribute");
        std::optional<ImmutableFile> file;
        if (fileImmutableToo)
            QVERIFY(file.emplace(path).isSet());

        if (store == Store::Profiles) {
            // Host and user name only: the store is not what this is about.
            manager.profiles.insert(QStringLiteral("Office"),
                QJsonObject { { "host", "vpn.example.org" }, { "username", "alice" } });
            QVERIFY(ProfileDialogDriver(&manager).saveNewProfile(
                { "Lab", "lab.example.org", "bob", "", "", "" }));
            QJsonObject written { { "Lab",
                                      QJsonObject { { "group", "" }, { "host", "lab.example.org" },
                                          { "username", "bob" } } },
                { "Office",
                    QJsonObject { { "host", "vpn.example.org" }, { "username", "alice" } } } };
            if (!fileImmutableToo)
                expected = QJsonDocument(written).toJson(QJsonDocument::Indented);
        } else {
            settings.config.insert(QStringLiteral("debug"), true);
            settings.saveConfig();
            if (!fileImmutableToo)
                expected = QJsonDocument(settings.config).toJson(QJsonDocument::Indented);
        }
    }

    QCOMPARE(readFile(path), expected);
    QCOMPARE(QDir(configDir).entryList(QDir::Files | QDir::Hidden), QStringList { fileName });
    const QString openError = store == Store::Profiles
        ? QStringLiteral("Error: Couldn't open profile file")
        : QStringLiteral("Error: Couldn't open config file");
    QCOMPARE(boxes.seen(), fileImmutableToo ? QStringList { openError } : QStringList());
}

QTEST_MAIN(TestImmutableConfigDir)
#include "test_immutableconfigdir.moc"
