// Benchmark of the data type scans and the date table population on a large
// sample project (default 100,000 wells, built by the sample generator and reused
// when present):
//
// 1. A full scan of all fifteen data types in all-wells mode (ScanProject without
//    well data file or sort), and the same scan in list mode with a WSN list of
//    every well. Floors: the same change records computed by plain SQL statements
//    over the same database and written with the same line writer; the list mode's
//    floor also reads the list and keeps the records of listed wells in list order.
//    Both floors also read what their scan must read whatever changed: the well
//    list of the project (all-wells mode), and each tops item's wells narrowed to
//    the listed wells holding it (list mode, whose tops loop walks those wells).
//    The record sets are compared.
// 2. The date table population of the project with its project-wide entries
//    removed. Floor: the same entries computed and stored by plain SQL, the lean
//    version of the same work (each item's and each log's rows stepped once in WSN
//    order against the well list). The two entry sets are compared.
//
// Times are CPU time of this process (the scan and the floor both run in it), the
// best of the runs. When a check finds the scan's records differ from the floor's
// (or list mode's from all-wells mode's), the differences are printed, no ratio,
// and the program exits 1.
//
// Goals: all-wells scan at most 1.3 times its floor, list mode at most 1.5 times.
//
// Usage: bench_scans [--wells W] [--dir DIR] [--rebuild] [--runs R] [--only scan]
//   DIR defaults to <temp>/rovaz-bench-scans-<W>; a complete project there is reused.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_project.h"
#include "change_file.h"
#include "data_types.h"
#include "dates.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "sample_project.h"
#include "scan_context.h"
#include "scan_floor.h"
#include "svcutil.h"

namespace fs = std::filesystem;

using bench::CpuSeconds;
using bench::Db;
using bench::Fail;
using bench::FloorChangeRecords;

namespace {

// The least CPU time of `runs` runs of fn, each after prepare() (untimed).
template <typename Prepare, typename Fn>
double Best(int runs, Fn fn, Prepare prepare) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const double t0 = CpuSeconds();
        fn();
        best = std::min(best, CpuSeconds() - t0);
    }
    return best;
}

template <typename Fn>
double Best(int runs, Fn fn) {
    return Best(runs, fn, [] {});
}

std::vector<std::string> SortedLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Per data type counts of change lines.
std::map<int, long> CountsByType(const std::vector<std::string>& lines) {
    std::map<int, long> counts;
    for (const std::string& l : lines) {
        const std::size_t c = l.find(',');
        if (c != std::string::npos) ++counts[std::atoi(l.c_str() + c + 1)];
    }
    return counts;
}

using Entries = std::map<std::pair<int, int>, double>;

Entries ProjectWideEntries(const fs::path& database) {
    Db db(database);
    Entries e;
    sqlite3_stmt* s = db.Prepare(
        "SELECT table_id, sub_key, date FROM datechgd WHERE wsn = 0 AND table_id IN (20, 21, 25)");
    while (sqlite3_step(s) == SQLITE_ROW)
        e[{sqlite3_column_int(s, 0), sqlite3_column_int(s, 1)}] = sqlite3_column_double(s, 2);
    sqlite3_finalize(s);
    return e;
}

void RemoveProjectWideEntries(const fs::path& database) {
    Db db(database);
    db.Exec("DELETE FROM datechgd WHERE wsn = 0 AND table_id IN (20, 21, 25)");
}

