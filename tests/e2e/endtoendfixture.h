#pragma once

#include "morvixsimprocess.h"
#include "ownedprocess.h"
#include "processsandbox.h"
#include "virtualdesktop.h"
#include "waits.h"
#include "waylanddesktop.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserAccount;

// The built program driven from outside, as the window fixture drives the window from inside:
// one per test, it owns the scratch folder, the desktop, the simulated agent and the client, run
// as the test's own user in a private home or as an ordinary account made for the test. Every
// step returns false with a reason(); a wait that times out says what was awaited, how the client
// fares and what the agent had received. When the test has failed, the fixture leaves a
// screenshot and what the client and the agent last said in the log as it goes. Nothing in it
// needs a running QtTest suite, so a benchmark drives the program through it too.
class EndToEndFixture final
{
public:
    // Offscreen is no desktop at all: the client draws into memory, as a start without a display.
    enum class Desktop { Offscreen, X, XWithNotificationArea, Wayland };
    enum class User { TestUser, OrdinaryAccount };

    static inline const QString mainTitle = QStringLiteral("Corvane Secure Client v0.9.6");
    // The notification area's icon and the tray menu carry the application's name.
    static inline const QString trayTitle = QStringLiteral("Corvane");

    // Why a suite on this desktop cannot run here: the first tool or built program that is
    // missing; empty when all are there.
    static QString missingTools(Desktop desktop);

    EndToEndFixture();
    ~EndToEndFixture();
    EndToEndFixture(const EndToEndFixture &) = delete;
    EndToEndFixture &operator=(const EndToEndFixture &) = delete;

    // The account first (Wayland's compositor runs as it), then the desktop; the agent comes
    // separately so a suite can give it options or leave it out.
    bool start(Desktop desktop, User user = User::TestUser);
    // Starts the simulated agent on its fixed port with these options, as the given account
    // (another user's, a service's) or as the test itself. An agent started before is replaced;
    // each keeps a record of its own.
    bool startAgent(const QStringList &options = {}, std::optional<uint> account = {});

    // The client's configuration directory and the files in it, the way the client's own user
    // would have them.
    QString configDir() const;
    bool writeClientFile(const QString &name, const QByteArray &content);
    QByteArray clientFile(const QString &name) const;
    QByteArray clientSettings() const;
    QByteArray clientProfiles() const;
    bool writeProfiles(const QJsonObject &profiles);
    bool writeSettings(const QJsonObject &settings);
    // The directory the client gives the agent for its log.
    QString clientTempDir() const;
    // The client's entries in its user's keyring: the profile's password and, if given, its
    // secret. Reading gives StoreProbe::NoEntry where there is no entry.
    bool storeInKeyring(const QString &profile, const QString &password, const QString &secret);
    QString storedPassword(const QString &profile);
    QString storedSecret(const QString &profile);

    // The environment the client starts in; a suite may add to it before startClient().
    QProcessEnvironment clientEnvironment() const;
    bool startClient(const QProcessEnvironment &environment);
    bool startClient() { return startClient(clientEnvironment()); }
    // Starts the program a second time; true when it handed over to the first and left with 0.
    bool startSecond(const QProcessEnvironment &environment);
    bool startSecond() { return startSecond(clientEnvironment()); }
    // Starts a helper beside the client, as the client's user and in its environment, such as a
    // stand-in for a desktop's service; null, with the reason, when it did not start. It ends
    // after the client and before the desktop.
    OwnedProcess *startBeside(const QString &program, const QStringList &arguments = {});
    // A screen reader's view of the client: the session's accessibility bus, with assistive
    // technologies switched on in the desktop's settings as a person does. Start it before the
    // client, whose toolkit joins the bus as it starts.
    bool startAccessibilityBus();
    // The names of everything the programs on that bus show (labels' and buttons' texts, window
    // titles), as a screen reader walking the tree finds them; empty when it cannot be walked.
    QStringList accessibleNames();
    // The client's window on the screen, then its first "config" at the agent.
    bool waitForStartUp();

    // Waits until the condition holds; false with the reason when it does not in time.
    bool waitFor(const std::function<bool()> &condition, const QString &what,
        int timeoutMs = Waits::ActionMs);
    // Ends the wait's or the step's reason: false, with this reason.
    bool fail(const QString &reason);
    const char *reason() const { return why.constData(); }
    // Leaves a screenshot under this name and logs what the client and the agent last said. A
    // suite's failed test does it by itself; a benchmark calls it when its run fails.
    void dump(const QString &name);

    // A person in front of the X desktop.
    bool mainWindowShown();
    // The client's icon in the panel's notification area; id 0 while there is none.
    XDisplay::Window trayIcon();
    // The tray's context menu while it is open; id 0 otherwise.
    XDisplay::Window trayMenu();
    bool focusWindow(const QString &title);
    // Types into the focused widget, then presses the keys.
    bool typeAndPress(const QString &text, const QStringList &keys);
    // What a window manager does for the close button of the window with this title.
    void requestClose(const QString &title);
    // The screen once the client has finished painting (or after a while, if it never does).
    QImage steadyScreen(bool *steady = nullptr);
    // Saves the steady screen in the suites' screenshot folder.
    void saveScreenshot(const QString &name);

    // What the Wayland compositor shows of the client's window.
    WaylandDesktop::View view();

    // The scratch folder, or a file in it.
    QString scratchPath() const { return scratch.path(); }
    QString scratchPath(const QString &name) const { return scratch.filePath(name); }
    VirtualDesktop &desktop() { return *xDesktop; }
    WaylandDesktop &wayland() { return *waylandDesktop; }
    MorvixSimProcess &agent() { return *simulatedAgent; }
    OwnedProcess &client() { return *clientProcess; }
    UserAccount &account() { return *userAccount; }

private:
    bool asAccount() const { return userAccount != nullptr; }
    QString storedEntry(const QString &which, const QString &profile);
    // Runs a short helper as the client's user and waits for it to end with 0.
    bool runAsClientUser(const QString &program, const QStringList &arguments, QByteArray *output);
    bool startProgram(OwnedProcess &process, const QProcessEnvironment &environment);

    QByteArray why;
    QTemporaryDir scratch;
    int agentsStarted = 0;
    // Members go in reverse order of their teardown: the client first, so it never sees its
    // desktop, agent or session bus vanish under it.
    std::unique_ptr<UserAccount> userAccount;
    std::unique_ptr<ProcessSandbox> home;
    std::unique_ptr<VirtualDesktop> xDesktop;
    std::unique_ptr<WaylandDesktop> waylandDesktop;
    std::unique_ptr<MorvixSimProcess> simulatedAgent;
    std::vector<std::unique_ptr<OwnedProcess>> helpers;
    std::unique_ptr<OwnedProcess> clientProcess;
};
