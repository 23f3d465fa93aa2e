// Benchmark of the well data file export on a sample project whose recent scan
// changed about 10,000 wells with every data type (logs of thousands of samples).
//
// 1. The scan (all fifteen types, no export) writes the change file once; each run
//    restores that unsorted file and times ExportWellDataFile writing the .kov file.
//    The same export into an output that only counts bytes shows the share of the
//    file writes.
// 2. Floor of the bytes: the same lines written from memory through the same
//    buffered file output (and in one block).
// 3. The line writer alone: the same lines rebuilt from their fields (numbers read
//    back with their forms) through LineWriter into the file, against the floor of
//    writing the bytes from memory plus std::to_chars of the numbers. Floor of the
//    numbers: every number field of the file read back with its form
//    (fixed with n decimals, general, integer) and formatted again, next to
//    std::to_chars of the same numbers (fixed with n decimals, general with 15
//    digits, integer).
//
// Goal: formatting a number at most 2 times std::to_chars, writing a line at most 2
// times the raw write floor; the whole export is dominated by the library's reads.
//
// Usage: bench_export [--wells W] [--changed S] [--logs L] [--dir DIR] [--rebuild] [--runs R]
//   defaults: 21000 wells (about 10,000 changed), changed share 0.5, log share 0.25, 3 runs;
//   DIR defaults to <temp>/rovaz-bench-export-<W>; a complete project there is reused.
#include <time.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_project.h"
#include "export_internal.h"
#include "field_forms.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "sample_project.h"
#include "scan_context.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// CPU time of this process: the machine may be shared, so the figures are CPU
// seconds (wall seconds are printed beside the export's).
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Best of runs: CPU seconds; *wall (when given) gets the wall seconds of that run.
template <typename Fn>
double Best(int runs, Fn fn, double* wall = nullptr) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        const double c0 = CpuSeconds();
        fn();
        const double cpu = CpuSeconds() - c0;
        if (cpu < best) {
            best = cpu;
            if (wall) *wall = Seconds(t0, Clock::now());
        }
    }
    return best;
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_export: %s\n", message.c_str());
    std::exit(2);
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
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

// The fields of a data line (quoted fields without their quotes, marked).
struct Field {
    std::string_view text;
    bool quoted;
};

std::vector<Field> SplitFields(std::string_view line) {
    std::vector<Field> fields;
    std::size_t p = line.find(',');
    while (p != std::string_view::npos && p < line.size()) {
        ++p;
        if (p < line.size() && line[p] == '"') {
            // a quoted field ends at a quote followed by a comma or the end
            std::size_t q = p + 1;
            while (q < line.size() &&
                   !(line[q] == '"' && (q + 1 == line.size() || line[q + 1] == ',')))
                ++q;
            fields.push_back({line.substr(p + 1, q - p - 1), true});
            p = q + 1 < line.size() ? q + 1 : std::string_view::npos;
        } else {
            const std::size_t e = line.find(',', p);
            fields.push_back({line.substr(p, e == std::string_view::npos ? e : e - p), false});
            p = e;
        }
    }
    return fields;
}

