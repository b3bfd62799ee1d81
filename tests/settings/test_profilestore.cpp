/*
 * Checks how ProfileManager divides connection profiles between a JSON file in the configuration
 * directory and the secret store: host, username and group belong in the file, password and secret
 * in the store. Each test sets up its own TestEnvironment and MessageBoxWatcher before it creates
 * a manager. Profiles are mostly saved through ProfileDialogDriver, and a second ProfileManager
 * then stands for a restart of the application. The store answers only after loadProfiles() has
 * returned, so tests drain it with waitForEarlierJobs() before they judge the outcome. Some tests
 * repoint the shared configDir or restrict permissions to make file access fail.
 */
#include "profilemanager.h"

#include "filesizelimit.h"
#include "globals.h"
#include "messageboxwatcher.h"
#include "ordinarypermissions.h"
#include "profiledialogdriver.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "unexpectedwarnings.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <optional>

namespace {

const QString ProfileFile = QStringLiteral("profile.json");
// Loading and saving are both expected to show this text, and it is compared word for word, so a
// new wording of the message has to be made here as well.
const QString OpenError = QStringLiteral("Error: Couldn't open profile file");

// Reads the manager's memory, not the file or the store. Both values are joined so that one
// comparison covers them; a missing profile or field counts as empty text, so an unknown name
// gives just " | ".
QString credentialsOf(const ProfileManager &manager, const QString &name)
{
    const QJsonObject profile = manager.profiles.value(name).toObject();
    return profile.value(QStringLiteral("password")).toString() + QStringLiteral(" | ")
        + profile.value(QStringLiteral("secret")).toString();
}

// Ways to make a save fail. The first two change what the profile path leads to, while the last
// two leave the old file in place, so only there can its bytes be compared afterwards.
enum class Obstacle { DirectoryAtFile, FileAtConfigDirectory, FullDisk, ClosedDirectoryAndFile };

// Read and search, no write: as for a user who may not create anything there.
const QFile::Permissions ReadOnly = QFile::ReadOwner | QFile::ExeOwner;

} // namespace

// Needed for Obstacle to serve as a test data column. The macro specialises a Qt template and
// therefore has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Obstacle)

class TestProfileStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadingProfileFile_data();
    void loadingProfileFile();
    void loadingUnopenableFile_data();
    void loadingUnopenableFile();
    void restoreAnnouncesProfilesInOrderWithSecretInPlace();
    void secretLivesUnderTheNameWithALineFeed();
    void handEditedValuesStayUntilStoreAnswers_data();
    void handEditedValuesStayUntilStoreAnswers();
    void handEditedCredentialsMoveIntoStore();
    void restoreSkipsProfileDeletedMeanwhile();
    void savedFileHoldsExactlyTheNonSecretFields();
    void saveWithoutChangesTouchesNothing();
    void failedSaveKeepsFileAndStore_data();
    void failedSaveKeepsFileAndStore();
    void savedInPlaceWhereTheDirectoryTakesNoNewEntries();
};

void TestProfileStore::initTestCase()
{
    REQUIRE_SECRET_SERVICE();
}

// Qt Test calls init() before every test function and again for every data row, so the warning
// check is set up anew for each of them rather than once per run.
void TestProfileStore::init()
{
    failOnUnexpectedWarning();
}

