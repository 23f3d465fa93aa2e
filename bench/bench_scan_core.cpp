// Benchmark of the project scanner's core: sorting the change file, and the well
// header pass in both modes.
//
// 1. Sorting: a change file of N records (default 1,000,000) in scan order is
//    loaded, sorted by the comb sort over an index and written back; the floor is
//    std::sort of the same 64-bit keys in memory.
// 2. Header pass: LoadWellList with well headers on a project of W wells (default
//    100,000) in all-wells mode (one bulk query, then each changed well's record)
//    and in list mode (a WSN list of every well, each well's record read and its
//    date compared); the floor is a bare SQLite query returning the same wells.
//
// Usage: bench_scan_core [--records N] [--wells W] [--dir DIR] [--rebuild]
//   DIR defaults to <temp>/rovaz-bench-scan-core-<W>; a complete project there is reused.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "change_file.h"
#include "change_sort.h"
#include "dates.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "scan_context.h"
#include "svcutil.h"
#include "well_list.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBaseDay = 46000;  // header dates spread over the 365 days before it

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The best of `runs` timings of fn.
template <typename Fn>
double Best(int runs, Fn fn) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        best = std::min(best, Seconds(t0, Clock::now()));
    }
    return best;
}

scan::ScanContext QuietContext(scan::PlainRunLog& log) {
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.Clock = [] { return 0.0; };
    return ctx;
}

// ---- sorting ----

void BenchSort(const fs::path& dir, std::int32_t records) {
    std::printf("Change file sort, %d records\n", records);
    const fs::path file = dir / "RovazAvivChanges.txt";
    // scan order: record kinds one after another, wells ascending within each kind
    std::mt19937 rng(4711);
    const std::int32_t codes[] = {10, 20, 21, 40, 42, 44, 34, 30, 32, 36, 38, 60, 65, 75, 70};
    {
        const std::int32_t h = svc::COPENASCIIFILE(file.c_str(), 1);
        std::int32_t written = 0;
        for (std::int32_t code : codes) {
            const std::int32_t share = records / 15 + (code == 70 ? records % 15 : 0);
            std::vector<std::int32_t> wsns(static_cast<std::size_t>(share));
            for (auto& w : wsns)
                w = static_cast<std::int32_t>(rng() % 100000) + 1;
            std::sort(wsns.begin(), wsns.end());
            for (std::int32_t w : wsns) {
                const std::string line = scan::FormatChangeLine(
                    w, code, static_cast<std::int32_t>(rng() % 50), 0, kBaseDay - rng() % 30);
                svc::CWRITEASCIIFILE(h, line.c_str());
                ++written;
            }
        }
        svc::CCLOSEASCIIFILE(h);
        records = written;
    }
    const std::string original = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    auto restore = [&] { std::ofstream(file, std::ios::binary) << original; };

    scan::PlainRunLog log;
    scan::ScanContext ctx = QuietContext(log);
    ctx.ChangeFileName = file.string();
    ctx.ChangeCount = records;

    // whole step as the driver runs it
    const double whole = Best(3, [&] {
        restore();
        scan::SortChangeFile(ctx, ctx.ChangeFileName);
    });

    // the phases
    std::vector<std::int32_t> index(static_cast<std::size_t>(records));
    std::vector<scan::ChangeRecord> recs(static_cast<std::size_t>(records));
    restore();
    double loadAndSort = 0, sortOnly = 0, writeOnly = 0;
    std::int32_t loaded = 0;
    loadAndSort =
        Best(3, [&] { loaded = scan::LoadChangeRecords(ctx, records, index.data(), recs.data()); });
    sortOnly = Best(3, [&] {
        for (std::int32_t i = 0; i < loaded; ++i)
            index[static_cast<std::size_t>(i)] = i;
        scan::CombSortIndex(loaded, index.data(), recs.data());
    });
    writeOnly = Best(3, [&] {
        scan::WriteSortedChanges(ctx, loaded, index.data(), recs.data(), file.string());
    });

    // floor: std::sort of the same keys
    std::vector<std::int64_t> keys(static_cast<std::size_t>(loaded));
    const double floor = Best(3, [&] {
        for (std::int32_t i = 0; i < loaded; ++i)
            keys[static_cast<std::size_t>(i)] = recs[static_cast<std::size_t>(i)].SortKey;
        std::sort(keys.begin(), keys.end());
    });
    // check: the comb sort's order is by key
    bool ordered = true;
    for (std::int32_t i = 1; i < loaded; ++i)
        ordered = ordered &&
                  recs[static_cast<std::size_t>(index[static_cast<std::size_t>(i - 1)])].SortKey <=
                      recs[static_cast<std::size_t>(index[static_cast<std::size_t>(i)])].SortKey;

    std::printf("  records loaded                     %10d %s\n", loaded,
                ordered ? "(sorted order checked)" : "(ORDER WRONG)");
    std::printf("  SortChangeFile (load, sort, write) %10.3f s\n", whole);
    std::printf("    load + comb sort                 %10.3f s\n", loadAndSort);
    std::printf("    comb sort of the index alone     %10.3f s\n", sortOnly);
    std::printf("    write back                       %10.3f s\n", writeOnly);
    std::printf("  floor: std::sort of the keys       %10.3f s\n", floor);
    std::printf("  ratio comb sort / floor            %10.2f\n", sortOnly / floor);
    std::printf("  ratio whole step / floor           %10.2f\n\n", whole / floor);
}

// ---- header pass ----

