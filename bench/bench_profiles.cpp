// How long "profile.json" with many profiles takes to load and list, and how long until the
// credential store has answered for every profile. The store is made unreachable, so the
// benchmark never touches the user's keyring: every read fails, and the failures are counted.

#include "globals.h"
#include "profilemanager.h"
#include "waits.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>

#include <qt6keychain/keychain.h>

namespace {

QByteArray profileFile(int count)
{
    QJsonObject profiles;
    for (int i = 0; i < count; ++i)
        profiles.insert(QStringLiteral("Profile %1").arg(i),
            QJsonObject { { "group", "staff" },
                { "host", QStringLiteral("gw%1.example.org").arg(i) }, { "username", "alice" } });
    return QJsonDocument(profiles).toJson();
}

// Jobs run one at a time in order: once this one is done, so is every earlier one.
bool storeSettled()
{
    QKeychain::ReadPasswordJob barrier(QStringLiteral("keychain.corvane"));
    barrier.setAutoDelete(false);
    barrier.setKey(QStringLiteral("barrier"));
    QSignalSpy finished(&barrier, &QKeychain::Job::finished);
    barrier.start();
    return finished.wait(Waits::StoreBulkMs);
}

} // namespace

class BenchProfiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadAndList_data();
    void loadAndList();
    void loadUntilStoreAnswered_data() { loadAndList_data(); }
    void loadUntilStoreAnswered();

private:
    void writeProfiles(int count);

    QTemporaryDir dir;
};

void BenchProfiles::initTestCase()
{
    QVERIFY(dir.isValid());
    configDir = dir.path();
}

void BenchProfiles::writeProfiles(int count)
{
    QFile file(configDir + QStringLiteral("/profile.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray content = profileFile(count);
    QCOMPARE(file.write(content), content.size());
}

void BenchProfiles::loadAndList_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("100 profiles") << 100;
    QTest::newRow("10,000 profiles") << 10000;
}

void BenchProfiles::loadAndList()
{
    QFETCH(int, count);
    writeProfiles(count);

    ProfileManager manager;
    QBENCHMARK
    {
        QVERIFY(manager.loadProfiles());
        manager.updateProfileList();
    }
    QCOMPARE(manager.profileModel->rowCount(), count);
    // The reads it started are not part of this measurement, but must not pile up.
    QVERIFY(storeSettled());
}

void BenchProfiles::loadUntilStoreAnswered()
{
    QFETCH(int, count);
    writeProfiles(count);

    ProfileManager manager;
    QBENCHMARK
    {
        QVERIFY(manager.loadProfiles());
        manager.updateProfileList();
        QVERIFY(storeSettled());
    }
    QCOMPARE(manager.profileModel->rowCount(), count);
}

int main(int argc, char *argv[])
{
    // No session bus: the reads fail at once instead of reaching anybody's keyring.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-bench");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchProfiles bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_profiles.moc"