// The content is optional to keep two cases apart: no value means that no file is written, while
// an empty value creates a file of zero bytes. Content that cannot be used is expected to give an
// empty list, not an error.
void TestProfileStore::loadingProfileFile_data()
{
    QTest::addColumn<std::optional<QByteArray>>("content");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("no file yet") << std::optional<QByteArray>() << QStringList();
    QTest::newRow("empty file") << std::optional<QByteArray>("") << QStringList();
    QTest::newRow("not JSON") << std::optional<QByteArray>("Office = vpn.example.org\n")
                              << QStringList();
    QTest::newRow("truncated JSON")
        << std::optional<QByteArray>(R"({"Office": {"host": "vpn.exa)") << QStringList();
    QTest::newRow("top level is an array")
        << std::optional<QByteArray>(R"([{"host": "vpn.example.org", "username": "alice"}])")
        << QStringList();
    // Keys are ordered by character code, not alphabetically for a reader: 'O' (0x4F) and 'Z'
    // (0x5A) come before 'h' (0x68), so home, Office, Zeta in the file becomes Office, Zeta, home.
    QTest::newRow("upper case sorts before lower case")
        << std::optional<QByteArray>(R"({"home": {"host": "h", "username": "u"},
                                         "Office": {"host": "o", "username": "u"},
                                         "Zeta": {"host": "z", "username": "u"}})")
        << QStringList { "Office", "Zeta", "home" };
    QTest::newRow("hand-edited with password and secret") << std::optional<QByteArray>(
        R"({"Office": {"host": "o", "username": "u", "password": "p", "secret": "s"}})")
                                                          << QStringList { "Office" };
}

void TestProfileStore::loadingProfileFile()
{
    QFETCH(std::optional<QByteArray>, content);
    QFETCH(QStringList, names);

    TestEnvironment env;
    const QString path = env.configPath(ProfileFile);
    if (content)
        QVERIFY(writeFile(path, *content));
    MessageBoxWatcher boxes;

    ProfileManager manager;
    // True even for rows that are not valid JSON: the result tells whether the file could be
    // opened, not whether it held profiles.
    QVERIFY(manager.loadProfiles());
    manager.updateProfileList();

    QCOMPARE(manager.profileModel->stringList(), names);
    QCOMPARE(manager.profiles.keys(), names);
    QCOMPARE(boxes.seen(), QStringList());
    // Loading never rewrites the file; a missing one is created empty.
    QVERIFY(QFile::exists(path));
    QCOMPARE(readFile(path), content.value_or(QByteArray()));
}

void TestProfileStore::loadingUnopenableFile_data()
{
    QTest::addColumn<bool>("directoryAtFile");

    QTest::newRow("directory where the file should be") << true;
    QTest::newRow("regular file where the configuration directory should be") << false;
}

// Neither obstacle depends on permission bits, so both rows also hold for a privileged user. A
// failed open has to be reported once, return false and leave no profiles behind.
void TestProfileStore::loadingUnopenableFile()
{
    QFETCH(bool, directoryAtFile);

    TestEnvironment env;
    if (directoryAtFile) {
        QVERIFY(QDir().mkdir(env.configPath(ProfileFile)));
    } else {
        // With configDir naming a regular file, the profile path lies below something that is not
        // a directory, so it can be neither opened nor created. This has to happen before the
        // manager loads.
        configDir = env.path() + QStringLiteral("/not-a-directory");
        QVERIFY(writeFile(configDir, "{}"));
    }
    MessageBoxWatcher boxes;

    ProfileManager manager;
    QVERIFY(!manager.loadProfiles());

    QCOMPARE(boxes.seen(), QStringList { OpenError });
    QVERIFY(manager.profiles.isEmpty());
}

