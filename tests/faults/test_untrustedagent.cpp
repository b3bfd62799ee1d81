// The agent's port taken by another person's account, as anyone on a shared machine can while
// morvix is not running: the front end must hand that listener nothing, neither the "config" that
// opens every link nor a profile's credentials, and must tell the user why it stays unlinked. An
// agent under a service account, as a package installs it, is the real one and gets everything.

#include "endtoendsuite.h"
#include "privateloopback.h"
#include "storeprobe.h"
#include "testenvironment.h"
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

#include <unistd.h>

namespace {

// The accounts setpriv gives the agent, on either side of this machine's first login uid: a
// service account (999 with the usual UID_MIN of 1000) and another person's (1234).
const uint ServiceAccount = LoginDefinitions::firstLoginUid() - 1;
const uint AnotherPerson = LoginDefinitions::firstLoginUid() + 234;
// "nobody", which is also how a user namespace shows an account it does not map.
constexpr uint Overflow = 65534;

const QString Untrusted
    = QStringLiteral("morvix on port 6210 runs as another user; not connecting");
const QString OwnerUnknown
    = QStringLiteral("Cannot tell which account runs morvix on port 6210; not connecting");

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
    // Whether the agent has seen a link open and then close again.
    bool linkOpenedAndClosed() const;
};

void TestUntrustedAgent::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty(),
        "setpriv is not installed; scripts/setup installs it");
    for (const uint account : { ServiceAccount, AnotherPerson, Overflow })
        QVERIFY2(::geteuid() != account, "the suite must not run as an account it lends the agent");
    REQUIRE_SECRET_SERVICE();
}

bool TestUntrustedAgent::linkOpenedAndClosed() const
{
    const QList<QJsonObject> events = e2e->agent().connectionEvents();
    return events.size() == 2 && events.at(0).value(QLatin1String("event")) == QLatin1String("open")
        && events.at(1).value(QLatin1String("event")) == QLatin1String("close");
}

void TestUntrustedAgent::programSendsNothingToAnotherUsersAgent_data()
{
    QTest::addColumn<std::optional<uint>>("account");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("trusted");

    QTest::newRow("another user's agent") << std::optional<uint>(AnotherPerson) << false << false;
    QTest::newRow("another user's agent, auto-login with a stored password")
        << std::optional<uint>(AnotherPerson) << true << false;
    // The same start against agents that are trusted: the password does go out, so the rows
    // above would see it if it went to the other account's agent.
    QTest::newRow("this user's agent, auto-login with a stored password")
        << std::optional<uint>() << true << true;
    QTest::newRow("a service account's agent, auto-login with a stored password")
        << std::optional<uint>(ServiceAccount) << true << true;
}

void TestUntrustedAgent::programSendsNothingToAnotherUsersAgent()
{
    QFETCH(std::optional<uint>, account);
    QFETCH(bool, autoLogin);
    QFETCH(bool, trusted);

    const QString name = uniqueName(QStringLiteral("Office"));
    const QJsonObject profiles { { name,
        QJsonObject {
            { "group", "staff" }, { "host", "vpn.example.org" }, { "username", "alice" } } } };
    QVERIFY2(e2e->start(EndToEndFixture::Desktop::Offscreen) && e2e->writeProfiles(profiles)
            && e2e->writeSettings(
                QJsonObject { { "autoLogin", autoLogin }, { "lastProfile", name } }),
        e2e->reason());
    QVERIFY(StoreProbe().write(name, QStringLiteral("company password")));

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
    QTest::addColumn<uint>("account");
    QTest::addColumn<QString>("reason");

    QTest::newRow("another person's account is named as another user")
        << AnotherPerson << Untrusted;
    // Inside a user namespace even root's agent shows up as the overflow uid, so the window
    // must not claim another user is behind it.
    QTest::newRow("the overflow uid says the owner is unknown") << Overflow << OwnerUnknown;
}

void TestUntrustedAgent::windowSaysWhyAndKeepsConnectDisabled()
{
    QFETCH(uint, account);
    QFETCH(QString, reason);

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
