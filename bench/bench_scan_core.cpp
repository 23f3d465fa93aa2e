// Benchmark of the project scanner's core: sorting the change file, and the well
// header pass in both modes.
//
// 1. Sorting: a change file of N records (default 1,000,000) in scan order is
//    sorted by SortChangeFile (read, parsed, comb sort of an index, written back
//    through a temporary file); the floor reads and parses the same file, sorts
//    (key, line number) pairs with std::sort and writes the same lines the same way.
//    The check: both files hold the same lines with the same keys in the same order
//    (equal keys may stand in another order: the comb sort is not stable). Also shown:
//    the comb sort alone against std::sort of the same keys.
// 2. Header pass: LoadWellList with well headers on a project of W wells (default
//    100,000) in all-wells mode (the well list, then the ranged read of the header
//    date index, each changed well's date) and in list mode (a WSN list of every
//    well, the same ranged read, the changes matched to the list). Floors: the same
//    change lines by plain SQL from the same rows of the same indexes (the well list;
//    the list file read; the program's ranged statement, sorted by WSN in memory),
//    written with the same line writer; the bytes must be equal, else the program
//    exits 1 without a ratio. Goal: each mode at most 3 times its floor, in CPU time.
//
// Usage: bench_scan_core [--records N] [--wells W] [--dir DIR] [--rebuild] [--sort-only]
//   DIR defaults to <temp>/rovaz-bench-scan-core-<W>; a complete project there is reused.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "change_file.h"
#include "change_sort.h"
#include "data_types.h"
#include "dates.h"
#include "kovradb.h"
#include "output_file.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "query_plans.h"
#include "scan_floor.h"
#include "scan_context.h"
#include "svcutil.h"
#include "well_list.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBaseDay = 46000;  // header dates spread over the 365 days before it

// Goals, in CPU time against the floors.
constexpr double kSortGoal = 1.2;        // SortChangeFile against its floor
constexpr double kHeaderPassGoal = 3.0;  // each mode of the header pass against its floor

// The program's ranged read of the header pass (through the header date index).
constexpr const char* kHeaderRangeSql =
    "SELECT wsn, hdr_chgd FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2";

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The least CPU time of `runs` runs of fn (the work measured and its floor both
// run in this process).
template <typename Fn>
double Best(int runs, Fn fn) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = CpuSeconds();
        fn();
        best = std::min(best, CpuSeconds() - t0);
    }
    return best;
}

// The whole file in one read.
std::string ReadAll(const fs::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        text.resize(ec ? 0 : static_cast<std::size_t>(size));
        text.resize(std::fread(text.data(), 1, text.size(), f));
        std::fclose(f);
    }
    return text;
}

scan::ScanContext QuietContext(scan::PlainRunLog& log) {
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.Clock = [] { return 0.0; };
    return ctx;
}

// ---- sorting ----


// The lines of a file written with CR LF line ends.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::size_t len = e - p;
        if (len > 0 && text[p + len - 1] == '\r') --len;
        lines.emplace_back(text, p, len);
        p = e + 1;
    }
    return lines;
}

// Wsn * 1000 + code of a change line, as the sort orders it.
std::int64_t LineKey(const std::string& line) {
    std::int32_t wsn = 0, code = 0;
    const char* p = line.data();
    const char* e = p + line.size();
    p = std::from_chars(p, e, wsn).ptr + 1;
    std::from_chars(p, e, code);
    return scan::ChangeSortKey(wsn, code);
}

