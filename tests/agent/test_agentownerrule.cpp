#include "agentownerrule.h"
#include "ownerverdict.h"

#include <QTest>

#include <optional>

using Owner = AgentOwnerRule::Owner;

Q_DECLARE_METATYPE(std::optional<Owner>)
Q_DECLARE_METATYPE(AgentOwnerRule::Verdict)

namespace {

using Verdict = AgentOwnerRule::Verdict;

// The front end's own account and the machine's first login uid in the rows below.
constexpr uint OwnUid = 1001;
constexpr uint FirstLoginUid = 1000;
// Debian's web server account, a service account that is not the agent's.
constexpr uint WebServerUid = 33;

std::optional<Owner> account(uint uid, const char *name)
{
    return Owner { uid, QString::fromLatin1(name) };
}

} // namespace

// Which accounts running the agent's end of the link are handed the user's credentials: root,
// the user's own, and the agent's own service account, known by its name among the service
// accounts. Any other account is refused by name; an owner that cannot be known is refused as
// such, never taken for another person.
class TestAgentOwnerRule : public QObject
{
    Q_OBJECT

private slots:
    void verdictOnTheAgentsAccount_data();
    void verdictOnTheAgentsAccount();
};

void TestAgentOwnerRule::verdictOnTheAgentsAccount_data()
{
    QTest::addColumn<uint>("firstLoginUid");
    QTest::addColumn<std::optional<Owner>>("owner");
    QTest::addColumn<Verdict>("verdict");

    const uint first = FirstLoginUid;
    QTest::newRow("root") << first << account(0, "root") << Verdict::Trusted;
    QTest::newRow("the user's own account")
        << first << account(OwnUid, "alice") << Verdict::Trusted;
    QTest::newRow("the user's own account without a user entry")
        << first << account(OwnUid, "") << Verdict::Trusted;
    QTest::newRow("morvix as a system account (998)")
        << first << account(998, "morvix") << Verdict::Trusted;
    QTest::newRow("morvix at the highest system uid, UID_MIN - 1")
        << first << account(FirstLoginUid - 1, "morvix") << Verdict::Trusted;
    QTest::newRow("morvix as a dynamic user, first of systemd's range (61184)")
        << first << account(61184, "morvix") << Verdict::Trusted;
    QTest::newRow("morvix as a dynamic user, last of systemd's range (65519)")
        << first << account(65519, "morvix") << Verdict::Trusted;
    QTest::newRow("another system account, www-data")
        << first << account(WebServerUid, "www-data") << Verdict::AnotherAccount;
    QTest::newRow("a system uid with no user entry")
        << first << account(999, "") << Verdict::AnotherAccount;
    QTest::newRow("a dynamic user of another unit")
        << first << account(61200, "postgresql") << Verdict::AnotherAccount;
    QTest::newRow("a login account named morvix, UID_MIN")
        << first << account(FirstLoginUid, "morvix") << Verdict::AnotherAccount;
    QTest::newRow("a login account named morvix, between the ranges (61183)")
        << first << account(61183, "morvix") << Verdict::AnotherAccount;
    QTest::newRow("morvix just above systemd's dynamic range (65520)")
        << first << account(65520, "morvix") << Verdict::AnotherAccount;
    QTest::newRow("another login account")
        << first << account(1234, "bob") << Verdict::AnotherAccount;
    QTest::newRow("the overflow uid of a user namespace")
        << first << account(65534, "nobody") << Verdict::Unknown;
    QTest::newRow("the overflow uid, even if named morvix")
        << first << account(65534, "morvix") << Verdict::Unknown;
    QTest::newRow("no entry for the connection")
        << first << std::optional<Owner>() << Verdict::Unknown;

    // A machine whose login.defs sets UID_MIN elsewhere moves the line with it.
    QTest::newRow("UID_MIN 500: morvix at 499 is the agent")
        << 500u << account(499, "morvix") << Verdict::Trusted;
    QTest::newRow("UID_MIN 500: morvix at 500 is a person")
        << 500u << account(500, "morvix") << Verdict::AnotherAccount;
    QTest::newRow("UID_MIN 2000: morvix at 1999 is the agent")
        << 2000u << account(1999, "morvix") << Verdict::Trusted;
    QTest::newRow("UID_MIN 2000: the user's own account below it")
        << 2000u << account(OwnUid, "alice") << Verdict::Trusted;
    QTest::newRow("UID_MIN 70000: the overflow uid stays unknown")
        << 70000u << account(65534, "morvix") << Verdict::Unknown;
}

void TestAgentOwnerRule::verdictOnTheAgentsAccount()
{
    QFETCH(uint, firstLoginUid);
    QFETCH(std::optional<Owner>, owner);
    QFETCH(Verdict, verdict);

    QCOMPARE(AgentOwnerRule(OwnUid, firstLoginUid).verdict(owner), verdict);
}

QTEST_APPLESS_MAIN(TestAgentOwnerRule)
#include "test_agentownerrule.moc"