// [-]digits[.digits][E[-]digits]: the shape of the number forms (a date text such
// as 2024-01-15 is not one).
bool IsNumberText(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (!digits()) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && t[i] == 'E') {
        ++i;
        if (i < t.size() && t[i] == '-') ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Reads a number written by the field forms back (exponent "E030" included).
double ReadNumber(std::string_view t) {
    std::string s(t);
    return std::strtod(s.c_str(), nullptr);
}

// One step of rebuilding a line of the file through the line writer.
struct Op {
    enum Kind { WholeLine, Key, Fixed, General, Integer, Quoted, Raw, End } kind;
    std::string_view text;
    double value = 0;
    int decimals = 0;
    std::int32_t integer = 0;
};

// The number field as its form, or false when the text is not one the forms make.
bool NumberOp(const Field& f, Op* op) {
    if (!IsNumberText(f.text)) return false;
    if (f.quoted) {
        *op = {Op::General, {}, ReadNumber(f.text), 0, 0};
        return true;
    }
    const std::size_t dot = f.text.find('.');
    const std::size_t exp = f.text.find('E');
    if (exp != std::string_view::npos) {
        // exponent form: the padding of the exponent tells 3 (E030) or 4 (E0030)
        // decimals; 1E30 is the same for 2 and 5 or more
        const std::size_t digits = f.text.size() - exp - 1;
        *op = {Op::Fixed, {}, ReadNumber(f.text), digits == 3 ? 3 : digits == 4 ? 4 : 2, 0};
    } else if (dot != std::string_view::npos) {
        *op = {Op::Fixed, {}, ReadNumber(f.text), static_cast<int>(f.text.size() - dot - 1), 0};
    } else {
        std::int32_t v = 0;
        std::from_chars(f.text.data(), f.text.data() + f.text.size(), v);
        *op = {Op::Integer, {}, 0, 0, v};
    }
    return true;
}

void Render(scan::wdf::LineWriter& w, const Op* begin, const Op* end) {
    for (const Op* op = begin; op != end; ++op) {
        switch (op->kind) {
            case Op::WholeLine:
                w.Line(op->text);
                break;
            case Op::Key:
                w.Key(op->text);
                break;
            case Op::Fixed:
                w.Fixed(op->value, op->decimals);
                break;
            case Op::General:
                w.General(op->value);
                break;
            case Op::Integer:
                w.Int(op->integer);
                break;
            case Op::Quoted:
                w.Quoted(op->text);
                break;
            case Op::Raw:
                w.Put(',').Put(op->text);
                break;
            case Op::End:
                w.End();
                break;
        }
    }
}

// Collects what it is given in memory.
class MemoryOutput : public scan::wdf::OutputStream {
  public:
    bool Write(const char* data, std::size_t size) override {
        text.append(data, size);
        return true;
    }
    bool Close() override { return true; }
    std::string text;
};

// The file's lines as steps that rebuild them: data lines field by field in their
// forms, comment lines whole. A line whose rebuilt text differs (a text field that
// holds a quote and a comma, which the split cannot tell) is taken whole.
std::vector<Op> RebuildOps(const std::string& kov, std::int64_t* wholeDataLines) {
    std::vector<Op> ops;
    std::vector<Op> lineOps;
    scan::wdf::TextBuffers buffers{};
    MemoryOutput check;
    scan::wdf::LineWriter w(&check, &buffers);
    *wholeDataLines = 0;
    for (std::size_t pos = 0; pos < kov.size();) {
        std::size_t end = kov.find("\r\n", pos);
        if (end == std::string::npos) end = kov.size();
        const std::string_view line(kov.data() + pos, end - pos);
        pos = end + 2;
        if (line.empty() || line[0] == '!') {
            ops.push_back({Op::WholeLine, line, 0, 0, 0});
            continue;
        }
        lineOps.clear();
        lineOps.push_back({Op::Key, line.substr(0, line.find(',')), 0, 0, 0});
        for (const Field& f : SplitFields(line)) {
            Op op{};
            if (NumberOp(f, &op)) {
                lineOps.push_back(op);
            } else {
                lineOps.push_back({f.quoted ? Op::Quoted : Op::Raw, f.text, 0, 0, 0});
            }
        }
        lineOps.push_back({Op::End, {}, 0, 0, 0});
        check.text.clear();
        Render(w, lineOps.data(), lineOps.data() + lineOps.size());
        if (check.text.size() == line.size() + 2 && check.text.compare(0, line.size(), line) == 0) {
            ops.insert(ops.end(), lineOps.begin(), lineOps.end());
        } else {
            ops.push_back({Op::WholeLine, line, 0, 0, 0});
            ++*wholeDataLines;
        }
    }
    return ops;
}

}  // namespace

