#include "filestamp.h"

#include "sharedfile.h"

#include <QDateTime>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// 100 ns steps from 1601 to 1970, where a FILETIME and the Unix clock start.
constexpr qint64 FileTimeOfUnixEpoch = 116'444'736'000'000'000;

quint64 joined(DWORD high, DWORD low)
{
    return quint64(high) << 32 | low;
}
#endif

} // namespace

FileStamp FileStamp::of(const SharedFile &file)
{
    FileStamp stamp;
    stamp.takenNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::fstat(file.handle(), &status) != 0)
        return stamp;
    stamp.device = quint64(status.st_dev);
    stamp.inode = quint64(status.st_ino);
    stamp.size = qint64(status.st_size);
#ifdef Q_OS_LINUX
    stamp.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
#else
    stamp.modifiedNs = qint64(status.st_mtime) * 1000000000;
#endif
    stamp.regular = S_ISREG(status.st_mode);
#elif defined(Q_OS_WIN)
    // The handle SharedFile opened, behind the descriptor it gave QFile.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    BY_HANDLE_FILE_INFORMATION info = {};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return stamp;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = joined(info.nFileIndexHigh, info.nFileIndexLow);
    stamp.size = qint64(joined(info.nFileSizeHigh, info.nFileSizeLow));
    const qint64 written
        = qint64(joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    stamp.modifiedNs = (written - FileTimeOfUnixEpoch) * 100;
    stamp.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        && GetFileType(handle) == FILE_TYPE_DISK;
#else
    // No branch for this platform yet: without a file identity only the size and the old end of
    // what was read tell a new file from the old.
    stamp.size = file.size();
    stamp.modifiedNs
        = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000000;
    stamp.regular = true;
#endif
    return stamp;
}
