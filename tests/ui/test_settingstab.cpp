/*
 * Drives the check boxes of a real window by mouse clicks and checks both outcomes: what
 * config.json holds and which "config" requests the agent has received. Each test works on a new
 * WindowFixture, mostly started with the link to the agent already open. Opening the link sends
 * one config request, so the request counts in the tests start from one, and a toggle that reaches
 * the agent makes it two. Requests arrive asynchronously, so the tests wait before they count
 * them.
 */
#include "corvaneprobe.h"
#include "windowfixture.h"

#include "configmanager.h"
#include "corvane.h"
#include "globals.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// Reads the file afresh at each call, so it shows what has been saved by then. Text that does not
// parse gives an empty object, and a comparison with an expected value then fails instead of
// crashing.
QJsonObject storedConfig(const TestEnvironment &env)
{
    return QJsonDocument::fromJson(readFile(env.configPath(QStringLiteral("config.json"))))
        .object();
}

} // namespace

// The seven check boxes of the Setting tab against the configuration file and the agent.
class TestSettingsTab : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;
    // The list must not be empty, as constLast() does not check for that in a release build. Call
    // this only once the link has opened or a wait for requests has succeeded.
    ReceivedRequest lastConfig() const
    {
        return fixture->requests(QStringLiteral("config")).constLast();
    }

private slots:
    // Qt Test runs init() and cleanup() around each test and each data row, so no window, file or
    // request count carries over from one row to the next.
    void init() { fixture = std::make_unique<WindowFixture>(); }
    void cleanup() { fixture.reset(); }

    void freshConfigurationMarks();
    void startingDoesNotRewriteTheFile();
    void wrongTypedValuesShowUncheckedAndStayUntilToggled();
    void eachToggleIsSavedAndAgentSettingsAreSent_data();
    void eachToggleIsSavedAndAgentSettingsAreSent();
    void toggleBeforeTheLinkOpensIsSavedAndSentLater();
    void settingsCannotChangeWhileATunnelIsUp();
    void agentHearsAChangeBeforeTheFileIsSaved();
};

void TestSettingsTab::freshConfigurationMarks()
{
    QVERIFY(fixture->startLinked());
    QStringList checked;
    // The search covers the whole window, so a check box added anywhere in it that starts out
    // ticked makes this test fail.
    for (QCheckBox *each : fixture->window->findChildren<QCheckBox *>()) {
        if (each->isChecked())
            checked << each->objectName();
    }
    // The children come in the order of the widget tree; sorting keeps the test independent of the
    // layout.
    checked.sort();
    QCOMPARE(checked, QStringList({ "checkBoxBlock", "checkBoxLang", "checkBoxMinimize" }));
    const QJsonObject params = lastConfig().params;
    // The field is the reverse of its box: checkBoxBlock is ticked, so verification is not
    // skipped.
    QCOMPARE(params.value(QStringLiteral("skip_verify")), QJsonValue(false));
    QCOMPARE(params.value(QStringLiteral("log_level")), QJsonValue(QStringLiteral("Info")));
}

void TestSettingsTab::startingDoesNotRewriteTheFile()
{
    // The spacing, the unknown key and the final line feed would not survive being parsed and
    // written again, so the byte comparison below catches any rewrite.
    const QByteArray handWritten = "{\"debug\": true, \"no_dtls\": true, \"unknown\": 1}\n";
    QVERIFY(writeFile(fixture->env.configPath(QStringLiteral("config.json")), handWritten));
    QVERIFY(fixture->startLinked({}, {}));
    QVERIFY(fixture->widget<QCheckBox>(QStringLiteral("checkBoxDebug"))->isChecked());
    QVERIFY(fixture->widget<QCheckBox>(QStringLiteral("checkBoxDtls"))->isChecked());
    QCOMPARE(readFile(fixture->env.configPath(QStringLiteral("config.json"))), handWritten);
    // The agent hears the stored marks once, when the link opens.
    QCOMPARE(fixture->requests(QStringLiteral("config")).size(), 1);
    QCOMPARE(
        lastConfig().params.value(QStringLiteral("log_level")).toString(), QStringLiteral("Debug"));
    QCOMPARE(lastConfig().params.value(QStringLiteral("no_dtls")), QJsonValue(true));
}

