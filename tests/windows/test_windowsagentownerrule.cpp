/*
 * Checks WindowsAgentOwnerRule with made-up values: one table of rows and one comparison, with no
 * process, service or connection set up here. The data slot fills four columns, and the test slot
 * then runs once per row, building a rule from the first two columns, asking it about the third
 * and comparing the answer with the fourth.
 */
#include "windowsagentownerrule.h"

#include "ownerverdict.h"

#include <QTest>

#include <optional>

using Process = WindowsAgentOwnerRule::Process;
using Verdict = WindowsAgentOwnerRule::Verdict;

Q_DECLARE_METATYPE(std::optional<Process>)
Q_DECLARE_METATYPE(std::optional<quint32>)
Q_DECLARE_METATYPE(Verdict)

namespace {

// The user's own SID, another person's, and the local system's.
const QString OwnSid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
// Differs from OwnSid only in the last part, 1002 against 1001, so a comparison that stopped at
// the shared beginning would fail the rows that use it.
const QString OtherSid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002");
const QString SystemSid = QStringLiteral("S-1-5-18");
constexpr quint32 ServicePid = 2212;

} // namespace

// Which process at the agent's end of the link is handed the user's credentials on Windows: the
// agent's own service, or a process of the user's own account. Every other process is refused as
// another account's; a connection without a real owner is refused as unknown.
class TestWindowsAgentOwnerRule : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the one ending in _data runs first and supplies the
    // rows, so renaming one means renaming the other.
    void verdictOnTheAgentsProcess_data();
    void verdictOnTheAgentsProcess();
};

void TestWindowsAgentOwnerRule::verdictOnTheAgentsProcess_data()
{
    QTest::addColumn<QString>("ownSid");
    QTest::addColumn<std::optional<quint32>>("servicePid");
    QTest::addColumn<std::optional<Process>>("owner");
    QTest::addColumn<Verdict>("verdict");

    // Typed as optionals because a row's values must have exactly the column's type; streaming the
    // bare ServicePid into an optional column would stop the test at run time.
    const std::optional<quint32> running = ServicePid;
    const std::optional<quint32> stopped;
    const auto process = [](quint32 pid, std::optional<QString> sid) {
        return std::optional<Process>(Process { pid, sid });
    };
    const std::optional<QString> unreadable;

    QTest::newRow("the service's process, as the local system")
        << OwnSid << running << process(ServicePid, SystemSid) << Verdict::Trusted;
    // The matching process number, 2212, has to be enough here, as there is no SID to compare.
    QTest::newRow("the service's process, its token unreadable")
        << OwnSid << running << process(ServicePid, unreadable) << Verdict::Trusted;
    QTest::newRow("a process of the user's own account")
        << OwnSid << running << process(5120, OwnSid) << Verdict::Trusted;
    QTest::newRow("the user's own process while the service is stopped")
        << OwnSid << stopped << process(5120, OwnSid) << Verdict::Trusted;
    QTest::newRow("another person's process while the service is stopped")
        << OwnSid << stopped << process(6400, OtherSid) << Verdict::AnotherAccount;
    QTest::newRow("another person's process beside the running service")
        << OwnSid << running << process(6400, OtherSid) << Verdict::AnotherAccount;
    QTest::newRow("a system process that is not the service")
        << OwnSid << running << process(988, SystemSid) << Verdict::AnotherAccount;
    QTest::newRow("a process whose token does not open for us")
        << OwnSid << stopped << process(7000, unreadable) << Verdict::AnotherAccount;
    QTest::newRow("an unreadable token when our own SID is unknown too")
        << QString() << stopped << process(7000, unreadable) << Verdict::AnotherAccount;
    // Two empty strings compare equal in Qt, so a bare comparison of the SIDs would accept this
    // process; the row demands a refusal.
    QTest::newRow("an empty SID of the peer when our own SID is unknown")
        << QString() << stopped << process(7000, QString()) << Verdict::AnotherAccount;
    QTest::newRow("process 0, as Wine names every owner")
        << OwnSid << stopped << process(0, unreadable) << Verdict::Unknown;
    // Here 0 equals 0, so a bare match with the service's number would accept the process; the
    // number 0 must be ruled out whatever the service reports.
    QTest::newRow("process 0 while a service of process 0 is reported")
        << OwnSid << std::optional<quint32>(0) << process(0, SystemSid) << Verdict::Unknown;
    QTest::newRow("no connection listed")
        << OwnSid << running << std::optional<Process>() << Verdict::Unknown;
}

void TestWindowsAgentOwnerRule::verdictOnTheAgentsProcess()
{
    QFETCH(QString, ownSid);
    QFETCH(std::optional<quint32>, servicePid);
    QFETCH(std::optional<Process>, owner);
    QFETCH(Verdict, verdict);

    QCOMPARE(WindowsAgentOwnerRule(ownSid, servicePid).verdict(owner), verdict);
}

QTEST_APPLESS_MAIN(TestWindowsAgentOwnerRule)
#include "test_windowsagentownerrule.moc"
