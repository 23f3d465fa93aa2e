// Benchmark of the project database library's hot entry points, each held
// against a floor that reads the same rows the same way:
//
// 1. Per-call lookups: every well once, in a shuffled order, through the entry
//    point, against one prepared point lookup per call (bind, step, reset).
// 2. One group in ascending WSN order: the entry point called once per well of the
//    project in ascending WSN order (as the scans call it), against one statement
//    stepping that group's rows in WSN order and matching them to the wells.
// 3. Bulk queries: one library call against one statement returning the same rows
//    through the same index (the date index the library's statement reads), sorted
//    by WSN in memory as the library sorts them.
//
// Every comparison checks that the library and the floor give the same answer for
// every well (or the same rows), and each bulk floor that EXPLAIN QUERY PLAN gives
// it the plan of a statement the library ran for the call; on a mismatch the
// program names it, prints no ratio and exits with status 1. Before every timed run the project is closed and
// opened again and the floor's connection is opened afresh, so both start without
// anything held in memory (the file itself stays in the system's cache); each run
// reads inside one read transaction (KOVRA_BeginRead for the library, BEGIN for the
// floor), as the scans read. Times are CPU seconds of this process (the machine may
// be shared), best of the runs.
//
// Usage: bench_dbapi [--wells N] [--dir DIR] [--rebuild]
//   N defaults to 100000 (at least 100); DIR defaults to <temp>/rovaz-bench-dbapi-<N>;
//   a complete project there is reused.
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_types.h"
#include "project_builder.h"
#include "query_plans.h"

namespace fs = std::filesystem;
using namespace kovra;
using Clock = std::chrono::steady_clock;
using bench::PlansOfLibraryCall;
using bench::QueryPlan;

namespace {

constexpr double kBaseDay = 45000;  // dates spread over the 365 days before this
constexpr int kTopsItems = 4;
constexpr int kZoneItems = 2;
constexpr int kLogs = 3;
constexpr int kStreams = 2;
// Goal: each entry point at most this many times its floor, in CPU time.
constexpr double kGoal = 1.5;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

void BuildProject(const fs::path& dir, int wells) {
    auto t0 = Clock::now();
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto b = ProjectBuilder::Create(dir / "bench.ini", "data");
    Exec(b.Db(), "PRAGMA synchronous = OFF; PRAGMA cache_size = -200000;");
    std::mt19937 rng(12345);
    auto day = [&] { return kBaseDay - static_cast<int>(rng() % 365); };
    auto frac = [&] { return (rng() % 1440) / 1440.0; };

    b.Begin();
    b.AddZone(1, "FORMATION TOPS");
    b.AddZone(2, "RESERVOIR");
    for (int i = 1; i <= kTopsItems; ++i)
        b.AddZoneField(1, i, 'Z', "TOP " + std::to_string(i), "T" + std::to_string(i));
    for (int i = 1; i <= kZoneItems; ++i)
        b.AddZoneField(2, 100 + i, 'Z', "POROSITY " + std::to_string(i), "P" + std::to_string(i));
    for (int l = 1; l <= kLogs; ++l)
        b.AddLog(l, "LOG " + std::to_string(l));
    for (int s = 1; s <= kStreams; ++s)
        b.AddProdStream(s, s == 1 ? "OIL" : "GAS");

    LogData log;
    log.top = 1000;
    log.step = 0.5;
    log.samples.resize(64);
    for (std::size_t i = 0; i < log.samples.size(); ++i)
        log.samples[i] = 50 + std::sin(i * 0.1) * 20;
    log.base = log.top + log.step * 63;
    ProdMonths months;
    for (int m = 0; m < 12; ++m)
        months[m] = 100.0 + m;

    for (int w = 1; w <= wells; ++w) {
        WellHeader h;
        h.wsn = w;
        h.wellId = "42-" + std::to_string(100000000 + w);
        h.name1 = "UNIT " + std::to_string(w % 997);
        h.name2 = std::to_string(w % 50);
        h.operator1 = "OPERATOR " + std::to_string(w % 211);
        h.lease1 = "LEASE " + std::to_string(w % 3001);
        h.field = "FIELD " + std::to_string(w % 71);
        h.fmAtTd = "ELLENBURGER";
        h.datumZoneId = 2;
        h.datumItemId = 3;
        b.AddWell(h, day() + frac());
        if (w % 10) b.SetLocationChangeDate(w, day() + frac());
        if (w % 3 == 0) {
            b.SetDeviated(w, true);
            b.SetSurveyChangeDate(w, day() + frac());
        }
        for (int t = TableId::Cores; t <= TableId::Shows; ++t)
            if ((w + t) % 5 < 3) b.SetDateChanged(w, t, 0, day() + frac());
        for (int i = 1; i <= kTopsItems; ++i)
            b.SetZoneValue(1, i, w, ZoneValue{-1000.0 - i * 100 - w % 100, "", ""}, day() + frac());
        for (int i = 1; i <= kZoneItems; ++i)
            if (w % 2) b.SetZoneValue(2, 100 + i, w, ZoneValue{0.1 * i, "", ""}, day() + frac());
        for (int l = 1; l <= kLogs; ++l)
            if ((w + l) % 10 == 0) b.SetLogData(w, l, log, day() + frac());
        for (int s = 1; s <= kStreams; ++s)
            if ((w + s) % 2 == 0) {
                if (w % 20 < 2) {
                    b.SetProdYear(w, s, 2022, months, day() + frac());
                    b.SetProdYear(w, s, 2023, months, day() + frac());
                } else {
                    b.SetProdChangeDate(w, s, day() + frac());
                }
            }
        if (w % 20000 == 0) {
            b.Commit();
            b.Begin();
        }
    }
    b.Commit();
    Exec(b.Db(), "ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);");
    b.Close();
    std::ofstream(dir / "complete") << wells << "\n";
    std::printf("built %d-well project in %.1f s\n", wells, Seconds(t0, Clock::now()));
}

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "bench_dbapi: %s\n", message.c_str());
    std::exit(1);
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// A fresh start and its end around each timed run, both untimed.
struct Session {
    std::function<void()> begin, end;
};

