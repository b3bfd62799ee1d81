/*
 * Builds the surroundings of one end-to-end test and looks at the client from outside, through its
 * windows, files, keyring entries and the agent's record. start() comes first, because it makes
 * the home or account and the desktop that the other methods use, many of them without a check.
 * From then on asAccount() decides whether a program is started through the UserAccount or
 * directly. Steps that fail leave their reason in why through fail(), and the destructor dumps the
 * state when the test has failed.
 */
#include "endtoendfixture.h"

#include "storeprobe.h"
#include "testenvironment.h"
#include "useraccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <unistd.h>

namespace {

const QString settingsFile = QStringLiteral("config.json");
const QString profilesFile = QStringLiteral("profile.json");
// The end of a long trace (Wayland's debug output) is what tells what went wrong.
constexpr qsizetype dumpedClientChars = 4000;
const QString accessibilityBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
// The desktop setting a person switches on for assistive technologies; the bus launcher reports
// it to every program as the accessibility bus's IsEnabled.
const QByteArray assistiveTechnologiesOn
    = "[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n";

// Makes every directory of the path below the account's home the account's own, and the file,
// as if the account's programs had made them.
bool giveToAccount(const UserAccount &account, const QString &path)
{
    // The path must lie below the home. With the home /home/a and the path /home/a/.config/x.json,
    // mid() leaves ".config/x.json", so /home/a/.config and then the file change owner, but not
    // the home itself.
    QString part = account.home();
    const QStringList steps = path.mid(part.size() + 1).split(QLatin1Char('/'));
    for (const QString &step : steps) {
        part += QLatin1Char('/') + step;
        if (::chown(QFile::encodeName(part).constData(), account.uid(), account.gid()) != 0)
            return false;
    }
    return true;
}

} // namespace

QString EndToEndFixture::missingTools(Desktop desktop)
{
    for (const char *program : { CORVANE_BINARY, MORVIX_SIM_BINARY }) {
        if (!QFileInfo(QString::fromLocal8Bit(program)).isExecutable())
            return QStringLiteral("%1 is not built").arg(QString::fromLocal8Bit(program));
    }
    // Only Wayland has a list of its own, so an offscreen run is held to the X desktop's tools
    // too.
    return desktop == Desktop::Wayland ? WaylandDesktop::missingTools()
                                       : VirtualDesktop::missingTools();
}

EndToEndFixture::EndToEndFixture() = default;

EndToEndFixture::~EndToEndFixture()
{
    // The body of a destructor runs before the members go, so the client, the agent and the
    // display are still there to be dumped. The fixture has to end within the test function, while
    // the failure and the function's name are still the current ones.
    if (QTest::currentTestFailed())
        dump(QStringLiteral("failed-%1").arg(QTest::currentTestFunction()));
}

// The result is always false, so a caller can write "return fail(...)" or "step || fail(...)". A
// later reason replaces an earlier one: when waitFor() polls a helper that keeps failing, its own
// timeout text is what remains.
bool EndToEndFixture::fail(const QString &reason)
{
    why = reason.toUtf8();
    return false;
}

bool EndToEndFixture::start(Desktop desktop, User user)
{
    if (!scratch.isValid())
        return fail(QStringLiteral("no scratch folder: ") + scratch.errorString());
    // Either userAccount or home is set from here on, not both. This comes before the desktop,
    // since the Wayland desktop is built on the account.
    if (user == User::OrdinaryAccount) {
        userAccount = std::make_unique<UserAccount>();
        if (!userAccount->isValid())
            return fail(userAccount->errorString());
    } else {
        home = std::make_unique<ProcessSandbox>();
        // configDir() reads home, so home has to be assigned before this call.
        if (!home->isValid() || !QDir().mkpath(configDir()))
            return fail(QStringLiteral("cannot prepare the client's home"));
    }

    // An offscreen run has no desktop object, so the methods for windows, keys and screenshots are
    // not for it, apart from mainWindowShown(), which then answers false.
    if (desktop == Desktop::Offscreen)
        return true;
    if (desktop == Desktop::Wayland) {
        // sway refuses to run as root, so the Wayland desktop is always an account's.
        if (!userAccount)
            return fail(QStringLiteral("a Wayland desktop needs an ordinary account"));
        waylandDesktop = std::make_unique<WaylandDesktop>(*userAccount);
        return waylandDesktop->start() || fail(waylandDesktop->errorString());
    }
    xDesktop = std::make_unique<VirtualDesktop>();
    if (!xDesktop->start())
        return fail(xDesktop->errorString());
    if (desktop == Desktop::XWithNotificationArea && !xDesktop->startNotificationArea())
        return fail(xDesktop->errorString());
    return true;
}

