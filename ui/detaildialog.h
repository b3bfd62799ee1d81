#pragma once

#include <QDialog>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonValue>
#include <QPair>
#include <QPointer>
#include <QTimer>

class JsonRpcWebSocketClient;

namespace Ui {
class DetailDialog;
}

// The "Statistics and Route Details" dialog: the tunnel's traffic counters, polled from the agent
// once a second while the dialog is shown, and the split-tunnel routes of the current connection.
// It reaches the agent through the link the main window owns and hands over.
class DetailDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit DetailDialog(QWidget *parent);
    ~DetailDialog() override;

    // The link to poll through. Held weakly: the window owns it and may delete it at any time.
    void setAgentLink(JsonRpcWebSocketClient *link);
    void setRoutes(const QJsonArray &excluded, const QJsonArray &secured);
    void clearData();

    // One entry of a route list as the tables show it: the address and its prefix length, or a
    // null address and -1 for an entry that is no route.
    static QPair<QHostAddress, int> routeOf(const QJsonValue &entry);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Tests reach the members below through this one probe.
    friend struct DetailDialogProbe;

    static QString formatBytes(double bytes);
    void pollStatistics();
    void showStatistics(const QJsonValue &value);

    Ui::DetailDialog *ui;
    QTimer pollTimer;
    QPointer<JsonRpcWebSocketClient> agentLink;
};
