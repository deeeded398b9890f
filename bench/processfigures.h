#pragma once

// What a benchmark reports of its own process: CPU time and resident memory.

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace processfigures {

// User and system CPU time of the whole process so far, in seconds.
inline double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The number after `field` ("VmRSS:", "VmHWM:", "Threads:") in
// /proc/self/status; 0 where there is none.
inline long statusValue(const std::string &field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    return 0;
}

// Resident memory now, in KiB.
inline long rssKb()
{
    return statusValue("VmRSS:");
}

// Threads of the process now.
inline long threadCount()
{
    return statusValue("Threads:");
}

} // namespace processfigures
