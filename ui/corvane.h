#pragma once

#include "tunnelevents.h"

#include <QIcon>
#include <QJsonObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

struct AgentSettings;
class DetailDialog;
class JsonRpcWebSocketClient;
class ProfileManager;
class QAction;
class QMenu;
class TunnelNotifier;

namespace Ui {
class Corvane;
}

// The main window and the connection controller: it drives the agent and mirrors the tunnel's
// state in the tabs, the status line, the busy indicator, the tray and the detail dialog.
//
// The class is written in five source files; the declarations below come in one block per file,
// in the same order, so a member is found in the file its block is named after.
class Corvane final : public QWidget
{
    Q_OBJECT

    // Tests reach the private members through this one probe.
    friend struct CorvaneProbe;

    // ---- corvane.cpp: the window, its form and the profile list ----
public:
    explicit Corvane(QWidget *parent = nullptr);
    ~Corvane() override;

protected:
    // The first show schedules the rest of the set-up, so the first paint is not held up by it.
    void showEvent(QShowEvent *event) override;

private:
    void setupWindow();
    void loadProfiles();

    Ui::Corvane *ui = nullptr;
    ProfileManager *profileManager = nullptr;

    // ---- corvane_controller.cpp: the connection controller ----
signals:
    void vpnConnected();
    void vpnClosed();

public slots:
    // Sends the agent the settings it uses; again whenever one of them changes.
    void configVPN();
    // A reconnect asks the agent for the tunnel it lost; otherwise the selected profile connects.
    void connectVPN(bool reconnect = false);
    void disconnectVPN();
    void getVPNStatus();

private slots:
    // Connects or disconnects, whichever the tunnel's state calls for.
    void on_buttonConnect_clicked();
    void on_buttonProfile_clicked();
    void on_buttonDetails_clicked();

private:
    // Sets up the tray, the settings, the dialogs and the agent link, once.
    void afterShowOneTime();

    void sendConnect(Attempt attempt);
    void showConnecting();
    void showNotConnecting();

    // Replies and notifications from the agent
    void onConnectReply(const QJsonValue &value, Attempt attempt);
    void onStatusReply(const QJsonValue &value);
    void onClosed(const QJsonValue &value);
    void onTunnelLost(const QJsonValue &value);
    void onLinkFailed();
    void onAgentUntrusted();
    void onAgentOwnerUnknown();
    void showLinkFailure(const QString &why);

    // Reactions to the controller's own signals
    void onVpnConnected();
    // Stores the connected profile's name for the next start and for auto-login.
    void rememberLastProfile();
    void onVpnClosed();
    void pollStatus();
    void autoLogin(const QString &profile);
    void onAboutToQuit();
    void showTunnelUp(bool up);
    void clearStatusLabels();

    JsonRpcWebSocketClient *rpc = nullptr;
    QTimer statusTimer;
    bool vpnUp = false;
    bool userDisconnected = false;
    DetailDialog *detailDialog = nullptr;
    // The parameters of the latest connect, which a reconnect repeats, and the name of the
    // profile they were made from; the selector may show another one by then.
    QJsonObject currentProfile;
    QString profileInUse;
    // The kind of the latest "connect" sent, which its reply answers.
    Attempt connectAttempt = Attempt::Connect;
    // A connect waits for the credential store: the user has been answered, and another click,
    // Enter or the tray's Connect must not send a second one.
    bool waitingForCredentials = false;
    // Desktop notifications about a tunnel that went away while the user was not looking.
    TunnelNotifier *notifier = nullptr;

    // ---- corvane_tray.cpp: the tray, and hiding and showing the window ----
protected:
    // With a tunnel up the window hides instead of quitting the program.
    void closeEvent(QCloseEvent *event) override;

public slots:
    // Shows the window in its normal state and brings it forward, for another start of the
    // program (with the token that start was launched with, if any) or the tray.
    void bringForward(const QByteArray &activationToken);

private:
    void createTrayActions();
    void createTray();
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // Shows the window again where the program had put it out of sight.
    void bringBackIntoView();
    // Raises and focuses the window where the platform needs to be asked.
    void activate(const QByteArray &activationToken);
    void quitFromTray();

    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *actionConnect = nullptr;
    QAction *actionDisconnect = nullptr;
    QAction *actionQuit = nullptr;
    QAction *actionShowPanel = nullptr;
    // The tray's picture for each state of the tunnel.
    QIcon iconConnected { QStringLiteral(":/assets/connected.png") };
    QIcon iconNotConnected { QStringLiteral(":/assets/notconnected.png") };
    QIcon iconConnecting { QStringLiteral(":/assets/connecting.png") };
    bool quitRequested = false;
    // Set while minimise on connect closes the window: nobody asked to close it, so nothing is
    // said if it has to stay.
    bool closingOnConnect = false;

    // ---- corvane_settings.cpp: the Setting tab ----
private:
    void initSettings();
    // The Setting tab's marks that the agent uses.
    AgentSettings agentSettings() const;

    // ---- corvane_viewers.cpp: the text viewers ----
private slots:
    void on_buttonViewLog_clicked();
    void on_buttonSecurityTips_clicked();
};