// Replaces the agent of an earlier call. When an account is given, the scratch folder gets mode
// 0701: others can pass through it to a path they know, but cannot list it.
bool EndToEndFixture::startAgent(const QStringList &options, std::optional<uint> account)
{
    // Another account writes its record in the scratch folder, so it must be let through.
    if (account
        && !QFile::setPermissions(scratch.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther))
        return fail(QStringLiteral("cannot open the scratch folder to the agent's account"));
    simulatedAgent.reset();
    // The counter goes up first, so the files are agent-1.jsonl, agent-2.jsonl and so on. A
    // restarted agent thus begins with an empty record, and requests seen by the one before are
    // not counted again.
    simulatedAgent = std::make_unique<MorvixSimProcess>(
        scratchPath(QStringLiteral("agent-%1.jsonl").arg(++agentsStarted)));
    if (account)
        simulatedAgent->runAs(*account);
    return simulatedAgent->startAsAgent(options) || fail(simulatedAgent->errorString());
}

QString EndToEndFixture::configDir() const
{
    if (asAccount())
        return userAccount->home() + QStringLiteral("/.config/Corvane");
    return home->configHome() + QStringLiteral("/Corvane");
}

bool EndToEndFixture::writeClientFile(const QString &name, const QByteArray &content)
{
    const QString path = configDir() + QLatin1Char('/') + name;
    if (!QDir().mkpath(configDir()) || !writeFile(path, content))
        return fail(QStringLiteral("cannot write ") + path);
    // What was just made belongs to the user who runs the suite. The client runs as the account
    // and could not change it or add files beside it.
    if (asAccount() && !giveToAccount(*userAccount, path))
        return fail(QStringLiteral("cannot hand %1 to the account").arg(path));
    return true;
}

QByteArray EndToEndFixture::clientFile(const QString &name) const
{
    return readFile(configDir() + QLatin1Char('/') + name);
}

QByteArray EndToEndFixture::clientSettings() const
{
    return clientFile(settingsFile);
}

QByteArray EndToEndFixture::clientProfiles() const
{
    return clientFile(profilesFile);
}

bool EndToEndFixture::writeProfiles(const QJsonObject &profiles)
{
    return writeClientFile(profilesFile, QJsonDocument(profiles).toJson());
}

bool EndToEndFixture::writeSettings(const QJsonObject &settings)
{
    return writeClientFile(settingsFile, QJsonDocument(settings).toJson());
}

QString EndToEndFixture::clientTempDir() const
{
    // Falls back to the suite's own temporary directory when the client's environment names none.
    return clientEnvironment().value(QStringLiteral("TMPDIR"), QDir::tempPath());
}

// Runs a helper to its end as the user the client belongs to. A start that fails, a timeout and a
// status other than 0 all count as failure, and the output is handed over only on success.
bool EndToEndFixture::runAsClientUser(
    const QString &program, const QStringList &arguments, QByteArray *output)
{
    OwnedProcess helper;
    // An account's helper gets the account's plain environment, without the display settings that
    // clientEnvironment() adds.
    const bool started = asAccount()
        ? userAccount->start(helper, program, arguments, userAccount->environment())
        : helper.start(program, arguments, clientEnvironment());
    const bool ended
        = started && QTest::qWaitFor([&helper] { return helper.hasFinished(); }, Waits::ToolMs);
    if (!ended || !helper.exitedWith(0))
        return fail(QFileInfo(program).fileName() + QStringLiteral(": ") + helper.describe());
    if (output)
        *output = helper.output();
    return true;
}

