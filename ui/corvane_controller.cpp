#include "corvane.h"
#include "ui_corvane.h"

#include "agentprotocol.h"
#include "configmanager.h"
#include "detaildialog.h"
#include "globals.h"
#include "jsonrpcwebsocketclient.h"
#include "messagebox.h"
#include "profilemanager.h"
#include "timings.h"
#include "tunnelnotifier.h"

#include <QApplication>
#include <QJsonArray>
#include <QUrl>

void Corvane::afterShowOneTime()
{
    createTrayActions();
    createTray();
    initSettings();
    profileManager->setupConnections();
    detailDialog = new DetailDialog(this);

    connect(&statusTimer, &QTimer::timeout, this, &Corvane::pollStatus);
    connect(this, &Corvane::vpnConnected, this, &Corvane::onVpnConnected);
    connect(this, &Corvane::vpnClosed, this, &Corvane::onVpnClosed, Qt::DirectConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Corvane::onAboutToQuit);

    notifier = new TunnelNotifier(this);
    rpc = new JsonRpcWebSocketClient(this);
    detailDialog->setAgentLink(rpc);
    connect(rpc, &JsonRpcWebSocketClient::error, this, &Corvane::onLinkFailed);
    connect(rpc, &JsonRpcWebSocketClient::peerRejected, this, &Corvane::onAgentUntrusted);
    connect(rpc, &JsonRpcWebSocketClient::peerUnknown, this, &Corvane::onAgentOwnerUnknown);
    connect(rpc, &JsonRpcWebSocketClient::connected, this, &Corvane::configVPN);
    // The agent sends these two on its own, so their handlers must be in place before it can.
    rpc->registerHandler(DisconnectId, [this](const QJsonValue &value) { onClosed(value); });
    rpc->registerHandler(TunnelLostId, [this](const QJsonValue &value) { onTunnelLost(value); });
    rpc->open(QUrl(QString::fromLatin1(agentUrl)));
}

void Corvane::configVPN()
{
    if (!rpc || !rpc->isConnected())
        return;
    rpc->sendRequest(QStringLiteral("config"), ConfigId,
        configParams(agentSettings(), tempDir, appTitle, appVersion),
        [this](const QJsonValue &value) { ui->statusBar->setText(shownText(replyText(value))); });
}

void Corvane::connectVPN(bool reconnect)
{
    sendConnect(reconnect ? Attempt::Reconnect : Attempt::Connect);
}

void Corvane::sendConnect(Attempt attempt)
{
    if (!rpc || !rpc->isConnected())
        return;

    const bool reconnect = attempt == Attempt::Reconnect;
    QString method = QStringLiteral("reconnect");
    int id = ReconnectId;
    if (!reconnect) {
        if (waitingForCredentials)
            return;
        const QString name = ui->comboBoxHost->currentText();
        if (name.isEmpty())
            return;
        // Credentials the store did not give earlier are asked for once more, so that a store
        // that is back by now supplies them to this connect, which then goes ahead as what it
        // was: a full connect after a failed reconnect stays one for the notifications.
        if (profileManager->readAgainBeforeUse(name, this, [this, attempt, name] {
                waitingForCredentials = false;
                // Deleted while the store was asked: nothing is left to connect to.
                if (!profileManager->profiles.contains(name)) {
                    showNotConnecting();
                    return;
                }
                sendConnect(attempt);
            })) {
            waitingForCredentials = true;
            showConnecting();
            return;
        }
        currentProfile = connectParams(
            profileManager->profiles.value(name).toObject(), ui->lineEditOTP->text());
        profileInUse = name;
        connectAttempt = attempt;
        method = QStringLiteral("connect");
        id = ConnectId;
    }

    showConnecting();
    // The link keeps the first handler per id: the id tells a reconnect reply apart, and a
    // connect reply answers the latest connect sent.
    rpc->sendRequest(method, id, currentProfile, [this, reconnect](const QJsonValue &value) {
        onConnectReply(value, reconnect ? Attempt::Reconnect : connectAttempt);
    });
    notifier->attemptStarted(attempt);
}

