#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

// Follows a growing text file, the way `tail -F` does. While the file keeps its identity and
// only grows, just the bytes appended since the last read are read; when it is replaced, removed
// and re-created, truncated or rewritten, it is read again from the start. Reading happens in
// slices, one per turn of the event loop, so a log of any size never holds up the window.
// Line endings are translated and the bytes decoded as UTF-8, as a file opened in text mode.
class LogFollower final : public QObject
{
    Q_OBJECT

public:
    // Bytes read in one turn of the event loop.
    static constexpr qint64 SliceBytes = 1 << 20;

    LogFollower(const QString &path, QObject *parent);

    // Opens the file; false when it cannot be opened.
    bool open();
    // Reads the open file's first slice now, the rest in later turns, then follows the path.
    void start();

signals:
    // What was read so far no longer belongs to the file; `size` bytes are now to be read.
    void restarted(qint64 size);
    void textRead(const QString &text);
    // After every slice: `done` of `total` bytes read; equal once the reader has caught up.
    void progress(qint64 done, qint64 total);

private:
    void sync();
    void readFromStart();
    bool sameFileGrown();
    void readSlice();

    const QString path;
    QFileSystemWatcher watcher;
    std::unique_ptr<QFile> file;
    QStringDecoder decoder;
    qint64 offset = 0;
    // The last bytes read: if they still stand before `offset`, the file was only appended to.
    QByteArray lastBytes;
    QTimer pump;
};
