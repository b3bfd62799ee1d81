// Split-tunnel routes as the agent reports them, shown in the detail dialog's two tables.
//
// Input: the excluded routes, a NUL byte, then the secured routes (no NUL: all excluded). Each
// line is one array element: a string, or, after a leading '#', any JSON value, so entries of the
// wrong type come through too.

#include "detaildialog.h"
#include "fuzzsupport.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTableWidget>

namespace {

DetailDialog *dialog = nullptr;
QTableWidget *excludedTable = nullptr;
QTableWidget *securedTable = nullptr;

QJsonValue element(const QByteArray &line)
{
    if (!line.startsWith('#'))
        return QString::fromUtf8(line);
    // Wrapped in an array, so a bare number or string parses as well.
    const QJsonDocument document = QJsonDocument::fromJson("[" + line.mid(1) + "]");
    return document.array().isEmpty() ? QJsonValue(QJsonValue::Undefined) : document.array().at(0);
}

QJsonArray routes(const QByteArray &part)
{
    QJsonArray array;
    for (const QByteArray &line :
        inputLines(reinterpret_cast<const uint8_t *>(part.constData()), size_t(part.size())))
        array.append(element(line));
    return array;
}

// Every row stands for one element, in order. A row shows either nothing and prefix -1, or the
// network of a subnet: an address with no host bits set and a prefix that fits its family.
void checkTable(const QTableWidget *table, const QJsonArray &array)
{
    require(table->rowCount() == array.size(), "the table does not have one row per route");
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *destination = table->item(row, 0);
        const QTableWidgetItem *prefixItem = table->item(row, 1);
        require(destination && prefixItem, "a route row lacks a cell");
        const auto requireOfRow = [&](bool condition, const char *what) {
            const QString shown
                = QStringLiteral("%1 (route %2 shown as \"%3\" / \"%4\")")
                      .arg(QLatin1String(what))
                      .arg(QString::fromUtf8(QJsonDocument(QJsonArray { array.at(row) })
                                                 .toJson(QJsonDocument::Compact)),
                          destination->text(), prefixItem->text());
            require(condition, qPrintable(shown));
        };
        requireOfRow(!(destination->flags() & Qt::ItemIsEditable)
                && !(prefixItem->flags() & Qt::ItemIsEditable),
            "a route cell can be edited");

        bool isNumber = false;
        const int prefix = prefixItem->text().toInt(&isNumber);
        requireOfRow(isNumber, "the prefix is not a number");
        if (prefix == -1) {
            requireOfRow(destination->text().isEmpty(), "an unparsable route shows a destination");
            continue;
        }
        const QHostAddress network(destination->text());
        const bool isV4 = network.protocol() == QAbstractSocket::IPv4Protocol;
        const bool isV6 = network.protocol() == QAbstractSocket::IPv6Protocol;
        requireOfRow(isV4 || isV6, "the destination is not an address");
        requireOfRow(
            prefix >= 0 && prefix <= (isV4 ? 32 : 128), "the prefix does not fit the address");
        // The network itself is the first address of its own subnet.
        const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(
            destination->text() + QLatin1Char('/') + QString::number(prefix));
        requireOfRow(subnet.first == network, "the destination is not the network address");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    cutOffSessionBus();
    startApplication(argc, argv);
    // The dialog finds the agent link through its parent window; the routes need neither.
    dialog = new DetailDialog(nullptr);
    excludedTable = dialog->findChild<QTableWidget *>(QStringLiteral("tableExcluded"));
    securedTable = dialog->findChild<QTableWidget *>(QStringLiteral("tableSecured"));
    require(excludedTable && securedTable, "the dialog lacks its route tables");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    const QJsonArray excluded = routes(split < 0 ? input : input.left(split));
    const QJsonArray secured = routes(split < 0 ? QByteArray() : input.mid(split + 1));

    dialog->setRoutes(excluded, secured);
    checkTable(excludedTable, excluded);
    checkTable(securedTable, secured);

    dialog->clearData();
    require(excludedTable->rowCount() == 0 && securedTable->rowCount() == 0,
        "clearing left route rows behind");
    return 0;
}
