// What the benchmark programs and their floors share: the program's name in its
// messages, the end of a run that cannot go on, and CPU time of the process.
#pragma once

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// The name the messages of Fail start with; each program sets its own.
inline const char* g_programName = "bench";

// Prints the message and ends the program with status 2 (a run that cannot go on,
// never a figure).
[[noreturn]] inline void Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", g_programName, message.c_str());
    std::exit(2);
}

// CPU seconds of this process (the machine may be shared, so the figures are CPU
// time).
inline double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace bench
