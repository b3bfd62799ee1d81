#include "clientsandbox.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// A second start connects to the first and waits for it; on a busy machine that takes a while.
constexpr int secondStartTimeoutMs = 30000;

} // namespace

ClientSandbox::ClientSandbox(const QString &display)
    : display(display)
{
    if (!dir.isValid())
        return;
    QDir root(dir.path());
    prepared = root.mkpath(QStringLiteral("home")) && root.mkpath(QStringLiteral("config/Corvane"))
        && root.mkpath(QStringLiteral("data")) && root.mkpath(QStringLiteral("cache"))
        && root.mkpath(QStringLiteral("runtime")) && root.mkpath(QStringLiteral("tmp"))
        && QFile::setPermissions(path(QStringLiteral("runtime")),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ClientSandbox::path(const QString &relative) const
{
    return dir.path() + QLatin1Char('/') + relative;
}

QString ClientSandbox::configDir() const
{
    return path(QStringLiteral("config/Corvane"));
}

QString ClientSandbox::tempDir() const
{
    return path(QStringLiteral("tmp"));
}

QByteArray ClientSandbox::configFile() const
{
    QFile file(configDir() + QStringLiteral("/config.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray ClientSandbox::profileFile() const
{
    QFile file(configDir() + QStringLiteral("/profile.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool ClientSandbox::writeProfileFile(const QByteArray &content)
{
    QFile file(configDir() + QStringLiteral("/profile.json"));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool ClientSandbox::writeConfigFile(const QByteArray &content)
{
    QFile file(configDir() + QStringLiteral("/config.json"));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QProcessEnvironment ClientSandbox::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), tempDir());
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LANG"), language);
    for (const char *name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "WAYLAND_DISPLAY",
             "QT_MESSAGE_PATTERN", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_STYLE_OVERRIDE" })
        env.remove(QString::fromLatin1(name));
    return env;
}

bool ClientSandbox::start()
{
    return prepared && client.start(QStringLiteral(CORVANE_BINARY), {}, environment());
}

bool ClientSandbox::startSecond(QString *why)
{
    OwnedProcess second;
    const bool started = second.start(QStringLiteral(CORVANE_BINARY), {}, environment());
    const bool ended = started
        && QTest::qWaitFor([&second] { return second.hasFinished(); }, secondStartTimeoutMs);
    if (why)
        *why = second.describe();
    return ended && second.exitedWith(0);
}
