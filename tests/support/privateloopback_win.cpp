#include "privateloopback.h"

// Windows has no network namespaces: a suite shares the loopback with the machine, and ctest's
// lock on the agent's port keeps our own suites apart. Under Wine, scripts/test-windows runs the
// whole leg in a Linux network namespace of its own.
bool enterPrivateLoopback()
{
    return false;
}
