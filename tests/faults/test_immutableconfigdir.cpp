// A configuration directory with the immutable attribute (chattr +i) takes no new entries, so the
// atomic save's temporary file is refused with EPERM, while the files already in it stay
// writable. Both stores then write their file in place, with the very bytes an atomic save
// writes; when the file itself is immutable too, or the disk fills half way through, the save
// fails with the usual box and the file keeps its old bytes.

#include "configmanager.h"
#include "filesizelimit.h"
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
// What else stands in the save's way once the directory refuses the temporary file.
enum class File {
    Writable,
    Immutable, // the file is immutable too
    FullHalfWay, // a file-size limit stops the write half way, as a full disk does
};

} // namespace

Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(File)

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
    QTest::addColumn<File>("file");

    QTest::newRow("profiles, the file writable") << Store::Profiles << File::Writable;
    QTest::newRow("settings, the file writable") << Store::Settings << File::Writable;
    QTest::newRow("profiles, the file immutable too") << Store::Profiles << File::Immutable;
    QTest::newRow("settings, the file immutable too") << Store::Settings << File::Immutable;
    QTest::newRow("profiles, the disk full half way") << Store::Profiles << File::FullHalfWay;
    QTest::newRow("settings, the disk full half way") << Store::Settings << File::FullHalfWay;
}

void TestImmutableConfigDir::savedInPlace()
{
    QFETCH(Store, store);
    QFETCH(File, file);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString fileName
        = store == Store::Profiles ? QStringLiteral("profile.json") : QStringLiteral("config.json");
    const QString path = env.configPath(fileName);
    // A real file of each kind, which a failed save must leave byte for byte.
    const QJsonObject office { { "host", "vpn.example.org" }, { "username", "alice" } };
    const QByteArray before = store == Store::Profiles
        ? QJsonDocument(QJsonObject { { "Office", office } }).toJson(QJsonDocument::Indented)
        : QByteArray("{\n    \"debug\": false\n}\n");
    QVERIFY(writeFile(path, before));

    ProfileManager manager;
    ConfigManager settings;
    QVERIFY(store == Store::Profiles ? startLikeMainWindow(manager) : settings.loadConfig());

    // What the save writes when nothing stands in its way.
    QByteArray saved;
    if (store == Store::Profiles) {
        // Host and user name only: the store is not what this is about.
        const QJsonObject written { { "Lab",
                                        QJsonObject { { "group", "" },
                                            { "host", "lab.example.org" },
                                            { "username", "bob" } } },
            { "Office", office } };
        saved = QJsonDocument(written).toJson(QJsonDocument::Indented);
    } else {
        settings.config.insert(QStringLiteral("debug"), true);
        saved = QJsonDocument(settings.config).toJson(QJsonDocument::Indented);
    }
    QVERIFY(saved.size() > before.size());

    {
        ImmutableFile directory(configDir);
        if (!directory.isSet())
            QSKIP("This file system or process cannot set the immutable attribute");
        std::optional<ImmutableFile> immutable;
        if (file == File::Immutable)
            QVERIFY(immutable.emplace(path).isSet());
        std::optional<FileSizeLimit> limit;
        if (file == File::FullHalfWay)
            limit.emplace(rlim_t(before.size() + saved.size()) / 2);

        if (store == Store::Profiles)
            QVERIFY(ProfileDialogDriver(&manager).saveNewProfile(
                { "Lab", "lab.example.org", "bob", "", "", "" }));
        else
            settings.saveConfig();
    }

    QCOMPARE(readFile(path), file == File::Writable ? saved : before);
    QCOMPARE(QDir(configDir).entryList(QDir::Files | QDir::Hidden), QStringList { fileName });
    const QString saveError = store == Store::Profiles
        ? QStringLiteral("Error: Couldn't open profile file")
        : QStringLiteral("Error: Couldn't open config file");
    QCOMPARE(boxes.seen(), file == File::Writable ? QStringList() : QStringList { saveError });
}

QTEST_MAIN(TestImmutableConfigDir)
#include "test_immutableconfigdir.moc"
