// The agent's port taken by another account, as anyone on a shared machine can while morvix is
// not running, another person or a service that was taken over: the front end must hand that
// listener nothing, neither the "config" that opens every link nor a profile's credentials, and
// must tell the user why it stays unlinked. An agent under its own service account, morvix, as a
// package installs it, is the real one and gets everything.

#include "endtoendsuite.h"
#include "privateloopback.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "userdatabaseentry.h"
#include "windowfixture.h"

#include "corvane.h"
#include "loading.h"
#include "logindefinitions.h"
#include "waits.h"

#include <QAction>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace {

// The accounts setpriv gives the agent: another person's (1234 with the usual UID_MIN of 1000),
// and service accounts below the first login uid, the agent's own or another's.
const uint AnotherPerson = LoginDefinitions::firstLoginUid() + 234;
// The name a package gives the agent's account.
const QString AgentAccount = QStringLiteral("morvix");
// A service account every Debian system has, and that is not the agent's.
const char OtherService[] = "www-data";
// "nobody", which is also how a user namespace shows an account it does not map.
constexpr uint Overflow = 65534;

const QString Untrusted
    = QStringLiteral("morvix on port 6210 runs as another user; not connecting");
const QString OwnerUnknown
    = QStringLiteral("Cannot tell which account runs morvix on port 6210; not connecting");

// The highest service uid that the user database leaves free, for an account the test names.
std::optional<uint> freeServiceUid()
{
    for (uint uid = LoginDefinitions::firstLoginUid() - 1; uid > 0; --uid) {
        if (uid != ::geteuid() && !::getpwuid(uid))
            return uid;
    }
    return std::nullopt;
}

std::optional<uint> uidOf(const char *name)
{
    const struct passwd *entry = ::getpwnam(name);
    return entry ? std::optional<uint>(entry->pw_uid) : std::nullopt;
}

} // namespace

class TestUntrustedAgent : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void initTestCase();

    void programSendsNothingToAnotherUsersAgent_data();
    void programSendsNothingToAnotherUsersAgent();
    void windowSaysWhyAndKeepsConnectDisabled_data();
    void windowSaysWhyAndKeepsConnectDisabled();

private:
    // The uid for an agent that runs under a service account named `name`, entered in the user
    // database for this test when it is not there; none after a failed check.
    std::optional<uint> serviceAccount(const QString &name);
    // Whether the agent has seen a link open and then close again.
    bool linkOpenedAndClosed() const;

    std::unique_ptr<UserDatabaseEntry> entry;
};

void TestUntrustedAgent::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty(),
        "setpriv is not installed; scripts/setup installs it");
    for (const uint account : { AnotherPerson, Overflow })
        QVERIFY2(::geteuid() != account, "the suite must not run as an account it lends the agent");
    QVERIFY2(uidOf(OtherService), "this system has no www-data account");
    REQUIRE_SECRET_SERVICE();
}

std::optional<uint> TestUntrustedAgent::serviceAccount(const QString &name)
{
    if (const std::optional<uint> existing = uidOf(qPrintable(name)))
        return existing;
    const std::optional<uint> uid = freeServiceUid();
    if (!uid) {
        qWarning("no free service uid below %u", LoginDefinitions::firstLoginUid());
        return std::nullopt;
    }
    entry = std::make_unique<UserDatabaseEntry>(name, *uid, *uid, QStringLiteral("/nonexistent"));
    if (entry->isValid())
        return uid;
    qWarning("%s", qPrintable(entry->errorString()));
    return std::nullopt;
}

bool TestUntrustedAgent::linkOpenedAndClosed() const
{
    const QList<QJsonObject> events = e2e->agent().connectionEvents();
    return events.size() == 2 && events.at(0).value(QLatin1String("event")) == QLatin1String("open")
        && events.at(1).value(QLatin1String("event")) == QLatin1String("close");
}

void TestUntrustedAgent::programSendsNothingToAnotherUsersAgent_data()
{
    // A service account's name, or none for the uid in "account".
    QTest::addColumn<QString>("service");
    QTest::addColumn<std::optional<uint>>("account");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("trusted");

    const std::optional<uint> person(AnotherPerson);
    const QString none;
    QTest::newRow("another user's agent") << none << person << false << false;
    QTest::newRow("another user's agent, auto-login with a stored password")
        << none << person << true << false;
    QTest::newRow("another service account's agent (www-data), auto-login")
        << QString::fromLatin1(OtherService) << std::optional<uint>() << true << false;
    // The same start against agents that are trusted: the password does go out, so the rows
    // above would see it if it went to the other account's agent.
    QTest::newRow("this user's agent, auto-login with a stored password")
        << none << std::optional<uint>() << true << true;
    QTest::newRow("the agent's service account (morvix), auto-login with a stored password")
        << AgentAccount << std::optional<uint>() << true << true;
}