void TestSettingsTab::wrongTypedValuesShowUncheckedAndStayUntilToggled()
{
    // A string and a number stand where booleans belong. Neither counts as true, though "yes" and
    // 1 might be read that way.
    QVERIFY(fixture->startLinked({},
        { { QStringLiteral("block"), QStringLiteral("yes") }, { QStringLiteral("minimize"), 1 } }));
    QVERIFY(!fixture->widget<QCheckBox>(QStringLiteral("checkBoxBlock"))->isChecked());
    QVERIFY(!fixture->widget<QCheckBox>(QStringLiteral("checkBoxMinimize"))->isChecked());
    // The box shows unchecked, and the agent is told the same: not blocking means that
    // verification is skipped.
    QCOMPARE(lastConfig().params.value(QStringLiteral("skip_verify")), QJsonValue(true));

    // Toggling another box saves the configuration, and that save must carry the odd value of
    // "block" along unchanged.
    QTest::mouseClick(fixture->widget<QCheckBox>(QStringLiteral("checkBoxDebug")), Qt::LeftButton);
    QCOMPARE(storedConfig(fixture->env).value(QStringLiteral("block")),
        QJsonValue(QStringLiteral("yes")));
    // The box stood unchecked, so one click ticks it, and now a proper true replaces the string.
    QTest::mouseClick(fixture->widget<QCheckBox>(QStringLiteral("checkBoxBlock")), Qt::LeftButton);
    QCOMPARE(storedConfig(fixture->env).value(QStringLiteral("block")), QJsonValue(true));
}

void TestSettingsTab::eachToggleIsSavedAndAgentSettingsAreSent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    // The fields of the config request after the toggle, or an empty object when nothing goes
    // to the agent.
    QTest::addColumn<QJsonObject>("sent");

    // What the agent is sent for a fresh configuration. Each row below differs from it in one
    // field at most.
    const QJsonObject defaults { { QStringLiteral("log_level"), QStringLiteral("Info") },
        { QStringLiteral("skip_verify"), false }, { QStringLiteral("cisco_compat"), false },
        { QStringLiteral("no_dtls"), false } };
    // Gives a copy of the defaults with one field replaced: with("no_dtls", true) leaves the other
    // three as they are, so a toggle that disturbs another setting is caught too.
    const auto with = [&defaults](const char *field, const QJsonValue &value) {
        QJsonObject fields = defaults;
        fields.insert(QLatin1String(field), value);
        return fields;
    };
    QTest::newRow("auto-login stays local") << "checkBoxAutoLogin"
                                            << "autoLogin" << QJsonObject();
    QTest::newRow("minimise stays local") << "checkBoxMinimize"
                                          << "minimize" << QJsonObject();
    QTest::newRow("language stays local") << "checkBoxLang"
                                          << "local" << QJsonObject();
    // This box starts ticked, so the click clears it and the field sent turns true, the other way
    // round from the rows below.
    QTest::newRow("unblocking untrusted servers skips verification")
        << "checkBoxBlock"
        << "block" << with("skip_verify", true);
    QTest::newRow("debug logging") << "checkBoxDebug"
                                   << "debug" << with("log_level", QStringLiteral("Debug"));
    QTest::newRow("Cisco compatibility") << "checkBoxCiscoCompat"
                                         << "cisco_compat" << with("cisco_compat", true);
    QTest::newRow("no DTLS") << "checkBoxDtls"
                             << "no_dtls" << with("no_dtls", true);
}

void TestSettingsTab::eachToggleIsSavedAndAgentSettingsAreSent()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QJsonObject, sent);
    QVERIFY(fixture->startLinked());
    QCheckBox *toggled = fixture->widget<QCheckBox>(name);
    // Some boxes start ticked and some do not, so the expectations are relative to the starting
    // mark.
    const bool before = toggled->isChecked();

    QTest::mouseClick(toggled, Qt::LeftButton);
    QCOMPARE(toggled->isChecked(), !before);
    const QJsonObject file = storedConfig(fixture->env);
    QCOMPARE(file.value(key), QJsonValue(!before));
    QCOMPARE(file.size(), 8); // every toggle writes the whole configuration

    if (sent.isEmpty()) {
        // That nothing was sent can only be shown after giving a stray request time to arrive. The
        // one request counted is from the opening of the link.
        QVERIFY(fixture->waitForEarlierRequests());
        QCOMPARE(fixture->requests(QStringLiteral("config")).size(), 1);
        return;
    }
    // The first request came from the opening of the link, the second from this toggle.
    QVERIFY(fixture->waitForRequests(QStringLiteral("config"), 2));
    const QJsonObject params = lastConfig().params;
    // Only the expected fields are looked up, so others may be present; the log path is checked
    // apart because it is not among the defaults.
    for (auto it = sent.begin(); it != sent.end(); ++it)
        QCOMPARE(params.value(it.key()), it.value());
    QCOMPARE(params.value(QStringLiteral("log_path")).toString(), tempDir);

    // Toggling back sends the original marks again.
    QTest::mouseClick(toggled, Qt::LeftButton);
    QVERIFY(fixture->waitForRequests(QStringLiteral("config"), 3));
    // Here all the parameters are compared, so two toggles must leave nothing behind in what the
    // agent is told.
    QCOMPARE(lastConfig().params, fixture->requests(QStringLiteral("config")).first().params);
    QCOMPARE(storedConfig(fixture->env).value(key), QJsonValue(before));
}