// The population's entries by plain SQL, the lean version of the population's
// work: the project's wells read once; for each zone (in order) and each of its
// items (in order) whose project-wide entry is missing, the item's rows stepped in
// WSN order (the rows the program reads for the item) and merged with the wells,
// the latest non-zero date stored, each zone's items in one transaction; then each
// log's rows likewise, all logs in one transaction. An item id met again in a later
// zone finds the entry its first zone stored (table 21), as the program does.
void FloorPopulation(const fs::path& database) {
    Db db(database);
    std::vector<std::int32_t> wells;
    {
        sqlite3_stmt* s = db.Prepare("SELECT wsn FROM wells ORDER BY wsn");
        while (sqlite3_step(s) == SQLITE_ROW)
            wells.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
    }
    auto ids = [&](sqlite3_stmt* s) {
        std::vector<std::int32_t> out;
        while (sqlite3_step(s) == SQLITE_ROW)
            out.push_back(sqlite3_column_int(s, 0));
        sqlite3_reset(s);
        return out;
    };
    sqlite3_stmt* entry =
        db.Prepare("SELECT date FROM datechgd WHERE table_id = ?1 AND sub_key = ?2 AND wsn = 0");
    sqlite3_stmt* store =
        db.Prepare("INSERT INTO datechgd(table_id, sub_key, wsn, date) VALUES (?1, ?2, 0, ?3)");
    // the entry's date (0: none)
    auto entryDate = [&](int table, std::int32_t key) {
        sqlite3_bind_int(entry, 1, table);
        sqlite3_bind_int(entry, 2, key);
        const double d = sqlite3_step(entry) == SQLITE_ROW ? sqlite3_column_double(entry, 0) : 0.0;
        sqlite3_reset(entry);
        return d;
    };
    // the latest non-zero date of the rows (WSN, date in ascending WSN) of the wells
    auto latest = [&](sqlite3_stmt* rows) {
        double best = 0;
        auto w = wells.begin();
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const std::int32_t wsn = sqlite3_column_int(rows, 0);
            while (w != wells.end() && *w < wsn)
                ++w;
            if (w == wells.end()) break;
            if (*w != wsn) continue;
            const double d = sqlite3_column_double(rows, 1);
            if (d != 0 && d > best) best = d;
        }
        sqlite3_reset(rows);
        return best;
    };
    auto put = [&](int table, std::int32_t key, double date) {
        sqlite3_bind_int(store, 1, table);
        sqlite3_bind_int(store, 2, key);
        sqlite3_bind_double(store, 3, date);
        if (sqlite3_step(store) != SQLITE_DONE) Fail("the floor cannot store an entry");
        sqlite3_reset(store);
    };
    sqlite3_stmt* zones = db.Prepare("SELECT zone_id FROM zones ORDER BY zone_id");
    sqlite3_stmt* items =
        db.Prepare("SELECT item_id FROM zone_fields WHERE zone_id = ?1 ORDER BY item_id");
    sqlite3_stmt* zrows = db.Prepare(
        "SELECT wsn, chgd FROM zdata WHERE zone_id = ?1 AND item_id = ?2 ORDER BY wsn");
    for (std::int32_t zone : ids(zones)) {
        sqlite3_bind_int(items, 1, zone);
        const std::vector<std::int32_t> zoneItems = ids(items);
        if (zoneItems.empty()) continue;
        const int table = zone == 1 ? 20 : 21;
        db.Exec("BEGIN");
        for (std::int32_t item : zoneItems) {
            if (entryDate(table, item) != 0) continue;
            sqlite3_bind_int(zrows, 1, zone);
            sqlite3_bind_int(zrows, 2, item);
            if (const double d = latest(zrows); d != 0) put(table, item, d);
        }
        db.Exec("COMMIT");
    }
    sqlite3_stmt* logs = db.Prepare("SELECT lsn FROM log_defs ORDER BY lsn");
    sqlite3_stmt* lrows = db.Prepare("SELECT wsn, chgd FROM log_data WHERE lsn = ?1 ORDER BY wsn");
    db.Exec("BEGIN");
    for (std::int32_t lsn : ids(logs)) {
        if (entryDate(25, lsn) != 0) continue;
        sqlite3_bind_int(lrows, 1, lsn);
        if (const double d = latest(lrows); d != 0) put(25, lsn, d);
    }
    db.Exec("COMMIT");
    for (sqlite3_stmt* s : {entry, store, zones, items, zrows, logs, lrows})
        sqlite3_finalize(s);
}

// Each scan's share, from the "Int=" part of its count line (the time since the
// banner) and of the steps before the first scan.
void PrintBreakdown(const std::vector<std::string>& lines) {
    std::printf("  breakdown:");
    for (const std::string& l : lines) {
        const std::size_t at = l.find("Int=");
        if (at == std::string::npos || l.compare(0, 7, "Number ") != 0) continue;
        const std::string interval = l.substr(at + 4);
        int h = 0, m = 0, sec = 0, ms = 0;
        if (std::sscanf(interval.c_str(), "%d:%d:%d:%d", &h, &m, &sec, &ms) != 4) continue;
        std::string name = l.substr(7, l.find(" Changed") - 7);
        std::printf(" %s %.3f;", name.c_str(), h * 3600 + m * 60 + sec + ms / 1000.0);
    }
    std::printf("\n");
}

