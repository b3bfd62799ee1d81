#pragma once

#include <sys/resource.h>

// While it lives, the kernel refuses to let this process grow any file past the given size: a
// real write failure in the middle of a save, as on a full disk, without faking the file system.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous {};
    void (*previousHandler)(int) = nullptr;
};
