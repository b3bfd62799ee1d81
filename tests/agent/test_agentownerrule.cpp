#include "agentownerrule.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<uint>)
Q_DECLARE_METATYPE(AgentOwnerRule::Verdict)

namespace {

using Verdict = AgentOwnerRule::Verdict;

// The front end's own account and the machine's first login uid in the rows below.
constexpr uint OwnUid = 1001;
constexpr uint FirstLoginUid = 1000;

const char *shown(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Trusted:
        return "trusted";
    case Verdict::AnotherAccount:
        return "another account";
    case Verdict::Unknown:
        return "unknown";
    }
    return "?";
}

} // namespace

// Which accounts running the agent's end of the link are handed the user's credentials: the
// ones no other person logs in with. Another login account is refused by name; an owner that
// cannot be known is refused as such, never taken for another person.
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
    QTest::addColumn<std::optional<uint>>("owner");
    QTest::addColumn<Verdict>("verdict");

    const auto uid = [](uint value) { return std::optional<uint>(value); };
    const uint first = FirstLoginUid;
    QTest::newRow("root") << first << uid(0) << Verdict::Trusted;
    QTest::newRow("the user's own account") << first << uid(OwnUid) << Verdict::Trusted;
    QTest::newRow("a service account made by a package (999)")
        << first << uid(999) << Verdict::Trusted;
    QTest::newRow("the highest system uid, UID_MIN - 1")
        << first << uid(FirstLoginUid - 1) << Verdict::Trusted;
    QTest::newRow("the first login uid, UID_MIN")
        << first << uid(FirstLoginUid) << Verdict::AnotherAccount;
    QTest::newRow("another login account (1234)") << first << uid(1234) << Verdict::AnotherAccount;
    QTest::newRow("below systemd's dynamic range (61183)")
        << first << uid(61183) << Verdict::AnotherAccount;
    QTest::newRow("first of systemd's dynamic range (61184)")
        << first << uid(61184) << Verdict::Trusted;
    QTest::newRow("last of systemd's dynamic range (65519)")
        << first << uid(65519) << Verdict::Trusted;
    QTest::newRow("above systemd's dynamic range (65520)")
        << first << uid(65520) << Verdict::AnotherAccount;
    QTest::newRow("the overflow uid of a user namespace (65534)")
        << first << uid(65534) << Verdict::Unknown;
    QTest::newRow("a high login uid (100000)") << first << uid(100000) << Verdict::AnotherAccount;
    QTest::newRow("no entry for the connection")
        << first << std::optional<uint>() << Verdict::Unknown;

    // A machine whose login.defs sets UID_MIN elsewhere moves the line with it.
    QTest::newRow("UID_MIN 500: 499 is a service") << 500u << uid(499) << Verdict::Trusted;
    QTest::newRow("UID_MIN 500: 500 is a person") << 500u << uid(500) << Verdict::AnotherAccount;
    QTest::newRow("UID_MIN 500: 999 is a person") << 500u << uid(999) << Verdict::AnotherAccount;
    QTest::newRow("UID_MIN 2000: 1999 is a service") << 2000u << uid(1999) << Verdict::Trusted;
    QTest::newRow("UID_MIN 2000: the user's own account below it")
        << 2000u << uid(OwnUid) << Verdict::Trusted;
    QTest::newRow("UID_MIN 70000: the overflow uid stays unknown")
        << 70000u << uid(65534) << Verdict::Unknown;
}

void TestAgentOwnerRule::verdictOnTheAgentsAccount()
{
    QFETCH(uint, firstLoginUid);
    QFETCH(std::optional<uint>, owner);
    QFETCH(Verdict, verdict);

    QCOMPARE(shown(AgentOwnerRule(OwnUid, firstLoginUid).verdict(owner)), shown(verdict));
}

QTEST_APPLESS_MAIN(TestAgentOwnerRule)
#include "test_agentownerrule.moc"