// Best of `reps` runs of fn in CPU seconds, each inside its own session.
double Best(int reps, const Session& session, const std::function<void()>& fn) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        session.begin();
        const double c0 = CpuSeconds();
        fn();
        best = std::min(best, CpuSeconds() - c0);
        session.end();
    }
    return best;
}

// The library's project, closed and opened again before each timed library run,
// which runs inside one read transaction as the scans run.
struct LibraryProject {
    fs::path data;
    void Begin() const {
        KOVRA_Close();
        if (std::int32_t rc = KOVRA_Open(data.c_str()); rc != KOVRA_OK)
            Fail("cannot open the project (rc " + std::to_string(rc) + "; try --rebuild)");
        if (KOVRA_BeginRead() != KOVRA_DB_OK) Fail("cannot begin the library's read");
    }
    void End() const { KOVRA_EndRead(); }
};

// The floor's own read-only connection, opened afresh before each timed floor run,
// which runs inside one read transaction like the library's.
struct FloorDb {
    fs::path file;
    sqlite3* db = nullptr;
    void Begin() {
        Close();
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            Fail("cannot open " + file.string());
        if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            Fail(std::string("cannot begin the floor's read: ") + sqlite3_errmsg(db));
    }
    void End() {
        if (db) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    void Close() {
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }
};

// A prepared statement of the floor, finalized when it goes out of scope.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
            Fail(std::string("prepare failed: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    operator sqlite3_stmt*() const { return s_; }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// A 64-bit fingerprint of the fields of one answer (texts, numbers), built the same
// way from the library's record and from the floor's columns.
struct Print {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    void Word(std::uint64_t w) { h = (h ^ w) * 0x100000001B3ull + (h >> 29); }
    void Text(const char* t, std::size_t n) {
        Word(n);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, t + i, 8);
            Word(w);
        }
        std::uint64_t w = 0;
        std::memcpy(&w, t + i, n - i);
        Word(w);
    }
    void Number(double d) {
        std::uint64_t w;
        std::memcpy(&w, &d, 8);
        Word(w);
    }
};

// A text field of a library record: up to its NUL, at most width bytes.
void RecordField(Print& p, const unsigned char* rec, int offset, int width) {
    const char* t = reinterpret_cast<const char*>(rec) + offset;
    p.Text(t, ::strnlen(t, static_cast<std::size_t>(width)));
}

// A text column as a record field of width bytes holds it (NULL reads as empty).
void ColumnField(Print& p, sqlite3_stmt* s, int col, int width) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    p.Text(t ? t : "", t ? RecordTextLength(t, width) : 0);
}

// ---- what one answer is, for each compared entry point ----

