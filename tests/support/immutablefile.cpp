/*
 * Reads the inode flags, switches the one bit and writes them back, which leaves the other flags
 * as they were. The destructor clears the bit only after the constructor's write succeeded.
 */
#include "immutablefile.h"

#include <QFile>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

ImmutableFile::ImmutableFile(const QString &path)
    : fd(::open(QFile::encodeName(path).constData(), O_RDONLY))
{
    int flags = 0;
    if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return;
    flags |= FS_IMMUTABLE_FL;
    set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

ImmutableFile::~ImmutableFile()
{
    int flags = 0;
    if (set && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        ::close(fd);
}