void TestSettingsTab::toggleBeforeTheLinkOpensIsSavedAndSentLater()
{
    // Without the first show the window waits; its first-show step is run by hand so that the
    // toggle certainly comes before the link has had a chance to open.
    QVERIFY(fixture->start({}, {}, true, false));
    CorvaneProbe::runFirstShowStep(fixture->window.get());
    QTest::mouseClick(fixture->widget<QCheckBox>(QStringLiteral("checkBoxDebug")), Qt::LeftButton);
    // The save does not wait for the agent: the file has the new mark while the link is still
    // closed.
    QCOMPARE(storedConfig(fixture->env).value(QStringLiteral("debug")), QJsonValue(true));

    QVERIFY(fixture->waitUntilLinked());
    QVERIFY(fixture->waitForEarlierRequests());
    const QList<ReceivedRequest> configs = fixture->requests(QStringLiteral("config"));
    // The early toggle queues no request of its own. The single one sent at the opening already
    // carries the new mark, where a queued one would make two.
    QCOMPARE(configs.size(), 1);
    QCOMPARE(configs.first().params.value(QStringLiteral("log_level")).toString(),
        QStringLiteral("Debug"));
}

void TestSettingsTab::settingsCannotChangeWhileATunnelIsUp()
{
    QVERIFY(
        fixture->startLinked({ { QStringLiteral("set-Office"),
                                 profile(QStringLiteral("vpn.example"), QStringLiteral("pw")) } },
            { { QStringLiteral("minimize"), false } }));
    QVERIFY(fixture->connectTunnel());

    QCheckBox *debug = fixture->widget<QCheckBox>(QStringLiteral("checkBoxDebug"));
    // The click must change nothing: the box keeps its mark, and no second request follows the one
    // from the opening.
    QTest::mouseClick(debug, Qt::LeftButton);
    QVERIFY(!debug->isChecked());
    QVERIFY(fixture->waitForEarlierRequests());
    QCOMPARE(fixture->requests(QStringLiteral("config")).size(), 1);

    fixture->agent->sendClosed();
    // The closing message travels to the window through the event loop, so the state is polled
    // until it has taken effect.
    QTRY_VERIFY(fixture->tunnelDown());
    // The same click now works, which shows that it was the tunnel that held it back before, and
    // not a click that missed the box.
    QTest::mouseClick(debug, Qt::LeftButton);
    QVERIFY(debug->isChecked());
    QVERIFY(fixture->waitForRequests(QStringLiteral("config"), 2));
}

void TestSettingsTab::agentHearsAChangeBeforeTheFileIsSaved()
{
    QVERIFY(fixture->startLinked());
    // A directory where the file belongs makes the save fail with a modal box. That box blocks
    // the toggle until it is closed, so what the agent has heard while it is open was sent
    // before the save.
    const QString file = fixture->env.configPath(QStringLiteral("config.json"));
    // A directory cannot be made while a file has its name. The result is ignored because the file
    // may not exist; the mkdir() check below is the one that counts.
    QFile::remove(file);
    QVERIFY(QDir().mkdir(file));

    QString boxText;
    bool heardWhileBoxOpen = false;
    // The timer has to run before the click, because the click does not return while the box is
    // open. It fires from the event loop that the modal box runs.
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        auto *open = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // No message box is up yet, so the next tick looks again.
        if (!open)
            return;
        // Stopped before the wait below, which may let events through; another tick would then
        // enter this handler a second time.
        watch.stop();
        boxText = open->text();
        heardWhileBoxOpen = fixture->waitForRequests(QStringLiteral("config"), 2);
        // Closes the box and so lets the click return. The text and the count must be taken before
        // this, as afterwards they would no longer tell what was sent while the save was held up.
        open->accept();
    });
    watch.start();
    QTest::mouseClick(fixture->widget<QCheckBox>(QStringLiteral("checkBoxDebug")), Qt::LeftButton);

    // If no box had come up, the text would still be empty and the test would fail here.
    QCOMPARE(boxText, QStringLiteral("Couldn't open config file"));
    QVERIFY(heardWhileBoxOpen);
    QCOMPARE(fixture->requests(QStringLiteral("config"))
                 .constLast()
                 .params.value(QStringLiteral("log_level")),
        QJsonValue(QStringLiteral("Debug")));
}

CORVANE_WINDOW_TEST_MAIN(TestSettingsTab)
#include "test_settingstab.moc"
