#pragma once

// What /proc tells of a program the benchmarks watch from outside.

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/types.h>

// A number from /proc/PID/status, such as "VmRSS" (in KiB) or "Threads"; -1 when the program is
// gone or has no such line.
inline long statusValue(pid_t pid, const char *field)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *status = std::fopen(path.c_str(), "r");
    if (!status)
        return -1;
    const std::string format = std::string(field) + ": %ld";
    char line[256];
    long value = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, format.c_str(), &value) == 1)
            break;
    std::fclose(status);
    return value;
}

// Resident memory in KiB, -1 when the program is gone.
inline long residentKib(pid_t pid)
{
    return statusValue(pid, "VmRSS");
}

// Open file descriptors, -1 when the program is gone.
inline int openDescriptors(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(path.c_str());
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// CPU time of all the program's threads, in milliseconds.
inline double cpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    double total = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE *stat = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        unsigned long long ns = 0;
        if (stat && std::fscanf(stat, "%llu", &ns) == 1)
            total += ns / 1e6;
        if (stat)
            std::fclose(stat);
    }
    closedir(dir);
    return total;
}
