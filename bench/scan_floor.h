// The floor of the data type scans, shared by bench_scans and the whole batch's
// floor (bench_batch_floor): the change records of every data type in a range by
// plain SQL over the same date indexes, written with the change file's line writer.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "change_file.h"
#include "dates.h"
#include "floor_common.h"
#include "svcutil.h"

namespace bench {

namespace fs = std::filesystem;

// ---- the database by plain SQL ----

class Db {
  public:
    explicit Db(const fs::path& file) {
        if (sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            Fail("cannot open " + file.string());
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    sqlite3* Get() const { return db_; }
    void Exec(const char* sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "?";
            sqlite3_free(err);
            Fail(std::string("SQL failed: ") + m);
        }
    }
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            Fail(std::string("prepare failed: ") + sqlite3_errmsg(db_));
        return s;
    }

  private:
    sqlite3* db_ = nullptr;
};

// The WSNs of a list file, each once, in the order of the file (a lean read of
// what the scan's list loading reads).
inline std::vector<std::int32_t> ReadWsnList(const fs::path& file) {
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::vector<std::int32_t> listed;
    std::vector<bool> seen;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        std::int32_t wsn = 0;
        const auto r = std::from_chars(p, end, wsn);
        if (r.ec == std::errc() && wsn > 0) {
            const auto w = static_cast<std::size_t>(wsn);
            if (w >= seen.size()) seen.resize(w * 2 + 1);
            if (!seen[w]) {
                seen[w] = true;
                listed.push_back(wsn);
            }
        }
        const char* nl = static_cast<const char*>(std::memchr(r.ptr, '\n', end - r.ptr));
        p = nl ? nl + 1 : end;
    }
    return listed;
}

