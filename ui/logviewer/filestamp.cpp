#include "filestamp.h"

#include <QDateTime>
#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

FileStamp FileStamp::of(const QFile &file)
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
#else
    // No branch for this platform yet: without file identities the samples of what was read have to
    // tell a new file from the old.
    stamp.size = file.size();
    stamp.modifiedNs
        = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000000;
    stamp.regular = true;
#endif
    return stamp;
}