// Goals: each scan's CPU time against its floor's.
constexpr double kAllWellsGoal = 1.3;
constexpr double kListModeGoal = 1.5;

struct Figure {
    const char* name;
    double seconds;
    double floor;
    double goal;  // 0: none
};

void Print(const Figure& f) {
    const double ratio = f.floor > 0 ? f.seconds / f.floor : 0;
    std::printf("  %-40s %9.3f s CPU   floor %8.3f s   ratio %6.2f", f.name, f.seconds, f.floor,
                ratio);
    if (f.goal > 0)
        std::printf("   goal <= %.1f: %s", f.goal, ratio <= f.goal ? "met" : "MISSED");
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    bench::g_programName = "bench_scans";
    std::int32_t wells = 100000;
    fs::path dir;
    bool rebuild = false;
    int runs = 1;
    std::string only;  // "scan": only the all-wells scan (for profiling)
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--wells") {
            wells = std::atoi(value().c_str());
        } else if (a == "--dir") {
            dir = value();
        } else if (a == "--rebuild") {
            rebuild = true;
        } else if (a == "--only") {
            only = value();
        } else if (a == "--runs") {
            runs = std::max(1, std::atoi(value().c_str()));
        } else {
            Fail("unknown argument " + a);
        }
    }
    if (wells <= 0) Fail("--wells must be positive");
    if (dir.empty())
        dir = fs::temp_directory_path() / ("rovaz-bench-scans-" + std::to_string(wells));
    fs::create_directories(dir);
    dir = fs::absolute(dir);

    const std::int32_t today = bench::kToday;
    const std::int32_t days = bench::kDays;
    const fs::path ini = bench::PrepareSampleProject(dir, wells, rebuild);
    const fs::path database = dir / "bench" / kovra::kProjectDatabaseFileName;

    const double fromDate = today - days + 1;     // midnight of the window's first day
    const double thruDate = today + 18.0 / 24.0;  // 18:00 of today
    const scan::ScanOptionSet options = scan::EveryDataType();

    // a WSN list of every well
    const fs::path listFile = dir / "every_well.lst";
    {
        Db db(database);
        std::ofstream out(listFile, std::ios::binary | std::ios::trunc);
        sqlite3_stmt* s = db.Prepare("SELECT wsn FROM wells ORDER BY wsn");
        while (sqlite3_step(s) == SQLITE_ROW)
            out << sqlite3_column_int(s, 0) << "\r\n";
        sqlite3_finalize(s);
    }

    scan::PlainRunLog log;
    scan::ScanContext ctx;
    std::int32_t runErrors = 0;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    const fs::path startDir = fs::current_path();
    auto scanOnce = [&](const std::string& wsnList) {
        log.ClearLines();
        kovra::KOVRA_Init(nullptr, "");
        scan::ScanProject(ctx, ini.string(), options, fromDate, thruDate, false, false, wsnList);
        kovra::KOVRA_Term();
        fs::current_path(startDir);
        if (ctx.ErrorCount != 0) {
            for (const std::string& l : log.Lines())
                std::fprintf(stderr, "%s\n", l.c_str());
            Fail("the scan listed errors");
        }
    };

    std::printf("\nScan of all fifteen data types, %d wells, %s .. %s\n", wells,
                scan::FormatDdMmmYyyy(fromDate, scan::DefaultLocale()).c_str(),
                scan::FormatDdMmmYyyy(thruDate, scan::DefaultLocale()).c_str());
    // one untimed pass warms the page cache for all three
    scanOnce("");
    if (only == "scan") {
        const double t = Best(runs, [&] { scanOnce(""); });
        std::printf("  all-wells scan %.3f s\n", t);
        PrintBreakdown(log.Lines());
        return 0;
    }
    const double allWells = Best(runs, [&] { scanOnce(""); });
    const std::vector<std::string> allRecords = SortedLines(ctx.ChangeFileName);
    const std::vector<std::string> allLines = log.Lines();
    const double listMode = Best(runs, [&] { scanOnce(listFile.string()); });
    const std::vector<std::string> listRecords = SortedLines(ctx.ChangeFileName);
    if (std::getenv("BENCH_SCANS_ECHO"))
        for (const std::string& l : log.Lines())
            std::printf("%s\n", l.c_str());
    if (listRecords != allRecords) {
        std::vector<std::string> onlyAll, onlyList;
        std::set_difference(allRecords.begin(), allRecords.end(), listRecords.begin(),
                            listRecords.end(), std::back_inserter(onlyAll));
        std::set_difference(listRecords.begin(), listRecords.end(), allRecords.begin(),
                            allRecords.end(), std::back_inserter(onlyList));
        std::printf("  only in all-wells mode: %zu, e.g. %s; only in list mode: %zu, e.g. %s\n",
                    onlyAll.size(), onlyAll.empty() ? "-" : onlyAll.front().c_str(),
                    onlyList.size(), onlyList.empty() ? "-" : onlyList.front().c_str());
    }
    const fs::path floorFile = dir / "floor_changes.txt";
    long floorCount = 0;
    const double floor = Best(std::max(runs, 3), [&] {
        floorCount = FloorChangeRecords(database, floorFile, fromDate, thruDate);
    });
    const std::vector<std::string> floorRecords = SortedLines(floorFile);
    const double listFloor = Best(std::max(runs, 3), [&] {
        FloorChangeRecords(database, floorFile, fromDate, thruDate, listFile);
    });
    const std::vector<std::string> listFloorRecords = SortedLines(floorFile);

    const auto counts = CountsByType(allRecords);
    std::printf("  change records: %zu (", allRecords.size());
    bool first = true;
    for (auto [code, n] : counts) {
        std::printf("%s%d: %ld", first ? "" : ", ", code, n);
        first = false;
    }
    std::printf(")\n");
    std::printf("  all-wells records %s the floor's; list-mode records %s, %s the list floor's\n",
                allRecords == floorRecords ? "equal" : "DIFFER FROM",
                listRecords == allRecords ? "equal them" : "DIFFER",
                listRecords == listFloorRecords ? "equal" : "DIFFER FROM");
    if (allRecords != floorRecords || listRecords != allRecords ||
        listRecords != listFloorRecords || allRecords.empty()) {
        std::printf("  check failed: no ratio\n");
        return 1;
    }
    std::printf("  floor: the same records by plain SQL over the same indexes, written with the"
                " same line writer (list mode: the list read, the records in its order), and the"
                " rows every scan reads whatever changed: the well list (all wells), each tops"
                " item's listed holders (list mode)\n");
    Print({"all-wells scan", allWells, floor, kAllWellsGoal});
    PrintBreakdown(allLines);
    Print({"list mode, WSN list of every well", listMode, listFloor, kListModeGoal});
    PrintBreakdown(log.Lines());

    // ---- date table population ----
    const fs::path popDir = dir / "population";
    const fs::path popIni = popDir / "pop.ini";
    const fs::path popDb = popDir / "pop" / kovra::kProjectDatabaseFileName;
    fs::remove_all(popDir);
    fs::create_directories(popDb.parent_path());
    fs::copy_file(database, popDb);
    kovra::ProjectBuilder::WriteProjectIni(popIni, popDb.parent_path());

    // each run starts from the project without its project-wide entries (untimed)
    auto bare = [&] { RemoveProjectWideEntries(popDb); };
    const double popFloor = Best(runs, [&] { FloorPopulation(popDb); }, bare);
    const Entries floorEntries = ProjectWideEntries(popDb);
    const double population = Best(
        runs,
        [&] {
            log.ClearLines();
            ctx.TimingStart = ctx.TimingLast = ctx.Now();
            kovra::KOVRA_Init(nullptr, "");
            scan::PopulateDateTable(ctx, popIni.string());
            kovra::KOVRA_Term();
            fs::current_path(startDir);
        },
        bare);
    const Entries popEntries = ProjectWideEntries(popDb);
    std::printf("\nDate table population, project without project-wide entries\n");
    std::printf("  entries stored: %zu; %s the floor's\n", popEntries.size(),
                popEntries == floorEntries ? "equal to" : "DIFFERENT FROM");
    if (popEntries != floorEntries) {
        std::printf("  check failed: no ratio\n");
        return 1;
    }
    Print({"population", population, popFloor, 0});
    fs::remove_all(popDir);

    const bool ok = allRecords == floorRecords && listRecords == allRecords &&
                    listRecords == listFloorRecords &&
                    popEntries == floorEntries && !allRecords.empty();
    return ok ? 0 : 1;
}