// The profiles are saved as home, then Office, but expected back as Office, then home, which shows
// that announcements follow the sorted keys and not the order of saving.
void TestProfileStore::restoreAnnouncesProfilesInOrderWithSecretInPlace()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString office = uniqueName(QStringLiteral("Office"));
    const QString home = uniqueName(QStringLiteral("home"));
    {
        ProfileManager first;
        QVERIFY(startLikeMainWindow(first));
        ProfileDialogDriver driver(&first);
        // The fields run name, host, username, password, group, secret; the empty string here is
        // the group.
        QVERIFY(driver.saveNewProfile({ home, "h", "u", "home pw", "", "home secret" }));
        QVERIFY(driver.saveNewProfile({ office, "o", "u", "office pw", "", "office secret" }));
    }

    ProfileManager restarted;
    // What the profile holds at the moment it is announced.
    QStringList announced;
    // Connected before loading so that no announcement is missed. The lambda runs during the emit
    // and copies the credentials at that moment; a QSignalSpy would record only the name and could
    // not show that they were already in place.
    connect(&restarted, &ProfileManager::keyRestored, &restarted,
        [&](const QString &name) { announced << name + " | " + credentialsOf(restarted, name); });
    QVERIFY(restarted.loadProfiles());
    // Loading must return before anything is announced, which leaves callers time to connect or to
    // change the profiles.
    QCOMPARE(announced, QStringList());

    QTRY_COMPARE_WITH_TIMEOUT(announced.size(), 2, Waits::StoreMs);
    // Two announcements have arrived by now; draining the store lets a surplus third one show up
    // in the comparison.
    StoreProbe().waitForEarlierJobs();
    QCOMPARE(announced,
        (QStringList {
            office + " | office pw | office secret", home + " | home pw | home secret" }));
}

void TestProfileStore::secretLivesUnderTheNameWithALineFeed()
{
    // The password's entry is the bare name; the secret's is the name and a line feed, a key no
    // trimmed profile name can equal. Stores written by earlier versions keep working only while
    // both keys stay exactly so.
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString name = uniqueName(QStringLiteral("Keyed"));
    {
        ProfileManager first;
        QVERIFY(startLikeMainWindow(first));
        ProfileDialogDriver driver(&first);
        QVERIFY(driver.saveNewProfile({ name, "h", "u", "keyed pw", "", "keyed secret" }));
    }
    StoreProbe store;
    QCOMPARE(store.read(name), QStringLiteral("keyed pw"));
    QCOMPARE(store.read(name + QLatin1Char('\n')), QStringLiteral("keyed secret"));

    // And the other way round: entries under these keys are what a start restores.
    QVERIFY(store.write(name + QLatin1Char('\n'), QStringLiteral("changed secret")));
    ProfileManager restarted;
    QSignalSpy restored(&restarted, &ProfileManager::keyRestored);
    QVERIFY(restarted.loadProfiles());
    // wait() notices only signals emitted after it starts. That suffices because loadProfiles()
    // announces nothing before it returns.
    QVERIFY(restored.wait(Waits::StoreMs));
    store.waitForEarlierJobs();
    // Only the secret was overwritten, so the unchanged password shows that each key feeds its own
    // field.
    QCOMPARE(credentialsOf(restarted, name), QStringLiteral("keyed pw | changed secret"));
}

void TestProfileStore::handEditedValuesStayUntilStoreAnswers_data()
{
    QTest::addColumn<bool>("storeHoldsCredentials");
    QTest::addColumn<QString>("restored");

    // A missing entry in the store must not blank out what the user typed into the file.
    QTest::newRow("store holds none: the file's values stay") << false << "file pw | file secret";
    QTest::newRow("store holds both: its values win") << true << "stored pw | stored secret";
}

void TestProfileStore::handEditedValuesStayUntilStoreAnswers()
{
    QFETCH(bool, storeHoldsCredentials);
    QFETCH(QString, restored);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    // The row's tag is part of the name so that rows do not share store entries: the row without
    // stored credentials relies on finding nothing under its name.
    const QString name = uniqueName(QStringLiteral("Edited ") + QTest::currentDataTag());
    if (storeHoldsCredentials) {
        ProfileManager first;
        QVERIFY(startLikeMainWindow(first));
        QVERIFY(ProfileDialogDriver(&first).saveNewProfile(
            { name, "h", "u", "stored pw", "", "stored secret" }));
    }
    QJsonObject edited { { "host", "h" }, { "username", "u" }, { "password", "file pw" },
        { "secret", "file secret" } };
    // Written after the first manager is gone, so this replaces any file it saved and the two
    // sources disagree on purpose.
    QVERIFY(writeFile(
        env.configPath(ProfileFile), QJsonDocument(QJsonObject { { name, edited } }).toJson()));

    ProfileManager restarted;
    QVERIFY(restarted.loadProfiles());
    // Checked before the store has had a chance to answer: until then the values from the file are
    // the ones in use.
    QCOMPARE(credentialsOf(restarted, name), QStringLiteral("file pw | file secret"));

    StoreProbe().waitForEarlierJobs();
    QCOMPARE(credentialsOf(restarted, name), restored);
}

