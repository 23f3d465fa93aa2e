// Benchmark of a project on a PostgreSQL server against the same project as an
// SQLite file: the nightly batch scan of every data type in all-wells mode with
// the well data file, on the 100,000-well sample project (built once, reused) and
// on its copy in a schema of a server on this machine (Unix socket), in one run,
// in wall time. Prints the round trips each scan sent to the server, and how they
// grow from a project a tenth of the size. The two scans must give the same change
// file and .kov byte for byte, or the program exits non-zero without a ratio.
//
//   bench_server [--wells N] [--dir DIR] [--rebuild] [--conninfo CONNINFO]
//
// Without --conninfo it starts a throwaway server of its own with
// scripts/pg-test-server.sh and stops it at the end.
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_project.h"
#include "data_types.h"
#include "kovradb.h"
#include "pg_store.h"
#include "plain_runlog.h"
#include "scan_context.h"
#include "server_project.h"

namespace fs = std::filesystem;

namespace {

// Goals: the nightly scan with the .kov on the server within this many times SQLite's
// wall time; the same scan without the .kov within kScanOnlyGoal times; the peak
// memory of a process that runs the scan with the .kov on the server within
// kMemoryGoal times that of one on SQLite (each measured in a fresh process of
// its own, which reports its high-water mark).
constexpr double kServerGoal = 2.0;
constexpr double kScanOnlyGoal = 2.0;
constexpr double kMemoryGoal = 1.25;

const std::vector<scan::DataType> kAllTypes = scan::DataTypeCodes();

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where two files first differ: the line number and both lines.
std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = static_cast<bool>(std::getline(x, la));
        const bool gb = static_cast<bool>(std::getline(y, lb));
        if (!ga && !gb) return "equal";
        if (ga != gb || la != lb)
            return "line " + std::to_string(n) + ": SQLite \"" + (ga ? la : "<end>") +
                   "\", server \"" + (gb ? lb : "<end>") + "\"";
    }
}

struct Run {
    double seconds = 0;
    std::uint64_t roundTrips = 0;
    std::string changes, kov;
    std::int32_t errors = 0;
    std::string report;
};

Run ScanOnce(const fs::path& ini, const fs::path& dataDir, bool withKov = true,
             bool readOutputs = true) {
    fs::remove(dataDir / scan::kDefaultChangeFileName);
    scan::PlainRunLog log;
    std::int32_t runErrors = 0;
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    ctx.Clock = [] { return bench::kToday + 0.75; };
    scan::ScanOptionSet options{};
    for (scan::DataType t : kAllTypes)
        options[static_cast<std::size_t>(t)] = true;
    const fs::path saved = fs::current_path();
    const std::uint64_t tripsBefore = kovra::store::PgTotalRoundTrips();
    const auto start = std::chrono::steady_clock::now();
    kovra::KOVRA_Init(nullptr, "");
    scan::ScanProject(ctx, ini.string(), options, bench::kToday - bench::kDays + 1,
                      bench::kToday + 18.0 / 24.0, withKov, true, "");
    kovra::KOVRA_Term();
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.roundTrips = kovra::store::PgTotalRoundTrips() - tripsBefore;
    fs::current_path(saved);
    r.errors = runErrors;
    r.report = log.Text();
    if (readOutputs) {
        r.changes = ReadBytes(dataDir / scan::kDefaultChangeFileName);
        r.kov = ReadBytes(dataDir / (std::string(scan::kChangesBaseName) + ".kov"));
    }
    return r;
}

// This program's own path, for the measuring children.
std::string g_self;

