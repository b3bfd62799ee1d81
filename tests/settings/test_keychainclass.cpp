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

namespace {

// Runs a job of another program's, under its own service name, to its end.
bool runOthers(QKeychain::Job &job, const QString &key)
{
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy finished(&job, &QKeychain::Job::finished);
    job.start();
    return finished.count() == 1 || finished.wait(Waits::StoreMs);
}

} // namespace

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
#ifdef Q_OS_WIN
    void writeTheStoreRefusesIsReported();
#endif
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

    QSignalSpy readFailed(&keyChain, &KeyChainClass::readFailed);
    QVERIFY(failed.wait(Waits::StoreMs));
    const QString text = failed.first().first().toString();
    // Told apart from a store that could not answer: the caller may ask the user for it.
    QCOMPARE(readFailed.count(), 1);
    QCOMPARE(readFailed.first().at(1).value<KeyChainClass::ReadFailure>(),
        KeyChainClass::ReadFailure::NoEntry);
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
    QVERIFY(runOthers(other, key));
    QCOMPARE(other.error(), QKeychain::EntryNotFound);

    // Another program's entry of the same name is its own: writing and deleting it leaves ours.
    QKeychain::WritePasswordJob theirs(QStringLiteral("keychain.other"));
    theirs.setTextData(QStringLiteral("theirs"));
    QVERIFY(runOthers(theirs, key));
    QCOMPARE(theirs.error(), QKeychain::NoError);
    QCOMPARE(StoreProbe().read(key), QStringLiteral("value"));
    QKeychain::DeletePasswordJob gone(QStringLiteral("keychain.other"));
    QVERIFY(runOthers(gone, key));
    QCOMPARE(gone.error(), QKeychain::NoError);
    QCOMPARE(StoreProbe().read(key), QStringLiteral("value"));
}

#ifdef Q_OS_WIN
void TestKeyChainClass::writeTheStoreRefusesIsReported()
{
    // The Credential Manager names a credential with at most 32,767 characters and refuses a
    // longer name: an answer of the store itself, not a missing entry.
    const QString key = uniqueName(QString(40000, QLatin1Char('k')));
    KeyChainClass keyChain;
    QSignalSpy stored(&keyChain, &KeyChainClass::keyStored);
    QSignalSpy failed(&keyChain, &KeyChainClass::writeFailed);
    QSignalSpy errors(&keyChain, &KeyChainClass::error);

    keyChain.writeKey(key, QStringLiteral("value"));

    QVERIFY(failed.wait(Waits::StoreMs));
    QCOMPARE(failed.first().first().toString(), key);
    QVERIFY2(!failed.first().at(1).toString().isEmpty(), "the store's own reason is passed on");
    QCOMPARE(errors.count(), 1);
    QVERIFY(errors.first().first().toString().startsWith(QStringLiteral("Write key failed: ")));
    StoreProbe().waitForEarlierJobs();
    QCOMPARE(stored.count(), 0);
}
#endif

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
