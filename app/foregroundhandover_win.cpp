#include "foregroundhandover.h"

#include <QLocalSocket>

#include <windows.h>

bool ForegroundHandover::allowServer(const QLocalSocket &socket)
{
    // On Windows a local socket's descriptor is the pipe's handle.
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    ULONG serverPid = 0;
    if (pipe == INVALID_HANDLE_VALUE || !::GetNamedPipeServerProcessId(pipe, &serverPid))
        return false;
    return ::AllowSetForegroundWindow(serverPid);
}
