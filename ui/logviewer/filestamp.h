#pragma once

#include <QtGlobal>

class SharedFile;

// What the file system tells of an open file: which file it is, how big, when last written.
// The one place that asks the platform; the follower compares stamps to tell a grown file from
// a replaced or rewritten one.
struct FileStamp
{
    // How far apart two writes may be and still leave the same modification time: file systems
    // keep it to a coarse clock's tick, some to seconds (FAT, which Windows still writes).
#ifdef Q_OS_LINUX
    static constexpr qint64 GrainNs = 20'000'000;
#else
    static constexpr qint64 GrainNs = 2'000'000'000;
#endif

    // Which file it is, kept while it is renamed: the device and inode on Unix, the volume's
    // serial number and the file index on Windows; zero where the platform tells no identity.
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    // When the stamp was taken, on the same clock as `modifiedNs`.
    qint64 takenNs = 0;
    bool regular = false;

    static FileStamp of(const SharedFile &file);
};
