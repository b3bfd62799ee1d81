/*
 * Two data-driven tests feed awkward file contents to the settings and profile loaders. Each data
 * function pairs the raw bytes of a file with the result expected from loading it. The matching
 * test writes those bytes into a fresh TestEnvironment, loads them through a manager and checks
 * the result, the bytes left on disk and the message boxes seen. The settings test also saves and
 * loads again with a second manager. Small helpers build the expected settings and the deeply
 * nested JSON, once as text and once as a value.
 */
#include "messageboxwatcher.h"
#include "testenvironment.h"

#include "configmanager.h"
#include "profilemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringListModel>
#include <QTest>

namespace {

constexpr qsizetype HugeBytes = 64 * 1024 * 1024;

// The levels of nesting Qt's JSON parser accepts, the enclosing objects included.
constexpr int ParserDepth = 1024;

// Taken from a manager that has not loaded a file, so the expected rows follow the program's own
// defaults instead of a copy kept here.
QJsonObject defaults()
{
    return ConfigManager().config;
}

// The object is taken by value, so the caller's stays as it was; an existing key is replaced.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

// A depth of 3 gives "[[[]]]".
QByteArray nestedArrays(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QJsonValue nestedValue(int depth)
{
    QJsonValue value = QJsonArray();
    // Starts at 1 because the empty array is already one level; depth 3 wraps it twice, matching
    // nestedArrays(3).
    for (int level = 1; level < depth; ++level)
        value = QJsonArray { value };
    return value;
}

// A failure message that names the difference without printing megabytes.
QByteArray brief(const QJsonObject &object)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return text.size() <= 300
        ? text
        : text.left(300) + "... (" + QByteArray::number(text.size()) + " bytes)";
}

} // namespace

// "config.json" and "profile.json" damaged or stretched: not UTF-8, cut inside a character,
// nested deeper than anyone writes, or tens of megabytes. Loading must give the documented
// fallback (defaults, no profiles) or the file's content, quietly, and must not touch the file.
class TestBadFiles : public QObject
{
    Q_OBJECT

private slots:
    void configFile_data();
    void configFile();
    void profileFile_data();
    void profileFile();
};

void TestBadFiles::configFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QJsonObject>("loaded");

    QTest::newRow("Latin-1 instead of UTF-8: the whole file is ignored")
        << QByteArray("{\"minimize\": false, \"lastProfile\": \"B\xfcro\"}") << defaults();
    QTest::newRow("cut inside a multi-byte character")
        << QByteArray("{\"minimize\": false, \"lastProfile\": \"B\xc3") << defaults();
    // The length is explicit because the text holds NUL bytes: without it the array would end
    // after three bytes.
    QTest::newRow("UTF-16 with a byte order mark is not UTF-8")
        << QByteArray("\xff\xfe{\0\"\0m\0\"\0:\0f\0a\0l\0s\0e\0}\0", 24) << defaults();
    QTest::newRow("UTF-8 byte order mark before the object")
        << QByteArray("\xef\xbb\xbf{\"minimize\": false}") << with(defaults(), "minimize", false);
    // The enclosing object uses one level, so 1023 arrays reach exactly 1024; the next row's 1024
    // arrays make 1025.
    QTest::newRow("nested as deep as the parser goes, kept as it is")
        << "{\"debug\": " + nestedArrays(ParserDepth - 1) + "}"
        << with(defaults(), "debug", nestedValue(ParserDepth - 1));
    QTest::newRow("nested deeper than the parser goes")
        << "{\"minimize\": false, \"debug\": " + nestedArrays(ParserDepth) + "}" << defaults();
    QTest::newRow("64 MiB last profile name") << "{\"lastProfile\": \"" + QByteArray(HugeBytes, 'n')
            + "\"}" << with(defaults(), "lastProfile", QString(HugeBytes, QLatin1Char('n')));
    // The expected settings have no "notes": the unknown key is dropped while "minimize" beside it
    // is still taken.
    QTest::newRow("64 MiB under a key the program does not know")
        << "{\"minimize\": false, \"notes\": \"" + QByteArray(HugeBytes, 'n') + "\"}"
        << with(defaults(), "minimize", false);
}

void TestBadFiles::configFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QJsonObject, loaded);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString path = env.configPath(QStringLiteral("config.json"));
    QVERIFY(writeFile(path, content));

    ConfigManager manager;
    QVERIFY(manager.loadConfig());
    QVERIFY2(manager.config == loaded, brief(manager.config));
    // Must come before saveConfig(), which writes this file anew.
    QVERIFY(readFile(path) == content);

    // What the next save writes loads back the same: the known settings survive, whatever else
    // the file held.
    manager.saveConfig();
    ConfigManager reloaded;
    QVERIFY(reloaded.loadConfig());
    QVERIFY2(reloaded.config == loaded, brief(reloaded.config));
    QCOMPARE(boxes.seen(), QStringList());
}

void TestBadFiles::profileFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("names");

    // A sound entry that comes first in each row, so an empty list shows that the whole file was
    // dropped, not just the broken entry.
    const QByteArray office = R"("Office": {"host": "vpn.example.org", "username": "alice"})";
    QTest::newRow("Latin-1 instead of UTF-8: no profiles")
        << "{" + office + ", \"B\xfcro\": {\"host\": \"b\", \"username\": \"u\"}}" << QStringList();
    QTest::newRow("cut inside a multi-byte character")
        << "{" + office + ", \"B\xc3" << QStringList();
    QTest::newRow("UTF-8 byte order mark before the object")
        << "\xef\xbb\xbf{" + office + "}" << QStringList { "Office" };
    // The outer object and "Deep" use two levels, so 1022 arrays reach 1024. "Deep" is expected
    // first although the file has it second, because QJsonObject keeps its keys sorted.
    QTest::newRow("a value nested as deep as the parser goes")
        << "{" + office + ", \"Deep\": {\"group\": " + nestedArrays(ParserDepth - 2) + "}}"
        << QStringList { "Deep", "Office" };
    QTest::newRow("a value nested deeper than the parser goes")
        << "{" + office + ", \"Deep\": {\"group\": " + nestedArrays(ParserDepth - 1) + "}}"
        << QStringList();
    QTest::newRow("a 64 MiB host")
        << "{" + office + ", \"Huge\": {\"host\": \"" + QByteArray(HugeBytes, 'h') + "\"}}"
        << QStringList { "Huge", "Office" };
}

void TestBadFiles::profileFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, names);

    TestEnvironment env;
    MessageBoxWatcher boxes;
    const QString path = env.configPath(QStringLiteral("profile.json"));
    QVERIFY(writeFile(path, content));

    ProfileManager manager;
    QVERIFY(manager.loadProfiles());
    manager.updateProfileList();
    QCOMPARE(manager.profileModel->stringList(), names);
    QVERIFY(readFile(path) == content);
    QCOMPARE(boxes.seen(), QStringList());
}

QTEST_MAIN(TestBadFiles)
#include "test_badfiles.moc"
