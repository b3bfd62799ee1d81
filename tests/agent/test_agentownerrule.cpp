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
    void aCustomFirstLoginUidMovesTheLine_data();
    void aCustomFirstLoginUidMovesTheLine();
};

void TestAgentOwnerRule::verdictOnTheAgentsAccount_data()
{
    QTest::addColumn<std::optional<uint>>("owner");
    QTest::addColumn<Verdict>("verdict");

    const auto uid = [](uint value) { return std::optional<uint>(value); };
    QTest::newRow("root") << uid(0) << Verdict::Trusted;
    QTest::newRow("the user's own account") << uid(OwnUid) << Verdict::Trusted;
    QTest::newRow("a service account made by a package (999)") << uid(999) << Verdict::Trusted;
    QTest::newRow("the highest system uid, UID_MIN - 1")
        << uid(FirstLoginUid - 1) << Verdict::Trusted;
    QTest::newRow("the first login uid, UID_MIN") << uid(FirstLoginUid) << Verdict::AnotherAccount;
    QTest::newRow("another login account (1234)") << uid(1234) << Verdict::AnotherAccount;
    QTest::newRow("below systemd's dynamic range (61183)") << uid(61183) << Verdict::AnotherAccount;
    QTest::newRow("first of systemd's dynamic range (61184)") << uid(61184) << Verdict::Trusted;
    QTest::newRow("last of systemd's dynamic range (65519)") << uid(65519) << Verdict::Trusted;
    QTest::newRow("above systemd's dynamic range (65520)") << uid(65520) << Verdict::AnotherAccount;
    QTest::newRow("the overflow uid of a user namespace (65534)") << uid(65534) << Verdict::Unknown;
    QTest::newRow("a high login uid (100000)") << uid(100000) << Verdict::AnotherAccount;
    QTest::newRow("no entry for the connection") << std::optional<uint>() << Verdict::Unknown;
}

void TestAgentOwnerRule::verdictOnTheAgentsAccount()
{
    QFETCH(std::optional<uint>, owner);
    QFETCH(Verdict, verdict);

    QCOMPARE(shown(AgentOwnerRule(OwnUid, FirstLoginUid).verdict(owner)), shown(verdict));
}

void TestAgentOwnerRule::aCustomFirstLoginUidMovesTheLine_data()
{
    QTest::addColumn<uint>("firstLoginUid");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<Verdict>("verdict");

    QTest::newRow("UID_MIN 500: 499 is a service") << 500u << 499u << Verdict::Trusted;
    QTest::newRow("UID_MIN 500: 500 is a person") << 500u << 500u << Verdict::AnotherAccount;
    QTest::newRow("UID_MIN 500: 999 is a person") << 500u << 999u << Verdict::AnotherAccount;
    QTest::newRow("UID_MIN 2000: 1999 is a service") << 2000u << 1999u << Verdict::Trusted;
    QTest::newRow("UID_MIN 2000: the user's own account below it")
        << 2000u << OwnUid << Verdict::Trusted;
    QTest::newRow("UID_MIN 70000: the overflow uid stays unknown")
        << 70000u << 65534u << Verdict::Unknown;
}

void TestAgentOwnerRule::aCustomFirstLoginUidMovesTheLine()
{
    QFETCH(uint, firstLoginUid);
    QFETCH(uint, owner);
    QFETCH(Verdict, verdict);

    QCOMPARE(shown(AgentOwnerRule(OwnUid, firstLoginUid).verdict(owner)), shown(verdict));
}

QTEST_APPLESS_MAIN(TestAgentOwnerRule)
#include "test_agentownerrule.moc"