// Deleting the unrelated Spare profile is what triggers the save. Alpha is not edited, yet its
// credentials must leave the file and reach the store, because a save writes the whole set of
// profiles.
void TestProfileStore::handEditedCredentialsMoveIntoStore()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString alpha = uniqueName(QStringLiteral("Alpha"));
    const QString spare = uniqueName(QStringLiteral("Spare"));
    const QString edited = QStringLiteral(R"({
        "%1": {"host": "a", "username": "u", "group": "g",
               "password": "file pw", "secret": "file secret"},
        "%2": {"host": "s", "username": "u"}
    })")
                               .arg(alpha, spare);
    QVERIFY(writeFile(env.configPath(ProfileFile), edited.toUtf8()));

    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.open());
    driver.clickRow(spare);
    driver.click("buttonDelete");

    const QString expected = QStringLiteral("{\n"
                                            "    \"%1\": {\n"
                                            "        \"group\": \"g\",\n"
                                            "        \"host\": \"a\",\n"
                                            "        \"username\": \"u\"\n"
                                            "    }\n"
                                            "}\n")
                                 .arg(alpha);
    QCOMPARE(readFile(env.configPath(ProfileFile)), expected.toUtf8());

    ProfileManager restarted;
    QVERIFY(restarted.loadProfiles());
    StoreProbe().waitForEarlierJobs();
    // The file compared above no longer holds these values, so the restarted manager can only have
    // them from the store.
    QCOMPARE(credentialsOf(restarted, alpha), QStringLiteral("file pw | file secret"));
    QCOMPARE(boxes.seen(), QStringList());
}

// Removing the entry straight from the map, before the event loop runs again, puts the deletion
// between the request to the store and its answer.
void TestProfileStore::restoreSkipsProfileDeletedMeanwhile()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString kept = uniqueName(QStringLiteral("Kept"));
    const QString dropped = uniqueName(QStringLiteral("Dropped"));
    {
        ProfileManager first;
        QVERIFY(startLikeMainWindow(first));
        ProfileDialogDriver driver(&first);
        QVERIFY(driver.saveNewProfile({ kept, "h", "u", "kept pw", "", "kept secret" }));
        QVERIFY(driver.saveNewProfile({ dropped, "h", "u", "dropped pw", "", "dropped secret" }));
    }

    ProfileManager restarted;
    QSignalSpy announced(&restarted, &ProfileManager::keyRestored);
    QVERIFY(restarted.loadProfiles());
    // Gone before the store answers: its late credentials must not bring it back.
    restarted.profiles.remove(dropped);

    // Draining the store, instead of waiting for one signal, lets the answers for the dropped
    // profile arrive too; otherwise the checks could pass too early.
    StoreProbe().waitForEarlierJobs();
    QCOMPARE(restarted.profiles.keys(), QStringList { kept });
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.first(), QVariantList { kept });
}

// Compares whole files byte for byte. Home is saved first but Office is expected first, and home's
// empty group is written as "" rather than left out.
void TestProfileStore::savedFileHoldsExactlyTheNonSecretFields()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString office = uniqueName(QStringLiteral("Office"));
    const QString home = uniqueName(QStringLiteral("home"));

    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.saveNewProfile({ home, "home.example.org", "jörg", "pw 1", "", "secret 1" }));
    QVERIFY(
        driver.saveNewProfile({ office, "vpn.example.org", "alice", "pw 2", "Stäff", "secret 2" }));

    // Indented, keys sorted at both levels, UTF-8, and no "password" or "secret" anywhere.
    const QString expected = QStringLiteral("{\n"
                                            "    \"%1\": {\n"
                                            "        \"group\": \"Stäff\",\n"
                                            "        \"host\": \"vpn.example.org\",\n"
                                            "        \"username\": \"alice\"\n"
                                            "    },\n"
                                            "    \"%2\": {\n"
                                            "        \"group\": \"\",\n"
                                            "        \"host\": \"home.example.org\",\n"
                                            "        \"username\": \"jörg\"\n"
                                            "    }\n"
                                            "}\n")
                                 .arg(office, home);
    QCOMPARE(readFile(env.configPath(ProfileFile)), expected.toUtf8());
}