// SVDBGetZData: value (NullValue = none), change date, text and remarks.
std::uint64_t ZDataPrint(const unsigned char* rec) {
    Print p;
    p.Number(GetFloat64(rec, ZDataRec::Value));
    p.Number(GetFloat64(rec, ZDataRec::ChangeDate));
    RecordField(p, rec, ZDataRec::Text, ZDataRec::TextW);
    RecordField(p, rec, ZDataRec::Remarks, ZDataRec::RemarksW);
    return p.h;
}
// The same from the columns value, text, chgd, remarks starting at col; no row = none.
std::uint64_t ZDataPrint(sqlite3_stmt* s, int col) {
    Print p;
    if (!s) {
        p.Number(NullValue);
        p.Number(0);
        p.Text("", 0);
        p.Text("", 0);
        return p.h;
    }
    p.Number(sqlite3_column_type(s, col) == SQLITE_NULL ? NullValue
                                                        : sqlite3_column_double(s, col));
    p.Number(sqlite3_column_type(s, col + 2) == SQLITE_NULL ? 0.0
                                                            : sqlite3_column_double(s, col + 2));
    ColumnField(p, s, col + 1, ZDataRec::TextW);
    ColumnField(p, s, col + 3, ZDataRec::RemarksW);
    return p.h;
}

// SVDBGetWellRec: the header texts, datum ids and the header change date.
struct TextField {
    int offset, width;
};
constexpr TextField kWellTexts[] = {
    {WellRec::WellId, WellRec::WellIdW},       {WellRec::Name3, WellRec::Name3W},
    {WellRec::Name2, WellRec::Name2W},         {WellRec::Name1, WellRec::Name1W},
    {WellRec::Symbol, WellRec::SymbolW},       {WellRec::Operator1, WellRec::Operator1W},
    {WellRec::Operator2, WellRec::Operator2W}, {WellRec::Lease1, WellRec::Lease1W},
    {WellRec::Lease2, WellRec::Lease2W},       {WellRec::Field, WellRec::FieldW},
    {WellRec::FmAtTd, WellRec::FmAtTdW},       {WellRec::ProdFm, WellRec::ProdFmW},
};
constexpr const char* kWellColumns =
    "well_id, name3, name2, name1, symbol, operator1, operator2, lease1, lease2, field,"
    " fm_at_td, prod_fm, datum_zone_id, datum_item_id, hdr_chgd, remarks";

std::uint64_t WellPrint(const unsigned char* rec) {
    Print p;
    p.Word(static_cast<std::uint32_t>(GetInt32(rec, 0)));
    for (const TextField& f : kWellTexts)
        RecordField(p, rec, f.offset, f.width);
    p.Word(static_cast<std::uint32_t>(GetInt32(rec, WellRec::DatumZoneId)));
    p.Word(static_cast<std::uint32_t>(GetInt32(rec, WellRec::DatumItemId)));
    p.Number(GetFloat64(rec, WellRec::ChangeDate));
    RecordField(p, rec, WellRec::Remarks, WellRec::RemarksW);
    return p.h;
}
// The same from the kWellColumns starting at col of the row of wsn; no row = an
// empty record (WSN 0, empty texts, ids 0, date 0).
std::uint64_t WellPrint(sqlite3_stmt* s, int col, std::int32_t wsn) {
    Print p;
    if (!s) {
        p.Word(0);
        for (std::size_t i = 0; i < std::size(kWellTexts); ++i)
            p.Text("", 0);
        p.Word(0);
        p.Word(0);
        p.Number(0);
        p.Text("", 0);
        return p.h;
    }
    p.Word(static_cast<std::uint32_t>(wsn));
    for (std::size_t i = 0; i < std::size(kWellTexts); ++i)
        ColumnField(p, s, col + static_cast<int>(i), kWellTexts[i].width);
    p.Word(static_cast<std::uint32_t>(sqlite3_column_int(s, col + 12)));
    p.Word(static_cast<std::uint32_t>(sqlite3_column_int(s, col + 13)));
    p.Number(sqlite3_column_type(s, col + 14) == SQLITE_NULL ? 0.0
                                                             : sqlite3_column_double(s, col + 14));
    ColumnField(p, s, col + 15, WellRec::RemarksW);
    return p.h;
}

// A date column (NULL reads as 0).
double DateColumn(sqlite3_stmt* s, int col) {
    return sqlite3_column_type(s, col) == SQLITE_NULL ? 0.0 : sqlite3_column_double(s, col);
}

// The location change date as an answer: the date, or -1 when the well has none.
double LocAnswer(bool has, double date) {
    return has ? date : -1.0;
}

// Answers as 64-bit words (a date's bits or a fingerprint), one per call.
using Answers = std::vector<std::uint64_t>;
std::uint64_t Bits(double d) {
    std::uint64_t w;
    std::memcpy(&w, &d, 8);
    return w;
}

