#pragma once

#include <QCoreApplication>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QString>

// Makes `change` in `directory` and returns once the file system has told a watcher of it, and
// the events then due have run: a log follower watching the same directory has looked by then.
// False when the change failed or no notice came.
template<typename Change> bool changeAndWaitForNotice(const QString &directory, Change change)
{
    QFileSystemWatcher watcher({ directory });
    QSignalSpy noticed(&watcher, &QFileSystemWatcher::directoryChanged);
    if (!change() || (noticed.isEmpty() && !noticed.wait()))
        return false;
    QCoreApplication::processEvents();
    return true;
}