void TestUntrustedAgent::programSendsNothingToAnotherUsersAgent()
{
    QFETCH(QString, service);
    QFETCH(std::optional<uint>, account);
    QFETCH(bool, autoLogin);
    QFETCH(bool, trusted);

    if (!service.isEmpty()) {
        account = serviceAccount(service);
        QVERIFY(account);
    }

    const QString name = uniqueName(QStringLiteral("Office"));
    const QJsonObject profiles { { name,
        QJsonObject {
            { "group", "staff" }, { "host", "vpn.example.org" }, { "username", "alice" } } } };
    QVERIFY2(e2e->start(EndToEndFixture::Desktop::Offscreen) && e2e->writeProfiles(profiles)
            && e2e->writeSettings(
                QJsonObject { { "autoLogin", autoLogin }, { "lastProfile", name } }),
        e2e->reason());
    QVERIFY(StoreProbe().writePassword(name, QStringLiteral("company password")));

    QVERIFY2(e2e->startAgent({}, account) && e2e->startClient(), e2e->reason());
    MorvixSimProcess &agent = e2e->agent();
    OwnedProcess &program = e2e->client();

    if (trusted) {
        QTRY_VERIFY2_WITH_TIMEOUT(
            agent.methods().contains(QStringLiteral("connect")) || !program.isRunning(),
            qPrintable(program.describe()), Waits::ProgramStartMs);
        QCOMPARE(agent.methods().mid(0, 2), (QStringList { "config", "connect" }));
        const QJsonObject params
            = agent.requests(QStringLiteral("connect")).first().value("params").toObject();
        QCOMPARE(params.value("username").toString(), QStringLiteral("alice"));
        QVERIFY(!params.value("password").toString().isEmpty());
        return;
    }

    // The link is cut as soon as it opens; a link never opens twice, so from here on nothing
    // can reach the agent whatever the program goes on to do.
    QTRY_VERIFY2_WITH_TIMEOUT(linkOpenedAndClosed() || !program.isRunning(),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    QVERIFY2(agent.methods().isEmpty(), qPrintable(agent.methods().join(' ')));
    QTRY_VERIFY2_WITH_TIMEOUT(
        program.errors().contains(QStringLiteral("uid %1").arg(*account).toUtf8()),
        qPrintable(program.describe()), Waits::ProgramStartMs);
    QVERIFY2(program.isRunning(), qPrintable(program.describe()));
    program.stop();
}

void TestUntrustedAgent::windowSaysWhyAndKeepsConnectDisabled_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<uint>("account");
    QTest::addColumn<QString>("reason");

    QTest::newRow("another person's account is named as another user")
        << QString() << AnotherPerson << Untrusted;
    QTest::newRow("another service account is named as another user")
        << QString::fromLatin1(OtherService) << 0u << Untrusted;
    // Inside a user namespace even root's agent shows up as the overflow uid, so the window
    // must not claim another user is behind it.
    QTest::newRow("the overflow uid says the owner is unknown")
        << QString() << Overflow << OwnerUnknown;
}

void TestUntrustedAgent::windowSaysWhyAndKeepsConnectDisabled()
{
    QFETCH(QString, service);
    QFETCH(uint, account);
    QFETCH(QString, reason);

    if (!service.isEmpty()) {
        const std::optional<uint> uid = serviceAccount(service);
        QVERIFY(uid);
        account = *uid;
    }

    QVERIFY2(e2e->startAgent({}, account), e2e->reason());
    MorvixSimProcess &agent = e2e->agent();
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("\\buid %1\\b").arg(account)));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    WindowFixture fixture;
    fixture.foreignAgentExpected = true;
    QVERIFY(
        fixture.start(QJsonObject { { "Office", profile("vpn.example.org", "pw") } }, {}, false));
    auto *statusLine = fixture.window->findChild<QLabel *>("statusBar");
    QTRY_COMPARE_WITH_TIMEOUT(statusLine->text(), reason, Waits::ProgramStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(linkOpenedAndClosed(), Waits::ProgramStartMs);

    // The state of a link that failed: Connect disabled for the run, nothing under way.
    auto *button = fixture.window->findChild<QPushButton *>("buttonConnect");
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Connect"));
    QVERIFY(!fixture.window->findChild<Loading *>("progressBar")->isRunning());
    // Every way to connect that is still open to the user leads nowhere.
    auto *otp = fixture.window->findChild<QLineEdit *>("lineEditOTP");
    QTest::keyClicks(otp, QStringLiteral("123456"));
    QTest::keyClick(otp, Qt::Key_Return);
    for (QAction *action : fixture.window->findChildren<QAction *>()) {
        if (action->text() == QStringLiteral("Connect Gateway"))
            action->trigger();
    }
    QCOMPARE(statusLine->text(), reason);
    QVERIFY(!fixture.window->findChild<Loading *>("progressBar")->isRunning());
    QVERIFY2(agent.methods().isEmpty(), qPrintable(agent.methods().join(' ')));
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestUntrustedAgent)
#include "test_untrustedagent.moc"
