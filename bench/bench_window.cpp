// Benchmark of the window's share of a scan: the same full scan of a large sample
// project (default 100,000 wells, shared with bench_scans and reused when present)
// run from the main window on the offscreen platform (Scan button, report memo,
// progress bar, rate-limited event processing) and headless with the plain run log.
// The floor is the headless run; the ratio window / headless is printed once both
// runs wrote the same change file (and well data file with --kov), byte for byte;
// otherwise the program exits non-zero without a ratio.
//
// Goal: the window costs at most 1.1 times the headless run.
//
// Usage: bench_window [--wells W] [--dir DIR] [--rebuild] [--runs R] [--kov] [--interval MS]
//   DIR defaults to <temp>/rovaz-bench-scans-<W>; a complete project there is reused.
//   --kov also writes the well data file in both runs.
//   --interval MS sets the window's event interval (default: the window's own, 15 ms).
//   With BENCH_WINDOW_KEEP set, each run's compared outputs are kept in DIR
//   (headless.out, window.out).
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bench_project.h"
#include "kovradb.h"
#include "main_window.h"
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

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_window: %s\n", message.c_str());
    std::exit(2);
}

// Goal: the window's run at most this many times the headless run.
constexpr double kGoal = 1.1;

// A file's bytes ("" when it is missing).
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int wells = 100000;
    int runs = 3;
    bool rebuild = false;
    bool kov = false;
    int interval = -1;  // the window's own event interval
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--wells")
            wells = std::atoi(next().c_str());
        else if (a == "--dir")
            dir = next();
        else if (a == "--runs")
            runs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--rebuild")
            rebuild = true;
        else if (a == "--kov")
            kov = true;
        else if (a == "--interval")
            interval = std::atoi(next().c_str());
        else
            Fail("unknown argument " + a);
    }
    if (wells <= 0) Fail("--wells must be positive");
    if (dir.empty())
        dir = fs::temp_directory_path() / ("rovaz-bench-scans-" + std::to_string(wells));
    fs::create_directories(dir);
    dir = fs::absolute(dir);

    const std::int32_t today = bench::kToday;
    const std::int32_t days = bench::kDays;
    const fs::path ini = bench::PrepareSampleProject(dir, wells, rebuild);

    QApplication application(argc, argv);
    QTemporaryDir programDir;
    if (!programDir.isValid()) Fail("no temporary folder");

    // The window, set up as a user would: single project, the week of changes, all
    // data types, sorting on.
    app::AppEnvironment env;
    env.programDir = programDir.path();
    env.startDir = programDir.path();
    app::TMainForm1 window(env);
    kovra::SetConfirmHandler([](kovra::WindowHandle, kovra::ConfirmKind, const std::string&,
                                const std::string&) { return 1; });
    window.show();
    QApplication::processEvents();
    if (interval >= 0) window.RunLog().SetEventInterval(interval);
    auto* single = window.findChild<QRadioButton*>("rbSingleProject");
    auto* project = window.findChild<QLineEdit*>("EditSingleProject");
    auto* from = window.findChild<QDateEdit*>("fromdate");
    auto* thru = window.findChild<QDateEdit*>("thrudate");
    auto* sort = window.findChild<QCheckBox*>("ckSortRecs");
    auto* kovBox = window.findChild<QCheckBox*>("ckKwdFile");
    auto* scanButton = window.findChild<QPushButton*>("btnScan");
    if (!single || !project || !from || !thru || !sort || !kovBox || !scanButton)
        Fail("a control of the window is missing");
    single->setChecked(true);
    project->setText(QString::fromStdString(ini.string()));
    int y = 0, m = 0, d = 0;
    sample::CivilDate(today - days + 1, y, m, d);
    from->setDate(QDate(y, m, d));
    sample::CivilDate(today, y, m, d);
    thru->setDate(QDate(y, m, d));
    sort->setChecked(true);
    kovBox->setChecked(kov);

    // The headless run over the same settings, dates with the same time of day.
    const double fromDate = window.FromDateValue();
    const double thruDate = window.ThruDateValue();
    const scan::ScanOptionSet options = window.ReadScanOptions();
    scan::PlainRunLog plainLog;
    std::int32_t runErrors = 0;
    scan::ScanContext ctx;
    ctx.Log = &plainLog;
    ctx.RunErrorCount = &runErrors;
    const std::string startDir = fs::current_path().string();
    auto headless = [&] {
        fs::current_path(startDir);
        plainLog.ClearLines();
        plainLog.ClearAbort();
        runErrors = 0;
        ctx.StartDir = startDir;
        kovra::KOVRA_Init(nullptr, "");
        scan::ScanProject(ctx, ini.string(), options, fromDate, thruDate, kov, true, "");
        kovra::KOVRA_Term();
    };
    auto windowed = [&] { scanButton->click(); };

    // what each run leaves in the project's folder: the sorted change file and the
    // well data file (when written)
    const fs::path changeFile = ini.parent_path() / "bench" / "RovazAvivChanges.txt";
    const fs::path kovFile = fs::path(changeFile).replace_extension(".kov");
    // (the well data file without its "!Output By" line, which holds the time of
    // the run in the run's locale)
    auto outputs = [&] {
        std::string out = ReadBytes(changeFile);
        if (kov) {
            std::string k = ReadBytes(kovFile);
            const std::size_t at = k.find("!Output By ");
            if (at != std::string::npos) k.erase(at, k.find('\n', at) - at);
            out += "\n--\n" + k;
        }
        return out;
    };
    double bestHeadless = 1e300, bestWindow = 1e300;
    std::int32_t changesHeadless = 0, changesWindow = 0;
    bool sameOutputs = true;
    for (int r = 0; r < runs; ++r) {
        fs::remove(changeFile);
        fs::remove(kovFile);
        auto t0 = Clock::now();
        headless();
        bestHeadless = std::min(bestHeadless, Seconds(t0, Clock::now()));
        changesHeadless = ctx.ChangeCount;
        const std::string headlessOut = outputs();
        fs::remove(changeFile);
        fs::remove(kovFile);
        t0 = Clock::now();
        windowed();
        bestWindow = std::min(bestWindow, Seconds(t0, Clock::now()));
        const std::string windowOut = outputs();
        if (std::getenv("BENCH_WINDOW_KEEP")) {
            std::ofstream(dir / "headless.out", std::ios::binary) << headlessOut;
            std::ofstream(dir / "window.out", std::ios::binary) << windowOut;
        }
        sameOutputs = sameOutputs && !headlessOut.empty() && windowOut == headlessOut;
    }
    const QStringList report = window.ReportLines();
    for (const QString& line : report)
        if (line.endsWith(" Change Records Written")) changesWindow = line.split(' ')[0].toInt();
    if (runErrors != 0 || window.RunErrorCount() != 0) {
        for (const std::string& line : plainLog.Lines())
            if (line.rfind("####ERROR####", 0) == 0)
                std::fprintf(stderr, "headless: %s\n", line.c_str());
        for (const QString& line : report)
            if (line.startsWith("####ERROR####"))
                std::fprintf(stderr, "window: %s\n", line.toLocal8Bit().constData());
        Fail("the scans listed errors; the figures would not compare");
    }
    if (!sameOutputs)
        Fail("the window's change file" + std::string(kov ? " or well data file" : "") +
             " differs from the headless run's (or is missing); no ratio");
    if (changesHeadless != changesWindow)
        Fail("the window found " + std::to_string(changesWindow) + " change records, headless " +
             std::to_string(changesHeadless));

    std::printf(
        "Full scan of %d wells (%d change records, sort on, well data file %s), best of %d, "
        "window event interval %d ms\n",
        wells, changesHeadless, kov ? "on" : "off", runs, window.RunLog().EventInterval());
    std::printf("  headless (plain run log):        %8.3f s   (floor)\n", bestHeadless);
    std::printf("  window (offscreen, Scan button):  %8.3f s\n", bestWindow);
    std::printf("  report lines: headless %zu, window %lld\n", plainLog.Lines().size(),
                static_cast<long long>(report.size()));
    const double ratio = bestWindow / bestHeadless;
    std::printf("  ratio window / headless: %.3f   (goal <= %.1f: %s)\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");

    // The run log calls of the scans' well loops: how many one headless scan made,
    // and what a pair of them (abort poll and progress step) costs on each run log.
    std::printf("  run log calls of the headless scan: %lld abort polls, %lld progress steps\n",
                static_cast<long long>(plainLog.PollCount()),
                static_cast<long long>(plainLog.ProgressCalls()));
    constexpr std::int32_t kPairs = 20000000;
    auto perPair = [&](scan::RunLog& log) {
        const auto start = Clock::now();
        bool aborted = false;
        for (std::int32_t i = 0; i < kPairs; ++i) {
            aborted |= log.AbortRequested();
            log.SetProgress(0, kPairs, i);
        }
        const double ns =
            std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kPairs;
        return aborted ? -ns : ns;
    };
    scan::PlainRunLog quiet;
    std::printf("  one abort poll and progress step: window %.1f ns, plain run log %.1f ns\n",
                perPair(window.RunLog()), perPair(quiet));
    kovra::SetConfirmHandler(nullptr);
    return 0;
}
