/*
 * Detaches from the host's network, then brings up the new loopback through a short-lived socket,
 * which must be opened after the move to belong to the new namespace.
 */
#include "privateloopback.h"

#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

bool enterPrivateLoopback()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    // A new namespace starts with its loopback device down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // Read first, because SIOCSIFFLAGS replaces the whole flag word.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}