// The floor: the same file read and parsed, (key, line number) pairs sorted by
// std::sort, the same lines formatted and written to a file published the same way
// (a temporary file, fsync'd and renamed over the target). It keeps each line's
// fields as integers, the date as year, month and day. Like the program it reads and
// writes through buffers of a fixed size (a whole-file buffer costs a page fault
// per page touched, which the program does not pay).
bool FloorSort(const fs::path& in, const fs::path& out) {
    struct Fields {
        std::int32_t wsn, code, s1, s2;
        std::int16_t year;
        std::int8_t month, day;
    };
    std::vector<Fields> fields;
    std::vector<std::pair<std::int64_t, std::uint32_t>> keys;
    {
        std::error_code ec;
        const auto size = fs::file_size(in, ec);
        fields.reserve(ec ? 0 : static_cast<std::size_t>(size) / 18);  // lines of 18+ bytes
        keys.reserve(fields.capacity());
        std::FILE* f = std::fopen(in.c_str(), "rb");
        if (!f) return false;
        constexpr std::size_t kBlock = 1 << 20;
        std::vector<char> buffer(kBlock);
        std::size_t held = 0;  // bytes of a line cut by the end of the last read
        for (;;) {
            const std::size_t got = std::fread(buffer.data() + held, 1, kBlock - held, f);
            const bool last = got == 0;
            const char* p = buffer.data();
            const char* const end = p + held + got;
            while (p < end) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
                if (!nl && !last) break;  // the rest comes with the next read
                const char* e = nl ? nl : end;
                const char* next = nl ? nl + 1 : end;
                if (e > p && e[-1] == '\r') --e;
                Fields fl{};
                std::int32_t* ints[4] = {&fl.wsn, &fl.code, &fl.s1, &fl.s2};
                bool ok = true;
                const char* q = p;
                for (std::int32_t* v : ints) {
                    const auto r = std::from_chars(q, e, *v);
                    if (r.ec != std::errc() || r.ptr == e || *r.ptr != ',') {
                        ok = false;
                        break;
                    }
                    q = r.ptr + 1;
                }
                int ymd = 0;
                if (ok) {
                    ok = e - q == 8;
                    for (const char* d = q; ok && d < e; ++d) {
                        ok = *d >= '0' && *d <= '9';
                        ymd = ymd * 10 + (*d - '0');
                    }
                }
                if (ok) {
                    fl.year = static_cast<std::int16_t>(ymd / 10000);
                    fl.month = static_cast<std::int8_t>(ymd / 100 % 100);
                    fl.day = static_cast<std::int8_t>(ymd % 100);
                    ok = scan::IsValidDate(fl.year, fl.month, fl.day);
                }
                if (ok) {
                    keys.emplace_back(scan::ChangeSortKey(fl.wsn, fl.code),
                                      static_cast<std::uint32_t>(fields.size()));
                    fields.push_back(fl);
                }
                p = next;
            }
            if (last) break;
            held = static_cast<std::size_t>(end - p);
            std::memmove(buffer.data(), p, held);
            if (held == kBlock) {  // a line longer than the buffer: not a change line
                std::fclose(f);
                return false;
            }
        }
        std::fclose(f);
    }
    std::sort(keys.begin(), keys.end());
    files::OutputOptions options;
    options.bufferSize = 64 * 1024;
    files::OutputFile file;
    if (!file.Open(out, options)) return false;
    constexpr std::size_t kOutBlock = 256 * 1024;
    std::vector<char> text(kOutBlock + 64);
    char* const begin = text.data();
    char* q = begin;
    bool ok = true;
    for (const auto& k : keys) {
        const Fields& f = fields[k.second];
        for (std::int32_t v : {f.wsn, f.code, f.s1, f.s2}) {
            q = std::to_chars(q, begin + text.size(), v).ptr;
            *q++ = ',';
        }
        const int digits[8] = {f.year / 1000,  f.year / 100 % 10, f.year / 10 % 10, f.year % 10,
                               f.month / 10,   f.month % 10,      f.day / 10,       f.day % 10};
        for (int d : digits)
            *q++ = static_cast<char>('0' + d);
        *q++ = '\r';
        *q++ = '\n';
        if (q >= begin + kOutBlock) {
            ok = ok && file.Write(begin, static_cast<std::size_t>(q - begin));
            q = begin;
        }
    }
    if (q != begin) ok = ok && file.Write(begin, static_cast<std::size_t>(q - begin));
    return file.Commit() && ok;
}

