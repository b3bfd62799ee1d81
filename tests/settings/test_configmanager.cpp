/*
 * Checks how ConfigManager reads config.json into memory and writes it back, both for odd contents
 * and when opening, writing or creating files fails. Each test first makes a TestEnvironment,
 * which supplies the directories, and then the manager that works in them. Operations that may
 * open an error box run inside boxesShownDuring(), which accepts the boxes and returns what they
 * showed. Expected objects are built from defaults() and expected file texts from defaultFile, so
 * the two must describe the same settings. Guard objects bring about the failures through the
 * system itself, which makes their scopes part of the tests.
 */
#include "configmanager.h"
#include "globals.h"
#include "immutablefile.h"
#include "ordinarypermissions.h"
#include "testenvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <optional>

#include <sys/resource.h>

namespace {

// A copy of what a box displayed, because the box itself may be destroyed by the time the test
// compares.
struct ShownBox
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Runs `action` and closes every modal box it opens, in order. Unlike a one-shot closer this
// also sees a second box, so an operation that reports one failure twice cannot hang the test.
template<typename Action> QList<ShownBox> boxesShownDuring(Action action)
{
    QList<ShownBox> boxes;
    QTimer poll;
    poll.setInterval(10);
    // The timer has no loop of its own here: it fires inside the loop that a box's exec() starts
    // within action(). An action that opens no box and runs no loop returns an empty list.
    QObject::connect(&poll, &QTimer::timeout, &poll, [&boxes] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Recorded before accept(), which lets exec() return and the code that opened the box
        // carry on.
        boxes.append({ box->icon(), box->windowTitle(), box->text() });
        box->accept();
    });
    poll.start();
    action();
    return boxes;
}

// The settings a new manager holds. A setting added here also needs its line in defaultFile and a
// place in the "every known key merged" row.
QJsonObject defaults()
{
    return QJsonObject { { "autoLogin", false }, { "block", true }, { "cisco_compat", false },
        { "debug", false }, { "lastProfile", "" }, { "local", true }, { "minimize", true },
        { "no_dtls", false } };
}

// Byte for byte what saving the defaults must write: keys in sorted order, as QJsonObject keeps
// them, an indent of four spaces and a final line feed.
const QByteArray defaultFile = "{\n"
                               "    \"autoLogin\": false,\n"
                               "    \"block\": true,\n"
                               "    \"cisco_compat\": false,\n"
                               "    \"debug\": false,\n"
                               "    \"lastProfile\": \"\",\n"
                               "    \"local\": true,\n"
                               "    \"minimize\": true,\n"
                               "    \"no_dtls\": false\n"
                               "}\n";

// Takes the object by value, so the caller's copy stays as it was and calls can be nested to
// change several keys.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// Read and execute for everyone, write for nobody. The execute bits matter for a directory:
// without them the files inside could not be reached at all.
const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Replaces every occurrence of the given text and returns the file unchanged if there is none, so
// the text to replace must match defaultFile exactly, spacing included.
QByteArray withLine(const QByteArray &file, const QByteArray &from, const QByteArray &to)
{
    QByteArray changed = file;
    changed.replace(from, to);
    return changed;
}

// The kernel refuses to let this process grow any file past `bytes` until the guard goes out
// of scope: a real write failure in the middle of a save, as on a full disk, without faking
// the file system.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        // Past the limit the kernel raises SIGXFSZ, which would end the test process.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops. The hard limit stays, since an unprivileged process could not
        // raise it again afterwards. With the signal ignored, a write past the limit fails with
        // EFBIG, which the saving code sees as an ordinary error.
        const rlimit limited { bytes, previous.rlim_max };
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the signal handler returns, so no write in between can meet
        // the limit with the default, fatal action in force.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(QJsonObject)

class TestConfigManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data fills a table, and
    // the slot it is named after then runs once for each row.
    void freshStoreHoldsTheDefaults();
    void loadAndSave_data();
    void loadAndSave();
    void unopenableFile_data();
    void unopenableFile();
    void failedSaveKeepsThePreviousFile_data();
    void failedSaveKeepsThePreviousFile();
    void directoryRefusingNewEntries_data();
    void directoryRefusingNewEntries();
};

void TestConfigManager::freshStoreHoldsTheDefaults()
{
    // Comes before the manager, so that the check for config.json below looks into this test's own
    // fresh directory.
    TestEnvironment env;
    ConfigManager manager;
    QCOMPARE(manager.config, defaults());
    // The constructor must not touch the disk; only loading creates the file.
    QVERIFY(!QFileInfo::exists(env.configPath("config.json")));
}

