#include "accountsid.h"

#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The user's own SID, another person's on the same machine, and the local system's.
const QString OwnSid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1001");
const QString OtherSid = QStringLiteral("S-1-5-21-1004336348-1177238915-682003330-1002");
const QString SystemSid = QStringLiteral("S-1-5-18");

} // namespace

// Whom a second start on Windows hands over to, by the account of the process at the named pipe's
// other end. The pipe's name is one any account can create first, so only a first instance of the
// user's own account hears from a second start; for any other process the start becomes the
// first instance itself (Wine has one account, so this rule is where refusals are shown).
class TestInstanceOwner : public QObject
{
    Q_OBJECT

private slots:
    void handsOverOnlyToTheUsersOwnAccount_data();
    void handsOverOnlyToTheUsersOwnAccount();
};

void TestInstanceOwner::handsOverOnlyToTheUsersOwnAccount_data()
{
    QTest::addColumn<QString>("ownSid");
    QTest::addColumn<std::optional<QString>>("serverSid");
    QTest::addColumn<bool>("handsOver");

    const std::optional<QString> unreadable;

    QTest::newRow("our own first instance") << OwnSid << std::optional(OwnSid) << true;
    QTest::newRow("another person's pipe under our name")
        << OwnSid << std::optional(OtherSid) << false;
    QTest::newRow("a system process's pipe under our name")
        << OwnSid << std::optional(SystemSid) << false;
    QTest::newRow("a server whose token does not open for us") << OwnSid << unreadable << false;
    QTest::newRow("our own SID unknown, the server's unreadable")
        << QString() << unreadable << false;
    QTest::newRow("our own SID unknown, the server's empty")
        << QString() << std::optional(QString()) << false;
    QTest::newRow("a SID that only begins like ours")
        << OwnSid << std::optional(OwnSid + QStringLiteral("0")) << false;
}

void TestInstanceOwner::handsOverOnlyToTheUsersOwnAccount()
{
    QFETCH(QString, ownSid);
    QFETCH(std::optional<QString>, serverSid);
    QFETCH(bool, handsOver);

    QCOMPARE(AccountSid::same(ownSid, serverSid), handsOver);
}

QTEST_APPLESS_MAIN(TestInstanceOwner)
#include "test_instanceowner.moc"
