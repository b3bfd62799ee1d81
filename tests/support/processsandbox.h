#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private home for programs that a test starts: HOME, the XDG directories (the runtime
// directory with mode 0700, as Qt insists) and TMPDIR all live under one temporary directory,
// and the programs run offscreen in English. Nothing a child writes reaches the user's files.
class ProcessSandbox final
{
public:
    ProcessSandbox();

    bool isValid() const;
    QString path(const QString &relative = {}) const;
    QString configHome() const { return path("config"); }
    QString runtimeDir() const { return path("runtime"); }
    QString tempDir() const { return path("tmp"); }
    QProcessEnvironment environment() const;
    // The sockets that instances listen on; one is there once a first instance is ready.
    QStringList socketsInRuntimeDir() const;

private:
    QTemporaryDir dir;
    bool prepared = false;
};
