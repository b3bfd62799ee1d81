#pragma once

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
class Corvane final : public QWidget
{
    Q_OBJECT

public:
    explicit Corvane(QWidget *parent = nullptr);
    ~Corvane() override;

signals:
    void vpnConnected();
    void vpnClosed();

public slots:
    void configVPN();
    void connectVPN(bool reconnect = false);
    void disconnectVPN();
    void getVPNStatus();

private slots:
    void on_buttonConnect_clicked();
    void on_buttonProfile_clicked();
    void on_buttonViewLog_clicked();
    void on_buttonDetails_clicked();
    void on_buttonSecurityTips_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Tests reach the members below through this one probe.
    friend struct CorvaneProbe;

    void afterShowOneTime();
    void setupWindow();
    void loadProfiles();

    // Tray and settings tab
    void createTrayActions();
    void createTray();
    void initSettings();
    AgentSettings agentSettings() const;
    void onTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // Shows the window again where the program had put it out of sight.
    void bringBackIntoView();
    void quitFromTray();

    // Replies and notifications from the agent
    void onConnectReply(const QJsonValue &value, bool reconnect);
    void onStatusReply(const QJsonValue &value);
    void onClosed(const QJsonValue &value);
    void onTunnelLost(const QJsonValue &value);
    void onLinkFailed();
    void onAgentUntrusted();
    void showLinkFailure(const QString &why);

    // Reactions to the controller's own signals
    void onVpnConnected();
    void onVpnClosed();
    void pollStatus();
    void autoLogin(const QString &profile);
    void onAboutToQuit();
    void showTunnelUp(bool up);
    void clearStatusLabels();

    JsonRpcWebSocketClient *rpc = nullptr;
    Ui::Corvane *ui = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *actionConnect = nullptr;
    QAction *actionDisconnect = nullptr;
    QAction *actionQuit = nullptr;
    QAction *actionShowPanel = nullptr;
    QTimer statusTimer;
    QIcon iconConnected;
    QIcon iconNotConnected;
    QIcon iconConnecting;
    ProfileManager *profileManager = nullptr;
    bool vpnUp = false;
    bool userDisconnected = false;
    bool quitRequested = false;
    DetailDialog *detailDialog = nullptr;
    QJsonObject currentProfile;
    // Desktop notifications about a tunnel that went away while the user was not looking.
    TunnelNotifier *notifier = nullptr;
};
