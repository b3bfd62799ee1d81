#pragma once

#include "filestamp.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include <chrono>

class QFile;

// Follows a growing text file, the way `tail -F` does. While the file keeps its identity and
// only grows, just the bytes appended since the last read are read; when it is replaced, removed
// and re-created, truncated or rewritten, it is read again from the start. A log is read from its
// end: a big file's last lines are read at once, its beginning after them in slices, one per turn
// of the event loop, so the newest lines are on screen at once and the window never waits.
// Line endings are translated and the bytes decoded as UTF-8, as a file opened in text mode.
//
// The agent owns its log: it must be able to rotate, rename or delete it while someone reads it.
// The file is open only while a slice is read, and then shared for writing and deleting
// (SharedFile): on Windows a file held open without that sharing cannot be renamed or deleted.
class LogFollower final : public QObject
{
    Q_OBJECT

public:
    // Bytes read in one turn of the event loop.
    static constexpr qint64 SliceBytes = 256 << 10;
    // About how much of a big file's end is read before the rest: many screens full.
    static constexpr qint64 EndBytes = 64 << 10;
    // How long the notices of a write are gathered before it is read: an agent writes a few lines
    // within a millisecond or two, which are then read as one, while a person sees no delay.
    static constexpr std::chrono::milliseconds GatherTime { 10 };

    LogFollower(const QString &path, QObject *parent);

    // Whether the file can be opened for reading now.
    bool open();
    // Reads the file's end now, the rest in later turns, then follows the path.
    void start();
    // Bytes read from the file so far, checks included: what following it costs.
    qint64 bytesRead() const { return totalRead; }

signals:
    // What was read so far no longer belongs to the file; `size` bytes are now to be read.
    void restarted(qint64 size);
    // Text that follows everything read so far: the file's end, then whatever is appended.
    void textRead(const QString &text);
    // Text of the file's beginning, read after its end: it belongs `position` characters into
    // what was read. Together these slices make up the file up to where the end was first read.
    void earlierTextRead(qsizetype position, const QString &text);
    // After every slice: `done` of `total` bytes read; equal once the reader has caught up.
    void progress(qint64 done, qint64 total);

private:
    // Why the file is looked at.
    enum class Notice { FileWritten, Other };
    // A stretch read within the time stamp's grain of the last write, by its digest: a write
    // in the same tick leaves the time as it was, so only the bytes can tell it happened.
    struct FreshRead
    {
        qint64 position;
        qint64 size;
        size_t digest;
    };

    // Watches the path itself while a file bears it.
    void watchTheFile();
    void sync(Notice notice);
    void readFromStart(QFile &file, const FileStamp &stamp);
    bool onlyAppended(QFile &file, const FileStamp &stamp, Notice notice);
    // Whether the stretches read since the last write's time stamp still hold what they held.
    bool freshReadsStand(QFile &file);
    // Notes the bytes just read from `from` for freshReadsStand() while a write in the same tick
    // would leave the time stamp as it is.
    void noteFreshRead(const FileStamp &stamp, qint64 from);
    void readSlice(QFile &file, const FileStamp &stamp);
    // Reads into `bytes`; returns how many were read.
    qint64 readAt(QFile &file, qint64 from, qint64 count);
    // Reads `count` bytes at `from` into `into`; whether all of them were there.
    bool readInto(QFile &file, qint64 from, qint64 count, QByteArray &into);
    // Decodes `bytes` into `decoded`.
    const QString &decode(QStringDecoder &with);

    const QString path;
    QFileSystemWatcher watcher;
    QStringDecoder decoder;
    // Bytes up to `offset` are read, except [earlierOffset, earlierEnd) at the file's beginning.
    qint64 offset = 0;
    QStringDecoder earlierDecoder;
    qint64 earlierOffset = 0;
    qint64 earlierEnd = 0;
    qsizetype earlierCharacters = 0;
    // The file as it was when last read.
    FileStamp seen;
    // Set when the file was found gone or unreadable since.
    bool lost = false;
    // The last bytes read: a file that was only appended to still holds them where they were.
    QByteArray lastBytes;
    // What was read while the last write's time stamp could not yet tell a later write.
    QList<FreshRead> freshReads;
    QTimer pump;
    QTimer gather;
    // A slice as read and as decoded. Their memory is kept from one slice to the next: memory
    // fresh for every slice costs a page fault for each of its pages.
    QByteArray bytes;
    QString decoded;
    qint64 totalRead = 0;
};