// The peak resident memory, in MiB, of a fresh process (this program run again
// with --child-scan) that runs the scan with the .kov; -1 when it failed or its
// scan reported errors. The child reports its own high-water mark (VmHWM), which
// starts anew at the exec: the resident memory of the process forked from this
// one, before the exec, is not its own.
double PeakMiB(const fs::path& ini, const fs::path& dataDir) {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(g_self.c_str(), g_self.c_str(), "--child-scan", ini.c_str(), dataDir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const std::size_t at = out.find("PEAK ");
    if (at == std::string::npos) return -1;
    return std::atof(out.c_str() + at + 5) / 1024.0;  // kB
}

// The process's own peak resident memory in kB (VmHWM), or -1.
long OwnPeakKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

std::string Run1(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

struct Pair {
    Run lite, server;
    double liteScanOnly = 0, serverScanOnly = 0;  // the same scans without the .kov
    double litePeakMiB = -1, serverPeakMiB = -1;  // a scan with the .kov in a child process
    bool same = false;
};

// The project of `wells` wells in dir, on SQLite and on the server: best of
// `repeats` scans each, alternating.
Pair Measure(const fs::path& dir, int wells, bool rebuild, const std::string& conninfo,
             int repeats) {
    const fs::path ini = bench::PrepareSampleProject(dir, wells, rebuild);
    const fs::path dataDir = dir / "bench";
    const std::string schema = "bench_" + std::to_string(wells);
    // The copy's data directory has the original's name (the .kov names the
    // project by it), in a folder of its own.
    const fs::path serverDir = dir / "server" / "bench";
    const fs::path serverIni = dir / "server" / "bench.ini";
    bool copied = fs::exists(serverIni);
    if (copied) {
        // A copy made on another server (an earlier run's own) is made anew.
        try {
            copied = kovra::ReadProjectIni(serverIni).location.conninfo == conninfo;
        } catch (const std::exception&) {
            copied = false;
        }
    }
    if (rebuild || !copied) {
        std::printf("Copying it to schema %s of the server ...\n", schema.c_str());
        std::fflush(stdout);
        fs::create_directories(serverDir);
        // The benchmark's own schema, left by an earlier run, goes first.
        if (PGconn* c = PQconnectdb(conninfo.c_str()); PQstatus(c) == CONNECTION_OK) {
            if (char* quoted = PQescapeIdentifier(c, schema.c_str(), schema.size())) {
                PQclear(PQexec(c, "SET client_min_messages = warning"));
                PQclear(PQexec(c, (std::string("DROP SCHEMA IF EXISTS ") + quoted + " CASCADE").c_str()));
                PQfreemem(quoted);
            }
            PQfinish(c);
        }
        // A copy left by an earlier run on another server is made anew.
        const auto stats = kovra::CopyProject(kovra::ProjectLocation::InDirectory(dataDir),
                                              kovra::ProjectLocation::OnServer(conninfo, schema));
        std::printf("  %lld rows in %.1f s\n", static_cast<long long>(stats.rows), stats.seconds);
        kovra::WriteProjectIni(serverIni, "bench",
                               kovra::ProjectLocation::OnServer(conninfo, schema));
    }
    Pair best;
    // Memory first, while this process holds no result its children would inherit.
    best.litePeakMiB = PeakMiB(ini, dataDir);
    best.serverPeakMiB = PeakMiB(serverIni, serverDir);
    for (int i = 0; i < repeats; ++i) {
        Run lite = ScanOnce(ini, dataDir);
        Run server = ScanOnce(serverIni, serverDir);
        if (i == 0 || lite.seconds < best.lite.seconds) best.lite = std::move(lite);
        if (i == 0 || server.seconds < best.server.seconds) best.server = std::move(server);
    }
    for (int i = 0; i < repeats; ++i) {
        const double lite = ScanOnce(ini, dataDir, false).seconds;
        const double server = ScanOnce(serverIni, serverDir, false).seconds;
        if (i == 0 || lite < best.liteScanOnly) best.liteScanOnly = lite;
        if (i == 0 || server < best.serverScanOnly) best.serverScanOnly = server;
    }
    best.same = best.lite.errors == 0 && best.server.errors == 0 && best.litePeakMiB > 0 &&
                best.serverPeakMiB > 0 &&
                best.lite.changes == best.server.changes && best.lite.kov == best.server.kov &&
                !best.lite.changes.empty();
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    g_self = fs::canonical("/proc/self/exe").string();
    if (argc == 4 && std::string(argv[1]) == "--child-scan") {
        const bool ok = ScanOnce(argv[2], argv[3], true, false).errors == 0;
        std::printf("PEAK %ld\n", OwnPeakKiB());
        return ok ? 0 : 1;
    }
    int wells = 100000;
    fs::path dir = fs::temp_directory_path() / "rovaz-bench-server";
    bool rebuild = false;
    std::string conninfo;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--wells" && i + 1 < argc)
            wells = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--rebuild")
            rebuild = true;
        else if (a == "--conninfo" && i + 1 < argc)
            conninfo = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: bench_server [--wells N] [--dir DIR] [--rebuild] "
                         "[--conninfo CONNINFO]\n");
            return 2;
        }
    }
    std::string state;
    if (conninfo.empty()) {
        // A throwaway server of our own, stopped at the end.
        state = (fs::temp_directory_path() / ("rovaz-bench-pg-" + std::to_string(getpid()))).string();
        const std::string script = std::string(ROVAZ_SOURCE_DIR) + "/scripts/pg-test-server.sh";
        std::printf("%s", Run1(script + " start " + state + " 2>&1").c_str());
        std::ifstream in(state);
        std::getline(in, conninfo);
        if (conninfo.empty()) {
            std::fprintf(stderr, "bench_server: the server did not start: %s\n",
                         ReadBytes(state + ".log").c_str());
            return 1;
        }
        rebuild = true;  // a new server holds no copy yet
    }
    auto stop = [&] {
        if (!state.empty())
            Run1(std::string(ROVAZ_SOURCE_DIR) + "/scripts/pg-test-server.sh stop " + state +
                 " 2>&1");
    };

    fs::create_directories(dir);
    const Pair small = Measure(dir / ("w" + std::to_string(wells / 10)), wells / 10, rebuild,
                               conninfo, 2);
    const Pair big = Measure(dir / ("w" + std::to_string(wells)), wells, rebuild, conninfo, 3);
    stop();

    std::printf("\nNightly batch scan, every data type, all wells, sorted, with the .kov\n");
    for (const Pair* p : {&small, &big}) {
        const int n = p == &small ? wells / 10 : wells;
        std::printf("  %7d wells: change file %zu bytes, .kov %zu bytes\n", n,
                    p->lite.changes.size(), p->lite.kov.size());
        if (!p->same) {
            std::printf("  MISMATCH: the server's change file or .kov differs from SQLite's"
                        " (or a scan reported errors, or a measuring child failed)\n  change files: %s\n  .kov: %s\n%s\n%s\n",
                        FirstDifference(p->lite.changes, p->server.changes).c_str(),
                        FirstDifference(p->lite.kov, p->server.kov).c_str(),
                        p->lite.report.c_str(), p->server.report.c_str());
            return 1;
        }
        std::printf("    SQLite file      %8.3f s wall   (scan without the .kov %.3f s)"
                    "   peak %.1f MiB\n",
                    p->lite.seconds, p->liteScanOnly, p->litePeakMiB);
        std::printf("    server (socket)  %8.3f s wall   (scan without the .kov %.3f s)"
                    "   peak %.1f MiB   round trips %llu\n",
                    p->server.seconds, p->serverScanOnly, p->serverPeakMiB,
                    static_cast<unsigned long long>(p->server.roundTrips));
    }
    const double ratio = big.server.seconds / big.lite.seconds;
    std::printf("  server / SQLite at %d wells, with the .kov: ratio %.2f   goal <= %g: %s\n",
                wells, ratio, kServerGoal, ratio <= kServerGoal ? "met" : "MISSED");
    const double scanOnly = big.serverScanOnly / big.liteScanOnly;
    std::printf("  server / SQLite at %d wells, the scan without the .kov: ratio %.2f"
                "   goal <= %g: %s\n",
                wells, scanOnly, kScanOnlyGoal, scanOnly <= kScanOnlyGoal ? "met" : "MISSED");
    const double memory = big.serverPeakMiB / big.litePeakMiB;
    std::printf("  server / SQLite at %d wells, peak memory: ratio %.2f   goal <= %g: %s\n",
                wells, memory, kMemoryGoal, memory <= kMemoryGoal ? "met" : "MISSED");
    std::printf("  round trips at %d wells / at %d wells: %.2f (a tenth of the wells: 1 would"
                " mean no growth)\n",
                wells, wells / 10,
                static_cast<double>(big.server.roundTrips) /
                    static_cast<double>(std::max<std::uint64_t>(small.server.roundTrips, 1)));
    return 0;
}
