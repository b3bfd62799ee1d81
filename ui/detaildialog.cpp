#include "detaildialog.h"
#include "ui_detaildialog.h"

#include "agentprotocol.h"
#include "jsonrpcwebsocketclient.h"
#include "timings.h"

#include <QHeaderView>
#include <QHostAddress>
#include <QTableWidget>

namespace {

void fillRoutes(QTableWidget *table, const QJsonArray &routes)
{
    // Replace, never append: whatever the previous connection left must not linger.
    table->setRowCount(0);
    for (int row = 0; row < routes.size(); ++row) {
        const QPair<QHostAddress, int> subnet = DetailDialog::routeOf(routes.at(row));
        table->insertRow(row);
        const QStringList cells { subnet.first.toString(), QString::number(subnet.second) };
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            table->setItem(row, column, item);
        }
    }
    table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table->setCurrentItem(nullptr);
}

} // namespace

DetailDialog::DetailDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::DetailDialog)
{
    ui->setupUi(this);
    const QStringList headers { tr("Destination"), tr("Prefix") };
    for (QTableWidget *table : { ui->tableExcluded, ui->tableSecured }) {
        table->setColumnCount(headers.size());
        table->setHorizontalHeaderLabels(headers);
    }
    setFixedSize(size());

    pollTimer.setInterval(Timings::StatPollInterval);
    connect(&pollTimer, &QTimer::timeout, this, &DetailDialog::pollStatistics);
}

DetailDialog::~DetailDialog()
{
    delete ui;
}

void DetailDialog::setAgentLink(JsonRpcWebSocketClient *link)
{
    agentLink = link;
}

void DetailDialog::setRoutes(const QJsonArray &excluded, const QJsonArray &secured)
{
    fillRoutes(ui->tableExcluded, excluded);
    fillRoutes(ui->tableSecured, secured);
}

void DetailDialog::clearData()
{
    ui->tableExcluded->setRowCount(0);
    ui->tableSecured->setRowCount(0);
    ui->labelBytesSent->clear();
    ui->labelBytesReceived->clear();
}

QPair<QHostAddress, int> DetailDialog::routeOf(const QJsonValue &entry)
{
    // A non-string or unparsable entry yields a null address and prefix -1, shown as such.
    // QHostAddress::parseSubnet() reads the address only up to a NUL character but takes the
    // prefix length from the whole text ("20\0:" comes back as 0.0.0.20 with prefix 128), so
    // text holding a NUL is taken as unparsable before it gets there.
    const QString text = entry.toString();
    if (text.contains(QChar(QChar::Null)))
        return { QHostAddress(), -1 };
    // Qt 6.4 reads a prefix length beyond the int range as a wrapped-around number and returns it
    // with the address ("1/3256789012" comes back as 1.0.0.0 with prefix -1038178284).
    const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
    const int longest = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    if (subnet.second < 0 || subnet.second > longest)
        return { QHostAddress(), -1 };
    return subnet;
}

QString DetailDialog::formatBytes(double bytes)
{
    // Decimal units; the unit texts and the pattern are the same in every language.
    const char *unit = "GB";
    double shown = bytes / 1e9;
    if (bytes < 1e3) {
        unit = "B";
        shown = bytes;
    } else if (bytes < 1e6) {
        unit = "KB";
        shown = bytes / 1e3;
    } else if (bytes < 1e9) {
        unit = "MB";
        shown = bytes / 1e6;
    }
    return QStringLiteral("%1 %2").arg(QString::number(shown, 'f', 2), QLatin1String(unit));
}

void DetailDialog::showEvent(QShowEvent *)
{
    // The base dialog's show handling is left out on purpose: it would centre the dialog over the
    // main window, and the window system places it instead. The first request goes out one
    // interval after showing.
    pollTimer.start();
}

void DetailDialog::hideEvent(QHideEvent *event)
{
    // Escape, reject() and accept() hide the dialog without a close event; the poll must stop
    // whichever way the dialog goes away.
    pollTimer.stop();
    QDialog::hideEvent(event);
}

void DetailDialog::closeEvent(QCloseEvent *event)
{
    pollTimer.stop();
    QDialog::closeEvent(event);
}

void DetailDialog::pollStatistics()
{
    // Until the link is up, or once it is gone, there is nobody to ask.
    if (!agentLink || !agentLink->isConnected())
        return;

    // The link keeps the first handler registered under an id for every later reply, so the
    // handler may outlive this dialog and must not hold it by a plain pointer.
    QPointer<DetailDialog> self(this);
    agentLink->sendRequest(QStringLiteral("stat"), StatId, [self](const QJsonValue &value) {
        if (self)
            self->showStatistics(value);
    });
}

void DetailDialog::showStatistics(const QJsonValue &value)
{
    if (isErrorReply(value))
        return;
    const TrafficStat stat = readStat(value);
    ui->labelBytesSent->setText(formatBytes(stat.bytesSent));
    ui->labelBytesReceived->setText(formatBytes(stat.bytesReceived));
}
