#include "keychainclass.h"

#include "storeprobe.h"
#include "testenvironment.h"
#include "unexpectedwarnings.h"
#include "waits.h"

#include <QSignalSpy>
#include <QTest>

#include <qt6keychain/keychain.h>

#include <cstring>
#include <new>

namespace { } // namespace

class TestKeyChainClass : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void writeReadDeleteRoundTrip_data();
    void writeReadDeleteRoundTrip();
    void writeReplacesEarlierValue();
    void backToBackReadsAnswerInOrder();
    void readingMissingKeyReportsError();
    void entriesLiveUnderProgramService();
    void resultAfterDestructionIsDropped();
};

void TestKeyChainClass::initTestCase()
{
    REQUIRE_SECRET_SERVICE();
}

void TestKeyChainClass::init()
{
    // Failures are reported through the error signal only; nothing here should log.
    failOnUnexpectedWarning();
}

void TestKeyChainClass::writeReadDeleteRoundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain ASCII") << uniqueName(QStringLiteral("Office"))
                                 << QStringLiteral("hunter2");
    QTest::newRow("non-ASCII value travels as UTF-8")
        << uniqueName(QStringLiteral("Unicode value")) << QStringLiteral("Grüße, 密码, пароль, 🔑");
    QTest::newRow("non-ASCII key")
        << uniqueName(QStringLiteral("Zürich 办公室")) << QStringLiteral("secret");
    QTest::newRow("blanks around the value are kept")
        << uniqueName(QStringLiteral("Blanks")) << QStringLiteral("  two words  ");
    QTest::newRow("empty value") << uniqueName(QStringLiteral("Empty")) << QString();
    QTest::newRow("line break in the key")
        << uniqueName(QStringLiteral("Line\nbreak")) << QStringLiteral("value");
}

void TestKeyChainClass::writeReadDeleteRoundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    KeyChainClass keyChain;
    QSignalSpy stored(&keyChain, &KeyChainClass::keyStored);
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);
    QSignalSpy deleted(&keyChain, &KeyChainClass::keyDeleted);
    QSignalSpy failed(&keyChain, &KeyChainClass::error);

    // Every outcome comes later from the event loop, never from inside the call.
    keyChain.writeKey(key, value);
    QCOMPARE(stored.count(), 0);
    QVERIFY(stored.wait(Waits::StoreMs));
    QCOMPARE(stored.takeFirst(), QVariantList { key });

    keyChain.readKey(key);
    QCOMPARE(restored.count(), 0);
    QVERIFY(restored.wait(Waits::StoreMs));
    QCOMPARE(restored.takeFirst(), (QVariantList { key, value }));

    keyChain.deleteKey(key);
    QCOMPARE(deleted.count(), 0);
    QVERIFY(deleted.wait(Waits::StoreMs));
    QCOMPARE(deleted.takeFirst(), QVariantList { key });
    QCOMPARE(failed.count(), 0);

    keyChain.readKey(key);
    QVERIFY(failed.wait(Waits::StoreMs));
    QVERIFY(failed.first().first().toString().startsWith(QStringLiteral("Read key failed: ")));
    QCOMPARE(restored.count(), 0);
}

void TestKeyChainClass::writeReplacesEarlierValue()
{
    const QString key = uniqueName(QStringLiteral("Replaced"));
    KeyChainClass keyChain;
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);

    keyChain.writeKey(key, QStringLiteral("first"));
    keyChain.writeKey(key, QStringLiteral("second"));
    keyChain.readKey(key);

    QVERIFY(restored.wait(Waits::StoreMs));
    QCOMPARE(restored.first(), (QVariantList { key, QStringLiteral("second") }));
}

void TestKeyChainClass::backToBackReadsAnswerInOrder()
{
    const QStringList keys { uniqueName(QStringLiteral("c-third")),
        uniqueName(QStringLiteral("a-first")), uniqueName(QStringLiteral("b-second")) };
    StoreProbe probe;
    for (const QString &key : keys)
        QVERIFY(probe.write(key, QStringLiteral("value of ") + key));

    KeyChainClass keyChain;
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);
    // Started in an order that is neither sorted nor the order of writing.
    keyChain.readKey(keys.at(1));
    keyChain.readKey(keys.at(0));
    keyChain.readKey(keys.at(2));

    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 3, Waits::StoreMs);
    const QStringList expected { keys.at(1), keys.at(0), keys.at(2) };
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(restored.at(i),
            (QVariantList { expected.at(i), QStringLiteral("value of ") + expected.at(i) }));
}

void TestKeyChainClass::readingMissingKeyReportsError()
{
    KeyChainClass keyChain;
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);
    QSignalSpy failed(&keyChain, &KeyChainClass::error);

    keyChain.readKey(uniqueName(QStringLiteral("never written")));

    QVERIFY(failed.wait(Waits::StoreMs));
    const QString text = failed.first().first().toString();
    // The library's own reason follows the fixed prefix.
    QVERIFY2(text.startsWith(QStringLiteral("Read key failed: "))
            && text.size() > QStringLiteral("Read key failed: ").size(),
        qPrintable(text));
    StoreProbe().waitForEarlierJobs();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(restored.count(), 0);
}

void TestKeyChainClass::entriesLiveUnderProgramService()
{
    const QString key = uniqueName(QStringLiteral("Service"));
    KeyChainClass keyChain;
    QSignalSpy stored(&keyChain, &KeyChainClass::keyStored);
    keyChain.writeKey(key, QStringLiteral("value"));
    QVERIFY(stored.wait(Waits::StoreMs));

    // Another program reading the store under "keychain.corvane" finds the entry...
    QCOMPARE(StoreProbe().read(key), QStringLiteral("value"));

    // ...and under any other service name it does not.
    QKeychain::ReadPasswordJob other(QStringLiteral("keychain.other"));
    other.setAutoDelete(false);
    other.setKey(key);
    QSignalSpy finished(&other, &QKeychain::Job::finished);
    other.start();
    QVERIFY(finished.wait(Waits::StoreMs));
    QCOMPARE(other.error(), QKeychain::EntryNotFound);
}

void TestKeyChainClass::resultAfterDestructionIsDropped()
{
    const QString key = uniqueName(QStringLiteral("Orphaned read"));
    StoreProbe probe;
    QVERIFY(probe.write(key, QStringLiteral("value")));

    alignas(KeyChainClass) unsigned char storage[sizeof(KeyChainClass)];
    auto *gone = new (storage) KeyChainClass;
    gone->readKey(key);
    gone->~KeyChainClass();
    // Scribbled over, the dead object makes any handler still bound to it crash when it emits.
    std::memset(storage, 0xa5, sizeof storage);

    // The orphaned job finishes before this read does.
    KeyChainClass keyChain;
    QSignalSpy restored(&keyChain, &KeyChainClass::keyRestored);
    keyChain.readKey(key);
    QVERIFY(restored.wait(Waits::StoreMs));
    QCOMPARE(restored.count(), 1);
}

QTEST_MAIN(TestKeyChainClass)
#include "test_keychainclass.moc"
