// The sample project the scan, export and window benchmarks share: built once in a
// folder and reused by later runs, with a fixed "today" so that a reused project
// keeps its changes in the same window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "project_builder.h"
#include "sample_project.h"

namespace bench {

inline const std::int32_t kToday = sample::SerialDay(2026, 3, 9);
inline constexpr std::int32_t kDays = 7;

// Builds the project "bench" of `wells` wells in dir unless a complete one is there
// (or rebuild is asked), with the other settings of `options`; returns the path of
// its INI file. A marker file tells a complete build from an interrupted one.
inline std::filesystem::path PrepareSampleProject(const std::filesystem::path& dir, int wells,
                                                  bool rebuild, sample::Options options = {}) {
    namespace fs = std::filesystem;
    const fs::path database = dir / "bench" / kovra::kProjectDatabaseFileName;
    const fs::path complete = dir / "complete";
    if (rebuild || !fs::exists(complete) || !fs::exists(database)) {
        fs::remove(complete);
        options.dir = dir;
        options.name = "bench";
        options.wells = wells;
        options.days = kDays;
        options.today = kToday;
        options.replace = true;
        std::printf("Building a sample project of %d wells in %s ...\n", wells,
                    dir.string().c_str());
        std::fflush(stdout);
        const sample::Summary s = sample::BuildSampleProject(options);
        std::printf("%s\n", s.Text().c_str());
        std::ofstream(complete) << "complete\n";
    }
    return dir / "bench.ini";
}

}  // namespace bench
