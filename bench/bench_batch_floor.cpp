// The floor of the whole nightly batch with the well data file: what the batch's
// scan and export cost at the least, measured on the project the batch ran on, so
// that the scale script can print the batch beside it.
//
// 1. The scan floor: the change records of every data type in the batch's range by
//    plain SQL over the same date indexes, written with the change file's line
//    writer (scan_floor.h, the floor of bench_scans).
// 2. The export floor: the rows the export reads for the batch's change records,
//    read set-based (export_floor.h, the floor of bench_export), the numbers of the
//    batch's .kov formatted (the faster of std::to_chars and the field forms), and
//    the batch's bytes (the .kov and the sorted change file) written through the
//    same kinds of buffered output.
//
// Checks: the scan floor's records equal the batch's change file's (as sets of
// lines), the floor's files equal the batch's bytes, and the rows read give the
// number of lines of every keyword of the batch's .kov. On a mismatch the program
// prints what differs, no figures, and exits 1.
//
// Output: the figures, then one line for scripts:
//   FLOOR scan=<CPU s> export=<CPU s> total=<CPU s>
//
// Usage: bench_batch_floor --data DIR --from YYYY-MM-DD --thru YYYY-MM-DD
//                          --changes FILE --kov FILE [--list FILE] [--runs R] [--work DIR]
//   DIR: the project's data folder (its database); FILE: the batch's sorted change
//   file and .kov; --list: the WSN list the batch scanned with; --runs: best of R
//   runs of each part (default 1); --work: where the floor writes (default: a
//   folder in the temporary folder, removed at the end).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dates.h"
#include "date_order.h"
#include "export_floor.h"
#include "floor_common.h"
#include "kovradb.h"
#include "project_builder.h"
#include "scan_floor.h"
#include "svcutil.h"

namespace fs = std::filesystem;
using bench::Fail;

namespace {

// The times of day the batch's range starts and ends at: the window's date pickers'
// (a batch run takes FROMDATE and THRUDATE into them).
constexpr int kFromHour = 11, kFromMinute = 36, kFromSecond = 4, kFromMsec = 705;
constexpr int kThruHour = 11, kThruMinute = 36, kThruSecond = 19, kThruMsec = 216;

// A YYYY-MM-DD day as a date value at the given time of day.
double DateValue(const std::string& text, int h, int m, int s, int ms) {
    int y = 0, mo = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3 ||
        !scan::IsValidDate(y, mo, d))
        Fail("not a date (YYYY-MM-DD): " + text);
    return kovra::DateTimeValue(scan::EncodeDate(y, mo, d), scan::EncodeTime(h, m, s, ms));
}

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        std::size_t n = e - p;
        if (n > 0 && text[p + n - 1] == '\r') --n;
        if (n > 0) lines.emplace_back(text, p, n);
        p = e + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of a .kov file with their CR LF ends, and the count of each keyword.
void KovLines(const std::string& kov, std::vector<std::string_view>* lines,
              bench::Counts* keywords) {
    for (std::size_t pos = 0; pos < kov.size();) {
        std::size_t end = kov.find("\r\n", pos);
        if (end == std::string::npos) end = kov.size();
        lines->emplace_back(kov.data() + pos, std::min(end + 2, kov.size()) - pos);
        const std::string_view l(kov.data() + pos, end - pos);
        if (!l.empty() && l[0] != '!') ++(*keywords)[std::string(l.substr(0, l.find(',')))];
        pos = end + 2;
    }
}

// The least CPU time of `runs` runs of fn.
template <typename Fn>
double Best(int runs, Fn fn) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double t0 = bench::CpuSeconds();
        fn();
        best = std::min(best, bench::CpuSeconds() - t0);
    }
    return best;
}