void TestConfigManager::loadAndSave_data()
{
    // Whether config.json exists before the load, its bytes, the settings expected in memory
    // afterwards, and the bytes expected once those settings are saved.
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonObject>("loaded");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("missing file is created empty, defaults written by the first save")
        << false << QByteArray() << defaults() << defaultFile;
    QTest::newRow("empty file keeps the defaults")
        << true << QByteArray() << defaults() << defaultFile;
    QTest::newRow("non-JSON content keeps the defaults")
        << true << QByteArray("this is not JSON\n") << defaults() << defaultFile;
    // The "minimize" entry is complete before the text breaks off, yet the default true is
    // expected: a file that does not parse contributes nothing, not even its readable part.
    QTest::newRow("truncated JSON keeps the defaults")
        << true << QByteArray("{\n    \"minimize\": false,\n    \"debu") << defaults()
        << defaultFile;
    QTest::newRow("top-level array keeps the defaults")
        << true << QByteArray("[{\"minimize\": false}]") << defaults() << defaultFile;
    // Merging goes key by key: "minimize" replaces the default, the other seven settings stay, and
    // "proxy" reaches neither memory nor the saved file.
    QTest::newRow("known key merged, unknown key dropped on save")
        << true << QByteArray("{\"minimize\": false, \"proxy\": \"socks5://127.0.0.1\"}")
        << with(defaults(), "minimize", false)
        << withLine(defaultFile, "\"minimize\": true", "\"minimize\": false");
    // Every value here is the opposite of its default, or a non-empty name, so a key that the
    // merge passed over would show.
    QTest::newRow("every known key merged")
        << true
        << QByteArray("{\"autoLogin\": true, \"block\": false, \"cisco_compat\": true, "
                      "\"debug\": true, \"lastProfile\": \"office\", \"local\": false, "
                      "\"minimize\": false, \"no_dtls\": true}")
        << QJsonObject { { "autoLogin", true }, { "block", false }, { "cisco_compat", true },
               { "debug", true }, { "lastProfile", "office" }, { "local", false },
               { "minimize", false }, { "no_dtls", true } }
        << QByteArray("{\n"
                      "    \"autoLogin\": true,\n"
                      "    \"block\": false,\n"
                      "    \"cisco_compat\": true,\n"
                      "    \"debug\": true,\n"
                      "    \"lastProfile\": \"office\",\n"
                      "    \"local\": false,\n"
                      "    \"minimize\": false,\n"
                      "    \"no_dtls\": true\n"
                      "}\n");
    QTest::newRow("wrong-typed value kept and written back as it was")
        << true << QByteArray("{\"debug\": \"yes\"}") << with(defaults(), "debug", "yes")
        << withLine(defaultFile, "\"debug\": false", "\"debug\": \"yes\"");
    // The calls nest from the inside out, one per changed key. The indented form spreads the array
    // over three lines and the empty object over two, hence the line feeds in the expected text.
    QTest::newRow("values of other JSON types kept, never coerced to bool")
        << true
        << QByteArray(R"({"autoLogin": "true", "local": 1, "block": [true], "minimize": {}})")
        << with(with(with(with(defaults(), "autoLogin", "true"), "local", 1), "block",
                    QJsonArray { true }),
               "minimize", QJsonObject())
        << withLine(withLine(withLine(withLine(defaultFile, "\"autoLogin\": false",
                                          "\"autoLogin\": \"true\""),
                                 "\"local\": true", "\"local\": 1"),
                        "\"block\": true", "\"block\": [\n        true\n    ]"),
               "\"minimize\": true", "\"minimize\": {\n    }");
    QTest::newRow("null value kept")
        << true << QByteArray("{\"lastProfile\": null}")
        << with(defaults(), "lastProfile", QJsonValue::Null)
        << withLine(defaultFile, "\"lastProfile\": \"\"", "\"lastProfile\": null");
    // A key in the wrong case is an unknown key, so both entries are dropped and the defaults
    // remain.
    QTest::newRow("key names are case-sensitive")
        << true << QByteArray("{\"Minimize\": false, \"NO_DTLS\": true}") << defaults()
        << defaultFile;
    QTest::newRow("non-ASCII profile name survives the round trip")
        << true << QByteArray("{\"lastProfile\": \"\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4\"}")
        << with(
               defaults(), "lastProfile", QString::fromUtf8("\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4"))
        << withLine(defaultFile, "\"lastProfile\": \"\"",
               "\"lastProfile\": \"\xe5\x8a\x9e\xe5\x85\xac\xe5\xae\xa4\"");
}