// The content is compact and holds a password, so any rewrite would show: saving would indent it
// and drop the password. Without a change, saveProfiles() must leave the file alone and move
// nothing into the store.
void TestProfileStore::saveWithoutChangesTouchesNothing()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString name = uniqueName(QStringLiteral("Untouched"));
    const QByteArray content
        = QStringLiteral(R"({"%1":{"host":"h","username":"u","password":"file pw"}})")
              .arg(name)
              .toUtf8();
    QVERIFY(writeFile(env.configPath(ProfileFile), content));

    ProfileManager manager;
    QVERIFY(manager.loadProfiles());
    manager.saveProfiles();

    QCOMPARE(readFile(env.configPath(ProfileFile)), content);
    StoreProbe probe;
    // A stray write to the store would be finished after this, so finding no entry below means
    // that none was requested.
    probe.waitForEarlierJobs();
    QCOMPARE(probe.password(name), StoreProbe::NoEntry);
    QCOMPARE(boxes.seen(), QStringList());
}

void TestProfileStore::failedSaveKeepsFileAndStore_data()
{
    QTest::addColumn<Obstacle>("obstacle");

    QTest::newRow("directory where the file should be") << Obstacle::DirectoryAtFile;
    QTest::newRow("regular file where the configuration directory should be")
        << Obstacle::FileAtConfigDirectory;
    QTest::newRow("disk full while writing") << Obstacle::FullDisk;
    QTest::newRow("neither the directory nor the file writable")
        << Obstacle::ClosedDirectoryAndFile;
}