void BuildProject(const fs::path& dir, std::int32_t wells) {
    const auto t0 = Clock::now();
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto b = kovra::ProjectBuilder::Create(dir / "bench.ini", "data");
    sqlite3_exec(b.Db(), "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
    std::mt19937 rng(99);
    b.Begin();
    for (std::int32_t w = 1; w <= wells; ++w) {
        kovra::WellHeader h;
        h.wsn = w;
        h.wellId = "W" + std::to_string(w);
        h.name1 = "BENCH WELL " + std::to_string(w);
        h.operator1 = "OPERATOR " + std::to_string(w % 97);
        h.field = "FIELD " + std::to_string(w % 31);
        b.AddWell(h, kBaseDay - static_cast<int>(rng() % 365) + (rng() % 1440) / 1440.0);
        if (w % 20000 == 0) {
            b.Commit();
            b.Begin();
        }
    }
    b.Commit();
    b.Close();
    std::ofstream(dir / "complete") << wells << "\n";
    std::printf("  built %d wells in %.1f s\n", wells, Seconds(t0, Clock::now()));
}

void BenchHeaderPass(const fs::path& dir, std::int32_t wells, bool rebuild) {
    std::printf("Well header pass, %d wells\n", wells);
    if (rebuild || !fs::exists(dir / "complete")) BuildProject(dir, wells);
    const fs::path listFile = dir / "all_wells.txt";
    {
        std::ofstream out(listFile, std::ios::binary);
        for (std::int32_t w = 1; w <= wells; ++w)
            out << w << "\r\n";
    }
    // the last 30 days, with the pickers' times of day
    const double fromDate = kBaseDay - 30 + 0.48338778936;
    const double thruDate = kBaseDay + 0.48355574074;

    kovra::KOVRA_Init(nullptr, "");
    const std::string dataDir = (dir / "data").string();
    if (kovra::KOVRA_Open(dataDir.c_str()) != 0) {
        std::printf("  cannot open the project in %s\n", dataDir.c_str());
        return;
    }
    auto pass = [&](const std::string& list, std::int32_t* changed) {
        scan::PlainRunLog log;
        scan::ScanContext ctx = QuietContext(log);
        ctx.FromDate = fromDate;
        ctx.ThruDate = thruDate;
        ctx.ChangeFileName = (dir / "data" / "RovazAvivChanges.txt").string();
        ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
        scan::LoadWellList(ctx, list, true);
        svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle);
        *changed = ctx.ChangeCount;
    };
    std::int32_t allChanged = 0, listChanged = 0;
    const double allWells = Best(3, [&] { pass("", &allChanged); });
    const double listMode = Best(3, [&] { pass(listFile.string(), &listChanged); });

    // the library's record reads alone, for the same wells as each mode
    std::vector<unsigned char> rec(kovra::WellRec::Size);
    std::vector<std::int32_t> changed(static_cast<std::size_t>(wells));
    const std::int32_t n =
        kovra::SVDBQueryDataModifiedByDate(1, wells, fromDate, thruDate, changed.data(), 0, 0);
    const double readsChanged = Best(3, [&] {
        for (std::int32_t i = 0; i < n; ++i)
            kovra::SVDBGetWellRec(changed[static_cast<std::size_t>(i)], rec.data());
    });
    const double readsAll = Best(3, [&] {
        for (std::int32_t w = 1; w <= wells; ++w)
            kovra::SVDBGetWellRec(w, rec.data());
    });

    // floor: a bare statement returning the same wells
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / "data" / kovra::kProjectDatabaseFileName).c_str(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    std::int32_t floorCount = 0;
    const double floor = Best(3, [&] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT wsn, hdr_chgd FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2"
                           " ORDER BY wsn",
                           -1, &s, nullptr);
        sqlite3_bind_double(s, 1, scan::WholeDays(fromDate) + 1);  // whole days from the day after
        sqlite3_bind_double(s, 2, scan::WholeDays(thruDate) + 1);
        floorCount = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            ++floorCount;
        sqlite3_finalize(s);
    });
    sqlite3_close(db);
    kovra::KOVRA_Close();
    kovra::KOVRA_Term();

    std::printf("  changed headers: all-wells %d, list %d, floor query %d%s\n", allChanged,
                listChanged, floorCount,
                allChanged == listChanged && listChanged == floorCount ? "" : "  (MISMATCH)");
    std::printf("  all-wells mode (bulk query + records) %8.3f s\n", allWells);
    std::printf("    of which SVDBGetWellRec reads       %8.3f s\n", readsChanged);
    std::printf("  list mode (every well's record)       %8.3f s\n", listMode);
    std::printf("    of which SVDBGetWellRec reads       %8.3f s\n", readsAll);
    std::printf("  floor: bare SQL query of the wells    %8.3f s\n", floor);
    std::printf("  ratio all-wells / floor               %8.2f\n", allWells / floor);
    std::printf("  ratio list mode / floor               %8.2f\n", listMode / floor);
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t records = 1000000, wells = 100000;
    fs::path dir;
    bool rebuild = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--records" && i + 1 < argc)
            records = std::atoi(argv[++i]);
        else if (a == "--wells" && i + 1 < argc)
            wells = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--rebuild")
            rebuild = true;
        else {
            std::fprintf(stderr, "usage: %s [--records N] [--wells W] [--dir DIR] [--rebuild]\n",
                         argv[0]);
            return 2;
        }
    }
    if (records < 1 || wells < 1) {
        std::fprintf(stderr, "records and wells must be positive\n");
        return 2;
    }
    if (dir.empty())
        dir = fs::temp_directory_path() / ("rovaz-bench-scan-core-" + std::to_string(wells));
    fs::create_directories(dir);
    BenchSort(dir, records);
    BenchHeaderPass(dir, wells, rebuild);
    return 0;
}