// Returns false when the program's sorted file and the floor's disagree.
bool BenchSort(const fs::path& dir, std::int32_t records) {
    std::printf("Change file sort, %d records\n", records);
    const fs::path file = dir / "RovazAvivChanges.txt";
    const fs::path floorFile = dir / "floor-sorted.txt";
    // scan order: record kinds one after another, wells ascending within each kind
    std::mt19937 rng(4711);
    const std::vector<scan::DataType> codes = scan::DataTypeCodes();
    const auto kinds = static_cast<std::int32_t>(codes.size());
    {
        const std::int32_t h = svc::COPENASCIIFILE(file.c_str(), 1);
        std::int32_t written = 0;
        for (std::int32_t code : codes) {
            const std::int32_t share =
                records / kinds + (code == codes.back() ? records % kinds : 0);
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
    const std::string original = ReadAll(file);
    auto restore = [&] { std::ofstream(file, std::ios::binary) << original; };

    scan::PlainRunLog log;
    scan::ScanContext ctx = QuietContext(log);
    ctx.ChangeFileName = file.string();
    ctx.ChangeCount = records;

    // The least CPU time of three runs; the change file is put back (untimed) before
    // each.
    auto best = [](auto prepare, auto fn) {
        double t = 1e300;
        for (int i = 0; i < 3; ++i) {
            prepare();
            const double t0 = CpuSeconds();
            fn();
            t = std::min(t, CpuSeconds() - t0);
        }
        return t;
    };

    // the program's whole sort step, as the driver runs it
    const double whole = best(restore, [&] { scan::SortChangeFile(ctx, ctx.ChangeFileName); });
    const std::string programOut = ReadAll(file);
    // the floor, from the same file
    const double floor = best(restore, [&] { FloorSort(file, floorFile); });
    const std::string floorOut = ReadAll(floorFile);

    // the phases of the program's step, and the comb sort against std::sort of the keys
    std::vector<std::int32_t> index(static_cast<std::size_t>(records));
    std::vector<scan::ChangeRecord> recs(static_cast<std::size_t>(records));
    std::int32_t loaded = 0;
    const double loadAndSort = best(restore, [&] {
        loaded = scan::LoadChangeRecords(ctx, records, index.data(), recs.data());
    });
    const double writeOnly = best([] {}, [&] {
        scan::WriteSortedChanges(ctx, loaded, index.data(), recs.data(), file.string());
    });
    const double combOnly = best(
        [&] {
            for (std::int32_t i = 0; i < loaded; ++i)
                index[static_cast<std::size_t>(i)] = i;
        },
        [&] { scan::CombSortIndex(loaded, index.data(), recs.data()); });
    std::vector<std::pair<std::int64_t, std::int32_t>> pairs(static_cast<std::size_t>(loaded));
    const double stdSortOnly = best(
        [&] {
            for (std::int32_t i = 0; i < loaded; ++i)
                pairs[static_cast<std::size_t>(i)] = {recs[static_cast<std::size_t>(i)].SortKey, i};
        },
        [&] { std::sort(pairs.begin(), pairs.end()); });
    restore();

    // check: the same keys in the same order, and the same lines
    std::vector<std::string> programLines = SplitLines(programOut);
    std::vector<std::string> floorLines = SplitLines(floorOut);
    bool keysMatch = programLines.size() == floorLines.size() &&
                     programLines.size() == static_cast<std::size_t>(records);
    for (std::size_t i = 0; keysMatch && i < programLines.size(); ++i)
        keysMatch = LineKey(programLines[i]) == LineKey(floorLines[i]);
    std::sort(programLines.begin(), programLines.end());
    std::sort(floorLines.begin(), floorLines.end());
    const bool linesMatch = programLines == floorLines;

    std::printf("  lines written: program %zu, floor %zu (file of %zu bytes)\n",
                SplitLines(programOut).size(), SplitLines(floorOut).size(), original.size());
    std::printf("  program: SortChangeFile (read, parse, comb sort, write) %8.3f s CPU\n", whole);
    std::printf("    LoadChangeRecords (read, parse, comb sort)            %8.3f s CPU\n", loadAndSort);
    std::printf("    WriteSortedChanges (format, write, publish)           %8.3f s CPU\n", writeOnly);
    std::printf("  floor: read, parse, std::sort (key, line), write        %8.3f s CPU\n", floor);
    std::printf("  comb sort of the index alone (CombSortIndex)            %8.3f s CPU\n", combOnly);
    std::printf("  std::sort of the same (key, index) pairs                %8.3f s CPU\n", stdSortOnly);
    if (!keysMatch || !linesMatch) {
        std::printf("  MISMATCH: %s\n", !keysMatch ? "the key order of the sorted files differs"
                                                   : "the sorted files hold different lines");
        return false;
    }
    std::printf("  check: same key order and same lines as the floor\n");
    std::printf("  ratio SortChangeFile / floor (goal <= %.1f)              %8.2f   %s\n", kSortGoal,
                whole / floor, whole / floor <= kSortGoal ? "met" : "MISSED");
    std::printf("  ratio comb sort / std::sort (information)               %8.2f\n\n",
                combOnly / stdSortOnly);
    return true;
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
    const fs::path programFile = dir / "data" / "RovazAvivChanges.txt";
    auto pass = [&](const std::string& list, std::int32_t* changed) {
        scan::PlainRunLog log;
        scan::ScanContext ctx = QuietContext(log);
        ctx.FromDate = fromDate;
        ctx.ThruDate = thruDate;
        ctx.ChangeFileName = programFile.string();
        ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
        scan::LoadWellList(ctx, list, true);
        svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle);
        *changed = ctx.ChangeCount;
    };
    std::int32_t allChanged = 0, listChanged = 0;
    // the plans of the statements each mode runs, for the floors' check below
    const auto allPlans = bench::PlansOfLibraryCall([&] { pass("", &allChanged); });
    const auto listPlans =
        bench::PlansOfLibraryCall([&] { pass(listFile.string(), &listChanged); });
    const double allWells = Best(5, [&] { pass("", &allChanged); });
    const std::string allBytes = ReadAll(programFile);
    const double listMode = Best(5, [&] { pass(listFile.string(), &listChanged); });
    const std::string listBytes = ReadAll(programFile);
    kovra::KOVRA_Close();
    kovra::KOVRA_Term();

    // Floors: the same lines by plain SQL, written with the same line writer, from
    // the same rows of the same indexes as the program reads them.
    // All wells: the project's well list read, then the wells whose header date is
    // in range through the header date index (the program's ranged statement, no
    // ORDER BY: the rows come in date order and are sorted by WSN in memory, as the
    // program sorts them), written in WSN order.
    // List: the same list file read (a listed well counted once), the same ranged
    // statement through the header date index, and the changed wells written in the
    // order of the list.
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / "data" / kovra::kProjectDatabaseFileName).c_str(), &db,
                    SQLITE_OPEN_READONLY, nullptr);
    const fs::path floorFile = dir / "floor_headers.txt";
    auto writeLine = [](std::int32_t h, std::int32_t wsn, double date) {
        svc::CWRITEASCIIFILE(h, scan::FormatChangeLine(wsn, 10, 0, 0, date).c_str());
    };
    // the headers whose whole day lies in range, ascending WSN
    auto changedHeaders = [&] {
        std::vector<std::pair<std::int32_t, double>> changes;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, kHeaderRangeSql, -1, &s, nullptr);
        sqlite3_bind_double(s, 1, std::ceil(fromDate));  // whole days from FromDate on
        sqlite3_bind_double(s, 2, std::floor(thruDate) + 1);
        while (sqlite3_step(s) == SQLITE_ROW)
            changes.emplace_back(sqlite3_column_int(s, 0), sqlite3_column_double(s, 1));
        sqlite3_finalize(s);
        std::sort(changes.begin(), changes.end());
        return changes;
    };
    const double floorAll = Best(5, [&] {
        const std::int32_t h = svc::COPENASCIIFILE(floorFile.c_str(), 1);
        // the project's well list, as the step loads it before the pass
        std::vector<std::int32_t> list;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT wsn FROM wells ORDER BY wsn", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            list.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        if (list.size() != static_cast<std::size_t>(wells)) std::exit(1);
        for (const auto& [wsn, date] : changedHeaders())
            writeLine(h, wsn, date);
        svc::CCLOSEASCIIFILE(h);
    });
    const std::string floorAllBytes = ReadAll(floorFile);
    const double floorList = Best(5, [&] {
        const std::int32_t h = svc::COPENASCIIFILE(floorFile.c_str(), 1);
        const std::vector<std::int32_t> listed = bench::ReadWsnList(listFile);
        const auto changes = changedHeaders();
        const bool ascending = std::is_sorted(listed.begin(), listed.end());
        auto at = changes.begin();
        for (std::int32_t wsn : listed) {
            if (ascending) {
                while (at != changes.end() && at->first < wsn)
                    ++at;
            } else {
                at = std::lower_bound(changes.begin(), changes.end(), std::make_pair(wsn, -1e300));
            }
            if (at != changes.end() && at->first == wsn) writeLine(h, wsn, at->second);
        }
        svc::CCLOSEASCIIFILE(h);
    });
    const std::string floorListBytes = ReadAll(floorFile);
    // the floors read through the indexes the program's statements read through
    bool samePlans = true;
    auto checkPlan = [&](const char* mode, const char* sql,
                         const std::vector<std::pair<std::string, std::string>>& plans) {
        const std::string plan = bench::QueryPlan(db, sql);
        for (const auto& p : plans)
            if (p.first == plan) return;
        std::printf("  MISMATCH: the %s floor reads by \"%s\"; the program ran:\n", mode,
                    plan.c_str());
        for (const auto& p : plans)
            std::printf("    \"%s\" for %s\n", p.first.c_str(), p.second.c_str());
        samePlans = false;
    };
    checkPlan("all-wells", "SELECT wsn FROM wells ORDER BY wsn", allPlans);
    checkPlan("all-wells", kHeaderRangeSql, allPlans);
    checkPlan("list", kHeaderRangeSql, listPlans);
    sqlite3_close(db);

    const bool same = allBytes == floorAllBytes && listBytes == floorListBytes &&
                      allChanged > 0 && allChanged == listChanged && samePlans;
    const bool sameLines = allBytes == floorAllBytes && listBytes == floorListBytes;
    std::printf("  changed headers: all-wells %d, list %d; change lines %s the floors'%s\n",
                allChanged, listChanged, sameLines ? "equal" : "DIFFER FROM",
                samePlans ? "" : "; query plans DIFFER");
    if (!same) {
        std::printf("  check failed: no ratio\n");
        std::exit(1);
    }
    std::printf("  floors: the same lines by plain SQL through the same line writer, the same"
                " query plans as the program's statements\n");
    std::printf("  all-wells mode (ranged read, each changed well's date) %8.3f s CPU\n",
                allWells);
    std::printf("    floor: the well list, the ranged statement, sorted   %8.3f s\n", floorAll);
    std::printf("    ratio %.2f   goal <= %g: %s\n", allWells / floorAll, kHeaderPassGoal,
                allWells / floorAll <= kHeaderPassGoal ? "met" : "MISSED");
    std::printf("  list mode (the list file, ranged read, list positions) %8.3f s CPU\n",
                listMode);
    std::printf("    floor: the list file, the ranged statement, matched  %8.3f s\n", floorList);
    std::printf("    ratio %.2f   goal <= %g: %s\n", listMode / floorList, kHeaderPassGoal,
                listMode / floorList <= kHeaderPassGoal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    bench::g_programName = "bench_scan_core";
    std::int32_t records = 1000000, wells = 100000;
    fs::path dir;
    bool rebuild = false, sortOnly = false;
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
        else if (a == "--sort-only")
            sortOnly = true;
        else {
            std::fprintf(stderr, "usage: %s [--records N] [--wells W] [--dir DIR] [--rebuild] [--sort-only]\n",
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
    if (!BenchSort(dir, records)) return 1;
    if (!sortOnly) BenchHeaderPass(dir, wells, rebuild);
    return 0;
}
