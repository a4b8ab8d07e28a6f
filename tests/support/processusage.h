#pragma once

#include <sys/resource.h>

// What this process has used so far, for the benchmark programs' figures.
namespace processusage {

// CPU time, user and system, in milliseconds.
inline long cpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

// The peak resident set in MB.
inline long peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace processusage
