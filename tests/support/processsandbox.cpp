/*
 * Lays out a directory tree once, on construction, and describes it to child programs through
 * environment variables. The same path helpers serve both steps, so the variables name the
 * directories that were made. Check isValid() before using the rest, since a failed step leaves
 * the tree incomplete.
 */
#include "processsandbox.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

ProcessSandbox::ProcessSandbox()
{
    if (!dir.isValid())
        return;
    QDir root(dir.path());
    // The chain stops at the first failure; the permissions come last because the runtime
    // directory must exist by then.
    prepared = root.mkpath("home") && root.mkpath("config") && root.mkpath("data")
        && root.mkpath("cache") && root.mkpath("runtime") && root.mkpath("tmp")
        && QFile::setPermissions(
            runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool ProcessSandbox::isValid() const
{
    return prepared;
}

QString ProcessSandbox::path(const QString &relative) const
{
    return relative.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + relative;
}

QProcessEnvironment ProcessSandbox::environment() const
{
    // Starts from the suite's own environment, so variables such as PATH survive unless replaced
    // or removed below.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", path("home"));
    env.insert("XDG_CONFIG_HOME", configHome());
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("XDG_CACHE_HOME", path("cache"));
    env.insert("XDG_RUNTIME_DIR", runtimeDir());
    env.insert("TMPDIR", tempDir());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LANG", "en_US.UTF-8");
    // Nor a launcher's activation token, which belongs to the start that the launcher made.
    for (const char *name : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY",
             "QT_MESSAGE_PATTERN", "XDG_ACTIVATION_TOKEN" })
        env.remove(QString::fromLatin1(name));
    return env;
}

QStringList ProcessSandbox::socketsInRuntimeDir() const
{
    QStringList sockets;
    const QDir runtime(runtimeDir());
    // Qt lists sockets as System entries, so QDir::Files alone would miss them.
    for (const QString &name : runtime.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
        const QString entry = runtime.filePath(name);
        struct stat info
        {
        };
        // lstat does not follow links, so a link to a socket is not counted, and an entry that
        // vanished since the listing is skipped.
        if (::lstat(QFile::encodeName(entry).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            sockets << entry;
    }
    return sockets;
}
