#pragma once

#include <QString>

// Sets the immutable flag on a file or a directory for as long as the guard lives. The flag
// binds root as well: an immutable file cannot be opened for writing, and an immutable directory
// takes no new entries and lets none be renamed or removed, while what is in it stays writable.
class ImmutableFile final
{
public:
    explicit ImmutableFile(const QString &path);
    ~ImmutableFile();

    ImmutableFile(const ImmutableFile &) = delete;
    ImmutableFile &operator=(const ImmutableFile &) = delete;

    // False where the file system or the process cannot set the flag; the test then skips.
    bool isSet() const { return set; }

private:
    int fd = -1;
    bool set = false;
};
