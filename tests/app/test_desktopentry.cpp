// The running window names its desktop entry, so the desktop shows it with the entry's icon and
// name in the dock, the task switcher and the notification settings. On Wayland that name goes
// out once, when the window is created, so start-up must have set it before.

#include "endtoendsuite.h"
#include "privateloopback.h"
#include "useraccount.h"

#include <QRegularExpression>
#include <QtTest>

class TestDesktopEntry : public EndToEndSuite
{
    Q_OBJECT

private slots:
    void windowNamesItsDesktopEntryOnWayland();
};

void TestDesktopEntry::windowNamesItsDesktopEntryOnWayland()
{
    // The compositor of the end-to-end suites, sway, which runs only as an ordinary account.
    if (const QString why = UserAccount::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString missing = EndToEndFixture::missingTools(EndToEndFixture::Desktop::Wayland);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QVERIFY2(e2e->start(EndToEndFixture::Desktop::Wayland, EndToEndFixture::User::OrdinaryAccount),
        e2e->reason());

    // libwayland traces every request the client makes, the window's app id among them.
    QProcessEnvironment environment = e2e->clientEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    QVERIFY2(e2e->startClient(environment), e2e->reason());
    const QRegularExpression appId(
        QStringLiteral(R"re(xdg_toplevel@\d+\.set_app_id\("([^"]*)"\))re"));
    QRegularExpressionMatch match;
    QVERIFY2(e2e->waitFor(
                 [&] {
                     match = appId.match(QString::fromUtf8(e2e->client().errors()));
                     return match.hasMatch() || !e2e->client().isRunning();
                 },
                 QStringLiteral("the window's app id"), Waits::ProgramStartMs),
        e2e->reason());
    QVERIFY2(match.hasMatch(), qPrintable(e2e->client().describe()));
    QCOMPARE(match.captured(1), QStringLiteral(CORVANE_APP_ID));
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestDesktopEntry)
#include "test_desktopentry.moc"