void TestConfigManager::loadAndSave()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QJsonObject, loaded);
    QFETCH(QByteArray, saved);

    // Whatever the file holds, loading and saving it is silent.
    QTest::failOnWarning(QRegularExpression(".*"));
    TestEnvironment env;
    const QString path = env.configPath("config.json");
    if (present)
        QVERIFY(writeFile(path, content));

    ConfigManager manager;
    bool ok = false;
    const auto boxes = boxesShownDuring([&] { ok = manager.loadConfig(); });
    QVERIFY(boxes.isEmpty());
    QVERIFY(ok);
    QCOMPARE(manager.config, loaded);

    // Loading never rewrites the file, whatever it found there.
    QVERIFY(QFileInfo(path).isFile());
    // In the missing-file row content is empty, so this also shows that the load created an empty
    // file and did not write the defaults into it.
    QCOMPARE(readFile(path), content);

    QVERIFY(boxesShownDuring([&] { manager.saveConfig(); }).isEmpty());
    QCOMPARE(readFile(path), saved);

    // What was saved loads back to the same settings.
    ConfigManager reloaded;
    QVERIFY(reloaded.loadConfig());
    QCOMPARE(reloaded.config, loaded);
}

void TestConfigManager::unopenableFile_data()
{
    QTest::addColumn<QString>("blocker");

    // Tests run as root, so permissions cannot make an open fail; a wrong kind of entry can, and
    // so can the immutable flag, which binds root as well.
    QTest::newRow("regular file where the configuration directory should be")
        << QString("file as directory");
    QTest::newRow("directory where config.json should be") << QString("directory as file");
    QTest::newRow("config.json that cannot be written, although it could be read")
        << QString("unwritable file");
}

// Runs a load and then a save against each obstacle. Both must report exactly one box, and neither
// may change the settings in memory or anything on disk.
void TestConfigManager::unopenableFile()
{
    QFETCH(QString, blocker);

    TestEnvironment env;
    const QString configPath = env.configPath("config.json");
    // Differs from the defaults in "minimize", so a load that merged the file before failing would
    // leave false in memory.
    const QByteArray previous = withLine(defaultFile, "\"minimize\": true", "\"minimize\": false");
    // Filled in only one of the three cases. Being declared after env, it is destroyed before it,
    // while the file's directory still belongs to the test.
    std::optional<ImmutableFile> unwritable;
    if (blocker == "file as directory") {
        // The directory has to go first, so that a regular file can take its name.
        QVERIFY(QDir(configDir).removeRecursively());
        QVERIFY(writeFile(configDir, previous));
    } else if (blocker == "directory as file") {
        QVERIFY(QDir(configDir).mkdir("config.json"));
    } else {
        QVERIFY(writeFile(configPath, previous));
        unwritable.emplace(configPath);
        if (!unwritable->isSet())
            QSKIP("This file system or this process cannot set the immutable flag");
    }
    // Taken once the obstacle is in place, so the comparison at the end sees only what the load
    // and the save did.
    const QStringList entriesBefore
        = QDir(env.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    ConfigManager manager;
    // Neither the default nor the value in the file, so a failed load that reset the settings
    // would show just as one that merged them.
    manager.config["debug"] = true;
    // Starts as true, so the check below proves that loadConfig() returned false.
    bool ok = true;
    auto boxes = boxesShownDuring([&] { ok = manager.loadConfig(); });
    QVERIFY(!ok);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].title, QString("Error"));
    QCOMPARE(boxes[0].text, QString("Couldn't open config file"));
    // The failed load leaves what was in memory alone, even where the file was readable.
    QCOMPARE(manager.config, with(defaults(), "debug", true));

    boxes = boxesShownDuring([&] { manager.saveConfig(); });
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes[0].title, QString("Error"));
    QCOMPARE(boxes[0].text, QString("Couldn't open config file"));
    QCOMPARE(manager.config, with(defaults(), "debug", true));

    // The blocker is as it was and nothing was created beside it.
    if (blocker == "file as directory")
        QCOMPARE(readFile(configDir), previous);
    else if (blocker == "directory as file")
        QVERIFY(QDir(configPath).isEmpty());
    else
        QCOMPARE(readFile(configPath), previous);
    QCOMPARE(QDir(env.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        entriesBefore);
    // Where configDir is itself a regular file there is nothing to list. In the other cases
    // config.json must be the only entry, with no temporary file beside it.
    if (blocker != "file as directory")
        QCOMPARE(QDir(configDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "config.json" });
}

void TestConfigManager::failedSaveKeepsThePreviousFile_data()
{
    QTest::addColumn<int>("limit");

    QTest::newRow("disk refuses the first byte") << 0;
    // The first two settings end at byte 45, so 64 bytes reach 19 into the next line and stop
    // right after "cisco_compat": with its value still missing.
    QTest::newRow("disk fills up in the middle of the file") << 64;
}

