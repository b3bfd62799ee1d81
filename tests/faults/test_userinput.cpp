#include "messageboxwatcher.h"
#include "privateloopback.h"
#include "profiledialogdriver.h"
#include "storeprobe.h"
#include "testenvironment.h"
#include "windowfixture.h"

#include "keychainclass.h"
#include "profilemanager.h"
#include "waits.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <utility>

namespace {

// The most a line edit takes: QLineEdit's default maximum length.
constexpr int LongestField = 32767;

QString longText(const QString &pattern, int length)
{
    QString text;
    while (text.size() < length)
        text += pattern;
    text.truncate(length);
    // A surrogate pair cut in half would not be text a person can enter.
    if (text.back().isHighSurrogate())
        text.back() = QLatin1Char('x');
    return text;
}

} // namespace

// What a person types, at its most awkward: text in any script, blanks at either end, and values
// as long as the fields take. Each must reach the agent, the file and the credential store
// exactly, and come back exactly after a restart.
class TestUserInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectCarriesPasswordAndOtpExactly_data();
    void connectCarriesPasswordAndOtpExactly();
    void longestValuesSurviveARestart();
};

void TestUserInput::initTestCase()
{
    REQUIRE_SECRET_SERVICE();
}

void TestUserInput::connectCarriesPasswordAndOtpExactly_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("otp");

    QTest::newRow("non-ASCII in both")
        << QStringLiteral("Grüße 密码 🔑") << QStringLiteral("１２３４５６");
    QTest::newRow("blanks around both")
        << QStringLiteral("  pass word  ") << QStringLiteral(" 123 456 ");
    QTest::newRow("right-to-left and combining marks")
        << QStringLiteral("كلمة السر") << QStringLiteral("e\u0301\u200f9");
    QTest::newRow("quotes and backslashes")
        << QStringLiteral(R"(a"b\c)") << QStringLiteral(R"(\u0041")");
    QTest::newRow("the longest password and one-time password the fields take")
        << longText(QStringLiteral("pässwörd "), LongestField)
        << longText(QStringLiteral("0123456789"), LongestField);
}

void TestUserInput::connectCarriesPasswordAndOtpExactly()
{
    QFETCH(QString, password);
    QFETCH(QString, otp);

    // The password comes from the store, where the profile dialog put it.
    const QString name = uniqueName(
        QStringLiteral("Input ") + QString::fromLatin1(QTest::currentDataTag()).left(20));
    StoreProbe probe;
    QVERIFY(probe.writePassword(name, password));
    const QJsonObject profile { { "group", "staff" }, { "host", "vpn.example.org" },
        { "username", "Jörg Ñúñez" } };

    WindowFixture linked;
    QVERIFY(linked.startLinked({ { name, profile } }, { { "minimize", false } }));
    auto *manager = linked.window->findChild<ProfileManager *>();
    QTRY_VERIFY_WITH_TIMEOUT(
        manager->profiles.value(name).toObject().value("password").toString() == password,
        Waits::StoreMs);

    // Pasted, as a long one-time password is, then Enter.
    auto *otpField = linked.widget<QLineEdit>("lineEditOTP");
    otpField->setFocus();
    QGuiApplication::clipboard()->setText(otp);
    QTest::keyClick(otpField, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(otpField->text() == otp);
    QTest::keyClick(otpField, Qt::Key_Return);

    QVERIFY(linked.waitForRequests("connect", 1));
    const ReceivedRequest request = linked.requests("connect").first();
    QVERIFY(request.params.value("password").toString() == password + otp);
    QCOMPARE(request.params.value("username").toString(), QStringLiteral("Jörg Ñúñez"));
    QVERIFY(request.bytes.isValidUtf8());
}

void TestUserInput::longestValuesSurviveARestart()
{
    TestEnvironment env;
    MessageBoxWatcher boxes;
    const ProfileFields typed { uniqueName(longText(QStringLiteral("Büro 東京 "), 4000)),
        longText(QStringLiteral("gateway.example.org "), LongestField),
        longText(QStringLiteral("Jörg "), LongestField),
        longText(QStringLiteral(" Grüße 密码 🔑 "), LongestField),
        longText(QStringLiteral("Stäff "), LongestField),
        longText(QStringLiteral("geheim ß "), LongestField) };
    // Everything but the password is kept without the blanks at its ends.
    const QJsonObject stored { { "host", typed.host.trimmed() },
        { "username", typed.username.trimmed() }, { "password", typed.password },
        { "group", typed.group.trimmed() }, { "secret", typed.secret.trimmed() } };
    {
        ProfileManager manager;
        QVERIFY(startLikeMainWindow(manager));
        ProfileDialogDriver driver(&manager);
        QVERIFY(driver.open());
        const std::pair<const char *, QString> fields[] { { "lineEditName", typed.name },
            { "lineEditHost", typed.host }, { "lineEditUsername", typed.username },
            { "lineEditPassword", typed.password }, { "lineEditGroup", typed.group },
            { "lineEditSecretkey", typed.secret } };
        for (const auto &[field, text] : fields)
            QVERIFY2(driver.paste(field, text), field);
        driver.click("buttonSave");
        QVERIFY(!manager.isVisible());
        QVERIFY(manager.profiles.value(typed.name).toObject() == stored);
    }

    ProfileManager restarted;
    QSignalSpy announced(&restarted, &ProfileManager::keyRestored);
    QVERIFY(restarted.loadProfiles());
    QTRY_COMPARE_WITH_TIMEOUT(announced.size(), 1, Waits::StoreMs);
    QVERIFY(restarted.profiles.value(typed.name).toObject() == stored);
}

CORVANE_TEST_MAIN_ON_PRIVATE_LOOPBACK(TestUserInput)
#include "test_userinput.moc"
