// The split-tunnel routes and traffic counters as the detail dialog reads them, without its
// tables: each route entry becomes an address and a prefix length, each counter a text with a
// unit. This reaches the parsing at its own speed; the routes harness keeps the tables.
//
// Input: one route entry as the agent sends it, and, read as a number, one traffic counter. The
// entries of a list are read one by one, so one at a time is all there is to try.

#include "detaildialogprobe.h"
#include "fuzzsupport.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

namespace {

const QRegularExpression *shownBytes = nullptr;

// A route is either nothing (a null address and -1) or the network of a subnet: an address with
// no host bits set and a prefix that fits its family.
void checkRoute(const QString &text)
{
    const QPair<QHostAddress, int> route = DetailDialog::routeOf(text);
    if (route.second == -1) {
        require(route.first.isNull(), "an entry that is no route gave an address");
        return;
    }
    const bool isV4 = route.first.protocol() == QAbstractSocket::IPv4Protocol;
    const bool isV6 = route.first.protocol() == QAbstractSocket::IPv6Protocol;
    require(isV4 || isV6, "a route's destination is not an address");
    require(route.second >= 0 && route.second <= (isV4 ? 32 : 128),
        "a route's prefix does not fit its address");
    // Shown and read again, the route is the same: the tables show what the agent meant.
    const QPair<QHostAddress, int> again = QHostAddress::parseSubnet(
        route.first.toString() + QLatin1Char('/') + QString::number(route.second));
    require(again == route, "a route reads differently once shown");
}

// A counter shows as a number with two decimals and a decimal unit, never more than 1000 of one
// unit below gigabytes.
void checkCounter(double bytes)
{
    const QString shown = DetailDialogProbe::formatBytes(bytes);
    if (!std::isfinite(bytes) || bytes < 0)
        return;
    const QRegularExpressionMatch match = shownBytes->match(shown);
    require(match.hasMatch(), "a counter is not shown as a number and a unit");
    const double number = match.captured(1).toDouble();
    if (match.captured(2) != QLatin1String("GB"))
        require(number <= 1000.0, "a counter shows more than a thousand of a smaller unit");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    startApplication(argc, argv);
    shownBytes = new QRegularExpression(QStringLiteral("^(\\d+\\.\\d\\d) (B|KB|MB|GB)$"));
    // An entry of the wrong type is no route, whatever it holds.
    for (const QJsonValue &value :
        { QJsonValue(), QJsonValue(24), QJsonValue(true), QJsonValue(QJsonObject()) })
        require(DetailDialog::routeOf(value).second == -1, "a non-string entry is a route");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray entry(reinterpret_cast<const char *>(data), qsizetype(size));
    checkRoute(QString::fromUtf8(entry));
    bool isNumber = false;
    const double bytes = entry.toDouble(&isNumber);
    if (isNumber)
        checkCounter(bytes);
    return 0;
}
