// A batch scan run in the test's own process, as the program runs one: the
// library started and stopped around each step under a fixed clock, and the
// outputs a scan leaves (change file, .kov, run log, error count).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "data_types.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "sample_project.h"
#include "scan_context.h"
#include "server_project.h"
#include "test_store.h"

namespace rovaz_test {

// Where two outputs first differ: the line number and both lines, under their labels.
inline std::string FirstDifference(const std::string& a, const std::string& b,
                                   const std::string& labelA, const std::string& labelB) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = static_cast<bool>(std::getline(x, la));
        const bool gb = static_cast<bool>(std::getline(y, lb));
        if (!ga && !gb) return "no line differs";
        if (ga != gb || la != lb)
            return "line " + std::to_string(n) + ":\n  " + labelA + ": " + (ga ? la : "<end>") +
                   "\n  " + labelB + ": " + (gb ? lb : "<end>");
    }
}

// Runs SQL on an SQLite file (a test failure when it fails).
inline void ExecSql(const std::filesystem::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err);
    const std::string message = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(h);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << message;
}

// A sample project copied to a fresh schema of the test server, with its INI file
// in under/server and a data directory of the original's name there (the .kov
// names the project by it). The schema goes with this.
struct ServerCopyOfSample {
    std::filesystem::path ini, dataDir;
    std::unique_ptr<ServerSchema> schema;
};

inline ServerCopyOfSample CopySampleToServer(const sample::Summary& sum,
                                            const std::filesystem::path& under,
                                            const std::string& conninfo) {
    ServerCopyOfSample copy;
    copy.dataDir = under / "server" / sum.dataDir.filename();
    std::filesystem::create_directories(copy.dataDir);
    copy.schema = std::make_unique<ServerSchema>(conninfo);
    const auto where = kovra::ProjectLocation::OnServer(conninfo, copy.schema->Name());
    kovra::CopyProject(kovra::ProjectLocation::InDirectory(sum.dataDir), where);
    copy.ini = under / "server" / "server.ini";
    kovra::WriteProjectIni(copy.ini, sum.dataDir.filename(), where);
    return copy;
}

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
