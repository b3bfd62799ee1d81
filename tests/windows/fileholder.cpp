// Holds a file open the way another program may (an editor, a backup tool, a virus scanner): with
// the sharing named on the command line, until its standard input ends or it is ended.
//
// Usage: fileholder PATH none|read-write|read-write-delete
// Prints "holding" once the file is open, or "cannot open: <error>" and exits 1.

#include <QCoreApplication>
#include <QString>

#include <windows.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    const QString sharing = arguments.at(2);
    DWORD shareMode = 0;
    if (sharing == QLatin1String("read-write"))
        shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
    else if (sharing == QLatin1String("read-write-delete"))
        shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    else if (sharing != QLatin1String("none"))
        return 2;

    HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(arguments.at(1).utf16()), GENERIC_READ,
        shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open: %lu\n", ::GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    ::CloseHandle(file);
    return 0;
}
