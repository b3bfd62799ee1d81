#include "messageboxwatcher.h"
#include "privateloopback.h"
#include "profiledialogdriver.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include "profilemanager.h"
#include "waits.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

#include <algorithm>
#include <numeric>

namespace {

constexpr int ProfileCount = 10000;

// Names in several scripts and cases, so the order is by UTF-16 code units and not by chance.
QString nameOf(int i)
{
    static const QStringList stems { "Office", "branch", "Büro", "Zürich", "東京", "Ärger",
        "gateway", "Лаборатория", "ΑΒΓ", "🔒 secure" };
    return QStringLiteral("%1 %2").arg(stems.at(i % stems.size())).arg(i);
}

QJsonObject profileOf(int i)
{
    return { { "group", QStringLiteral("group %1").arg(i % 7) },
        { "host", QStringLiteral("gw%1.example.org").arg(i) },
        { "username", QStringLiteral("user%1").arg(i) } };
}

// The file as a person or another tool might have written it: compact, in no particular order.
QByteArray shuffledFile(QJsonObject *profiles)
{
    QList<int> order(ProfileCount);
    std::iota(order.begin(), order.end(), 0);
    QRandomGenerator random(7);
    std::shuffle(order.begin(), order.end(), random);
    QByteArray file = "{";
    for (int i : std::as_const(order)) {
        const QJsonObject profile = profileOf(i);
        profiles->insert(nameOf(i), profile);
        if (file.size() > 1)
            file += ',';
        file += QJsonDocument(QJsonObject { { nameOf(i), profile } })
                    .toJson(QJsonDocument::Compact)
                    .mid(1)
                    .chopped(1);
    }
    return file + "}";
}

QStringList sortedNames()
{
    QStringList names;
    for (int i = 0; i < ProfileCount; ++i)
        names << nameOf(i);
    std::sort(names.begin(), names.end());
    return names;
}

// Every job the profile manager started has finished once the probe's own job has.
bool storeSettled()
{
    return StoreProbe().waitForEarlierJobs(Waits::StoreBulkMs);
}

} // namespace

// A "profile.json" of ten thousand profiles. The suite runs without a credential store, so the
// twenty thousand reads that loading starts fail rather than fill the shared test keyring.
class TestManyProfiles : public QObject
{
    Q_OBJECT

private slots:
    void loadsListsSortedAndSaves();
    void windowOffersThemAll();
};

void TestManyProfiles::loadsListsSortedAndSaves()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    QJsonObject expected;
    QVERIFY(writeFile(env.configPath(QStringLiteral("profile.json")), shuffledFile(&expected)));

    ProfileManager manager;
    QVERIFY(startLikeMainWindow(manager));
    QCOMPARE(manager.profileModel->stringList(), sortedNames());
    QCOMPARE(manager.profiles, expected);
    QVERIFY2(storeSettled(), "the credential store reads did not finish");

    ProfileDialogDriver driver(&manager);
    QVERIFY(driver.saveNewProfile({ "Added", "added.example.org", "ann", "pw", "", "" }));
    expected.insert("Added",
        QJsonObject { { "group", "" }, { "host", "added.example.org" }, { "username", "ann" } });
    QCOMPARE(driver.listed().size(), ProfileCount + 1);
    // Opening the dialog asked the store for them all once more, and the user hears of it once;
    // the typed password that could not be stored is told once more, on its own.
    QVERIFY2(storeSettled(), "the credential store reads did not finish");
    QTRY_COMPARE(boxes.seen().size(), 2);

    ProfileManager restarted;
    QVERIFY(restarted.loadProfiles());
    QCOMPARE(restarted.profiles, expected);
    QVERIFY2(storeSettled(), "the credential store jobs did not finish");
}

void TestManyProfiles::windowOffersThemAll()
{
    QJsonObject profiles;
    shuffledFile(&profiles);
    const QString last = nameOf(4321);
    // Connecting asks the store once more for the profile's credentials, and tells its failure.
    MessageBoxWatcher boxes;
    WindowFixture linked;
    QVERIFY(linked.startLinked(profiles, { { "lastProfile", last }, { "minimize", false } }));

    auto *selector = linked.widget<QComboBox>("comboBoxHost");
    QCOMPARE(selector->count(), ProfileCount);
    QCOMPARE(selector->currentText(), last);
    QCOMPARE(selector->itemText(0), sortedNames().first());
    QCOMPARE(selector->itemText(ProfileCount - 1), sortedNames().last());

    QVERIFY(linked.connectTunnel());
    QCOMPARE(linked.requests("connect").last().params, profileOf(4321));
    QVERIFY2(storeSettled(), "the credential store reads did not finish");
    QTRY_COMPARE(boxes.seen().size(), 1);
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestManyProfiles)
#include "test_manyprofiles.moc"
