// A batch scan run in the test's own process, as the program runs one: the
// library started and stopped around each step under a fixed clock, and the
// outputs a scan leaves (change file, .kov, run log, error count).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data_types.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "scan_context.h"

namespace rovaz_test {

inline std::string ReadFileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ScanOutputs {
    std::string changes, kov, report;
    std::int32_t errors = 0;
};

// Runs one step of a run (a scan, the population) with the library started and
// stopped around it, with the clock at noon of `today`; returns the run log's
// text and the run's error count in errors.
template <class Step>
std::string RunStep(std::int32_t today, std::int32_t& errors, Step step) {
    scan::PlainRunLog log;
    errors = 0;
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.RunErrorCount = &errors;
    ctx.Clock = [today] { return today + 0.5; };
    const std::filesystem::path saved = std::filesystem::current_path();
    kovra::KOVRA_Init(nullptr, "");
    step(ctx);
    kovra::KOVRA_Term();
    std::filesystem::current_path(saved);
    return log.Text();
}

// One batch scan of every data type over the seven days up to `today`, with the
// .kov (sorted or not, over a WSN list file when one is given).
inline ScanOutputs ScanEveryType(std::int32_t today, const std::filesystem::path& ini,
                                 const std::filesystem::path& dataDir, bool sort,
                                 const std::string& wsnList = "") {
    const std::filesystem::path changes = dataDir / scan::kDefaultChangeFileName;
    const std::filesystem::path kov = dataDir / (std::string(scan::kChangesBaseName) + ".kov");
    std::filesystem::remove(changes);
    std::filesystem::remove(kov);
    scan::ScanOptionSet options{};
    for (scan::DataType t : scan::DataTypeCodes())
        options[static_cast<std::size_t>(t)] = true;
    ScanOutputs out;
    out.report = RunStep(today, out.errors, [&](scan::ScanContext& ctx) {
        scan::ScanProject(ctx, ini.string(), options, today - 7 + 0.5, today + 0.5, true, sort,
                          wsnList);
    });
    out.changes = ReadFileBytes(changes);
    out.kov = ReadFileBytes(kov);
    return out;
}

}  // namespace rovaz_test
