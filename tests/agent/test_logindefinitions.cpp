/*
 * Writes login.defs texts to a real file and compares the uid that LoginDefinitions::firstLoginUid
 * returns for its path. Each data row gets a fresh temporary directory, so no row sees another's
 * file. A separate test passes paths that cannot be read as a file and expects the same 1000.
 */
#include "logindefinitions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The first login uid as useradd reads it from login.defs: a setting the file really makes is
// taken, anything else leaves the default of 1000.
class TestLoginDefinitions : public QObject
{
    Q_OBJECT

private slots:
    void firstLoginUidFromTheFile_data();
    void firstLoginUidFromTheFile();
    void absentOrUnreadableFileGivesTheDefault();
};

void TestLoginDefinitions::firstLoginUidFromTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<uint>("firstLoginUid");

    // The expected 1000 equals the default, so it is the rows with 500, 1500 and 2000 that prove a
    // value is really read.
    QTest::newRow("Debian's file") << QByteArray("# Min/max values for automatic uid selection\n"
                                                 "UID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\n"
                                                 "#SYS_UID_MIN\t\t  100\n")
                                   << 1000u;
    QTest::newRow("a custom UID_MIN") << QByteArray("UID_MIN 500\nUID_MAX 60000\n") << 500u;
    QTest::newRow("indented, no final line feed")
        << QByteArray("MAIL_DIR /var/mail\n   UID_MIN   2000") << 2000u;
    QTest::newRow("the last setting wins") << QByteArray("UID_MIN 500\nUID_MIN 1500\n") << 1500u;
    // 0x7d0 is 7 * 256 + 13 * 16 = 2000; read as decimal, the number would stop at the 0.
    QTest::newRow("hexadecimal, as C reads it") << QByteArray("UID_MIN 0x7d0\n") << 2000u;
    QTest::newRow("commented out") << QByteArray("#UID_MIN 500\n# UID_MIN 500\n") << 1000u;
    QTest::newRow("empty file") << QByteArray() << 1000u;
    QTest::newRow("only other settings") << QByteArray("SYS_UID_MIN 100\nUID_MAX 60000\n") << 1000u;
    QTest::newRow("a longer name that starts the same") << QByteArray("UID_MINIMUM 500\n") << 1000u;
    QTest::newRow("malformed: no value") << QByteArray("UID_MIN\n") << 1000u;
    QTest::newRow("malformed: not a number") << QByteArray("UID_MIN thousand\n") << 1000u;
    QTest::newRow("malformed: negative") << QByteArray("UID_MIN -5\n") << 1000u;
    QTest::newRow("malformed: trailing words") << QByteArray("UID_MIN 500 # people\n") << 1000u;
    // Cut down to 32 bits this would become 1215752191, so the range has to be checked before
    // narrowing.
    QTest::newRow("malformed: beyond any uid") << QByteArray("UID_MIN 99999999999\n") << 1000u;
}

void TestLoginDefinitions::firstLoginUidFromTheFile()
{
    QFETCH(QByteArray, content);
    QFETCH(uint, firstLoginUid);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("login.defs")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes QFile's buffer; without it the function could find the file still empty.
    file.close();

    QCOMPARE(LoginDefinitions::firstLoginUid(file.fileName()), firstLoginUid);
}

void TestLoginDefinitions::absentOrUnreadableFileGivesTheDefault()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(LoginDefinitions::firstLoginUid(dir.filePath(QStringLiteral("absent"))), 1000u);
    // A directory cannot be read as a file.
    QCOMPARE(LoginDefinitions::firstLoginUid(dir.path()), 1000u);
}

QTEST_APPLESS_MAIN(TestLoginDefinitions)
#include "test_logindefinitions.moc"
