/*
 * Runs a headless sway under a test account and talks to it by starting swaymsg and a token
 * program as that account. start() has to succeed first: it finds the display name and the IPC
 * socket that later calls put into their environments. Queries and commands go through run(), one
 * process per call; view() and command() read its output as JSON.
 */
#include "waylanddesktop.h"

#include "useraccount.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

namespace {

// No bar, no background, no XWayland. An activation with a valid token focuses the window even on
// a workspace out of view (sway's default only marks it urgent), so a test sees the token work.
const QByteArray swayConfig = "xwayland disable\nfocus_on_window_activation focus\n";

// Searches the tree depth first and returns the first match, or an empty object. A node without an
// app_id reads as an empty string, so an empty appId would match the root itself.
QJsonObject findView(const QJsonObject &node, const QString &appId)
{
    if (node.value(QStringLiteral("app_id")).toString() == appId)
        return node;
    for (const char *children : { "nodes", "floating_nodes" }) {
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray()) {
            const QJsonObject found = findView(child.toObject(), appId);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

} // namespace

QString WaylandDesktop::missingTools()
{
    for (const char *tool : { "sway", "swaymsg" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QStringLiteral("%1 is not installed; scripts/setup installs it")
                .arg(QString::fromLatin1(tool));
    return {};
}

WaylandDesktop::WaylandDesktop(const UserAccount &account)
    : account(account)
{ }

bool WaylandDesktop::fail(const QString &why)
{
    error = why;
    return false;
}

bool WaylandDesktop::start()
{
    const QString config = account.home() + QStringLiteral("/sway.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(swayConfig) != swayConfig.size())
        return fail(QStringLiteral("cannot write ") + config);
    // write() may only have filled a buffer; closing passes the whole configuration on before sway
    // reads it.
    file.close();

    QProcessEnvironment env = account.environment();
    // The headless backend needs no screen and pixman renders without a GPU; the second variable
    // lets wlroots go on without input devices.
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    if (!account.start(compositor, QStringLiteral("sway"), { QStringLiteral("-c"), config }, env))
        return fail(QStringLiteral("sway did not start: ") + compositor.describe());

    // sway names both sockets itself, in the account's private runtime directory.
    const QDir runtime(account.runtimeDir());
    // QDir counts sockets as system files, hence the filter. A lock file such as wayland-1.lock
    // matches the pattern too and is skipped. The wait also ends when sway exits, so an early exit
    // does not use up the timeout.
    const auto socketsReady = [&] {
        const QStringList displays = runtime.entryList(
            { QStringLiteral("wayland-*") }, QDir::System | QDir::Files | QDir::Hidden);
        const QStringList ipc = runtime.entryList(
            { QStringLiteral("sway-ipc.*.sock") }, QDir::System | QDir::Files | QDir::Hidden);
        for (const QString &name : displays)
            if (!name.endsWith(QLatin1String(".lock")))
                waylandDisplay = name;
        if (!ipc.isEmpty())
            ipcSocket = runtime.filePath(ipc.first());
        return (!waylandDisplay.isEmpty() && !ipcSocket.isEmpty()) || !compositor.isRunning();
    };
    // Since the wait also succeeds on an exit, isRunning() is asked again. The version query then
    // proves that sway answers on the socket, not just that the file exists.
    if (!QTest::qWaitFor(socketsReady, Waits::HelperStartMs) || !compositor.isRunning()
        || run(QStringLiteral("swaymsg"), { QStringLiteral("-t"), QStringLiteral("get_version") })
               .isNull())
        return fail(QStringLiteral("sway did not come up: ") + compositor.describe());
    return true;
}

QProcessEnvironment WaylandDesktop::clientEnvironment() const
{
    QProcessEnvironment env = account.environment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return env;
}

QByteArray WaylandDesktop::run(const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = clientEnvironment();
    env.insert(QStringLiteral("SWAYSOCK"), ipcSocket);
    OwnedProcess tool;
    if (!account.start(tool, program, arguments, env)
        || !QTest::qWaitFor([&tool] { return tool.hasFinished(); }, Waits::ToolMs)
        || !tool.exitedWith(0)) {
        error = tool.describe();
        return {};
    }
    const QByteArray output = tool.output();
    // Null means failure to the callers, so a successful run without output returns an array that
    // is empty but not null.
    return output.isNull() ? QByteArray("") : output;
}

WaylandDesktop::View WaylandDesktop::view(const QString &appId)
{
    // A failed run gives an empty tree and so a view with all flags false, the same as for a
    // window that is not there.
    const QByteArray tree = run(QStringLiteral("swaymsg"),
        { QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree") });
    const QJsonObject node = findView(QJsonDocument::fromJson(tree).object(), appId);
    View view;
    view.mapped = !node.isEmpty();
    view.visible = node.value(QStringLiteral("visible")).toBool();
    view.focused = node.value(QStringLiteral("focused")).toBool();
    return view;
}

bool WaylandDesktop::command(const QString &command)
{
    // swaymsg gives one result for each command in the string and only the first is read, so pass
    // one command at a time.
    const QJsonArray results
        = QJsonDocument::fromJson(run(QStringLiteral("swaymsg"), { QStringLiteral("-r"), command }))
              .array();
    return !results.isEmpty()
        && results.first().toObject().value(QStringLiteral("success")).toBool();
}

QString WaylandDesktop::activationToken()
{
    return QString::fromLatin1(run(QStringLiteral(ACTIVATION_TOKEN_BINARY), {})).trimmed();
}