// A save that breaks off must leave the old file whole and the new settings in memory, ready for
// another attempt.
void TestConfigManager::failedSaveKeepsThePreviousFile()
{
    QFETCH(int, limit);

    TestEnvironment env;
    const QString path = env.configPath("config.json");
    const QByteArray previous = withLine(defaultFile, "\"minimize\": true", "\"minimize\": false");
    QVERIFY(writeFile(path, previous));

    ConfigManager manager;
    QVERIFY(manager.loadConfig());
    manager.config["lastProfile"] = "a profile name long enough to outgrow the previous file";

    QList<ShownBox> boxes;
    {
        // The limit applies to every regular file this process writes, so it covers the failing
        // save alone and is gone before the checks and the second save.
        const FileSizeLimit full { rlim_t(limit) };
        boxes = boxesShownDuring([&] { manager.saveConfig(); });
    }
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].title, QString("Error"));
    QCOMPARE(boxes[0].text, QString("Couldn't open config file"));
    // The old bytes survive only if the save does not truncate or overwrite config.json before the
    // new text is complete.
    QCOMPARE(readFile(path), previous);
    // No half-written temporary file is left next to it.
    QCOMPARE(QDir(env.configPath({})).entryList(QDir::Files | QDir::Hidden),
        QStringList { "config.json" });

    // The change stayed in memory and reaches the file with the next save that can complete.
    QVERIFY(boxesShownDuring([&] { manager.saveConfig(); }).isEmpty());
    ConfigManager reloaded;
    QVERIFY(reloaded.loadConfig());
    QCOMPARE(reloaded.config, manager.config);
    // The default is true, so false here can only have come through the file, from the load at the
    // start to the reload.
    QCOMPARE(reloaded.config["minimize"], QJsonValue(false));
}

void TestConfigManager::directoryRefusingNewEntries_data()
{
    QTest::addColumn<bool>("fileWritable");

    QTest::newRow("config.json itself writable: saved in place") << true;
    QTest::newRow("config.json unwritable as well: the error box") << false;
}

// When no new file can be created in the directory, the save cannot go through a temporary file
// and a rename. It then has to write into config.json directly, or report an error if that is
// refused too.
void TestConfigManager::directoryRefusingNewEntries()
{
    QFETCH(bool, fileWritable);

    TestEnvironment env;
    const QString path = env.configPath("config.json");
    // The new content is shorter, so a write in place that left the old tail would show.
    const QByteArray previous = withLine(defaultFile, "\"lastProfile\": \"\"",
        "\"lastProfile\": \"a profile whose name is longer than the next one\"");
    QVERIFY(writeFile(path, previous));
    ConfigManager manager;
    // Loaded while the permissions are still normal, so that only the save meets the restrictions.
    QVERIFY(manager.loadConfig());
    manager.config["lastProfile"] = "office";

    QList<ShownBox> boxes;
    {
        // As for a user who may write config.json but not create anything beside it.
        QVERIFY(QFile::setPermissions(configDir, readOnly));
        if (!fileWritable)
            QVERIFY(QFile::setPermissions(path, readOnly));
        // Permission bits do not bind a process privileged to override them, such as one run by
        // root. This guard makes them count, for the save alone.
        const OrdinaryPermissions asUser;
        if (!asUser.isSet())
            QSKIP("This process cannot give up its override of file permissions");
        boxes = boxesShownDuring([&] { manager.saveConfig(); });
    }
    // Gives the owner write access to the directory again, without which an ordinary user could
    // not remove its entries.
    QVERIFY(QFile::setPermissions(configDir, readOnly | QFile::WriteOwner));

    if (fileWritable) {
        QVERIFY(boxes.isEmpty());
        // The profile name shrinks from 48 characters to 6, so a write that did not cut the file
        // would leave the last 42 old bytes after the closing brace.
        QCOMPARE(readFile(path),
            withLine(defaultFile, "\"lastProfile\": \"\"", "\"lastProfile\": \"office\""));
    } else {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].title, QString("Error"));
        QCOMPARE(boxes[0].text, QString("Couldn't open config file"));
        // The refused save must not have emptied or shortened the file on its way to the error
        // box.
        QCOMPARE(readFile(path), previous);
    }
    QCOMPARE(QDir(configDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "config.json" });
}

// The error boxes are widgets and need a QApplication, which this macro creates when Qt Widgets is
// in use; the guiless variant would not do.
QTEST_MAIN(TestConfigManager)
#include "test_configmanager.moc"
