#include "sharedfile.h"

#ifdef Q_OS_WIN
#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

bool SharedFile::open(OpenMode mode)
{
    Q_ASSERT(!(mode & WriteOnly));
#ifdef Q_OS_WIN
    const QString name = QDir::toNativeSeparators(fileName());
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(name.utf16()), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // QFile takes a C runtime descriptor; the descriptor owns the handle from here on, and
    // reads bytes as they are (QFile translates line ends itself in text mode).
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return false;
    }
    _setmode(descriptor, _O_BINARY);
    if (QFile::open(descriptor, mode, AutoCloseHandle))
        return true;
    _close(descriptor);
    return false;
#else
    return QFile::open(mode);
#endif
}