// The change records of every data type in the range, by plain SQL, written to
// `out` with the change file's line writer. Candidates come from the date indexes
// (lo, hi) and are tested with the scans' whole-day rules. With a list file (list
// mode) the list is read, only the records of listed wells are kept and each
// type's records are written in the order of the list; the dated tables' entries
// are then read without the join to the wells (the list says which wells count),
// as list mode reads them. Besides the records it reads what the scans must read
// whatever changed: the well list in all-wells mode, and in list mode each tops
// item's wells narrowed to the listed ones holding it (their count in
// *requiredRows).
inline long FloorChangeRecords(const fs::path& database, const fs::path& out, double fromDate,
                        double thruDate, const fs::path& listFile = {},
                        long* requiredRows = nullptr) {
    Db db(database);
    const bool listMode = !listFile.empty();
    // the list position of each WSN (-1: not listed)
    std::vector<std::int32_t> position;
    // Rows the scans must read besides the change records: in all-wells mode the
    // well list (every WSN of the project, the scan's first step); in list mode,
    // for each tops item, its wells narrowed to the listed wells holding it (the
    // tops scan walks those). Counted, so that the reads are not left out.
    long required = 0;
    if (listMode) {
        const std::vector<std::int32_t> listed = ReadWsnList(listFile);
        const std::int32_t top =
            listed.empty() ? 0 : *std::max_element(listed.begin(), listed.end());
        position.assign(static_cast<std::size_t>(top) + 1, -1);
        for (std::size_t i = 0; i < listed.size(); ++i)
            position[static_cast<std::size_t>(listed[i])] = static_cast<std::int32_t>(i);
        sqlite3_stmt* items = db.Prepare("SELECT item_id FROM zone_fields WHERE zone_id = 1");
        sqlite3_stmt* holders =
            db.Prepare("SELECT wsn FROM zdata WHERE zone_id = 1 AND item_id = ?1 ORDER BY wsn");
        while (sqlite3_step(items) == SQLITE_ROW) {
            sqlite3_bind_int(holders, 1, sqlite3_column_int(items, 0));
            while (sqlite3_step(holders) == SQLITE_ROW) {
                const std::int32_t wsn = sqlite3_column_int(holders, 0);
                if (wsn > 0 && static_cast<std::size_t>(wsn) < position.size() &&
                    position[static_cast<std::size_t>(wsn)] >= 0)
                    ++required;
            }
            sqlite3_reset(holders);
        }
        sqlite3_finalize(holders);
        sqlite3_finalize(items);
    } else {
        std::vector<std::int32_t> wells;
        sqlite3_stmt* s = db.Prepare("SELECT wsn FROM wells ORDER BY wsn");
        while (sqlite3_step(s) == SQLITE_ROW)
            wells.push_back(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        required = static_cast<long>(wells.size());
    }
    struct Row {
        std::int32_t pos, wsn, k1, k2;
        double date;
    };
    std::vector<Row> rows;
    const double fromDay = scan::WholeDays(fromDate), thruDay = scan::WholeDays(thruDate);
    const double lo = fromDay - 1, hi = thruDay + 2;
    const std::int32_t handle = svc::COPENASCIIFILE(out.string().c_str(), 1);
    if (handle == 0) Fail("cannot write " + out.string());
    long n = 0;
    auto write = [&](std::int32_t wsn, std::int32_t code, std::int32_t k1, std::int32_t k2,
                     double date) {
        svc::CWRITEASCIIFILE(handle, scan::FormatChangeLine(wsn, code, k1, k2, date).c_str());
        ++n;
    };
    // per-well dates: the well-by-well rule (whole day within FromDate..ThruDate)
    auto wellRule = [&](double d) {
        const double day = scan::WholeDays(d);
        return day >= fromDate && day <= thruDate;
    };
    // zone and log dates: not 0, whole day within the from-day..thru-day
    auto dayRule = [&](double d) {
        const double day = scan::WholeDays(d);
        return d != 0 && day >= fromDay && day <= thruDay;
    };
    auto run = [&](const char* sql, std::int32_t code, int keys, auto rule, int bindTable = 0) {
        sqlite3_stmt* s = db.Prepare(sql);
        int p = 1;
        if (bindTable) sqlite3_bind_int(s, p++, bindTable);
        sqlite3_bind_double(s, p++, lo);
        sqlite3_bind_double(s, p++, hi);
        if (sqlite3_bind_parameter_count(s) >= p) sqlite3_bind_double(s, p, fromDay);
        rows.clear();
        while (sqlite3_step(s) == SQLITE_ROW) {
            const double d = sqlite3_column_double(s, 3);
            if (!rule(d)) continue;
            const std::int32_t wsn = sqlite3_column_int(s, 0);
            const std::int32_t k1 = keys >= 1 ? sqlite3_column_int(s, 1) : 0;
            const std::int32_t k2 = keys >= 2 ? sqlite3_column_int(s, 2) : 0;
            if (!listMode) {
                write(wsn, code, k1, k2, d);
                continue;
            }
            if (wsn <= 0 || static_cast<std::size_t>(wsn) >= position.size()) continue;
            const std::int32_t pos = position[static_cast<std::size_t>(wsn)];
            if (pos >= 0) rows.push_back({pos, wsn, k1, k2, d});
        }
        sqlite3_finalize(s);
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a.pos != b.pos ? a.pos < b.pos : a.k1 != b.k1 ? a.k1 < b.k1 : a.k2 < b.k2;
        });
        for (const Row& r : rows)
            write(r.wsn, code, r.k1, r.k2, r.date);
    };
    run("SELECT wsn, 0, 0, hdr_chgd FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2", 10, 0,
        wellRule);
    run("SELECT wsn, 0, 0, loc_chgd FROM wells WHERE loc_chgd >= ?1 AND loc_chgd < ?2", 20, 0,
        wellRule);
    run("SELECT wsn, 0, 0, survey_chgd FROM wells"
        " WHERE deviated = 1 AND survey_chgd >= ?1 AND survey_chgd < ?2",
        21, 0, wellRule);
    const std::pair<int, int> tables[] = {{5, 40}, {6, 42}, {7, 44}, {2, 34},
                                          {3, 30}, {4, 32}, {8, 36}, {1, 38}};
    for (auto [table, code] : tables)
        run(listMode
                // the listed wells' entries (the list decides which wells count)
                ? "SELECT wsn, 0, 0, date FROM datechgd"
                  " WHERE table_id = ?1 AND sub_key = 0 AND date >= ?2 AND date < ?3"
                // entries of wells of the project only, as the all-wells scans count them
                : "SELECT d.wsn, 0, 0, d.date FROM datechgd d JOIN wells w ON w.wsn = d.wsn"
                  " WHERE d.table_id = ?1 AND d.sub_key = 0 AND d.date >= ?2 AND d.date < ?3",
            code, 0, [&](double d) { return scan::WholeDays(d) != 0 && wellRule(d); }, table);
    // each item whose project-wide entry is from the from-day on, its values by
    // the change date index (CROSS JOIN keeps the items as the outer loop)
    run("SELECT z.wsn, 1, z.item_id, z.chgd FROM zone_fields f"
        " JOIN datechgd d ON d.table_id = 20 AND d.sub_key = f.item_id AND d.wsn = 0"
        " CROSS JOIN zdata z ON z.zone_id = f.zone_id AND z.item_id = f.item_id"
        " WHERE f.zone_id = 1 AND z.chgd >= ?1 AND z.chgd < ?2 AND d.date >= ?3",
        60, 2, dayRule);
    run("SELECT z.wsn, z.zone_id, z.item_id, z.chgd FROM zone_fields f"
        " JOIN datechgd d ON d.table_id = 21 AND d.sub_key = f.item_id AND d.wsn = 0"
        " CROSS JOIN zdata z ON z.zone_id = f.zone_id AND z.item_id = f.item_id"
        " WHERE z.chgd >= ?1 AND z.chgd < ?2 AND d.date >= ?3",
        65, 2, dayRule);
    run("SELECT l.wsn, l.lsn, 0, l.chgd FROM log_data l"
        " JOIN datechgd d ON d.table_id = 25 AND d.sub_key = l.lsn AND d.wsn = 0"
        " WHERE l.chgd >= ?1 AND l.chgd < ?2 AND d.date >= ?3",
        75, 1, dayRule);
    run("SELECT wsn, stream_id, 0, chgd FROM prod_chgd WHERE chgd >= ?1 AND chgd < ?2", 70, 1,
        [&](double d) { return scan::WholeDays(d) != 0 && wellRule(d); });
    svc::CCLOSEASCIIFILE(handle);
    if (requiredRows) *requiredRows = required;
    return n;
}

}  // namespace bench