int main(int argc, char** argv) {
    int wells = 21000;
    double changed = 0.5;
    double logs = 0.25;
    int runs = 3;
    bool rebuild = false;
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
        } else {
            Fail("unknown argument " + a +
                 " (use --wells W --changed S --logs L --dir DIR --rebuild --runs R)");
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
    scan::ScanOptionSet options{};
    for (int code : {10, 20, 21, 30, 32, 34, 36, 38, 40, 42, 44, 60, 65, 70, 75})
        options[static_cast<std::size_t>(code)] = true;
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
    if (kovra::KOVRA_Open(dataDir.string().c_str()) != kovra::KOVRA_OK)
        Fail("cannot open the project");
    const std::string kovName = scan::wdf::WellDataFileName(ctx.ChangeFileName);
    auto exportOnce = [&](const scan::wdf::OutputOpener& open) {
        std::ofstream(changeFile, std::ios::binary | std::ios::trunc) << scanOrder;
        log.ClearLines();
        ctx.ErrorCount = 0;
        scan::wdf::ExportWellDataFile(ctx, open);
        if (ctx.ErrorCount != 0) {
            for (const std::string& l : log.Lines())
                std::fprintf(stderr, "%s\n", l.c_str());
            Fail("the export listed errors");
        }
    };
    exportOnce(scan::wdf::OpenFileOutput);  // warms the page cache
    double wallExport = 0;
    const double tExport = Best(
        runs, [&] { exportOnce(scan::wdf::OpenFileOutput); }, &wallExport);
    NullOutput* lastNull = nullptr;
    const double tExportNull = Best(runs, [&] {
        exportOnce([&](const std::string&, std::string*) {
            auto out = std::make_unique<NullOutput>();
            lastNull = out.get();
            return out;
        });
    });
    (void)lastNull;
    const std::string kov = ReadBytes(dataDir / kovName);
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
    const double mb = static_cast<double>(kov.size()) / 1e6;

    std::printf("\nExport of %d change records of %zu wells: %.1f MB, %zu lines\n", ctx.ChangeCount,
                changedWells.size(), mb, lines.size());
    std::printf("  (CPU seconds; the export took %.3f s of wall time)\n", wallExport);
    std::printf("  export to file            %8.3f s   %7.1f MB/s\n", tExport, mb / tExport);
    std::printf(
        "  export, bytes discarded   %8.3f s   %7.1f MB/s  (file writes: %.1f%% of the export)\n",
        tExportNull, mb / tExportNull, 100.0 * (tExport - tExportNull) / tExport);

    // ---- 2. floor of the bytes ----
    const fs::path floorFile = dataDir / "floor.kov";
    const double tLines = Best(runs, [&] {
        std::string error;
        auto out = scan::wdf::OpenFileOutput(floorFile.string(), &error);
        if (!out) Fail("cannot create " + floorFile.string() + ": " + error);
        for (std::string_view l : lines)
            out->Write(l.data(), l.size());
        if (!out->Close()) Fail("cannot write " + floorFile.string());
    });
    const double tBlock = Best(runs, [&] {
        std::FILE* f = std::fopen(floorFile.string().c_str(), "wb");
        if (!f || std::fwrite(kov.data(), 1, kov.size(), f) != kov.size() || std::fclose(f) != 0)
            Fail("cannot write " + floorFile.string());
    });
    fs::remove(floorFile);
    std::printf("  floor: same lines, memory to file  %8.3f s   %7.1f MB/s\n", tLines, mb / tLines);
    std::printf("  floor: one block, memory to file   %8.3f s   %7.1f MB/s\n", tBlock, mb / tBlock);
    std::printf("  export / line-write floor: %.1fx (the rest is the library's record reads)\n",
                tExport / tLines);

    // ---- 3. the writer alone, and the floor of the numbers ----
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
    char buf[128];
    const int reps = 5;
    const double tForms = Best(runs, [&] {
        for (int r = 0; r < reps; ++r) {
            for (const Op& n : numbers) {
                char* e = n.kind == Op::Fixed     ? scan::wdf::FormatFixed(buf, n.value, n.decimals)
                          : n.kind == Op::General ? scan::wdf::FormatGeneral(buf, n.value)
                                                  : scan::wdf::FormatInteger(buf, n.integer);
                sink += static_cast<std::size_t>(e - buf);
            }
        }
    });
    const double tToChars = Best(runs, [&] {
        for (int r = 0; r < reps; ++r) {
            for (const Op& n : numbers) {
                std::to_chars_result e{};
                if (n.kind == Op::Fixed) {
                    e = std::to_chars(buf, buf + sizeof buf, n.value, std::chars_format::fixed,
                                      n.decimals);
                } else if (n.kind == Op::General) {
                    e = std::to_chars(buf, buf + sizeof buf, n.value, std::chars_format::general,
                                      15);
                } else {
                    e = std::to_chars(buf, buf + sizeof buf, n.integer);
                }
                sink += static_cast<std::size_t>(e.ptr - buf);
            }
        }
    });
    const double count = static_cast<double>(numbers.size()) * reps;
    std::printf("\nNumbers of the file: %zu (%lld fixed, %lld general, %lld integer)\n",
                numbers.size(), static_cast<long long>(nFixed), static_cast<long long>(nGeneral),
                static_cast<long long>(nInt));
    std::printf("  field forms          %7.1f ns/number\n", 1e9 * tForms / count);
    std::printf("  floor: std::to_chars %7.1f ns/number\n", 1e9 * tToChars / count);
    std::printf("  ratio %.2fx (goal at most 2x)   [%zu]\n", tForms / tToChars, sink % 10);
    const double floorAll = tLines + tToChars / reps;
    std::printf(
        "\nThe line writer alone: the same %zu lines built from their fields into the file"
        " (%lld taken whole)\n",
        lines.size(), static_cast<long long>(wholeDataLines));
    std::printf("  line writer          %8.3f s   %7.1f MB/s\n", tWriter, mb / tWriter);
    std::printf("  floor: memory to file + std::to_chars of the numbers %8.3f s   %7.1f MB/s\n",
                floorAll, mb / floorAll);
    std::printf("  ratio %.2fx (goal at most 2x)\n", tWriter / floorAll);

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
    std::printf("\nKeywords: %zu kinds written;%s\n", keywords.size(),
                missing.empty() ? " every keyword of the format is present (SURFLL/BOTLL need a "
                                  "lat/long projection)"
                                : (" missing:" + missing).c_str());
    return 0;
}