bool EndToEndFixture::startAccessibilityBus()
{
    if (!QFileInfo(accessibilityBusLauncher).isExecutable())
        return fail(accessibilityBusLauncher
            + QStringLiteral(" is missing: install at-spi2-core (scripts/setup)"));
    // The launcher reads the setting through GSettings' keyfile in the user's configuration.
    const QString home = clientEnvironment().value(QStringLiteral("HOME"));
    const QString settings = home + QStringLiteral("/.config/glib-2.0/settings/keyfile");
    if (!QDir().mkpath(QFileInfo(settings).path()) || !writeFile(settings, assistiveTechnologiesOn)
        || (asAccount() && !giveToAccount(*userAccount, settings)))
        return fail(QStringLiteral("cannot switch assistive technologies on in ") + settings);
    QProcessEnvironment environment
        = asAccount() ? userAccount->environment() : clientEnvironment();
    // Makes GSettings read the file written above and not the desktop's usual settings database.
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    // Without this variable the configuration is looked for in .config below HOME, which is where
    // the file was written.
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    auto launcher = std::make_unique<OwnedProcess>();
    const bool started = asAccount()
        ? userAccount->start(*launcher, accessibilityBusLauncher, {}, environment)
        : launcher->start(accessibilityBusLauncher, {}, environment);
    if (!started)
        return fail(QStringLiteral("at-spi-bus-launcher did not start: ") + launcher->describe());
    // The launcher has to outlive this method, so the fixture takes it over; the wait below needs
    // it running.
    helpers.push_back(std::move(launcher));
    // The walk answers once the session has the bus and the bus has its registry.
    return waitFor(
        [this] { return runAsClientUser(QStringLiteral(ACCESSIBLE_NAMES_BINARY), {}, nullptr); },
        QStringLiteral("the accessibility bus"), Waits::HelperStartMs);
}

