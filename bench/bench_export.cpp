// Benchmark of the well data file export on a sample project whose recent scan
// changed about 10,000 wells with every data type (logs of thousands of samples).
//
// 1. The scan (all fifteen types, no export) writes the change file once; each run
//    restores that unsorted file, opens the project afresh and times
//    ExportWellDataFile writing the .kov file (and the sorted change file) inside one
//    read transaction, as the scan driver runs it. The same export into an output
//    that only counts bytes shows the share of the file writes.
// 2. The floor of the whole export: a bulk read of the same rows (the change file,
//    then for the changed wells the well headers, datum and total depth values,
//    locations, surveys, casing, liners, cement, perforations, tests with their
//    entries, shows, cores, tops, zone items, monthly production and logs: the tables
//    and columns the export's entry points read, a few set-based statements joining
//    temporary tables of the change records, every column value taken once) plus
//    writing the same bytes (the .kov file and the sorted change file, held in
//    memory) through the same kinds of buffered output. Checked: the floor's files
//    equal the export's, and its rows give the number of lines of every keyword of
//    the .kov file; on a mismatch the program prints no ratio and exits non-zero.
// 3. The line writer alone: the same lines rebuilt from their fields (numbers read
//    back with their forms) through LineWriter into the file, against writing the
//    same bytes from memory plus std::to_chars of the numbers. The numbers: every
//    number field of the file read back with its form (fixed with n decimals,
//    general, integer) and formatted again, next to std::to_chars of the same
//    numbers (fixed with n decimals, general with 15 digits, integer).
//
// 4. The whole export against its whole floor: the bulk read of section 2, formatting
//    the same numbers (section 3: the faster of std::to_chars and the field forms)
//    and writing the same bytes.
//
// Goals: the export at most 1.1 times its whole floor; formatting a number at most 2
// times std::to_chars, the line writer at most 2 times its floor.
//
// Usage: bench_export [--wells W] [--changed S] [--logs L] [--dir DIR] [--rebuild] [--runs R]
//                     [--images-only]
//   defaults: 21000 wells (about 10,000 changed), changed share 0.5, log share 0.25, 3 runs;
//   DIR defaults to <temp>/rovaz-bench-export-<W>; a complete project there is reused.
//   --images-only: the export and the export with the well images alone, on one line
//   (the first night once), for profiling the images.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench_project.h"
#include "data_types.h"
#include "export_floor.h"
#include "export_internal.h"
#include "field_forms.h"
#include "image_tap.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "sample_project.h"
#include "scan_context.h"
#include "svcutil.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::CpuSeconds;
using bench::Fail;
using namespace bench;  // the export's floor (export_floor.h)

namespace {

// Goals, in CPU time: the export against its whole floor; a number of the file
// formatted by the field forms against std::to_chars; the line writer against
// writing the same bytes from memory plus std::to_chars of the numbers.
constexpr double kExportGoal = 1.1;
constexpr double kNumberGoal = 2.0;
constexpr double kWriterGoal = 2.0;
// With the well images on (WHATCHANGED, an addition): the export's CPU at most 1.15
// times the export's without them, and the store under a third of the text it holds.
constexpr double kImagesGoal = 1.15;
constexpr double kImagesSizeGoal = 1.0 / 3.0;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Best of runs: CPU seconds; *wall (when given) gets the wall seconds of that run.
// setup and teardown run untimed before and after each run.
template <typename Setup, typename Fn, typename Teardown>
double Best(int runs, Setup setup, Fn fn, Teardown teardown, double* wall = nullptr) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        setup();
        const auto t0 = Clock::now();
        const double c0 = CpuSeconds();
        fn();
        const double cpu = CpuSeconds() - c0;
        const double w = Seconds(t0, Clock::now());
        teardown();
        if (cpu < best) {
            best = cpu;
            if (wall) *wall = w;
        }
    }
    return best;
}

