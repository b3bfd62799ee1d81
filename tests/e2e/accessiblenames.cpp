// Prints the name of every object that the programs on this session's accessibility bus show, one
// per line, as a screen reader walking the desktop's tree finds them: the texts of labels and
// buttons, the titles of windows. A suite runs it as the account whose session it is, since only
// that account may reach its buses.
//
// usage: accessiblenames
//   exits 0 after printing; 1 with the reason on standard error when there is no accessibility
//   bus or its registry does not answer.

#include "waits.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSet>

#include <cstdio>

namespace {

const QString Accessible = QStringLiteral("org.a11y.atspi.Accessible");

struct Node
{
    QString service;
    QString path;
};

QDBusMessage ask(const QDBusConnection &bus, const Node &node, const QString &interface,
    const QString &method, const QList<QVariant> &arguments = {})
{
    QDBusMessage request
        = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    request.setArguments(arguments);
    return bus.call(request, QDBus::Block, Waits::StepMs);
}

QList<Node> children(const QDBusConnection &bus, const Node &node)
{
    QList<Node> found;
    const QDBusMessage reply = ask(bus, node, Accessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return found;
    // An array of (bus name, object path).
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        found.append({ service, path.path() });
    }
    list.endArray();
    return found;
}

QString name(const QDBusConnection &bus, const Node &node)
{
    const QDBusMessage reply = ask(bus, node, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), { Accessible, QStringLiteral("Name") });
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QDBusReply<QString> address
        = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(address.error().message()));
        return 1;
    }
    const QDBusConnection bus
        = QDBusConnection::connectToBus(address.value(), QStringLiteral("accessibility"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot reach the accessibility bus: %s\n",
            qPrintable(bus.lastError().message()));
        return 1;
    }
    // Depth first from the desktop, which the registry holds; an object met twice is walked once.
    QList<Node> due { { QStringLiteral("org.a11y.atspi.Registry"),
        QStringLiteral("/org/a11y/atspi/accessible/root") } };
    QSet<QString> seen;
    while (!due.isEmpty()) {
        const Node node = due.takeLast();
        const QString key = node.service + node.path;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const QString shown = name(bus, node);
        if (!shown.isEmpty())
            std::printf("%s\n", qPrintable(shown));
        due += children(bus, node);
    }
    return 0;
}
