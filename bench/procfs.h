#pragma once

// What /proc tells of a program the benchmarks watch from outside.

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/types.h>

// Resident memory in KiB, -1 when the program is gone.
inline long residentKib(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *status = std::fopen(path.c_str(), "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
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
