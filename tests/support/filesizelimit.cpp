#include "filesizelimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &previous);
    // Past the limit the kernel raises SIGXFSZ, which would end the test process; ignored, the
    // write fails with EFBIG instead.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited { bytes, previous.rlim_max };
    setrlimit(RLIMIT_FSIZE, &limited);
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}
