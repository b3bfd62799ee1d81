#pragma once

// While it lives, the calling thread is bound by file permissions as an ordinary user is: a
// process running as root loses its override of read, write and search permissions, so a
// directory without write permission refuses new entries. Only the effective set changes, and
// the destructor restores it.
class OrdinaryPermissions final
{
public:
    OrdinaryPermissions();
    ~OrdinaryPermissions();

    OrdinaryPermissions(const OrdinaryPermissions &) = delete;
    OrdinaryPermissions &operator=(const OrdinaryPermissions &) = delete;

    // False where the capabilities could not be read or dropped; the test then skips.
    bool isSet() const { return set; }

private:
    unsigned int previousEffective = 0;
    bool set = false;
};
