/*
 * Points the process-wide configDir and tempDir at subdirectories of one temporary directory, and
 * tells whether a suite runs where it may write to the credential store. The directory goes away
 * with its TestEnvironment, so the object must outlive the code that uses those paths. The checks
 * only answer; REQUIRE_SECRET_SERVICE turns a no into a test failure.
 */
#include "testenvironment.h"

#include "globals.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifdef Q_OS_UNIX
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <sys/stat.h>
#endif

TestEnvironment::TestEnvironment()
{
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    configDir = dir.path() + QStringLiteral("/config");
    tempDir = dir.path() + QStringLiteral("/tmp");
}

QString TestEnvironment::configPath(const QString &fileName) const
{
    return configDir + QLatin1Char('/') + fileName;
}

QString TestEnvironment::tempPath(const QString &fileName) const
{
    return tempDir + QLatin1Char('/') + fileName;
}

bool secretServiceAvailable()
{
#ifdef Q_OS_WIN
    // Windows has no Secret Service: its Credential Manager is always there.
    return false;
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Asks for a current owner of the name, so a service that could merely be started on demand
    // counts as absent.
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
#endif
}

bool inPrivateBus()
{
    return qEnvironmentVariable("CORVANE_IN_PRIVATE_BUS") == QLatin1String("1");
}

bool inThrowawayWinePrefix()
{
#ifdef Q_OS_WIN
    // Wine's own ntdll exports its version; Windows's does not.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !::GetProcAddress(ntdll, "wine_get_version"))
        return false;
    const QByteArray token = qgetenv("CORVANE_THROWAWAY_WINEPREFIX");
    // readFile() gives an empty array for a missing file, which an unset token would equal; the
    // empty check rules that out.
    return !token.isEmpty() && readFile(QStringLiteral("C:/corvane-throwaway")).trimmed() == token;
#else
    return false;
#endif
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

int fileMode(const QString &path)
{
#ifdef Q_OS_WIN
    // Windows keeps access lists, not mode bits.
    Q_UNUSED(path);
    return -1;
#else
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // Drops the file type and keeps setuid, setgid and sticky: a regular file's 0100640 becomes
    // 0640.
    return int(info.st_mode & 07777);
#endif
}
