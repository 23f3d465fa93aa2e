// Benchmark of the project database library's hot entry points.
//
// Builds (or reuses) a project of 100,000 wells with the project builder and
// prints, for each entry point the scans call per well, the cost per call next
// to the floor: a bare prepared SQLite statement reading the same rows, one
// statement run per call. Bulk queries are compared with one bare statement
// returning the same WSNs. Every library pass starts with the library's caches
// dropped, so the figures include reading what it holds in memory.
//
// Usage: bench_dbapi [--wells N] [--dir DIR] [--rebuild]
//   DIR defaults to <temp>/rovaz-bench-dbapi-<N>; a complete project there is reused.
#include <sqlite3.h>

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
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_types.h"
#include "project_builder.h"

namespace fs = std::filesystem;
using namespace kovra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kBaseDay = 45000;  // dates spread over the 365 days before this
constexpr int kTopsItems = 4;
constexpr int kZoneItems = 2;
constexpr int kLogs = 3;
constexpr int kStreams = 2;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BuildProject(const fs::path& dir, int wells) {
    auto t0 = Clock::now();
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto b = ProjectBuilder::Create(dir / "bench.ini", "data");
    detail::Exec(b.Db(), "PRAGMA synchronous = OFF; PRAGMA cache_size = -200000;");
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
    detail::Exec(b.Db(), "ANALYZE; PRAGMA wal_checkpoint(TRUNCATE);");
    b.Close();
    std::ofstream(dir / "complete") << wells << "\n";
    std::printf("built %d-well project in %.1f s\n", wells, Seconds(t0, Clock::now()));
}

// Best of `reps` runs of fn, in seconds.
double Best(int reps, const std::function<void()>& fn) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        auto t0 = Clock::now();
        fn();
        best = std::min(best, Seconds(t0, Clock::now()));
    }
    return best;
}

sqlite3_stmt* Prep(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
        std::exit(2);
    }
    return s;
}

volatile double g_sink;
volatile std::int64_t g_isink;