QStringList EndToEndFixture::accessibleNames()
{
    QByteArray names;
    // An empty list can mean a failed walk or a walk without names; the failed one also leaves a
    // reason in why.
    if (!runAsClientUser(QStringLiteral(ACCESSIBLE_NAMES_BINARY), {}, &names))
        return {};
    return QString::fromUtf8(names).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool EndToEndFixture::storeInKeyring(
    const QString &profile, const QString &password, const QString &secret)
{
    if (asAccount()) {
        // Only the account's own programs may reach its keyring, on its session bus.
        QStringList arguments { QStringLiteral("write"), profile, password };
        // Tests for null and not for empty: a null secret is left out, and the tool gets three
        // arguments, while an empty one is passed on as a fourth.
        if (!secret.isNull())
            arguments << secret;
        return runAsClientUser(QStringLiteral(KEYRING_TOOL_BINARY), arguments, nullptr);
    }
    return StoreProbe().writeProfile(profile, password, secret)
        || fail(QStringLiteral("the keyring did not take the profile's entries"));
}

QString EndToEndFixture::storedPassword(const QString &profile)
{
    return storedEntry(QStringLiteral("password"), profile);
}

QString EndToEndFixture::storedSecret(const QString &profile)
{
    return storedEntry(QStringLiteral("secret"), profile);
}

QString EndToEndFixture::storedEntry(const QString &which, const QString &profile)
{
    if (!asAccount()) {
        StoreProbe store;
        // Only "secret" selects the secret; any other word reads the password.
        return which == QLatin1String("secret") ? store.secret(profile) : store.password(profile);
    }
    QByteArray value;
    // Any failure of the tool is answered with NoEntry, and its cause is found only in why.
    if (!runAsClientUser(QStringLiteral(KEYRING_TOOL_BINARY),
            { QStringLiteral("read"), which, profile }, &value))
        return StoreProbe::NoEntry;
    return QString::fromUtf8(value);
}

// Gives the environment that fits the desktop start() made: Wayland's own, the plain one of the
// account or home when there is no desktop, or that one fitted to the X display.
QProcessEnvironment EndToEndFixture::clientEnvironment() const
{
    if (waylandDesktop)
        return waylandDesktop->clientEnvironment();
    if (!xDesktop)
        return asAccount() ? userAccount->environment() : home->environment();
    if (asAccount())
        return VirtualDesktop::forQtProgram(userAccount->environment(), xDesktop->displayName());
    QProcessEnvironment environment
        = VirtualDesktop::forQtProgram(home->environment(), xDesktop->displayName());
    // Set only for a private home on X; an account's environment keeps the language it has.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    return environment;
}

bool EndToEndFixture::startProgram(OwnedProcess &process, const QProcessEnvironment &environment)
{
    const QString corvane = QStringLiteral(CORVANE_BINARY);
    const bool started = asAccount() ? userAccount->start(process, corvane, {}, environment)
                                     : process.start(corvane, {}, environment);
    return started || fail(QStringLiteral("corvane did not start: ") + process.describe());
}

bool EndToEndFixture::startClient(const QProcessEnvironment &environment)
{
    // The object is stored before the program starts, so waitFor() and dump() can describe a
    // client that failed to start. An earlier client's object is destroyed by this assignment.
    clientProcess = std::make_unique<OwnedProcess>();
    return startProgram(*clientProcess, environment);
}

bool EndToEndFixture::startSecond(const QProcessEnvironment &environment)
{
    OwnedProcess second;
    if (!startProgram(second, environment))
        return false;
    // The exit status is asked for only once the process has ended.
    if (!QTest::qWaitFor([&second] { return second.hasFinished(); }, Waits::ProgramStartMs)
        || !second.exitedWith(0))
        return fail(QStringLiteral("the second start did not hand over and end with 0: ")
            + second.describe());
    return true;
}

// The fixture owns the helper, and the caller only borrows the pointer. It stays valid when more
// helpers are added, because the list then moves its owning pointers and not the processes. A null
// pointer means that the start failed, with the reason in why.
OwnedProcess *EndToEndFixture::startBeside(const QString &program, const QStringList &arguments)
{
    auto helper = std::make_unique<OwnedProcess>();
    const QProcessEnvironment environment
        = asAccount() ? userAccount->environment() : clientEnvironment();
    const bool started = asAccount() ? userAccount->start(*helper, program, arguments, environment)
                                     : helper->start(program, arguments, environment);
    if (!started) {
        fail(QFileInfo(program).fileName() + QStringLiteral(" did not start: ")
            + helper->describe());
        return nullptr;
    }
    helpers.push_back(std::move(helper));
    return helpers.back().get();
}

bool EndToEndFixture::waitForStartUp()
{
    // Only on X does the suite look at windows; elsewhere the agent tells that the client runs.
    const bool windowShown = !xDesktop
        || waitFor([this] { return mainWindowShown(); }, QStringLiteral("the main window"),
            Waits::ProgramStartMs);
    // The agent must have been started before. Window and request each get the full
    // ProgramStartMs, so the whole may take twice as long. When the window never shows, the second
    // wait is skipped and the reason still names the window.
    return windowShown
        && waitFor([this] { return !agent().requests(QStringLiteral("config")).isEmpty(); },
            QStringLiteral("the first \"config\""), Waits::ProgramStartMs);
}

bool EndToEndFixture::waitFor(
    const std::function<bool()> &condition, const QString &what, int timeoutMs)
{
    // Returns as soon as the condition holds. It is called again and again until then, so it must
    // bear being repeated.
    if (QTest::qWaitFor(condition, timeoutMs))
        return true;
    // The reason grows by what exists at this moment, as in "timed out waiting for the main
    // window; client: ...; agent saw: ...".
    QString said = QStringLiteral("timed out waiting for %1").arg(what);
    if (clientProcess)
        said += QStringLiteral("; client: ") + clientProcess->describe().right(dumpedClientChars);
    if (simulatedAgent)
        said += QStringLiteral("; agent saw: ") + simulatedAgent->methods().join(QLatin1Char(' '));
    return fail(said);
}

bool EndToEndFixture::mainWindowShown()
{
    return xDesktop && xDesktop->x().hasViewableTopLevel(mainTitle);
}

XDisplay::Window EndToEndFixture::trayIcon()
{
    // The icon is looked for among the embedded windows, since it sits inside the notification
    // area and is no top-level window.
    return xDesktop->x().viewableEmbedded(trayTitle);
}

XDisplay::Window EndToEndFixture::trayMenu()
{
    // A menu is a mapped top-level window that no window manager may decorate or move.
    for (const XDisplay::Window &window : xDesktop->x().windows()) {
        // The title alone would not do, as the tray icon carries the same one.
        if (window.topLevel && window.viewable && window.overrideRedirect
            && window.title == trayTitle)
            return window;
    }
    return {};
}

bool EndToEndFixture::focusWindow(const QString &title)
{
    const XDisplay::Window window = xDesktop->x().viewableTopLevel(title);
    // No X window has the id 0, so it stands for "not found".
    if (!window.id)
        return fail(QStringLiteral("no window \"%1\" on the screen").arg(title));
    xDesktop->x().focus(window.id);
    return true;
}

// Types the text first and then presses the keys, so "abc" with Return fills a field and confirms
// it. An empty text or key list is skipped. No window is named here, so focusWindow() has to
// choose it beforehand.
bool EndToEndFixture::typeAndPress(const QString &text, const QStringList &keys)
{
    if ((!text.isEmpty() && !xDesktop->typeText(text))
        || (!keys.isEmpty() && !xDesktop->pressKeys(keys)))
        return fail(xDesktop->errorString());
    return true;
}

// Does not wait for what the client makes of the request; that takes a waitFor() by the caller.
void EndToEndFixture::requestClose(const QString &title)
{
    xDesktop->x().requestClose(xDesktop->x().viewableTopLevel(title).id);
}

QImage EndToEndFixture::steadyScreen(bool *steady)
{
    // Two grabs in a row that agree mean the client has painted. A busy indicator never holds
    // still, so after a while the screen is taken as it is.
    QImage previous = xDesktop->x().grabScreen();
    const bool same = QTest::qWaitFor(
        [&] {
            // Each grab is compared with the one just before it, not with the first. For the
            // screens A, B, B the first comparison fails, the second holds, and B is returned.
            // After a timeout the latest grab is returned and steady is false.
            const QImage current = xDesktop->x().grabScreen();
            const bool unchanged = current == previous;
            previous = current;
            return unchanged;
        },
        Waits::SteadyScreenMs);
    if (steady)
        *steady = same;
    return previous;
}

void EndToEndFixture::saveScreenshot(const QString &name)
{
    bool steady = false;
    // Called for the waiting alone: its image is dropped, and the desktop takes the picture that
    // is saved.
    steadyScreen(&steady);
    if (!steady)
        qInfo("The screen is still moving; %s shows one moment of it", qPrintable(name));
    const QString dir = QStringLiteral(E2E_SCREENSHOT_DIR);
    const QString path = QDir().mkpath(dir) ? xDesktop->saveScreenshot(dir, name) : QString();
    // A picture that cannot be saved is only a warning and leaves why as it is, so dump() does not
    // cover up the reason of the failure it reports.
    if (path.isEmpty())
        qWarning("Could not save the screenshot %s", qPrintable(name));
    else
        qInfo("Screenshot: %s", qPrintable(path));
}

WaylandDesktop::View EndToEndFixture::view()
{
    // Needs a fixture started with Desktop::Wayland, as no other start makes this object.
    return waylandDesktop->view(QStringLiteral(CORVANE_APP_ID));
}

void EndToEndFixture::dump(const QString &name)
{
    // start() may have failed halfway, so each part is checked before it is used, and the display
    // must be open for a screenshot.
    if (xDesktop && xDesktop->x().isOpen())
        saveScreenshot(name);
    if (clientProcess)
        qInfo("client: %s", qPrintable(clientProcess->describe().right(dumpedClientChars)));
    if (simulatedAgent) {
        for (const QJsonObject &line : simulatedAgent->records())
            qInfo(
                "agent record: %s", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    }
}