// Steps s (rows in ascending WSN order, the WSN in column 0) against the ascending
// wells: answer(i, s) for a well with a row, answer(i, nullptr) for one without.
template <class Answer>
void MergeRows(sqlite3_stmt* s, const std::vector<std::int32_t>& wells, Answer answer) {
    std::size_t i = 0;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::int32_t wsn = sqlite3_column_int(s, 0);
        while (i < wells.size() && wells[i] < wsn)
            answer(i++, nullptr);
        if (i < wells.size() && wells[i] == wsn) answer(i++, s);
    }
    if (rc != SQLITE_DONE) Fail("a floor statement failed");
    while (i < wells.size())
        answer(i++, nullptr);
}

// One measured comparison, printed once every check has passed.
struct Result {
    std::string section;
    std::string name;
    long calls;
    double lib, floor;
};

// Names the first well whose answers differ; false when they all agree.
bool Differ(const std::string& name, const Answers& lib, const Answers& floor,
            const std::vector<std::int32_t>& wells, bool dates) {
    if (lib.size() != floor.size()) {
        std::fprintf(stderr, "MISMATCH %s: %zu library answers, %zu floor answers\n", name.c_str(),
                     lib.size(), floor.size());
        return true;
    }
    std::size_t bad = 0;
    for (std::size_t i = 0; i < lib.size(); ++i)
        if (lib[i] != floor[i]) ++bad;
    if (bad == 0) return false;
    for (std::size_t i = 0; i < lib.size(); ++i) {
        if (lib[i] == floor[i]) continue;
        const std::int32_t wsn = wells[i % wells.size()];
        if (dates) {
            double a, b;
            std::memcpy(&a, &lib[i], 8);
            std::memcpy(&b, &floor[i], 8);
            std::fprintf(stderr, "MISMATCH %s: %zu answers differ, first at WSN %d: %.9f vs %.9f\n",
                         name.c_str(), bad, wsn, a, b);
        } else {
            std::fprintf(stderr, "MISMATCH %s: %zu answers differ, first at WSN %d\n", name.c_str(),
                         bad, wsn);
        }
        break;
    }
    return true;
}


}  // namespace