void Row(const char* name, long calls, double lib, double floor) {
    std::printf("%-44s %8ld %12.0f %12.0f %7.2f\n", name, calls, lib / calls * 1e9,
                floor / calls * 1e9, lib / floor);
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
    if (rebuild || !fs::exists(dir / "complete")) BuildProject(dir, wells);
    const fs::path data = dir / "data";

    KOVRA_Init(nullptr, "");
    if (std::int32_t rc = KOVRA_Open(data.c_str()); rc != KOVRA_OK) {
        std::fprintf(stderr, "open failed rc=%d (try --rebuild)\n", rc);
        return 1;
    }
    SVSetPublicDir();
    const std::int32_t n = SVDBGetWSNCount(1);
    std::vector<std::int32_t> list(static_cast<std::size_t>(n));
    SVDBGetWSNListC(list.data());

    sqlite3* db = nullptr;  // the floor's own connection
    sqlite3_open_v2((data / kProjectDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int reps = 3;

    std::printf("\n%d wells; per call in ns; ratio = library / floor (goal <= 1.5)\n", n);
    std::printf("%-44s %8s %12s %12s %7s\n", "entry point", "calls", "library", "floor", "ratio");

    // SVDBGetDateChanged(wsn, 5, 0) for every well.
    {
        sqlite3_stmt* s =
            Prep(db, "SELECT date FROM datechgd WHERE table_id = ?1 AND sub_key = ?2 AND wsn = ?3");
        double floor = Best(reps, [&] {
            double acc = 0;
            for (std::int32_t w : list) {
                sqlite3_bind_int(s, 1, TableId::Casing);
                sqlite3_bind_int(s, 2, 0);
                sqlite3_bind_int(s, 3, w);
                if (sqlite3_step(s) == SQLITE_ROW) acc += sqlite3_column_double(s, 0);
                sqlite3_reset(s);
            }
            g_sink = acc;
        });
        double lib = Best(reps, [&] {
            detail::InvalidateCaches();
            double acc = 0;
            for (std::int32_t w : list)
                acc += SVDBGetDateChanged(w, TableId::Casing, 0);
            g_sink = acc;
        });
        Row("SVDBGetDateChanged(wsn, 5, 0)", n, lib, floor);
        sqlite3_finalize(s);
    }
    // SVDBGetZData(1, item, wsn) for every well.
    {
        sqlite3_stmt* s = Prep(db,
                               "SELECT value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
                               " AND item_id = ?2 AND wsn = ?3");
        double floor = Best(reps, [&] {
            double acc = 0;
            for (std::int32_t w : list) {
                sqlite3_bind_int(s, 1, 1);
                sqlite3_bind_int(s, 2, 2);
                sqlite3_bind_int(s, 3, w);
                if (sqlite3_step(s) == SQLITE_ROW) {
                    acc += sqlite3_column_double(s, 0) + sqlite3_column_double(s, 2);
                    acc += sqlite3_column_bytes(s, 1) + sqlite3_column_bytes(s, 3);
                }
                sqlite3_reset(s);
            }
            g_sink = acc;
        });
        std::vector<unsigned char> rec(ZDataRec::Size);
        double lib = Best(reps, [&] {
            detail::InvalidateCaches();
            double acc = 0;
            for (std::int32_t w : list) {
                SVDBGetZData(1, 2, w, rec.data());
                acc += GetFloat64(rec.data(), ZDataRec::ChangeDate);
            }
            g_sink = acc;
        });
        Row("SVDBGetZData(1, item, wsn)", n, lib, floor);
        sqlite3_finalize(s);
    }
    // SVDBLogGetChangeDate(wsn, lsn) for every well.
    {
        sqlite3_stmt* s = Prep(db, "SELECT chgd FROM log_data WHERE lsn = ?1 AND wsn = ?2");
        double floor = Best(reps, [&] {
            double acc = 0;
            for (std::int32_t w : list) {
                sqlite3_bind_int(s, 1, 1);
                sqlite3_bind_int(s, 2, w);
                if (sqlite3_step(s) == SQLITE_ROW) acc += sqlite3_column_double(s, 0);
                sqlite3_reset(s);
            }
            g_sink = acc;
        });
        double lib = Best(reps, [&] {
            detail::InvalidateCaches();
            double acc = 0;
            for (std::int32_t w : list)
                acc += SVDBLogGetChangeDate(w, 1);
            g_sink = acc;
        });
        Row("SVDBLogGetChangeDate(wsn, lsn)", n, lib, floor);
        sqlite3_finalize(s);
    }
    // SVDBGetLocChangeDate(wsn) for every well.
    {
        sqlite3_stmt* s = Prep(db, "SELECT loc_chgd FROM wells WHERE wsn = ?1");
        double floor = Best(reps, [&] {
            double acc = 0;
            for (std::int32_t w : list) {
                sqlite3_bind_int(s, 1, w);
                if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) != SQLITE_NULL)
                    acc += sqlite3_column_double(s, 0);
                sqlite3_reset(s);
            }
            g_sink = acc;
        });
        double lib = Best(reps, [&] {
            detail::InvalidateCaches();
            double acc = 0;
            for (std::int32_t w : list) {
                KDate d = 0;
                if (SVDBGetLocChangeDate(w, &d)) acc += d;
            }
            g_sink = acc;
        });
        Row("SVDBGetLocChangeDate(wsn)", n, lib, floor);
        sqlite3_finalize(s);
    }
    // SVDBMoProdGetChangeDate(wsn, stream) for every well and both streams.
    {
        sqlite3_stmt* s = Prep(db, "SELECT chgd FROM prod_chgd WHERE stream_id = ?1 AND wsn = ?2");
        double floor = Best(reps, [&] {
            double acc = 0;
            for (std::int32_t w : list)
                for (int st = 1; st <= kStreams; ++st) {
                    sqlite3_bind_int(s, 1, st);
                    sqlite3_bind_int(s, 2, w);
                    if (sqlite3_step(s) == SQLITE_ROW) acc += sqlite3_column_double(s, 0);
                    sqlite3_reset(s);
                }
            g_sink = acc;
        });
        double lib = Best(reps, [&] {
            detail::InvalidateCaches();
            double acc = 0;
            for (std::int32_t w : list)
                for (int st = 1; st <= kStreams; ++st)
                    acc += SVDBMoProdGetChangeDate(w, st);
            g_sink = acc;
        });
        Row("SVDBMoProdGetChangeDate(wsn, stream)", static_cast<long>(n) * kStreams, lib, floor);
        sqlite3_finalize(s);
    }
    // SVDBGetWellRec(wsn) for every well.
    {
        sqlite3_stmt* s = Prep(db,
                               "SELECT well_id, name3, name2, name1, symbol, operator1, operator2,"
                               " lease1, lease2, field, fm_at_td, prod_fm, datum_zone_id,"
                               " datum_item_id, hdr_chgd, remarks FROM wells WHERE wsn = ?1");
        double floor = Best(reps, [&] {
            std::int64_t acc = 0;
            for (std::int32_t w : list) {
                sqlite3_bind_int(s, 1, w);
                if (sqlite3_step(s) == SQLITE_ROW) {
                    for (int c = 0; c < 16; ++c) {
                        if (c == 12 || c == 13)
                            acc += sqlite3_column_int(s, c);
                        else if (c == 14)
                            acc += static_cast<std::int64_t>(sqlite3_column_double(s, c));
                        else
                            acc += reinterpret_cast<std::intptr_t>(sqlite3_column_text(s, c)) & 1;
                    }
                }
                sqlite3_reset(s);
            }
            g_isink = acc;
        });
        std::vector<unsigned char> rec(WellRec::Size);
        double lib = Best(reps, [&] {
            double acc = 0;
            for (std::int32_t w : list) {
                SVDBGetWellRec(w, rec.data());
                acc += GetFloat64(rec.data(), WellRec::ChangeDate);
            }
            g_sink = acc;
        });
        Row("SVDBGetWellRec(wsn)", n, lib, floor);
        sqlite3_finalize(s);
    }
    // Bulk queries over the last 7 days, with a time of day on both bounds.
    {
        const double from = kBaseDay - 6 + 0.375, thru = kBaseDay + 0.6;
        const double lo = std::ceil(from), hi = std::floor(thru) + 1;
        std::vector<std::int32_t> out(static_cast<std::size_t>(n));
        const int calls = 20;
        struct Bulk {
            const char* name;
            const char* sql;
            bool datechgd;
            std::function<std::int32_t()> call;
        };
        const Bulk bulks[] = {
            {"SVDBQueryDateChanged(5, 0, ...)",
             "SELECT d.wsn FROM datechgd d JOIN wells w ON w.wsn = d.wsn WHERE d.table_id = 5"
             " AND d.sub_key = 0 AND d.date >= ?1 AND d.date < ?2 ORDER BY d.wsn",
             true, [&] { return SVDBQueryDateChanged(5, 0, n, from, thru, out.data()); }},
            {"SVDBQueryDataModifiedByDate(1, ...)",
             "SELECT wsn FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2 ORDER BY wsn", false,
             [&] { return SVDBQueryDataModifiedByDate(1, n, from, thru, out.data(), 0, 0); }},
            {"SVDBQueryDataModifiedByDate(2, ...)",
             "SELECT wsn FROM wells WHERE loc_chgd >= ?1 AND loc_chgd < ?2 ORDER BY wsn", false,
             [&] { return SVDBQueryDataModifiedByDate(2, n, from, thru, out.data(), 0, 0); }},
        };
        for (const Bulk& bq : bulks) {
            sqlite3_stmt* s = Prep(db, bq.sql);
            std::vector<std::int32_t> floorOut;
            double floor = Best(reps, [&] {
                for (int c = 0; c < calls; ++c) {
                    floorOut.clear();
                    sqlite3_bind_double(s, 1, lo);
                    sqlite3_bind_double(s, 2, hi);
                    while (sqlite3_step(s) == SQLITE_ROW)
                        floorOut.push_back(sqlite3_column_int(s, 0));
                    sqlite3_reset(s);
                }
            });
            std::int32_t k = 0;
            double lib = Best(reps, [&] {
                for (int c = 0; c < calls; ++c)
                    k = bq.call();
            });
            bool same = static_cast<std::size_t>(k) == floorOut.size() &&
                        std::equal(floorOut.begin(), floorOut.end(), out.begin());
            char name[96];
            std::snprintf(name, sizeof name, "%s [%d wells%s]", bq.name, k,
                          same ? "" : " MISMATCH");
            Row(name, calls, lib, floor);
            sqlite3_finalize(s);
        }
    }
    // The bulk branch of a dated-table scan: the bulk query, then each returned
    // well's date, against one statement returning the same WSNs and dates.
    {
        const double from = kBaseDay - 6 + 0.375, thru = kBaseDay + 0.6;
        const double lo = std::ceil(from), hi = std::floor(thru) + 1;
        std::vector<std::int32_t> out(static_cast<std::size_t>(n));
        const int calls = 20;
        sqlite3_stmt* s = Prep(db,
                               "SELECT d.wsn, d.date FROM datechgd d JOIN wells w ON w.wsn = d.wsn"
                               " WHERE d.table_id = 5 AND d.sub_key = 0 AND d.date >= ?1"
                               " AND d.date < ?2 ORDER BY d.wsn");
        double floor = Best(reps, [&] {
            double acc = 0;
            for (int c = 0; c < calls; ++c) {
                sqlite3_bind_double(s, 1, lo);
                sqlite3_bind_double(s, 2, hi);
                while (sqlite3_step(s) == SQLITE_ROW)
                    acc += sqlite3_column_double(s, 1);
                sqlite3_reset(s);
            }
            g_sink = acc;
        });
        std::int32_t k = 0;
        double lib = Best(reps, [&] {
            double acc = 0;
            for (int c = 0; c < calls; ++c) {
                detail::InvalidateCaches();
                k = SVDBQueryDateChanged(5, 0, n, from, thru, out.data());
                for (std::int32_t i = 0; i < k; ++i)
                    acc += SVDBGetDateChanged(out[i], 5, 0);
            }
            g_sink = acc;
        });
        char name[96];
        std::snprintf(name, sizeof name, "bulk branch: query + %d dates", k);
        Row(name, calls, lib, floor);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    KOVRA_Close();
    KOVRA_Term();
    return 0;
}