void Corvane::showConnecting()
{
    ui->progressBar->start();
    if (trayIcon)
        trayIcon->setIcon(iconConnecting);
}

void Corvane::showNotConnecting()
{
    ui->progressBar->stop();
    // Nothing is connecting any more, so the tray must not keep saying so.
    if (!vpnUp && trayIcon)
        trayIcon->setIcon(iconNotConnected);
}

void Corvane::onConnectReply(const QJsonValue &value, Attempt attempt)
{
    if (isConnectSuccess(value)) {
        ui->progressBar->stop();
        ui->statusBar->setText(shownText(replyText(value)));
        emit vpnConnected();
        notifier->attemptSucceeded(attempt, profileInUse);
        return;
    }

    showNotConnecting();
    const QString message = shownText(value.toObject().value(QStringLiteral("message")).toString());
    if (attempt == Attempt::Reconnect) {
        QTimer::singleShot(
            Timings::FullConnectDelay, this, [this] { sendConnect(Attempt::FullConnect); });
        notifier->attemptFailed(attempt, message);
        return;
    }
    bringBackIntoView();
    // Before the box, which waits for the user: the notification is for a user who is away.
    notifier->attemptFailed(attempt, message);
    showError(message, this);
}

void Corvane::disconnectVPN()
{
    if (!rpc || !rpc->isConnected())
        return;
    ui->progressBar->start();
    // The agent's message with the same id is handled by the closed handler registered at start.
    rpc->sendRequest(QStringLiteral("disconnect"), DisconnectId, ResultHandler());
    userDisconnected = true;
}

void Corvane::getVPNStatus()
{
    if (!rpc)
        return;
    rpc->sendRequest(QStringLiteral("status"), StatusId,
        [this](const QJsonValue &value) { onStatusReply(value); });
}

void Corvane::onStatusReply(const QJsonValue &value)
{
    if (isErrorReply(value))
        return;
    const TunnelStatus status = readStatus(value);
    ui->labelChannelType->setText(status.channelType());
    ui->labelTlsCipherSuite->setText(shownText(status.tlsCipherSuite));
    ui->labelDtlsCipherSuite->setText(shownText(status.dtlsCipherSuite));
    ui->labelDTLSPort->setText(shownText(status.dtlsPort));
    ui->labelServerAddress->setText(shownText(status.serverAddress));
    ui->labelLocalAddress->setText(shownText(status.localAddress));
    ui->labelVPNAddress->setText(shownText(status.vpnAddress));
    ui->labelMTU->setText(QString::number(status.mtu));
    ui->labelDNS->setText(shownText(status.dnsText()));

    // A disabled Details button means this tunnel's routes have not been loaded yet.
    if (!ui->buttonDetails->isEnabled()) {
        ui->buttonDetails->setEnabled(true);
        detailDialog->setRoutes(status.splitExclude, status.splitInclude);
    }
}

void Corvane::onVpnConnected()
{
    getVPNStatus();
    vpnUp = true;
    userDisconnected = false;
    showTunnelUp(true);

    if (ui->checkBoxMinimize->isChecked()) {
        closingOnConnect = true;
        close(); // hides into the tray, because the tunnel is up now
        closingOnConnect = false;
        trayIcon->setToolTip(
            tr("Connected to: ") + currentProfile.value(QStringLiteral("host")).toString());
    }

    rememberLastProfile();
    statusTimer.start(Timings::StatusPollInterval);
}

void Corvane::rememberLastProfile()
{
    // The profile the tunnel was made from, not the one the selector shows: the user may have
    // picked another while the connect or the reconnect was under way. A tunnel the agent
    // restored before any connect of ours names no profile, so the stored one stays.
    if (profileInUse.isEmpty()
        || configManager->config.value(ConfigKey::LastProfile).toString() == profileInUse)
        return;
    configManager->config.insert(ConfigKey::LastProfile, profileInUse);
    configManager->saveConfig();
}

void Corvane::onVpnClosed()
{
    vpnUp = false;
    showTunnelUp(false);
    trayIcon->setToolTip(QString());
    clearStatusLabels();
    ui->buttonDetails->setEnabled(false);
    detailDialog->clearData();
    ui->lineEditOTP->clear();
    statusTimer.stop();
}

