#include "screenreader.h"

#include "testenvironment.h"
#include "waits.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>

namespace {

const QString Launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString BusName = QStringLiteral("org.a11y.Bus");
const QString Registry = QStringLiteral("org.a11y.atspi.Registry");
const QString ObjectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QString Text = QStringLiteral("org.a11y.atspi.Text");
const QString CaretMoved = QStringLiteral("TextCaretMoved");
const QString SelectionChanged = QStringLiteral("TextSelectionChanged");

constexpr int PollMs = 50;

// The desktop setting a person switches on for assistive technologies; the launcher reports it
// to every application as the accessibility bus's IsEnabled.
const QByteArray AssistiveTechnologiesOn
    = "[org/gnome/desktop/interface]\ntoolkit-accessibility=true\n";

} // namespace

ScreenReader::ScreenReader()
    : bus(QString())
{ }

ScreenReader::~ScreenReader()
{
    if (bus.isConnected())
        QDBusConnection::disconnectFromBus(bus.name());
    launcher.stop();
}

// Qt's bridge reads whether assistive technologies are on once, when the accessibility bus
// appears, and asks the registry which events anybody listens for once, when it joins. So the
// listener registers before the application's event loop runs again: everything here is a
// blocking call or a sleep, and no queued notice of the new bus reaches the bridge before the
// registry knows this reader's events. After that the bridge sends them.
bool ScreenReader::start()
{
    if (!QFileInfo(Launcher).isExecutable()) {
        error = Launcher + QStringLiteral(" is missing: install at-spi2-core (scripts/setup)");
        return false;
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        error = QStringLiteral("no session bus");
        return false;
    }
    if (session.interface()->isServiceRegistered(BusName).value()) {
        error = QStringLiteral("the session already has an accessibility bus: run the suite on a "
                               "session bus of its own");
        return false;
    }
    if (!desktop.isValid()) {
        error = QStringLiteral("no temporary folder for the desktop's settings");
        return false;
    }
    const QString settings = desktop.configHome() + QStringLiteral("/glib-2.0/settings");
    if (!QDir().mkpath(settings)
        || !writeFile(settings + QStringLiteral("/keyfile"), AssistiveTechnologiesOn)) {
        error = QStringLiteral("cannot write the desktop's settings");
        return false;
    }
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    if (!launcher.start(Launcher, {}, environment)) {
        error = QStringLiteral("at-spi-bus-launcher did not start: ") + launcher.describe();
        return false;
    }
    if (!waitForLauncher())
        return false;

    const QDBusReply<QString> address = session.call(QDBusMessage::createMethodCall(
        BusName, QStringLiteral("/org/a11y/bus"), BusName, QStringLiteral("GetAddress")));
    if (!address.isValid()) {
        error
            = QStringLiteral("no address for the accessibility bus: ") + address.error().message();
        return false;
    }
    bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("corvane-screen-reader"));
    if (!bus.isConnected()) {
        error = QStringLiteral("cannot reach the accessibility bus: ") + bus.lastError().message();
        return false;
    }
    for (const QString &kind : { CaretMoved, SelectionChanged }) {
        if (!bus.connect(
                QString(), QString(), ObjectEvents, kind, this, SLOT(hear(QDBusMessage)))) {
            error = QStringLiteral("cannot listen for ") + kind;
            return false;
        }
    }
    return registerEvent(QStringLiteral("object:text-caret-moved"))
        && registerEvent(QStringLiteral("object:text-selection-changed"));
}

bool ScreenReader::waitForLauncher()
{
    QDBusConnectionInterface *names = QDBusConnection::sessionBus().interface();
    for (int waited = 0; waited < Waits::HelperStartMs; waited += PollMs) {
        if (names->isServiceRegistered(BusName).value())
            return true;
        if (!launcher.isRunning())
            break;
        QThread::msleep(PollMs);
    }
    error = QStringLiteral("at-spi-bus-launcher did not take its name: ") + launcher.describe();
    return false;
}

bool ScreenReader::registerEvent(const QString &name)
{
    QDBusMessage request = QDBusMessage::createMethodCall(Registry,
        QStringLiteral("/org/a11y/atspi/registry"), Registry, QStringLiteral("RegisterEvent"));
    request << name << QStringList() << QString();
    const QDBusMessage reply = bus.call(request);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = QStringLiteral("the registry refused ") + name + QStringLiteral(": ")
            + reply.errorMessage();
        return false;
    }
    return true;
}

void ScreenReader::hear(const QDBusMessage &message)
{
    // Object events carry a detail string, two numbers and a value; the first number is the
    // caret's offset for a caret event.
    const QList<QVariant> arguments = message.arguments();
    events.append({ message.member(), message.service(), message.path(),
        arguments.size() > 1 ? arguments.at(1).toInt() : -1 });
}

ScreenReader::Event ScreenReader::lastCaretMove() const
{
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->kind == CaretMoved)
            return *it;
    }
    return {};
}

bool ScreenReader::heardSelectionChange() const
{
    return std::any_of(events.cbegin(), events.cend(),
        [](const Event &event) { return event.kind == SelectionChanged; });
}

namespace {

// The application answers on its own event loop; when it is this very process, a plain
// blocking call would wait for an answer that can never come.
QDBusMessage ask(const QDBusConnection &bus, const ScreenReader::Event &from,
    const QString &interface, const QString &method, const QList<QVariant> &arguments)
{
    QDBusMessage request
        = QDBusMessage::createMethodCall(from.sender, from.path, interface, method);
    request.setArguments(arguments);
    return bus.call(request, QDBus::BlockWithGui);
}

} // namespace

QString ScreenReader::text(const Event &from) const
{
    return ask(bus, from, Text, QStringLiteral("GetText"), { 0, -1 })
        .arguments()
        .value(0)
        .toString();
}

int ScreenReader::caretOffset(const Event &from) const
{
    const QDBusMessage reply = ask(bus, from, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"), { Text, QStringLiteral("CaretOffset") });
    return reply.arguments().value(0).value<QDBusVariant>().variant().toInt();
}

QList<QPair<int, int>> ScreenReader::selections(const Event &from) const
{
    QList<QPair<int, int>> found;
    const int count
        = ask(bus, from, Text, QStringLiteral("GetNSelections"), {}).arguments().value(0).toInt();
    for (int i = 0; i < count; ++i) {
        const QList<QVariant> range
            = ask(bus, from, Text, QStringLiteral("GetSelection"), { i }).arguments();
        found.append({ range.value(0).toInt(), range.value(1).toInt() });
    }
    return found;
}
