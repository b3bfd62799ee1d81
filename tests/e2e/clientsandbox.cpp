/*
 * Runs the client in a home of its own on the given display and gives the suite its configuration
 * files to read and write. The constructor makes the configuration directory, so files can be put
 * there before start() and the client finds them. Both starts use the same environment().
 */
#include "clientsandbox.h"

#include "testenvironment.h"
#include "virtualdesktop.h"
#include "waits.h"

#include <QDir>
#include <QTest>

ClientSandbox::ClientSandbox(const QString &display)
    : display(display)
{
    prepared = home.isValid() && QDir().mkpath(configDir());
}

QString ClientSandbox::configDir() const
{
    return home.configHome() + QStringLiteral("/Corvane");
}

QString ClientSandbox::tempDir() const
{
    return home.tempDir();
}

QByteArray ClientSandbox::configFile() const
{
    return readFile(configDir() + QStringLiteral("/config.json"));
}

QByteArray ClientSandbox::profileFile() const
{
    return readFile(configDir() + QStringLiteral("/profile.json"));
}

bool ClientSandbox::writeProfileFile(const QByteArray &content)
{
    return writeFile(configDir() + QStringLiteral("/profile.json"), content);
}

bool ClientSandbox::writeConfigFile(const QByteArray &content)
{
    return writeFile(configDir() + QStringLiteral("/config.json"), content);
}

QProcessEnvironment ClientSandbox::environment() const
{
    QProcessEnvironment env = VirtualDesktop::forQtProgram(home.environment(), display);
    // Inserted last, so it replaces a LANG that the environment brought along.
    env.insert(QStringLiteral("LANG"), language);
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
        && QTest::qWaitFor([&second] { return second.hasFinished(); }, Waits::ProgramStartMs);
    // Filled in on success as well as failure, and before returning, since the process object is
    // local to this method.
    if (why)
        *why = second.describe();
    return ended && second.exitedWith(0);
}
