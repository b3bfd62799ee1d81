/*
 * Masks two override bits out of the thread's effective capabilities on construction and puts the
 * saved word back on destruction, if the drop succeeded.
 */
#include "ordinarypermissions.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned int permissionOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// glibc wraps no capability calls; the system calls act on the calling thread.
bool readCapabilities(__user_cap_header_struct *header, __user_cap_data_struct *data)
{
    *header = { _LINUX_CAPABILITY_VERSION_3, 0 };
    return ::syscall(SYS_capget, header, data) == 0;
}

} // namespace

OrdinaryPermissions::OrdinaryPermissions()
{
    __user_cap_header_struct header {};
    // Version 3 splits 64 capability bits over two 32-bit structs; both override bits, numbers 1
    // and 2, lie in the first.
    __user_cap_data_struct data[2] {};
    if (!readCapabilities(&header, data))
        return;
    previousEffective = data[0].effective;
    data[0].effective &= ~permissionOverrides;
    set = ::syscall(SYS_capset, &header, data) == 0;
}

OrdinaryPermissions::~OrdinaryPermissions()
{
    __user_cap_header_struct header {};
    __user_cap_data_struct data[2] {};
    if (!set || !readCapabilities(&header, data))
        return;
    // The sets were read afresh, so only the effective word changes.
    data[0].effective = previousEffective;
    ::syscall(SYS_capset, &header, data);
}