int main(int argc, char** argv) {
    int wells = 100000;
    fs::path dir;
    bool rebuild = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--wells" && i + 1 < argc)
            wells = std::atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--rebuild")
            rebuild = true;
        else {
            std::fprintf(stderr, "usage: bench_dbapi [--wells N] [--dir DIR] [--rebuild]\n");
            return 2;
        }
    }
    if (wells < 100) wells = 100;
    if (dir.empty())
        dir = fs::temp_directory_path() / ("rovaz-bench-dbapi-" + std::to_string(wells));
    dir = fs::absolute(dir);
    if (rebuild || !fs::exists(dir / "complete")) BuildProject(dir, wells);
    const fs::path data = dir / "data";

    bench::g_programName = "bench_dbapi";
    KOVRA_Init(nullptr, "");
    if (std::int32_t rc = KOVRA_Open(data.c_str()); rc != KOVRA_OK) {
        std::fprintf(stderr, "open failed rc=%d (try --rebuild)\n", rc);
        return 1;
    }
    const std::int32_t n = SVDBGetWSNCount(1);
    std::vector<std::int32_t> list(static_cast<std::size_t>(n));
    if (SVDBGetWSNListC(list.data()) != n) Fail("the well list is short");
    // The per-call order: every well once, shuffled (the same order for both sides).
    std::vector<std::int32_t> shuffled = list;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20240229));

    LibraryProject lib{data};
    FloorDb floorDb{data / kProjectDatabaseFileName};
    const Session reopenLib{[&] { lib.Begin(); }, [&] { lib.End(); }};
    const Session reopenFloor{[&] { floorDb.Begin(); }, [&] { floorDb.End(); }};
    const int reps = 3;
    std::vector<Result> results;
    bool mismatch = false;
    const std::size_t un = static_cast<std::size_t>(n);

    // Runs one comparison: the library's answers into `a`, the floor's into `b`.
    auto compare = [&](const std::string& section, const std::string& name, long calls,
                       const std::vector<std::int32_t>& order, bool dates,
                       const std::function<void(Answers&)>& libRun,
                       const std::function<void(sqlite3*, Answers&)>& floorRun) {
        Answers a(static_cast<std::size_t>(calls)), b(static_cast<std::size_t>(calls));
        const double tLib = Best(reps, reopenLib, [&] { libRun(a); });
        const double tFloor = Best(reps, reopenFloor, [&] { floorRun(floorDb.db, b); });
        if (Differ(name, a, b, order, dates)) mismatch = true;
        results.push_back({section, name, calls, tLib, tFloor});
    };

    // ---- 1. per-call lookups, shuffled order ----
    const std::string perCall =
        "Per-call lookups, every well once in shuffled order: library entry point vs one"
        " prepared point lookup per call";
    compare(
        perCall, "SVDBGetDateChanged(wsn, 5, 0)", n, shuffled, true,
        [&](Answers& out) {
            for (std::size_t i = 0; i < un; ++i)
                out[i] = Bits(SVDBGetDateChanged(shuffled[i], TableId::Casing, 0));
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db,
                   "SELECT date FROM datechgd WHERE table_id = ?1 AND sub_key = ?2 AND wsn = ?3");
            for (std::size_t i = 0; i < un; ++i) {
                sqlite3_bind_int(s, 1, TableId::Casing);
                sqlite3_bind_int(s, 2, 0);
                sqlite3_bind_int(s, 3, shuffled[i]);
                out[i] = Bits(sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : 0.0);
                sqlite3_reset(s);
            }
        });
    compare(
        perCall, "SVDBGetZData(1, 2, wsn)", n, shuffled, false,
        [&](Answers& out) {
            std::vector<unsigned char> rec(ZDataRec::Size);
            for (std::size_t i = 0; i < un; ++i) {
                SVDBGetZData(1, 2, shuffled[i], rec.data());
                out[i] = ZDataPrint(rec.data());
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db,
                   "SELECT value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
                   " AND item_id = ?2 AND wsn = ?3");
            for (std::size_t i = 0; i < un; ++i) {
                sqlite3_bind_int(s, 1, 1);
                sqlite3_bind_int(s, 2, 2);
                sqlite3_bind_int(s, 3, shuffled[i]);
                out[i] = ZDataPrint(
                    sqlite3_step(s) == SQLITE_ROW ? static_cast<sqlite3_stmt*>(s) : nullptr, 0);
                sqlite3_reset(s);
            }
        });
    compare(
        perCall, "SVDBLogGetChangeDate(wsn, 1)", n, shuffled, true,
        [&](Answers& out) {
            for (std::size_t i = 0; i < un; ++i)
                out[i] = Bits(SVDBLogGetChangeDate(shuffled[i], 1));
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, "SELECT chgd FROM log_data WHERE lsn = ?1 AND wsn = ?2");
            for (std::size_t i = 0; i < un; ++i) {
                sqlite3_bind_int(s, 1, 1);
                sqlite3_bind_int(s, 2, shuffled[i]);
                out[i] = Bits(sqlite3_step(s) == SQLITE_ROW ? DateColumn(s, 0) : 0.0);
                sqlite3_reset(s);
            }
        });
    compare(
        perCall, "SVDBGetLocChangeDate(wsn)", n, shuffled, true,
        [&](Answers& out) {
            for (std::size_t i = 0; i < un; ++i) {
                KDate d = 0;
                const bool has = SVDBGetLocChangeDate(shuffled[i], &d) != 0;
                out[i] = Bits(LocAnswer(has, d));
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, "SELECT loc_chgd FROM wells WHERE wsn = ?1");
            for (std::size_t i = 0; i < un; ++i) {
                sqlite3_bind_int(s, 1, shuffled[i]);
                const bool has =
                    sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL;
                out[i] = Bits(LocAnswer(has, has ? sqlite3_column_double(s, 0) : 0.0));
                sqlite3_reset(s);
            }
        });
    compare(
        perCall, "SVDBMoProdGetChangeDate(wsn, stream)", static_cast<long>(n) * kStreams, shuffled,
        true,
        [&](Answers& out) {
            std::size_t k = 0;
            for (std::size_t i = 0; i < un; ++i)
                for (int st = 1; st <= kStreams; ++st)
                    out[k++] = Bits(SVDBMoProdGetChangeDate(shuffled[i], st));
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, "SELECT chgd FROM prod_chgd WHERE stream_id = ?1 AND wsn = ?2");
            std::size_t k = 0;
            for (std::size_t i = 0; i < un; ++i)
                for (int st = 1; st <= kStreams; ++st) {
                    sqlite3_bind_int(s, 1, st);
                    sqlite3_bind_int(s, 2, shuffled[i]);
                    out[k++] = Bits(sqlite3_step(s) == SQLITE_ROW ? DateColumn(s, 0) : 0.0);
                    sqlite3_reset(s);
                }
        });
    const std::string wellPointSql =
        std::string("SELECT ") + kWellColumns + " FROM wells WHERE wsn = ?1";
    compare(
        perCall, "SVDBGetWellRec(wsn)", n, shuffled, false,
        [&](Answers& out) {
            std::vector<unsigned char> rec(WellRec::Size);
            for (std::size_t i = 0; i < un; ++i) {
                SVDBGetWellRec(shuffled[i], rec.data());
                out[i] = WellPrint(rec.data());
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, wellPointSql.c_str());
            for (std::size_t i = 0; i < un; ++i) {
                sqlite3_bind_int(s, 1, shuffled[i]);
                out[i] = WellPrint(
                    sqlite3_step(s) == SQLITE_ROW ? static_cast<sqlite3_stmt*>(s) : nullptr, 0,
                    shuffled[i]);
                sqlite3_reset(s);
            }
        });

    // ---- 2. one group in ascending WSN order ----
    const std::string group =
        "One group, every well in ascending WSN order: library called once per well vs one"
        " statement stepping the group's rows in WSN order";
    compare(
        group, "SVDBGetDateChanged(wsn, 5, 0)", n, list, true,
        [&](Answers& out) {
            for (std::size_t i = 0; i < un; ++i)
                out[i] = Bits(SVDBGetDateChanged(list[i], TableId::Casing, 0));
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db,
                   "SELECT wsn, date FROM datechgd WHERE table_id = ?1 AND sub_key = ?2"
                   " ORDER BY wsn");
            sqlite3_bind_int(s, 1, TableId::Casing);
            sqlite3_bind_int(s, 2, 0);
            MergeRows(s, list, [&](std::size_t i, sqlite3_stmt* r) {
                out[i] = Bits(r ? sqlite3_column_double(r, 1) : 0.0);
            });
        });
    compare(
        group, "SVDBGetZData(1, 2, wsn)", n, list, false,
        [&](Answers& out) {
            std::vector<unsigned char> rec(ZDataRec::Size);
            for (std::size_t i = 0; i < un; ++i) {
                SVDBGetZData(1, 2, list[i], rec.data());
                out[i] = ZDataPrint(rec.data());
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db,
                   "SELECT wsn, value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
                   " AND item_id = ?2 ORDER BY wsn");
            sqlite3_bind_int(s, 1, 1);
            sqlite3_bind_int(s, 2, 2);
            MergeRows(s, list, [&](std::size_t i, sqlite3_stmt* r) { out[i] = ZDataPrint(r, 1); });
        });
    compare(
        group, "SVDBGetZData(2, 101, wsn) (half the wells)", n, list, false,
        [&](Answers& out) {
            std::vector<unsigned char> rec(ZDataRec::Size);
            for (std::size_t i = 0; i < un; ++i) {
                SVDBGetZData(2, 101, list[i], rec.data());
                out[i] = ZDataPrint(rec.data());
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db,
                   "SELECT wsn, value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
                   " AND item_id = ?2 ORDER BY wsn");
            sqlite3_bind_int(s, 1, 2);
            sqlite3_bind_int(s, 2, 101);
            MergeRows(s, list, [&](std::size_t i, sqlite3_stmt* r) { out[i] = ZDataPrint(r, 1); });
        });
    compare(
        group, "SVDBLogGetChangeDate(wsn, 1)", n, list, true,
        [&](Answers& out) {
            for (std::size_t i = 0; i < un; ++i)
                out[i] = Bits(SVDBLogGetChangeDate(list[i], 1));
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, "SELECT wsn, chgd FROM log_data WHERE lsn = ?1 ORDER BY wsn");
            sqlite3_bind_int(s, 1, 1);
            MergeRows(s, list, [&](std::size_t i, sqlite3_stmt* r) {
                out[i] = Bits(r ? DateColumn(r, 1) : 0.0);
            });
        });
    compare(
        group, "SVDBMoProdGetChangeDate(wsn, stream), stream by stream",
        static_cast<long>(n) * kStreams, list, true,
        [&](Answers& out) {
            std::size_t k = 0;
            for (int st = 1; st <= kStreams; ++st)
                for (std::size_t i = 0; i < un; ++i)
                    out[k++] = Bits(SVDBMoProdGetChangeDate(list[i], st));
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, "SELECT wsn, chgd FROM prod_chgd WHERE stream_id = ?1 ORDER BY wsn");
            for (int st = 1; st <= kStreams; ++st) {
                const std::size_t base = static_cast<std::size_t>(st - 1) * un;
                sqlite3_bind_int(s, 1, st);
                MergeRows(s, list, [&](std::size_t i, sqlite3_stmt* r) {
                    out[base + i] = Bits(r ? DateColumn(r, 1) : 0.0);
                });
                sqlite3_reset(s);
            }
        });
    compare(
        group, "SVDBGetLocChangeDate(wsn)", n, list, true,
        [&](Answers& out) {
            for (std::size_t i = 0; i < un; ++i) {
                KDate d = 0;
                const bool has = SVDBGetLocChangeDate(list[i], &d) != 0;
                out[i] = Bits(LocAnswer(has, d));
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, "SELECT wsn, loc_chgd FROM wells ORDER BY wsn");
            MergeRows(s, list, [&](std::size_t i, sqlite3_stmt* r) {
                const bool has = r && sqlite3_column_type(r, 1) != SQLITE_NULL;
                out[i] = Bits(LocAnswer(has, has ? sqlite3_column_double(r, 1) : 0.0));
            });
        });
    const std::string wellScanSql =
        std::string("SELECT wsn, ") + kWellColumns + " FROM wells ORDER BY wsn";
    compare(
        group, "SVDBGetWellRec(wsn)", n, list, false,
        [&](Answers& out) {
            std::vector<unsigned char> rec(WellRec::Size);
            for (std::size_t i = 0; i < un; ++i) {
                SVDBGetWellRec(list[i], rec.data());
                out[i] = WellPrint(rec.data());
            }
        },
        [&](sqlite3* db, Answers& out) {
            Stmt s(db, wellScanSql.c_str());
            MergeRows(s, list,
                      [&](std::size_t i, sqlite3_stmt* r) { out[i] = WellPrint(r, 1, list[i]); });
        });

    // ---- 3. bulk queries over the last 7 days, a time of day on both bounds ----
    // The floors read the same rows through the same index as the library's
    // statements (checked with EXPLAIN QUERY PLAN: a floor whose plan is not the plan
    // of a statement the library ran is a mismatch), and sort the WSNs in memory as
    // the library sorts them (an ORDER BY would make SQLite walk the wells in WSN
    // order instead of the date index).
    const std::string bulk =
        "Bulk queries over 7 days, 20 calls a run: one library call vs one statement"
        " returning the same rows through the same index";
    {
        const double from = kBaseDay - 6 + 0.375, thru = kBaseDay + 0.6;
        // Whole days from ceil(from) up to floor(thru): the dates whose day lies in range.
        const double lo = std::ceil(from), hi = std::floor(thru) + 1;
        const int calls = 20;
        struct Bulk {
            const char* name;
            const char* sql;  // ?1, ?2: the range; rows (WSN, date)
            std::function<std::int32_t(std::int32_t*)> call;
        };
        const char* const datesSql =
            "SELECT d.wsn, d.date FROM datechgd d JOIN wells w ON w.wsn = d.wsn"
            " WHERE d.table_id = 5 AND d.sub_key = 0 AND d.date >= ?1 AND d.date < ?2";
        const Bulk bulks[] = {
            {"SVDBQueryDateChanged(5, 0, ...)", datesSql,
             [&](std::int32_t* out) { return SVDBQueryDateChanged(5, 0, n, from, thru, out); }},
            {"SVDBQueryDataModifiedByDate(1, ...)",
             "SELECT wsn, hdr_chgd FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2",
             [&](std::int32_t* out) {
                 return SVDBQueryDataModifiedByDate(1, n, from, thru, out, 0, 0);
             }},
            {"SVDBQueryDataModifiedByDate(2, ...)",
             "SELECT wsn, loc_chgd FROM wells WHERE loc_chgd >= ?1 AND loc_chgd < ?2",
             [&](std::int32_t* out) {
                 return SVDBQueryDataModifiedByDate(2, n, from, thru, out, 0, 0);
             }},
        };
        // the library's statements for one call and the floor's plan: the same index?
        auto samePlan = [&](const char* name, const char* floorSql,
                            const std::function<void()>& call) {
            lib.Begin();
            const auto plans = PlansOfLibraryCall(call);
            lib.End();
            floorDb.Begin();
            const std::string floorPlan = QueryPlan(floorDb.db, floorSql);
            floorDb.End();
            for (const auto& p : plans)
                if (p.first == floorPlan) {
                    std::printf("plan of %s: %s (library and floor)\n", name, floorPlan.c_str());
                    return;
                }
            std::fprintf(stderr, "MISMATCH %s: the floor reads by \"%s\"; the library ran:\n",
                         name, floorPlan.c_str());
            for (const auto& p : plans)
                std::fprintf(stderr, "  \"%s\" for %s\n", p.first.c_str(), p.second.c_str());
            mismatch = true;
        };
        std::vector<std::int32_t> out(un);
        for (const Bulk& bq : bulks) {
            samePlan(bq.name, bq.sql, [&] { bq.call(out.data()); });
            std::vector<std::int32_t> libOut(un), floorOut;
            std::int32_t k = 0;
            const double tLib = Best(reps, reopenLib, [&] {
                for (int c = 0; c < calls; ++c)
                    k = bq.call(libOut.data());
            });
            const double tFloor = Best(reps, reopenFloor, [&] {
                Stmt s(floorDb.db, bq.sql);
                for (int c = 0; c < calls; ++c) {
                    floorOut.clear();
                    sqlite3_bind_double(s, 1, lo);
                    sqlite3_bind_double(s, 2, hi);
                    while (sqlite3_step(s) == SQLITE_ROW)
                        floorOut.push_back(sqlite3_column_int(s, 0));
                    sqlite3_reset(s);
                    std::sort(floorOut.begin(), floorOut.end());
                }
            });
            libOut.resize(static_cast<std::size_t>(std::max(k, 0)));
            if (libOut != floorOut) {
                std::fprintf(stderr, "MISMATCH %s: library %zu wells, floor %zu wells\n", bq.name,
                             libOut.size(), floorOut.size());
                mismatch = true;
            }
            results.push_back({bulk, std::string(bq.name) + " [" + std::to_string(k) + " wells]",
                               calls, tLib, tFloor});
        }

        // The bulk branch of a dated-table scan: the bulk query, then each returned
        // well's date, against one statement returning the same WSNs and dates
        // through the same index, sorted by WSN in memory.
        std::vector<std::pair<std::int32_t, double>> libRows, floorRows;
        auto branch = [&] {
            libRows.clear();
            const std::int32_t k = SVDBQueryDateChanged(5, 0, n, from, thru, out.data());
            for (std::int32_t i = 0; i < k; ++i)
                libRows.emplace_back(out[static_cast<std::size_t>(i)],
                                     SVDBGetDateChanged(out[static_cast<std::size_t>(i)], 5, 0));
        };
        samePlan("bulk branch", datesSql, branch);
        const double tLib = Best(reps, reopenLib, [&] {
            for (int c = 0; c < calls; ++c)
                branch();
        });
        const double tFloor = Best(reps, reopenFloor, [&] {
            Stmt s(floorDb.db, datesSql);
            for (int c = 0; c < calls; ++c) {
                floorRows.clear();
                sqlite3_bind_double(s, 1, lo);
                sqlite3_bind_double(s, 2, hi);
                while (sqlite3_step(s) == SQLITE_ROW)
                    floorRows.emplace_back(sqlite3_column_int(s, 0), sqlite3_column_double(s, 1));
                sqlite3_reset(s);
                std::sort(floorRows.begin(), floorRows.end());
            }
        });
        if (libRows != floorRows) {
            std::fprintf(stderr, "MISMATCH bulk branch: library %zu (WSN, date) rows, floor %zu\n",
                         libRows.size(), floorRows.size());
            mismatch = true;
        }
        results.push_back({bulk,
                           "bulk branch: query + " + std::to_string(libRows.size()) + " dates",
                           calls, tLib, tFloor});
    }
    floorDb.Close();
    KOVRA_Close();
    KOVRA_Term();

    if (mismatch) {
        std::fprintf(stderr, "bench_dbapi: the library and the floor disagree; no ratios\n");
        return 1;
    }
    std::printf(
        "\n%d wells; CPU ns per call, best of %d runs; ratio = library / floor"
        " (goal <= %.1f)\n",
        n, reps, kGoal);
    std::string section;
    for (const Result& r : results) {
        if (r.section != section) {
            section = r.section;
            std::printf("\n%s\n", section.c_str());
            std::printf("%-56s %8s %10s %10s %7s\n", "entry point", "calls", "library", "floor",
                        "ratio");
        }
        std::printf("%-56s %8ld %10.0f %10.0f %7.2f\n", r.name.c_str(), r.calls,
                    r.lib / static_cast<double>(r.calls) * 1e9,
                    r.floor / static_cast<double>(r.calls) * 1e9, r.lib / r.floor);
    }
    return 0;
}