void Corvane::showTunnelUp(bool up)
{
    // While a tunnel is up, what it was made from cannot change; the two looks mirror each other.
    trayIcon->setIcon(up ? iconConnected : iconNotConnected);
    ui->buttonConnect->setText(up ? tr("Disconnect") : tr("Connect"));
    for (QWidget *input : std::initializer_list<QWidget *> {
             ui->comboBoxHost, ui->lineEditOTP, ui->buttonProfile, ui->tabSetting })
        input->setEnabled(!up);
    actionConnect->setEnabled(!up);
    actionDisconnect->setEnabled(up);
}

void Corvane::clearStatusLabels()
{
    for (QLabel *label : { ui->labelChannelType, ui->labelTlsCipherSuite, ui->labelDtlsCipherSuite,
             ui->labelDTLSPort, ui->labelServerAddress, ui->labelLocalAddress, ui->labelVPNAddress,
             ui->labelMTU, ui->labelDNS })
        label->clear();
}

void Corvane::onClosed(const QJsonValue &value)
{
    const bool wasUp = vpnUp;
    ui->progressBar->stop();
    ui->statusBar->setText(shownText(replyText(value)));
    emit vpnClosed();
    if (!userDisconnected)
        bringBackIntoView();
    if (wasUp)
        notifier->tunnelEnded(
            userDisconnected ? TunnelEnd::UserDisconnected : TunnelEnd::ClosedByAgent,
            profileInUse);
}

void Corvane::onTunnelLost(const QJsonValue &value)
{
    const bool wasUp = vpnUp;
    ui->statusBar->setText(shownText(replyText(value)));
    emit vpnClosed();
    if (!userDisconnected)
        QTimer::singleShot(Timings::ReconnectDelay, this, [this] { connectVPN(true); });
    if (wasUp)
        notifier->tunnelEnded(
            userDisconnected ? TunnelEnd::UserDisconnected : TunnelEnd::Lost, profileInUse);
}

void Corvane::pollStatus()
{
    // The periodic refresh is left out while DTLS is switched off; the tunnel's first status
    // still comes from the tunnel-up handling.
    if (!configManager->flag(ConfigKey::NoDtls))
        getVPNStatus();
}

void Corvane::onLinkFailed()
{
    showLinkFailure(tr("Failed to connect to morvix, please reinstall the software!"));
}

void Corvane::onAgentUntrusted()
{
    // The link never opened as far as the user can tell; only the reason differs.
    showLinkFailure(tr("morvix on port 6210 runs as another user; not connecting"));
}

void Corvane::onAgentOwnerUnknown()
{
    // Naming another user here would be a guess: in a sandbox even root's agent looks like this.
    showLinkFailure(tr("Cannot tell which account runs morvix on port 6210; not connecting"));
}

void Corvane::showLinkFailure(const QString &why)
{
    const bool wasUp = vpnUp;
    ui->statusBar->setText(why);
    // No answer can come any more, so nothing is under way.
    ui->progressBar->stop();
    ui->buttonConnect->setEnabled(false);
    emit vpnClosed();
    bringBackIntoView();
    if (wasUp)
        notifier->tunnelEnded(TunnelEnd::LinkFailed, profileInUse);
    else
        notifier->linkFailed();
}

void Corvane::autoLogin(const QString &profile)
{
    QTimer::singleShot(Timings::AutoLoginDelay, this, [this, profile] {
        // A password the store gives late must not start a second connection after the user's.
        if (configManager->flag(ConfigKey::AutoLogin) && currentProfile.isEmpty()
            && configManager->config.value(ConfigKey::LastProfile).toString() == profile)
            connectVPN(false);
    });
}

void Corvane::onAboutToQuit()
{
    if (vpnUp)
        disconnectVPN();
}

void Corvane::on_buttonConnect_clicked()
{
    if (!rpc || !rpc->isConnected())
        return;
    if (vpnUp)
        disconnectVPN();
    else
        connectVPN(false);
}

void Corvane::on_buttonDetails_clicked()
{
    detailDialog->exec();
}

void Corvane::on_buttonProfile_clicked()
{
    profileManager->exec();
}