// Formatting the numbers of the .kov, the faster of the two ways, taken in pieces
// of about a megabyte of lines so that the steps of a large file need not all be
// held at once.
double FormatFloor(const std::string& kov, int runs, std::size_t* sink) {
    double total = 0;
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t pos = 0; pos < kov.size();) {
        std::size_t end = std::min(kov.size(), pos + kPiece);
        if (end < kov.size()) {
            const std::size_t nl = kov.find("\r\n", end);
            end = nl == std::string::npos ? kov.size() : nl + 2;
        }
        const std::string piece = kov.substr(pos, end - pos);
        pos = end;
        std::int64_t whole = 0;
        const std::vector<bench::Op> numbers = bench::NumbersOf(bench::RebuildOps(piece, &whole));
        const double forms = Best(runs, [&] { *sink += bench::FormatWithFieldForms(numbers, 1); });
        const double toChars = Best(runs, [&] { *sink += bench::FormatWithToChars(numbers, 1); });
        total += std::min(forms, toChars);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    bench::g_programName = "bench_batch_floor";
    fs::path data, changes, kovFile, list, work;
    std::string from, thru;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--data")
            data = next();
        else if (a == "--from")
            from = next();
        else if (a == "--thru")
            thru = next();
        else if (a == "--changes")
            changes = next();
        else if (a == "--kov")
            kovFile = next();
        else if (a == "--list")
            list = next();
        else if (a == "--runs")
            runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--work")
            work = next();
        else
            Fail("unknown argument " + a);
    }
    if (data.empty() || from.empty() || thru.empty() || changes.empty() || kovFile.empty())
        Fail("usage: bench_batch_floor --data DIR --from YYYY-MM-DD --thru YYYY-MM-DD"
             " --changes FILE --kov FILE [--list FILE] [--runs R] [--work DIR]");
    const double fromDate = DateValue(from, kFromHour, kFromMinute, kFromSecond, kFromMsec);
    const double thruDate = DateValue(thru, kThruHour, kThruMinute, kThruSecond, kThruMsec);
    const fs::path database = data / kovra::kProjectDatabaseFileName;
    if (!fs::is_regular_file(database)) Fail("no project database in " + data.string());
    const bool ownWork = work.empty();
    if (ownWork) work = fs::temp_directory_path() / ("rovaz-batch-floor-" + std::to_string(::getpid()));
    fs::create_directories(work);

    const std::string batchChanges = bench::ReadBytes(changes);
    const std::string kov = bench::ReadBytes(kovFile);
    if (batchChanges.empty() || kov.empty()) Fail("the batch's change file or .kov is empty");
    bool mismatch = false;

    // ---- 1. the scan floor ----
    const fs::path floorChanges = work / "floor-changes.txt";
    long records = 0;
    const double tScan = Best(runs, [&] {
        records = bench::FloorChangeRecords(database, floorChanges, fromDate, thruDate, list);
    });
    const std::vector<std::string> batchLines = SortedLines(batchChanges);
    if (SortedLines(bench::ReadBytes(floorChanges)) != batchLines) {
        std::fprintf(stderr,
                     "MISMATCH: the scan floor's %ld change records differ from the batch's %zu\n",
                     records, batchLines.size());
        mismatch = true;
    }

    // ---- 2. the export floor ----
    std::vector<std::string_view> lines;
    bench::Counts keywords;
    KovLines(kov, &lines, &keywords);
    const std::vector<std::string> sortedChanges = [&] {
        std::vector<std::string> v;
        std::size_t p = 0;
        while (p < batchChanges.size()) {
            std::size_t e = batchChanges.find('\n', p);
            if (e == std::string::npos) e = batchChanges.size();
            std::string l = batchChanges.substr(p, e - p);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            v.push_back(std::move(l));
            p = e + 1;
        }
        return v;
    }();
    bench::Counts counts;
    bench::Touch touch;
    double tRead = 1e300;
    for (int r = 0; r < runs; ++r) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            Fail("cannot open " + database.string());
        bench::Exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;");
        const double t0 = bench::CpuSeconds();
        counts = bench::FloorRead(db, changes, touch);
        tRead = std::min(tRead, bench::CpuSeconds() - t0);
        bench::Exec(db, "COMMIT");
        sqlite3_close_v2(db);
    }
    std::size_t sink = 0;
    const double tFormat = FormatFloor(kov, runs, &sink);
    const fs::path floorKov = work / "floor.kov";
    const fs::path floorSorted = work / "floor-sorted.txt";
    const double tWrite =
        Best(runs, [&] { bench::WriteFloorFiles(floorKov, lines, floorSorted, sortedChanges); });
    if (bench::ReadBytes(floorKov) != kov) {
        std::fprintf(stderr, "MISMATCH: the floor's .kov bytes differ from the batch's\n");
        mismatch = true;
    }
    if (bench::ReadBytes(floorSorted) != batchChanges) {
        std::fprintf(stderr, "MISMATCH: the floor's sorted change file differs from the batch's\n");
        mismatch = true;
    }
    std::set<std::string> kinds;
    for (const auto& [key, n] : keywords)
        if (key != "VERSION") kinds.insert(key);  // the file header's, not from a read
    for (const auto& [key, n] : counts)
        kinds.insert(key);
    for (const std::string& key : kinds) {
        const std::int64_t fromFile = keywords.count(key) ? keywords.at(key) : 0;
        const std::int64_t fromRows = counts.count(key) ? counts.at(key) : 0;
        if (fromFile != fromRows) {
            std::fprintf(stderr, "MISMATCH: %s: %lld lines in the .kov, the floor's rows give %lld\n",
                         key.c_str(), static_cast<long long>(fromFile),
                         static_cast<long long>(fromRows));
            mismatch = true;
        }
    }
    if (ownWork) fs::remove_all(work);
    if (mismatch) {
        std::fprintf(stderr, "bench_batch_floor: the floor does not match the batch; no figures\n");
        return 1;
    }
    const double tExport = tRead + tFormat + tWrite;
    std::printf("  scan floor:         %.3f s CPU (%ld change records by plain SQL)\n", tScan,
                records);
    std::printf("  export floor:       %.3f s CPU (read %.3f, format %.3f, write %.3f; %zu lines,"
                " %zu keywords checked) [%zu]\n",
                tExport, tRead, tFormat, tWrite, lines.size(), kinds.size(),
                static_cast<std::size_t>((touch.sum + sink) % 10));
    std::printf("FLOOR scan=%.3f export=%.3f total=%.3f\n", tScan, tExport, tScan + tExport);
    return 0;
}