template <typename Fn>
double Best(int runs, Fn fn) {
    return Best(
        runs, [] {}, fn, [] {});
}

// The figures, printed at the end once every check has passed.
std::string g_report;
[[gnu::format(printf, 1, 2)]] void Report(const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    g_report += buf;
}

// An output that only counts what it is given.
class NullOutput : public scan::wdf::OutputStream {
  public:
    bool Write(const char*, std::size_t size) override {
        bytes += size;
        return true;
    }
    bool Close() override { return true; }
    std::size_t bytes = 0;
};


}  // namespace

int main(int argc, char** argv) {
    bench::g_programName = "bench_export";
    int wells = 21000;
    double changed = 0.5;
    double logs = 0.25;
    int runs = 3;
    bool rebuild = false;
    // the export and the well images' lines only (for profiling the images)
    bool imagesOnly = false;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--wells") {
            wells = std::atoi(next().c_str());
        } else if (a == "--changed") {
            changed = std::atof(next().c_str());
        } else if (a == "--logs") {
            logs = std::atof(next().c_str());
        } else if (a == "--dir") {
            dir = next();
        } else if (a == "--runs") {
            runs = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--rebuild") {
            rebuild = true;
        } else if (a == "--images-only") {
            imagesOnly = true;
        } else {
            Fail("unknown argument " + a +
                 " (use --wells W --changed S --logs L --dir DIR --rebuild --runs R --images-only)");
        }
    }
    if (wells < 1) Fail("--wells must be at least 1");
    if (dir.empty())
        dir = fs::temp_directory_path() / ("rovaz-bench-export-" + std::to_string(wells));
    fs::create_directories(dir);
    dir = fs::absolute(dir);

    const std::int32_t today = bench::kToday;
    const std::int32_t days = bench::kDays;
    sample::Options extra;
    extra.changedShare = changed;
    extra.logShare = logs;
    const fs::path ini = bench::PrepareSampleProject(dir, wells, rebuild, extra);
    const fs::path dataDir = dir / "bench";

    // ---- the scan that writes the change file ----
    const scan::ScanOptionSet options = scan::EveryDataType();
    scan::PlainRunLog log;
    scan::ScanContext ctx;
    std::int32_t runErrors = 0;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    const fs::path startDir = fs::current_path();
    kovra::KOVRA_Init(nullptr, "");
    scan::ScanProject(ctx, ini.string(), options, today - days + 1, today + 18.0 / 24.0, false,
                      false, "");
    fs::current_path(startDir);
    if (ctx.ErrorCount != 0 || ctx.ChangeCount <= 0) {
        for (const std::string& l : log.Lines())
            std::fprintf(stderr, "%s\n", l.c_str());
        Fail("the scan found no changes or listed errors");
    }
    const fs::path changeFile = dataDir / ctx.ChangeFileName;
    const std::string scanOrder = ReadBytes(changeFile);
    std::set<std::int32_t> changedWells;
    {
        std::istringstream in(scanOrder);
        std::string line;
        while (std::getline(in, line))
            changedWells.insert(std::atoi(line.c_str()));
    }

    // ---- 1. the export ----
    // Each run restores the change file in scan order (the export rewrites it sorted)
    // and opens the project afresh, so no run finds what an earlier one left in the
    // library's memory; it exports inside one read transaction, as the scan driver
    // does. Neither is timed.
    const std::string kovName = scan::wdf::WellDataFileName(ctx.ChangeFileName);
    auto restoreChanges = [&] {
        std::ofstream(changeFile, std::ios::binary | std::ios::trunc) << scanOrder;
    };
    auto openProject = [&] {
        restoreChanges();
        kovra::KOVRA_Close();
        fs::current_path(startDir);
        if (kovra::KOVRA_Open(dataDir.string().c_str()) != kovra::KOVRA_OK)
            Fail("cannot open the project");
        if (kovra::KOVRA_BeginRead() != kovra::KOVRA_DB_OK) Fail("cannot begin the read");
    };
    auto endRead = [] { kovra::KOVRA_EndRead(); };
    auto exportOnce = [&](const scan::wdf::OutputOpener& open) {
        log.ClearLines();
        ctx.ErrorCount = 0;
        scan::wdf::ExportWellDataFile(ctx, open);
        if (ctx.ErrorCount != 0) {
            for (const std::string& l : log.Lines())
                std::fprintf(stderr, "%s\n", l.c_str());
            Fail("the export listed errors");
        }
    };
    openProject();
    exportOnce(scan::wdf::OpenFileOutput);  // warms the page cache
    endRead();
    double wallExport = 0;
    const double tExport = Best(
        runs, openProject, [&] { exportOnce(scan::wdf::OpenFileOutput); }, endRead, &wallExport);
    const std::string kov = ReadBytes(dataDir / kovName);
    const std::string sortedChanges = ReadBytes(changeFile);
    const std::int32_t exportWells = ctx.WellDataFileWells;
    const double tExportNull = Best(
        runs, openProject,
        [&] {
            exportOnce(
                [&](const std::string&, std::string*) { return std::make_unique<NullOutput>(); });
        },
        endRead);
    // ---- 1b. the export with the well images on ----
    // The first night (no store: every section is new and is compressed and stored)
    // and a night that exports what the store already holds (every section's digest
    // matches, nothing is read back or rewritten): the same export with the tap.
    const fs::path imagesFile = dataDir / changes::kImagesFileName;
    std::int64_t imageText = 0;
    auto exportWithImages = [&] {
        changes::ImageTap tap;
        ctx.Tap = &tap;
        exportOnce(scan::wdf::OpenFileOutput);
        ctx.Tap = nullptr;
        imageText = tap.TextBytes();
    };
    // (--images-only: the first night once, so that a profile shows the other night)
    const double tImagesFirst = Best(
        imagesOnly ? 1 : runs,
        [&] {
            fs::remove(imagesFile);
            openProject();
        },
        exportWithImages, endRead);
    const double tImagesSame = Best(runs, openProject, exportWithImages, endRead);
    const double imagesSize = static_cast<double>(fs::file_size(imagesFile));
    if (imagesOnly) {
        std::printf("export %.3f s; with images: first night %.3f s (%.2fx), sections as stored"
                    " %.3f s (%.2fx); store %.1f MB for %.1f MB of text: %.3f\n",
                    tExport, tImagesFirst, tImagesFirst / tExport, tImagesSame,
                    tImagesSame / tExport, imagesSize / 1e6, static_cast<double>(imageText) / 1e6,
                    imagesSize / static_cast<double>(std::max<std::int64_t>(imageText, 1)));
        kovra::KOVRA_Close();
        kovra::KOVRA_Term();
        return 0;
    }
    kovra::KOVRA_Close();
    kovra::KOVRA_Term();
    fs::current_path(startDir);

    std::vector<std::string_view> lines;
    std::map<std::string, std::int64_t> keywords;
    for (std::size_t pos = 0; pos < kov.size();) {
        std::size_t end = kov.find("\r\n", pos);
        if (end == std::string::npos) end = kov.size();
        lines.emplace_back(kov.data() + pos, end + 2 - pos);
        const std::string_view l(kov.data() + pos, end - pos);
        if (!l.empty() && l[0] != '!') ++keywords[std::string(l.substr(0, l.find(',')))];
        pos = end + 2;
    }
    // the sorted change file's lines, without their line ends
    std::vector<std::string> sortedLines;
    for (std::size_t pos = 0; pos < sortedChanges.size();) {
        std::size_t end = sortedChanges.find('\n', pos);
        if (end == std::string::npos) end = sortedChanges.size();
        std::string l = sortedChanges.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.pop_back();
        sortedLines.push_back(std::move(l));
        pos = end + 1;
    }
    const double mb = static_cast<double>(kov.size()) / 1e6;

    // ---- 2. the floor of the whole export ----
    // Read: the change file, then the same rows of the same tables and columns the
    // export reads for its change records, a few set-based statements over all changed
    // wells on a fresh read-only connection inside one read transaction, every column
    // value taken once. Write: the export's bytes (its .kov file and the sorted change
    // file, held in memory) through the same kinds of buffered output.
    const fs::path databaseFile = dataDir / kovra::kProjectDatabaseFileName;
    const fs::path floorKov = dataDir / "floor.kov";
    const fs::path floorChanges = dataDir / "floor-changes.txt";
    sqlite3* floorDb = nullptr;
    auto floorBegin = [&] {
        restoreChanges();
        if (sqlite3_open_v2(databaseFile.c_str(), &floorDb, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            Fail("cannot open " + databaseFile.string());
        Exec(floorDb, "BEGIN; SELECT count(*) FROM sqlite_master;");
    };
    auto floorEnd = [&] {
        Exec(floorDb, "COMMIT");
        sqlite3_close_v2(floorDb);
        floorDb = nullptr;
    };
    auto floorWrite = [&] { WriteFloorFiles(floorKov, lines, floorChanges, sortedLines); };
    Counts floorCounts;
    Touch touch;
    double tFloorRead = 1e300, tFloorWrite = 0, wallFloor = 0;
    for (int r = 0; r < runs; ++r) {
        floorBegin();
        const auto w0 = Clock::now();
        const double c0 = CpuSeconds();
        Counts counts = FloorRead(floorDb, changeFile, touch);
        const double c1 = CpuSeconds();
        floorWrite();
        const double c2 = CpuSeconds();
        const double wall = Seconds(w0, Clock::now());
        floorEnd();
        if (r == 0 || (c2 - c0) < tFloorRead + tFloorWrite) {
            tFloorRead = c1 - c0;
            tFloorWrite = c2 - c1;
            wallFloor = wall;
        }
        floorCounts = std::move(counts);
    }
    const double tFloor = tFloorRead + tFloorWrite;

    // The checks: the floor wrote the export's bytes, and read the rows the export's
    // lines come from.
    bool mismatch = false;
    if (ReadBytes(floorKov) != kov) {
        std::fprintf(stderr, "MISMATCH: the floor's .kov bytes differ from the export's\n");
        mismatch = true;
    }
    if (ReadBytes(floorChanges) != sortedChanges) {
        std::fprintf(stderr,
                     "MISMATCH: the floor's sorted change file differs from the export's\n");
        mismatch = true;
    }
    fs::remove(floorKov);
    fs::remove(floorChanges);
    if (static_cast<std::size_t>(exportWells) != changedWells.size()) {
        std::fprintf(stderr, "MISMATCH: the export wrote %d wells, the change file names %zu\n",
                     exportWells, changedWells.size());
        mismatch = true;
    }
    std::set<std::string> kinds;
    for (const auto& [key, n] : keywords)
        if (key != "VERSION") kinds.insert(key);  // the file header's, not from a read
    for (const auto& [key, n] : floorCounts)
        kinds.insert(key);
    std::string countLine;
    for (const std::string& key : kinds) {
        const std::int64_t fromFile = keywords.count(key) ? keywords.at(key) : 0;
        const std::int64_t fromRows = floorCounts.count(key) ? floorCounts.at(key) : 0;
        if (fromFile != fromRows) {
            std::fprintf(
                stderr, "MISMATCH: %s: %lld lines in the .kov, the floor's rows give %lld\n",
                key.c_str(), static_cast<long long>(fromFile), static_cast<long long>(fromRows));
            mismatch = true;
        }
    }
    if (mismatch) Fail("the floor does not match the export; no ratio");

    Report("\nExport of %d change records of %zu wells: %.1f MB, %zu lines\n", ctx.ChangeCount,
           changedWells.size(), mb, lines.size());
    Report("  (CPU seconds, best of %d runs; the project opened afresh before each run)\n", runs);
    Report("  export to file                         %8.3f s   %7.1f MB/s  (wall %.3f s)\n",
           tExport, mb / tExport, wallExport);
    Report(
        "  export, bytes discarded                %8.3f s   (file writes: %.1f%% of the export)\n",
        tExportNull, 100.0 * (tExport - tExportNull) / tExport);
    Report("  export with images, first night        %8.3f s   (%.2fx the export: goal at most"
           " %.2fx: %s)\n",
           tImagesFirst, tImagesFirst / tExport, kImagesGoal,
           tImagesFirst / tExport <= kImagesGoal ? "met" : "MISSED");
    Report("  export with images, sections as stored %8.3f s   (%.2fx the export: goal at most"
           " %.2fx: %s)\n",
           tImagesSame, tImagesSame / tExport, kImagesGoal,
           tImagesSame / tExport <= kImagesGoal ? "met" : "MISSED");
    Report("  image store %.1f MB for %.1f MB of well data text: %.2f of it (goal under %.2f:"
           " %s)\n",
           imagesSize / 1e6, static_cast<double>(imageText) / 1e6,
           imagesSize / static_cast<double>(std::max<std::int64_t>(imageText, 1)), kImagesSizeGoal,
           imagesSize < kImagesSizeGoal * static_cast<double>(imageText) ? "met" : "MISSED");
    Report("  floor: bulk read of the same rows      %8.3f s\n", tFloorRead);
    Report(
        "  floor: writing the same bytes          %8.3f s   (.kov %.1f MB, sorted change file"
        " %.1f MB)\n",
        tFloorWrite, mb, static_cast<double>(sortedChanges.size()) / 1e6);
    Report("  floor: read + write                    %8.3f s   %7.1f MB/s  (wall %.3f s)\n", tFloor,
           mb / tFloor, wallFloor);
    Report(
        "  export vs bulk read of the same rows + writing the same bytes: %.2fx (information;"
        " the goal's floor adds formatting the numbers, below)\n",
        tExport / tFloor);
    Report(
        "  checked: the floor's bytes equal the export's; its rows give the .kov's line count"
        " of each of %zu keywords [%llu]\n",
        kinds.size(), static_cast<unsigned long long>(touch.sum % 10));

    // ---- 3. the writer alone, and the floor of the numbers ----
    // the same lines written from memory through the same buffered file output
    const fs::path floorFile = dataDir / "floor.kov";
    const double tLines = Best(runs, [&] {
        std::string error;
        auto out = scan::wdf::OpenFileOutput(floorFile.string(), &error);
        if (!out) Fail("cannot create " + floorFile.string() + ": " + error);
        for (std::string_view l : lines)
            out->Write(l.data(), l.size());
        if (!out->Close()) Fail("cannot write " + floorFile.string());
    });
    std::int64_t wholeDataLines = 0;
    const std::vector<Op> ops = RebuildOps(kov, &wholeDataLines);
    std::vector<Op> numbers;
    std::int64_t nFixed = 0, nGeneral = 0, nInt = 0;
    for (const Op& op : ops) {
        if (op.kind == Op::Fixed || op.kind == Op::General || op.kind == Op::Integer) {
            numbers.push_back(op);
            (op.kind == Op::Fixed ? nFixed : op.kind == Op::General ? nGeneral : nInt)++;
        }
    }
    // the same lines built from their fields by the line writer into the file
    const double tWriter = Best(runs, [&] {
        std::string error;
        auto out = scan::wdf::OpenFileOutput(floorFile.string(), &error);
        if (!out) Fail("cannot create " + floorFile.string() + ": " + error);
        scan::wdf::TextBuffers buffers{};
        scan::wdf::LineWriter w(out.get(), &buffers);
        Render(w, ops.data(), ops.data() + ops.size());
        if (!out->Close() || w.Failed()) Fail("cannot write " + floorFile.string());
    });
    if (ReadBytes(floorFile) != kov) Fail("the rebuilt lines differ from the export's");
    fs::remove(floorFile);

    std::size_t sink = 0;
    const int reps = 5;
    const double tForms = Best(runs, [&] { sink += FormatWithFieldForms(numbers, reps); });
    const double tToChars = Best(runs, [&] { sink += FormatWithToChars(numbers, reps); });
    const double count = static_cast<double>(numbers.size()) * reps;
    Report("\nNumbers of the file: %zu (%lld fixed, %lld general, %lld integer)\n", numbers.size(),
           static_cast<long long>(nFixed), static_cast<long long>(nGeneral),
           static_cast<long long>(nInt));
    Report("  field forms          %7.1f ns/number\n", 1e9 * tForms / count);
    Report("  floor: std::to_chars %7.1f ns/number\n", 1e9 * tToChars / count);
    Report("  ratio %.2fx (goal at most %gx: %s)   [%zu]\n", tForms / tToChars, kNumberGoal,
           tForms / tToChars <= kNumberGoal ? "met" : "MISSED", sink % 10);
    const double floorAll = tLines + tToChars / reps;
    Report(
        "\nThe line writer alone: the same %zu lines built from their fields into the file"
        " (%lld taken whole)\n",
        lines.size(), static_cast<long long>(wholeDataLines));
    Report("  line writer          %8.3f s   %7.1f MB/s\n", tWriter, mb / tWriter);
    Report(
        "  floor: the same bytes from memory to the file + std::to_chars of the numbers"
        " %8.3f s   %7.1f MB/s\n",
        floorAll, mb / floorAll);
    Report("  ratio %.2fx (goal at most %gx: %s)\n", tWriter / floorAll, kWriterGoal,
           tWriter / floorAll <= kWriterGoal ? "met" : "MISSED");

    // ---- the whole export against its whole floor ----
    // formatting at the speed of the faster of std::to_chars and the field forms
    const double tFormat = std::min(tToChars, tForms) / reps;
    const double tFloorWhole = tFloorRead + tFormat + tFloorWrite;
    Report(
        "\nThe whole export against reading the same rows in bulk (%.3f s), formatting the same"
        " numbers (%.3f s, the faster of std::to_chars and the field forms) and writing the same"
        " bytes (%.3f s): %.3f s\n",
        tFloorRead, tFormat, tFloorWrite, tFloorWhole);
    Report("  export %.3f s: ratio %.2fx (goal at most %.1fx: %s)\n", tExport,
           tExport / tFloorWhole, kExportGoal, tExport / tFloorWhole <= kExportGoal ? "met" : "MISSED");

    // ---- keywords ----
    const char* all[] = {"VERSION", "WELL",     "WELLNAME", "OPERATOR", "LEASE",   "SYMBOL",
                         "DATUM",   "TD",       "FIELD",    "FMATTD",   "PRODFM",  "REMARKS",
                         "SURFXY",  "BOTXY",    "TEXLOC1",  "TEXLOC2",  "OFFLOC1", "OFFLOC2",
                         "CONLOC1", "CONLOC2",  "NELOC",    "SURVEY",   "SURVREC", "SURVEND",
                         "CASING",  "LINER",    "CEMENT",   "PERF",     "PDTESTA", "PDTESTB",
                         "TREAT",   "FMTESTA",  "FMTESTB",  "RECOV",    "SHOW",    "CORE",
                         "TOP",     "ZONEITEM", "PROD",     "LOGHDR",   "LOGDATA", "LOGEND"};
    std::string missing;
    for (const char* k : all) {
        if (!keywords.count(k)) missing += std::string(" ") + k;
    }
    Report("\nKeywords: %zu kinds written;%s\n", keywords.size(),
           missing.empty() ? " every keyword of the format is present (SURFLL/BOTLL need a "
                             "lat/long projection)"
                           : (" missing:" + missing).c_str());
    std::fputs(g_report.c_str(), stdout);
    return 0;
}
