/*
 * Windows grants this only if the caller may itself set the foreground.
 */
#include "foregroundhandover.h"

#include <windows.h>

bool ForegroundHandover::allow(quint32 pid)
{
    return ::AllowSetForegroundWindow(DWORD(pid));
}