// One profile is saved normally, then an obstacle is put in place and a second save has to fail.
// The failure must be reported, the new profile must stay in memory, and its password must not
// reach the store.
void TestProfileStore::failedSaveKeepsFileAndStore()
{
    QFETCH(Obstacle, obstacle);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString path = env.configPath(ProfileFile);
    const QString kept = uniqueName(QStringLiteral("Kept ") + QTest::currentDataTag());
    const QString lost = uniqueName(QStringLiteral("Lost ") + QTest::currentDataTag());

    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.saveNewProfile({ kept, "kept.example.org", "alice", "kept pw", "", "" }));
    StoreProbe probe;
    probe.waitForEarlierJobs();
    const QByteArray before = readFile(path);
    // Guards the later comparison: if the first save had written nothing, an unchanged file would
    // prove nothing.
    QVERIFY(before.contains("kept.example.org"));

    switch (obstacle) {
    case Obstacle::DirectoryAtFile:
        // The file has to go first, since a directory cannot be created under a name that is
        // taken.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        break;
    case Obstacle::FileAtConfigDirectory:
        configDir = env.path() + QStringLiteral("/not-a-directory");
        QVERIFY(writeFile(configDir, ""));
        break;
    // Nothing to prepare on disk; the size limit is set further down so that it covers only the
    // failing save.
    case Obstacle::FullDisk:
        break;
    case Obstacle::ClosedDirectoryAndFile:
        // ReadOnly keeps the search bit, so the file inside can still be reached to lose its own
        // write bit. Both must be closed, because a writable file alone is enough for a save to
        // succeed, as the next test shows.
        QVERIFY(QFile::setPermissions(configDir, ReadOnly));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        break;
    }
    {
        // The limit is the size of the file with one profile. Two profiles need more bytes, so the
        // write is cut short. Both optionals end with this block, ahead of the checks that follow.
        std::optional<FileSizeLimit> full;
        if (obstacle == Obstacle::FullDisk)
            full.emplace(before.size());
        // Short-circuiting creates this guard for one obstacle only. A process that keeps its
        // override of permissions could write regardless, so the row is skipped instead of
        // failing.
        std::optional<OrdinaryPermissions> asUser;
        if (obstacle == Obstacle::ClosedDirectoryAndFile && !asUser.emplace().isSet())
            QSKIP("This process cannot give up its override of file permissions");
        // The dialog still closes: the change is made, only writing it failed.
        QVERIFY(driver.saveNewProfile({ lost, "lost.example.org", "bob", "lost pw", "", "" }));
    }

    // mid(1) drops the first recorded box; what remains must be exactly one error from the failed
    // save.
    QCOMPARE(boxes.seen().mid(1), QStringList { OpenError });
    QCOMPARE(driver.listed(), (QStringList { kept, lost }));
    QCOMPARE(manager.profiles.value(lost).toObject().value("host").toString(),
        QStringLiteral("lost.example.org"));
    probe.waitForEarlierJobs();
    // An entry here would be a password in the store for a profile that the file does not know.
    QCOMPARE(probe.password(lost), StoreProbe::NoEntry);
    // The other two obstacles removed the file or pointed configDir elsewhere, so there is no old
    // file at this place to compare.
    if (obstacle == Obstacle::FullDisk || obstacle == Obstacle::ClosedDirectoryAndFile) {
        QCOMPARE(readFile(path), before);
        // Hidden files are listed too, so that a temporary file left behind by the failed save
        // would be noticed.
        QCOMPARE(QDir(env.configPath(QString())).entryList(QDir::Files | QDir::Hidden),
            QStringList { ProfileFile });
    }
}

// Differs from the closed directory and file case only in that profile.json stays writable. No new
// file can be created beside it to replace it, so the save has to write into the existing one and
// still count as a success.
void TestProfileStore::savedInPlaceWhereTheDirectoryTakesNoNewEntries()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString path = env.configPath(ProfileFile);
    const QString kept = uniqueName(QStringLiteral("Kept in place"));
    const QString added = uniqueName(QStringLiteral("Added in place"));

    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.saveNewProfile({ kept, "kept.example.org", "alice", "kept pw", "", "" }));

    // The user may write profile.json but not create anything beside it.
    QVERIFY(QFile::setPermissions(configDir, ReadOnly));
    {
        // A named object, so that it lasts until the end of the block and covers the save; a
        // temporary would be gone after its own statement.
        const OrdinaryPermissions asUser;
        if (!asUser.isSet())
            QSKIP("This process cannot give up its override of file permissions");
        QVERIFY(driver.saveNewProfile({ added, "added.example.org", "bob", "added pw", "", "" }));
    }

    QCOMPARE(boxes.seen().mid(1), QStringList());
    const QJsonObject bob { { "group", "" }, { "host", "added.example.org" },
        { "username", "bob" } };
    const QJsonObject alice { { "group", "" }, { "host", "kept.example.org" },
        { "username", "alice" } };
    // The result must match an ordinary indented save to the byte, with added sorted before kept
    // ('A' before 'K').
    QCOMPARE(readFile(path),
        QJsonDocument(QJsonObject { { added, bob }, { kept, alice } })
            .toJson(QJsonDocument::Indented));
    QCOMPARE(QDir(env.configPath(QString())).entryList(QDir::Files | QDir::Hidden),
        QStringList { ProfileFile });
    StoreProbe probe;
    probe.waitForEarlierJobs();
    // Counterpart to the failed save: once the file is written, the password does go into the
    // store.
    QCOMPARE(probe.password(added), QStringLiteral("added pw"));
}

// Supplies main() and runs the private slots. The .moc include below it is needed because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestProfileStore)
#include "test_profilestore.moc"
