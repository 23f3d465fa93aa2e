// Project database library over SQLite: start and stop, opening and closing a
// project, lists, bulk date-range queries, change dates, the core record readers
// (wells, zones, logs, monthly production), transactions and the confirmation
// boxes. The export-side record readers live in kovradb_records.cpp.
//
// Speed and memory. The scans and the export call the per-well entry points
// once per well (and item, log or stream), the wells in ascending WSN order. A
// group of rows (one zone item, one log, one stream, one datechgd key, the
// wells' change dates) is read through a cursor: one statement over the group
// ordered by WSN, stepped forward as ascending wells are asked and moved to the
// asked well when a request goes back or far ahead. A few cursors of each kind
// stay open at once, so the export, which asks one well for many items in turn,
// finds each item's cursor where it left it. Nothing read is held beyond the
// current row of each cursor, so memory does not grow with the project. Every
// write through this library and every list and bulk call (which start every
// scan) puts the cursors back, and the list and bulk calls also drop what they
// kept when another connection has changed the database (PRAGMA data_version),
// so answers stay exact.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "date_order.h"
#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_types.h"
#include "pg_store.h"
#include "schema_versions.h"
#include "store.h"

namespace fs = std::filesystem;

namespace kovra {

namespace {

// Window slots of this file (those below 32 belong to the record readers).
constexpr int kWellWindowSlot = 33;

// Statement slots of this file (0..199).
enum Slot : int {
    kDataVersion = 0,
    kWellCount,
    kWellList,
    kZoneList,
    kZoneFieldList,
    kLsnList,
    kStreamList,
    kYearList,
    kHdrRange,
    kHdrNull,
    kLocRange,
    kDateRange,
    kDateSet,
    kWellRec,
    kZoneDef,
    kZoneFieldDef,
    kLogDef,
    kLogHdr,
    kLogData,
    kLogExists,
    kProdDef,
    kProdYear,
    kProdAny,
    kBegin,
    kCommit,
    kRollback,
    kFormatCheck,
    kCheckpoint,
    kWellScan,
    kBeginRead,
    kFirstRead,
    kEndRead,
    kZChangeRange,
    kZHolders,
    kSurveyRange,
    kSurveyNull,
    kLogRange,
    kProdRange,
    kDatesRange,
    kLocRangeAll,
    kHdrRangeAll,
    kHdrNullAll,
    kZChangeRangeRows,
    kAllZoneDefs,
    kAllFieldDefs,
    kAllLogDefs,
    kAllStreamDefs,
};

// The wait for a lock held by another connection; see detail::SetBusyTimeoutMs.
int g_busyTimeoutMs = detail::kBusyTimeoutMs;

// Corruption that SQLite reported through its error log since the open project
// was opened (or its error cleared): 0 or the primary result code. See
// detail::OnSqliteLog.
std::atomic<int> g_loggedCorruption{0};
// The log callback is set before main, while SQLite is not yet initialized
// (sqlite3_config refuses it later).
[[maybe_unused]] const bool g_logHookSet =
    sqlite3_config(SQLITE_CONFIG_LOG, detail::OnSqliteLog, nullptr) == SQLITE_OK;
// SVTransactionPause commits and reopens a transaction older than this, so an
// editing application sharing the project is not locked out for long.
constexpr auto kPauseAfter = std::chrono::milliseconds(1000);

std::uint64_t Key2(std::int32_t a, std::int32_t b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
           static_cast<std::uint32_t>(b);
}

// A cursor over one group of rows in ascending WSN order. Its statement takes
// the group's keys as ?1 (and ?2) and the lowest WSN as the next parameter,
// selects the WSN first and orders by it. A request for a WSN at or after the
// last one steps forward over at most g_cursorSkip rows; a request further
// ahead or back moves the statement to the asked WSN (one seek, the cost of a
// point lookup).
struct Cursor {
    std::unique_ptr<store::Statement> stmt;  // prepared when first needed
    std::uint64_t group = 0;
    bool open = false;   // positioned on a row or past the last one
    bool atEnd = false;  // past the last row
    // Past the last row of a window (a server reads a group a window of rows at
    // a time): the rows after it need a seek.
    bool windowEnd = false;
    std::int32_t windowRows = 0;  // rows stepped since the last seek
    std::int32_t rowWsn = 0;
    std::int32_t lastAsked = std::numeric_limits<std::int32_t>::min();
    std::uint64_t lastUse = 0;
    int ascending = 0;  // requests in a row each above the one before
};

// A closed cursor opens (seeks) once its group has been asked this many times in
// ascending order; until then, and for requests in no order, one lookup of the
// asked row answers, which costs less than a seek of the stepping statement.
constexpr int kOpenAfterAscending = 2;

// Rows stepped over for one request before the cursor seeks instead, and the
// cursors open at once per kind (0: each kind's own); see detail::SetCursorLimits.
int g_cursorSkip = detail::kCursorSkip;
std::size_t g_cursorRoom = 0;

// The cursors of one kind of group: at most `room` open at once, the least
// recently used one taken over for a new group.
struct CursorPool {
    const char* sql;
    const char* lookupSql;  // the same columns of the one row of (group, WSN)
    int groupKeys;          // 0, 1 or 2
    std::size_t room;
    std::vector<Cursor> cursors;
    std::size_t last = 0;             // index of the cursor used last
    std::unique_ptr<store::Statement> lookup;  // its row stays readable until reset
    bool lookupOpen = false;

    CursorPool(const char* q, const char* l, int keys, std::size_t r)
        : sql(q), lookupSql(l), groupKeys(keys), room(r) {}
    CursorPool(const CursorPool&) = delete;
    CursorPool& operator=(const CursorPool&) = delete;
    // Puts every cursor back (ends its read of the snapshot); groups stay assigned.
    void ResetAll() {
        for (Cursor& c : cursors) {
            if (c.open && c.stmt) c.stmt->Reset();
            c.open = false;
            c.lastAsked = std::numeric_limits<std::int32_t>::min();
            c.ascending = 0;
        }
        if (lookupOpen) lookup->Reset();
        lookupOpen = false;
    }
};

struct WellDates {
    double hdr;
    double loc;
    bool hasLoc;
    double survey;
    bool deviated;
};

struct Caches {
    std::uint64_t tick = 0;
    // The rows the last bulk query delivered, so the bulk branches' per-well
    // calls for exactly those wells need no further read: datechgd dates by
    // (table id, sub-key), then WSN; location dates by WSN. They hold the
    // changed wells only.
    std::unordered_map<std::uint64_t, std::unordered_map<std::int32_t, double>> bulkDates;
    std::unordered_map<std::int32_t, double> bulkLoc;
    // Header change dates of the wells the last header query delivered, by
    // ascending WSN (the header pass then asks exactly these wells in order).
    std::vector<std::pair<std::int32_t, double>> bulkHdr;
    // A server's definition tables (zones, zone fields, logs, streams), each read
    // whole at its first use, as filled records by key (see DefFromServer).
    std::array<std::unordered_map<std::uint64_t, std::string>, 4> defs;
    std::array<bool, 4> defsRead{};
};

struct Cursors {
    CursorPool zdata{"SELECT wsn, value, text, chgd, remarks FROM zdata"
                     " WHERE zone_id = ?1 AND item_id = ?2 AND wsn >= ?3 ORDER BY wsn LIMIT ?4",
                     "SELECT wsn, value, text, chgd, remarks FROM zdata"
                     " WHERE zone_id = ?1 AND item_id = ?2 AND wsn = ?3",
                     2, 64};
    CursorPool dates{"SELECT wsn, date FROM datechgd"
                     " WHERE table_id = ?1 AND sub_key = ?2 AND wsn >= ?3 ORDER BY wsn LIMIT ?4",
                     "SELECT wsn, date FROM datechgd"
                     " WHERE table_id = ?1 AND sub_key = ?2 AND wsn = ?3",
                     2, 16};
    CursorPool logs{"SELECT wsn, chgd FROM log_data WHERE lsn = ?1 AND wsn >= ?2 ORDER BY wsn LIMIT ?3",
                    "SELECT wsn, chgd FROM log_data WHERE lsn = ?1 AND wsn = ?2", 1, 16};
    CursorPool prod{
        "SELECT wsn, chgd FROM prod_chgd WHERE stream_id = ?1 AND wsn >= ?2 ORDER BY wsn LIMIT ?3",
        "SELECT wsn, chgd FROM prod_chgd WHERE stream_id = ?1 AND wsn = ?2", 1, 16};
    CursorPool wells{"SELECT wsn, hdr_chgd, loc_chgd, survey_chgd, deviated FROM wells"
                     " WHERE wsn >= ?1 ORDER BY wsn LIMIT ?2",
                     "SELECT wsn, hdr_chgd, loc_chgd, survey_chgd, deviated FROM wells"
                     " WHERE wsn = ?1",
                     0, 1};
    void ResetAll() {
        zdata.ResetAll();
        dates.ResetAll();
        logs.ResetAll();
        prod.ResetAll();
        wells.ResetAll();
    }
};

struct Project {
    // Declared first so that every statement below is finalized before it closes.
    std::unique_ptr<store::Connection> conn;
    fs::path dataDir;
    std::string dbFile;  // the database file's path (or the server project), for messages
    // The first database error since the open or KOVRA_ClearError (KovraDbError).
    std::int32_t errorKind = KOVRA_DB_OK;
    std::string errorMessage;
    bool inRead = false;  // inside KOVRA_BeginRead's transaction
    fs::path savedCwd;
    bool restoreCwd = false;
    std::vector<std::unique_ptr<store::Statement>> stmts =
        std::vector<std::unique_ptr<store::Statement>>(detail::kSlotCount);
    Caches caches;
    // Declared after db so they are finalized before the connection closes.
    std::unique_ptr<Cursors> cursors = std::make_unique<Cursors>();
    std::vector<std::unique_ptr<detail::WellWindow>> windows =
        std::vector<std::unique_ptr<detail::WellWindow>>(detail::kWindowSlots);
    // Windows of groups with many members (zone items, logs), by kind and keys.
    std::unordered_map<std::uint64_t, std::unique_ptr<detail::WellWindow>> groupWindows;
    // See detail::ChangedWells: each kind's wells, kept sorted and unique once
    // asked for.
    struct Changed {
        std::vector<std::int32_t> wells;
        bool sorted = true;
    };
    std::map<detail::ChangeKind, Changed> changedWells;
    // A server's zone data records that the read transaction's ranged reads
    // delivered, by (zone, item) and WSN: the values an export of the changes
    // reads, fetched with the ranged read itself.
    std::unordered_map<std::uint64_t, std::unordered_map<std::int32_t, std::string>> changedZData;
    std::int64_t dataVersion = -1;
    std::int32_t reportedWellCount = -1;
    bool inTxn = false;
    std::chrono::steady_clock::time_point txnStart;
    // Well records asked in ascending WSN order are read by stepping one open
    // statement forward instead of one lookup each (see SVDBGetWellRec).
    struct {
        bool open = false;   // positioned on a row, or past the last one
        bool atEnd = false;  // past the last row
        bool windowEnd = false;  // past the last row of a server's window
        std::int32_t windowRows = 0;
        std::int32_t rowWsn = 0;
        std::int32_t lastAsked = std::numeric_limits<std::int32_t>::min();
        int ascending = 0;  // ascending requests in a row
    } cursor;
};

struct Library {
    bool initialized = false;
    WindowHandle owner = nullptr;
    ConfirmHandler confirm;
    std::unique_ptr<Project> project;
    std::string openMessage;  // see KOVRA_OpenServerMessage
    std::string openDetail;   // see KOVRA_OpenFailureDetail
};

Library& Lib() {
    static Library lib;
    return lib;
}

Project* Proj() {
    return Lib().project.get();
}

// ---- small statement helpers ----

bool Row(store::Statement* s) {
    return s->Step() == store::kRow;
}

// Puts back the well record scan and every group cursor; an open statement keeps
// the connection's read snapshot (outside KOVRA_BeginRead's transaction).
void CloseWellCursor() {
    Project* p = Proj();
    if (!p) return;
    if (p->cursor.open && p->stmts[kWellScan]) p->stmts[kWellScan]->Reset();
    p->cursor.open = false;
    p->cursor.ascending = 0;
    p->cursor.lastAsked = std::numeric_limits<std::int32_t>::min();
    if (p->cursors) p->cursors->ResetAll();
    for (auto& w : p->windows)
        if (w) w->Close();
    for (auto& [group, w] : p->groupWindows)
        w->Close();
}

// Drops what the list and bulk calls kept when another connection committed a
// change since the last check.
void CheckFresh() {
    CloseWellCursor();  // data_version reports others' commits only outside a read
    Project* p = Proj();
    if (p->conn->IsServer()) {
        // A server tells no change counter: outside a read transaction every
        // statement may see others' commits, so nothing kept is trusted; inside
        // one the snapshot holds.
        if (!p->inRead) detail::InvalidateCaches();
        return;
    }
    store::Statement* s = detail::Prepared(kDataVersion, "PRAGMA data_version");
    if (!s) return;
    detail::StmtReset r(s);
    if (!Row(s)) return;
    std::int64_t v = s->Int64(0);
    if (v != p->dataVersion) {
        p->dataVersion = v;
        detail::InvalidateCaches();
    }
}

// Keeps the first failure of the open project's statements (the connection's
// error sink; context is the project).
void KeepError(void* context, store::Fault fault, const std::string& message) {
    Project* p = static_cast<Project*>(context);
    if (p != Proj() || p->errorKind != KOVRA_DB_OK) return;
    p->errorKind = fault == store::Fault::Busy ? KOVRA_DB_BUSY : KOVRA_DB_ERROR;
    p->errorMessage = message;
}

// The wait for a lock held by another connection: SQLite's busy handler, the
// server's lock_timeout.
void ApplyBusyTimeout(store::Connection& conn) {
    if (!conn.IsServer()) {
        sqlite3_busy_timeout(conn.Lite(), g_busyTimeoutMs);
        return;
    }
    if (auto s = conn.Prepare("SELECT pg_catalog.set_config('lock_timeout', ?1, false)")) {
        s->BindText(1, std::to_string(g_busyTimeoutMs));
        s->Step();
    }
}

// ---- group cursors ----

// Prepares a statement kept for the project's life into s; false (and the error
// kept) when it does not prepare.
bool PrepareKept(Project* p, const char* sql, std::unique_ptr<store::Statement>& s) {
    s = p->conn->Prepare(sql);
    return s != nullptr;
}

// Rows a server reads of a group at a time: a cursor's statement takes the
// window as its last parameter (SQLite reads on without a limit).
constexpr std::int32_t kServerWindow = 4096;

std::int32_t WindowRows(const Project* p) {
    return p->conn->IsServer() ? kServerWindow : -1;
}

// Rows a request may step over before the cursor seeks instead: SQLite steps
// row by row through the file, a server's window is in memory already.
int SkipLimit(const Project* p) {
    return p->conn->IsServer() && g_cursorSkip > 0 ? std::numeric_limits<int>::max()
                                                   : g_cursorSkip;
}

// Binds the pool's group keys (the high and low halves of group) and then wsn.
void BindGroup(const CursorPool& pool, store::Statement* s, std::uint64_t group, std::int32_t wsn) {
    if (pool.groupKeys >= 1)
        s->BindInt(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(group >> 32)));
    if (pool.groupKeys >= 2)
        s->BindInt(2, static_cast<std::int32_t>(static_cast<std::uint32_t>(group)));
    s->BindInt(pool.groupKeys + 1, wsn);
}

// The same and the window (the parameter after the WSN) for a cursor's statement.
void BindWindow(const CursorPool& pool, store::Statement* s, std::uint64_t group,
                std::int32_t wsn) {
    BindGroup(pool, s, group, wsn);
    s->BindInt(pool.groupKeys + 2, WindowRows(Proj()));
}

// Moves cursor c to its next row. False on an error (kept; the cursor is closed).
bool StepCursor(Cursor& c) {
    const int rc = c.stmt->Step();
    if (rc == store::kRow) {
        c.rowWsn = c.stmt->Int(0);
        ++c.windowRows;
        return true;
    }
    if (rc == store::kDone) {
        if (c.windowRows == WindowRows(Proj()))
            c.windowEnd = true;
        else
            c.atEnd = true;
        return true;
    }
    c.stmt->Reset();
    c.open = false;
    return false;
}

// Moves cursor c to the first row of its group with a WSN >= wsn. False on an
// error (kept; the cursor is closed).
bool SeekCursor(const CursorPool& pool, Cursor& c, std::int32_t wsn) {
    c.stmt->Reset();
    BindWindow(pool, c.stmt.get(), c.group, wsn);
    c.open = true;
    c.atEnd = false;
    c.windowEnd = false;
    c.windowRows = 0;
    return StepCursor(c);
}

// One lookup of the row (group, wsn) by the pool's lookup statement, which stays
// on the row until the pool's next lookup or reset. nullptr when there is none
// or the read failed (the error is kept).
store::Statement* LookupRow(CursorPool& pool, std::uint64_t group, std::int32_t wsn) {
    Project* p = Proj();
    if (!pool.lookup) {
        if (!PrepareKept(p, pool.lookupSql, pool.lookup)) return nullptr;
    } else if (pool.lookupOpen) {
        pool.lookup->Reset();
    }
    BindGroup(pool, pool.lookup.get(), group, wsn);
    pool.lookupOpen = true;
    if (pool.lookup->Step() == store::kRow) return pool.lookup.get();
    pool.lookup->Reset();
    pool.lookupOpen = false;
    return nullptr;
}

// The statement of the pool's cursor over group (a, b), standing on the row of
// wsn, or nullptr when the group has no row for it (or the read failed; the
// error is kept). The row's columns stay readable until the next call on the
// same pool.
store::Statement* CursorRow(CursorPool& pool, std::int32_t a, std::int32_t b, std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return nullptr;
    const std::uint64_t group = Key2(a, b);
    auto& cs = pool.cursors;
    Cursor* c = nullptr;
    if (pool.last < cs.size() && cs[pool.last].group == group && cs[pool.last].stmt) {
        c = &cs[pool.last];
    } else {
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i].group == group && cs[i].stmt) {
                c = &cs[i];
                pool.last = i;
                break;
            }
    }
    if (!c) {
        std::size_t take = cs.size();
        if (cs.size() < (g_cursorRoom ? g_cursorRoom : pool.room)) {
            cs.emplace_back();
        } else {
            take = 0;
            for (std::size_t i = 1; i < cs.size(); ++i)
                if (cs[i].lastUse < cs[take].lastUse) take = i;
        }
        c = &cs[take];
        pool.last = take;
        if (!c->stmt) {
            if (!PrepareKept(p, pool.sql, c->stmt)) return nullptr;
        } else if (c->open) {
            c->stmt->Reset();
        }
        c->group = group;
        c->open = false;
        c->lastAsked = std::numeric_limits<std::int32_t>::min();
        c->ascending = 0;
    }
    c->lastUse = ++p->caches.tick;
    c->ascending = wsn > c->lastAsked ? std::min(c->ascending + 1, kOpenAfterAscending) : 0;
    const int skipLimit = SkipLimit(p);
    if ((!c->open || wsn < c->lastAsked) && c->ascending < kOpenAfterAscending &&
        skipLimit > 0) {
        // No order seen yet: a lookup of the row; the cursor stays where it is.
        if (c->open) {
            c->stmt->Reset();
            c->open = false;
        }
        c->lastAsked = wsn;
        return LookupRow(pool, group, wsn);
    }
    // The cursor stands on the first row with a WSN >= the last request, or past
    // the end; rows before it are known, so a request below it needs a seek.
    if (!c->open || wsn < c->lastAsked) {
        if (!SeekCursor(pool, *c, wsn)) return nullptr;
    } else {
        int skipped = 0;
        while (!c->atEnd && (c->windowEnd || c->rowWsn < wsn)) {
            if (c->windowEnd || ++skipped > skipLimit) {
                if (!SeekCursor(pool, *c, wsn)) return nullptr;
                break;
            }
            if (!StepCursor(*c)) return nullptr;
        }
    }
    c->lastAsked = wsn;
    return !c->atEnd && c->rowWsn == wsn ? c->stmt.get() : nullptr;
}

// ---- change date lookups ----

double DateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey) {
    Project* p = Proj();
    if (!p) return 0;
    auto b = p->caches.bulkDates.find(Key2(tableId, subKey));
    if (b != p->caches.bulkDates.end()) {
        auto it = b->second.find(wsn);
        if (it != b->second.end()) return it->second;
    }
    store::Statement* s = CursorRow(p->cursors->dates, tableId, subKey, wsn);
    return s ? s->Double(1) : 0.0;
}

// The change dates and deviated flag of a well; false when there is no such well.
bool GetWellDates(std::int32_t wsn, WellDates& d) {
    Project* p = Proj();
    if (!p) return false;
    store::Statement* s = CursorRow(p->cursors->wells, 0, 0, wsn);
    if (!s) return false;
    d.hdr = detail::ColumnDate(s, 1);
    d.hasLoc = !s->IsNull(2);
    d.loc = d.hasLoc ? s->Double(2) : 0.0;
    d.survey = detail::ColumnDate(s, 3);
    d.deviated = s->Int(4) != 0;
    return true;
}

// A per-WSN change date of a group (logs by LSN, production by stream).
double GroupDate(CursorPool& pool, std::int32_t key, std::int32_t wsn) {
    store::Statement* s = CursorRow(pool, key, 0, wsn);
    return s ? detail::ColumnDate(s, 1) : 0.0;
}

// ---- zone data ----

// The zone data row of a well, columns wsn, value, text, chgd, remarks.
store::Statement* ZDataRow(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn) {
    Project* p = Proj();
    return p ? CursorRow(p->cursors->zdata, zoneId, itemId, wsn) : nullptr;
}

// Value, text, change date and remarks from the columns starting at col.
void FillZDataFromRow(const store::Statement* s, int col, void* rec) {
    PutFloat64(rec, ZDataRec::Value, detail::ColumnNumber(s, col));
    detail::ColumnText(s, col + 1, rec, ZDataRec::Text, ZDataRec::TextW);
    PutFloat64(rec, ZDataRec::ChangeDate, detail::ColumnDate(s, col + 2));
    detail::ColumnText(s, col + 3, rec, ZDataRec::Remarks, ZDataRec::RemarksW);
}

// ---- bulk queries ----

// The in-range rule of the scans' well-by-well branches: the date's day lies in
// calendar order between fromDate and thruDate, both taken with their times of
// day (date_order.h).
bool InRange(double date, double fromDate, double thruDate) {
    return DayInRange(date, fromDate, thruDate);
}

// Index range [lo, hi) of raw values that holds every date whose day can be in
// range; the exact test follows in InRange. The bounds are first put in calendar
// order (CalendarKey), since raw values run backwards within a day before
// 1899-12-30; then a whole day D is in range when ceil(from) <= D <= floor(thru).
// trunc(d) <= D means d < D + 1 for every d; trunc(d) >= D means d >= D when
// D > 0 (only positive dates qualify) and d > D - 1 otherwise.
void CandidateRange(double fromDate, double thruDate, double& lo, double& hi) {
    if (std::isfinite(fromDate)) {
        double c = std::ceil(CalendarKey(fromDate));
        lo = c > 0 ? c : c - 1;
    } else {
        lo = -std::numeric_limits<double>::max();
    }
    hi = std::isfinite(thruDate) ? std::floor(CalendarKey(thruDate)) + 1
                                 : std::numeric_limits<double>::max();
}

using Found = std::vector<std::pair<std::int32_t, double>>;  // WSN, date

// Writes the WSNs found in ascending order, at most `capacity`, and keeps only
// the delivered ones in `found`.
std::int32_t DeliverSorted(Found& found, std::int32_t capacity, std::int32_t* wells,
                           const detail::ChangeKind& kind) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                found.end());
    std::size_t n = std::min<std::size_t>(found.size(), static_cast<std::size_t>(capacity));
    found.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        wells[i] = found[i].first;
    if (detail::KeepsChangedWells())
        for (std::size_t i = 0; i < n; ++i)
            detail::NoteChangedWell(kind, found[i].first);
    return static_cast<std::int32_t>(n);
}

// Collects column 0 (WSN) and column 1 (date, NULL = skip) of the rows whose
// date passes `keep`.
template <class Keep>
bool CollectRange(store::Statement* s, Found& found, Keep keep) {
    int rc;
    while ((rc = s->Step()) == store::kRow) {
        if (s->IsNull(1)) continue;
        double d = s->Double(1);
        if (keep(d)) found.emplace_back(s->Int(0), d);
    }
    return rc == store::kDone;
}

// ---- the WSN list file ----

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// A WSN: optional sign and decimal digits, within the signed 32-bit range, not 0.
bool ParseWsn(const std::string& t, std::int32_t& wsn) {
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return false;
    std::int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max() || v == 0) return false;
    wsn = static_cast<std::int32_t>(v);
    return true;
}

void CloseProjectNow() {
    auto& lib = Lib();
    Project* p = lib.project.get();
    if (!p) return;
    if (p->inTxn || p->inRead) {
        p->conn->ExecQuietly("COMMIT");
        if (p->conn->InTransaction()) p->conn->ExecQuietly("ROLLBACK");
    }
    for (auto& s : p->stmts)
        s.reset();
    p->cursors.reset();
    for (auto& w : p->windows)
        w.reset();
    p->groupWindows.clear();
    p->conn.reset();
    if (p->restoreCwd) {
        std::error_code ec;
        fs::current_path(p->savedCwd, ec);
    }
    lib.project.reset();
}

void KeepError(void* context, store::Fault fault, const std::string& message);
void ApplyBusyTimeout(store::Connection& conn);
void CheckFresh();

// Makes conn the open project's connection, with dir as its data directory
// (and the current directory) and label naming its database in messages.
std::int32_t Adopt(std::unique_ptr<store::Connection> conn, const fs::path& dir,
                   const std::string& label) {
    std::error_code ec;
    auto p = std::make_unique<Project>();
    p->dataDir = dir;
    p->dbFile = label;
    p->savedCwd = fs::current_path(ec);
    p->restoreCwd = !ec;
    fs::current_path(dir, ec);
    if (ec) return KOVRA_ERR_CANNOT_OPEN;
    conn->SetErrorSink(KeepError, p.get());
    ApplyBusyTimeout(*conn);
    p->conn = std::move(conn);
    Lib().project = std::move(p);
    CheckFresh();
    return KOVRA_OK;
}

}  // namespace

// ======================= internal interface =======================

namespace detail {

store::Connection* Conn() {
    Project* p = Proj();
    return p ? p->conn.get() : nullptr;
}

sqlite3* Db() {
    Project* p = Proj();
    return p ? p->conn->Lite() : nullptr;
}

store::Statement* Prepared(int slot, const char* sql) {
    Project* p = Proj();
    if (!p || slot < 0 || slot >= kSlotCount) return nullptr;
    std::unique_ptr<store::Statement>& s = p->stmts[static_cast<std::size_t>(slot)];
    if (!s) return PrepareKept(p, sql, s) ? s.get() : nullptr;
    s->Reset();
    return s.get();
}

void OnSqliteLog(void*, int code, const char*) {
    const int primary = code & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        g_loggedCorruption.store(primary, std::memory_order_relaxed);
}

void SetBusyTimeoutMs(int ms) {
    g_busyTimeoutMs = ms > 0 ? ms : kBusyTimeoutMs;
    if (Project* p = Proj()) ApplyBusyTimeout(*p->conn);
}

void InvalidateCaches() {
    Project* p = Proj();
    if (!p) return;
    CloseWellCursor();
    const std::uint64_t tick = p->caches.tick;  // the cursors' use order goes on
    p->caches = Caches{};
    p->caches.tick = tick;
}


void WellWindow::Bind(store::Statement* s, std::int32_t wsn) const {
    if (keys_ >= 1) s->BindInt(1, key1_);
    if (keys_ >= 2) s->BindInt(2, key2_);
    s->BindInt(keys_ + 1, wsn);
}

bool WellWindow::Seek(std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return false;
    if (!stmt_) {
        if (!PrepareKept(p, windowSql_, stmt_)) return false;
    } else {
        stmt_->Reset();
    }
    Bind(stmt_.get(), wsn);
    stmt_->BindInt(keys_ + 2, rows_);
    if (set_) set_->Reset();
    cur_ = stmt_.get();
    setMode_ = false;
    open_ = true;
    atEnd_ = windowEnd_ = false;
    windowRows_ = 0;
    seekWsn_ = wsn;
    servedRow_ = -1;
    return StepRow();
}

bool WellWindow::StepRow() {
    const int rc = cur_->Step();
    if (rc == store::kRow) {
        rowWsn_ = cur_->Int(0);
        ++windowRows_;
        return true;
    }
    if (rc == store::kDone) {
        if (!setMode_ && windowRows_ == rows_)
            windowEnd_ = true;
        else
            atEnd_ = true;
        return true;
    }
    Close();
    return false;
}

int WellWindow::StartWhole(std::int32_t wsn) {
    Project* p = Proj();
    if (!p) return store::kFailed;
    if (!well_) {
        if (!PrepareKept(p, wellSql_, well_)) return store::kFailed;
    } else {
        well_->Reset();
    }
    Bind(well_.get(), wsn);
    return well_->Step();
}

// Wells of ChangedWells() one statement of a set reads.
constexpr std::size_t kSetChunk = 2048;

bool WellWindow::SeekSet(std::int32_t wsn, const ChangeKind& changes) {
    Project* p = Proj();
    if (!p) return false;
    if (!set_) {
        if (!PrepareKept(p, setSql_, set_)) return false;
    } else {
        set_->Reset();
    }
    if (stmt_) stmt_->Reset();
    const std::vector<std::int32_t>& wells = ChangedWells(changes);
    auto from = std::lower_bound(wells.begin(), wells.end(), wsn);
    const auto to = from + static_cast<std::ptrdiff_t>(
                               std::min<std::size_t>(kSetChunk, static_cast<std::size_t>(
                                                                    wells.end() - from)));
    chunk_.assign(from, to);
    std::string list = "{";
    for (auto it = from; it != to; ++it) {
        if (it != from) list += ',';
        list += std::to_string(*it);
    }
    list += '}';
    if (keys_ >= 1) set_->BindInt(1, key1_);
    if (keys_ >= 2) set_->BindInt(2, key2_);
    set_->BindText(keys_ + 1, list);
    cur_ = set_.get();
    setMode_ = true;
    open_ = true;
    atEnd_ = windowEnd_ = false;
    windowRows_ = 0;
    seekWsn_ = wsn;
    servedRow_ = -1;
    return StepRow();
}

const std::vector<std::int32_t>& ChangedWells(const ChangeKind& kind) {
    static const std::vector<std::int32_t> none;
    Project* p = Proj();
    if (!p) return none;
    const auto it = p->changedWells.find(kind);
    if (it == p->changedWells.end()) return none;
    Project::Changed& c = it->second;
    if (!c.sorted) {
        std::sort(c.wells.begin(), c.wells.end());
        c.wells.erase(std::unique(c.wells.begin(), c.wells.end()), c.wells.end());
        c.sorted = true;
    }
    return c.wells;
}

bool KeepsChangedWells() {
    const Project* p = Proj();
    return p && p->inRead && p->conn->IsServer();
}

void NoteChangedWell(const ChangeKind& kind, std::int32_t wsn) {
    Project* p = Proj();
    for (const ChangeKind& k : {kind, ChangeKind{}}) {
        Project::Changed& c = p->changedWells[k];
        if (!c.wells.empty() && c.wells.back() == wsn) continue;
        c.sorted = c.sorted && (c.wells.empty() || c.wells.back() < wsn);
        c.wells.push_back(wsn);
        if (k.kind == ChangeKind::AnyData) break;
    }
}

void WellWindow::Close() {
    if (stmt_) stmt_->Reset();
    if (well_) well_->Reset();
    if (set_) set_->Reset();
    setMode_ = false;
    open_ = false;
    servedRow_ = -1;
}

WellWindow* Window(int slot, const char* windowSql, const char* wellSql, int keys, int rows,
                   const char* setSql, ChangeKind kind) {
    Project* p = Proj();
    if (!p || slot < 0 || slot >= kWindowSlots) return nullptr;
    auto& w = p->windows[static_cast<std::size_t>(slot)];
    if (!w) w = std::make_unique<WellWindow>(windowSql, wellSql, keys, rows, setSql, kind);
    return w.get();
}

WellWindow* GroupWindow(int kind, std::int32_t key1, std::int32_t key2, const char* windowSql,
                        const char* wellSql, int keys, int rows, const char* setSql,
                        ChangeKind changes) {
    Project* p = Proj();
    if (!p) return nullptr;
    auto& w = p->groupWindows[(static_cast<std::uint64_t>(kind) << 62) ^ Key2(key1, key2)];
    if (!w) w = std::make_unique<WellWindow>(windowSql, wellSql, keys, rows, setSql, changes);
    return w.get();
}

void SetCursorLimits(int skip, std::size_t room) {
    g_cursorSkip = skip >= 0 ? skip : kCursorSkip;
    g_cursorRoom = room;
    InvalidateCaches();
}

void ColumnText(const store::Statement* s, int col, void* rec, int offset, int width) {
    const std::string_view t = s->Text(col);
    char* dst = static_cast<char*>(rec) + offset;
    std::memset(dst, 0, static_cast<std::size_t>(width));
    if (t.empty()) return;
    // Stop at an embedded NUL like the record's reader would.
    const std::string_view text = t.substr(0, std::min(t.find('\0'), t.size()));
    const auto room = static_cast<std::size_t>(std::max(width - 1, 0));
    std::memcpy(dst, text.data(), FitText(text, room));
}

void BindNumber(sqlite3_stmt* s, int index, double value) {
    if (value >= NullValue || std::isnan(value))
        sqlite3_bind_null(s, index);
    else
        sqlite3_bind_double(s, index, value);
}

void BindText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

double TruncDay(double date) {
    return std::trunc(date);
}

}  // namespace detail

// ======================= start, open, close, stop =======================

void KOVRA_Init(WindowHandle mainWindow, const char* /*text*/) {
    auto& lib = Lib();
    lib.initialized = true;
    lib.owner = mainWindow;
}

namespace {
// What both opens check first: the library started, no project open, and the
// data directory (made absolute into dir) an existing folder.
std::int32_t StartOpen(const char* dataDir, fs::path& dir) {
    auto& lib = Lib();
    lib.openMessage.clear();
    lib.openDetail.clear();
    if (!lib.initialized) return KOVRA_ERR_NOT_INITIALIZED;
    if (lib.project) return KOVRA_ERR_ALREADY_OPEN;
    if (!dataDir || !*dataDir) return KOVRA_ERR_NO_DIRECTORY;
    std::error_code ec;
    dir = fs::absolute(fs::path(dataDir), ec);
    const auto tooLong = std::make_error_code(std::errc::filename_too_long);
    if (ec || !fs::is_directory(dir, ec))
        return ec == tooLong ? KOVRA_ERR_PATH_TOO_LONG : KOVRA_ERR_NO_DIRECTORY;
    return KOVRA_OK;
}
}  // namespace

std::int32_t KOVRA_Open(const char* projectPath) {
    fs::path dir;
    if (const std::int32_t code = StartOpen(projectPath, dir); code != KOVRA_OK) return code;
    std::error_code ec;
    const auto tooLong = std::make_error_code(std::errc::filename_too_long);
    fs::path file = dir / detail::kDatabaseFileName;
    // SQLite refuses a longer path with a bare "unable to open"; say why instead.
    if (const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        vfs && file.native().size() >= static_cast<std::size_t>(vfs->mxPathname))
        return KOVRA_ERR_PATH_TOO_LONG;
    auto st = fs::status(file, ec);
    if (ec == tooLong) return KOVRA_ERR_PATH_TOO_LONG;
    if (ec || !fs::exists(st)) return KOVRA_ERR_NO_DATABASE;
    if (!fs::is_regular_file(st)) return KOVRA_ERR_NOT_KOVRA;
    g_loggedCorruption.store(0, std::memory_order_relaxed);
    std::int32_t code = KOVRA_OK;
    sqlite3* db = store::OpenSqliteProject(file, g_busyTimeoutMs, code, Lib().openDetail);
    if (db && g_loggedCorruption.load(std::memory_order_relaxed) != 0) {
        code = KOVRA_ERR_DAMAGED;  // the checks passed over damage SQLite found
        sqlite3_close_v2(db);
        db = nullptr;
    }
    if (!db) return code;

    return Adopt(std::make_unique<store::Connection>(db), dir, file.string());
}

std::int32_t KOVRA_OpenServer(const char* dataDir, const char* conninfo, const char* schema) {
    fs::path dir;
    if (const std::int32_t code = StartOpen(dataDir, dir); code != KOVRA_OK) return code;
    auto& lib = Lib();
    const std::string info = conninfo ? conninfo : "";
    const std::string name = schema && *schema ? schema : store::kDefaultServerSchema;
    store::PgOpenResult r = store::PgOpen(info, name, g_busyTimeoutMs);
    lib.openMessage = store::OneLine(r.message);
    lib.openDetail = r.detail;
    if (r.code != KOVRA_OK) return r.code;
    auto conn = std::make_unique<store::Connection>(r.conn);
    // Every table and column the library reads must be there, or be one a later
    // schema version added (schema_versions.h).
    store::TableColumns have;
    std::string failure;
    conn->SetErrorSink(
        [](void* context, store::Fault, const std::string& message) {
            *static_cast<std::string*>(context) = message;
        },
        &failure);
    if (!store::PgReadSchema(conn.get(), have)) {
        lib.openMessage = store::OneLine(failure);
        return store::PgGaveUp(conn->Pg()) ? KOVRA_ERR_SERVER_TIMEOUT : KOVRA_ERR_CANNOT_OPEN;
    }
    if (std::int32_t code = detail::FitServerProject(*conn, name, r.schemaVersion, have,
                                                     lib.openDetail);
        code != KOVRA_OK) {
        lib.openMessage = store::OneLine(failure);
        return code;
    }
    // Messages name the server project by its host, port, database, user and
    // schema, never by the connection string.
    return Adopt(std::move(conn), dir, r.description);
}

void SVSetPublicDir() {
    Project* p = Proj();
    if (!p) return;
    std::error_code ec;
    fs::current_path(p->dataDir, ec);
    CheckFresh();
}

void KOVRA_Close() {
    CloseProjectNow();
}

const char* KOVRA_OpenServerMessage() {
    return Lib().openMessage.c_str();
}

const char* KOVRA_OpenFailureDetail() {
    return Lib().openDetail.c_str();
}

const char* KOVRA_OpenResultText(std::int32_t code) {
    switch (code) {
        case KOVRA_OK:
            return "the project is open";
        case KOVRA_ERR_NOT_INITIALIZED:
            return "the database library was not started";
        case KOVRA_ERR_ALREADY_OPEN:
            return "another project is open already";
        case KOVRA_ERR_NO_DIRECTORY:
            return "the project's data directory does not exist";
        case KOVRA_ERR_NO_DATABASE:
            return "the data directory holds no project database file";
        case KOVRA_ERR_NOT_KOVRA:
            return "the file is not a project database";
        case KOVRA_ERR_SCHEMA_VERSION:
            return "the project database is of another schema version";
        case KOVRA_ERR_CANNOT_OPEN:
            return "the project database cannot be read (permission or I/O error)";
        case KOVRA_ERR_DAMAGED:
            return "the project database is damaged";
        case KOVRA_ERR_SCHEMA:
            return "the project database lacks a table or column (altered schema)";
        case KOVRA_ERR_BUSY:
            return "the project database is locked by another program";
        case KOVRA_ERR_PATH_TOO_LONG:
            return "the project database's path is too long";
        case KOVRA_ERR_SERVER_UNREACHABLE:
            return "the project's database server cannot be reached";
        case KOVRA_ERR_LOGIN:
            return "the project's database server refused the login";
        case KOVRA_ERR_NO_SCHEMA:
            return "the project's database server has no schema of the project's DBSchema name";
        case KOVRA_ERR_PASSWORD_IN_INI:
            return "the project INI's DBServer holds a password or another secret; a secret "
                   "belongs in the user's password file (~/.pgpass) or service file, never in "
                   "the INI";
        case KOVRA_ERR_NO_SERVER_DATABASE:
            return "the project's database server has no database of the DBServer's name";
        case KOVRA_ERR_BAD_CONNINFO:
            return "the project INI's DBServer is not a valid connection string";
        case KOVRA_ERR_TLS_REFUSED:
            return "the project's database server refused the TLS mode (sslmode) of the "
                   "connection, or TLS failed";
        case KOVRA_ERR_SCHEMA_DENIED:
            return "the login may not use the project's schema on the database server";
        case KOVRA_ERR_SERVER_TIMEOUT:
            return "the project's database server did not answer the open in time";
        case KOVRA_ERR_NEWER_SCHEMA:
            return "the project database is of a newer schema version than this program reads";
        default:
            return "unknown open failure";
    }
}

// ======================= database errors, read transaction =======================

std::int32_t KOVRA_LastError(char* message, std::int32_t messageSize, char* file,
                             std::int32_t fileSize) {
    Project* p = Proj();
    if (const int logged = g_loggedCorruption.load(std::memory_order_relaxed);
        logged != 0 && p) {
        // Damage that SQLite logged without failing the statement that met it.
        if (p->errorKind == KOVRA_DB_OK) {
            p->errorKind = KOVRA_DB_ERROR;
            p->errorMessage = sqlite3_errstr(logged);
        }
        g_loggedCorruption.store(0, std::memory_order_relaxed);
    }
    const std::int32_t kind = p ? p->errorKind : KOVRA_DB_OK;
    auto put = [](char* out, std::int32_t size, const std::string& text) {
        if (!out || size <= 0) return;
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    };
    put(message, messageSize, kind != KOVRA_DB_OK ? p->errorMessage : std::string());
    put(file, fileSize, p ? p->dbFile : std::string());
    return kind;
}

void KOVRA_ClearError() {
    g_loggedCorruption.store(0, std::memory_order_relaxed);
    if (Project* p = Proj()) {
        p->errorKind = KOVRA_DB_OK;
        p->errorMessage.clear();
    }
}

std::int32_t KOVRA_BeginRead() {
    Project* p = Proj();
    if (!p) return KOVRA_DB_OK;
    if (p->inRead || p->inTxn) return p->errorKind;
    CloseWellCursor();
    const bool server = p->conn->IsServer();
    // On a server: one snapshot for the whole transaction, which writes nothing.
    if (!p->conn->Exec(server ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN"))
        return p->errorKind;
    // BEGIN takes no lock; the first read takes the shared lock (or pins the
    // snapshot) that the transaction then keeps. It waits for a writer's lock
    // through the busy handler.
    store::Statement* s = detail::Prepared(
        kFirstRead, server ? "SELECT count(*) FROM db_identity" : "SELECT count(*) FROM sqlite_master");
    bool ok = false;
    if (s) {
        detail::StmtReset r(s);
        ok = s->Step() == store::kRow;
    }
    if (!ok) {
        p->conn->ExecQuietly("ROLLBACK");
        return p->errorKind;
    }
    p->inRead = true;
    p->changedWells.clear();
    p->changedZData.clear();
    CheckFresh();  // what others committed before the read began
    return p->errorKind;
}

void KOVRA_EndRead() {
    Project* p = Proj();
    if (!p || !p->inRead) return;
    CloseWellCursor();
    p->inRead = false;
    p->changedWells.clear();
    p->changedZData.clear();
    store::Statement* s = detail::Prepared(kEndRead, "COMMIT");
    bool ok = false;
    if (s) {
        detail::StmtReset r(s);
        ok = s->Step() == store::kDone;
    }
    if (!ok && p->conn->InTransaction()) p->conn->ExecQuietly("ROLLBACK");
}

void KOVRA_Term() {
    CloseProjectNow();
    Lib().initialized = false;
}

// ======================= lists =======================

std::int32_t SVDBGetWSNCount(std::int32_t kind) {
    Project* p = Proj();
    if (!p || kind != 1) return 0;
    CheckFresh();
    store::Statement* s = detail::Prepared(kWellCount, "SELECT count(*) FROM wells");
    if (!s) return 0;
    detail::StmtReset r(s);
    if (!Row(s)) return 0;
    p->reportedWellCount = s->Int(0);
    return p->reportedWellCount;
}

// No capacity is passed: the caller sized the array with the count that
// SVDBGetWSNCount(1) reported, so at most that many WSNs are written (none when
// no count was asked for in this project).
std::int32_t SVDBGetWSNListC(std::int32_t* wells) {
    Project* p = Proj();
    if (!p || !wells || p->reportedWellCount <= 0) return 0;
    store::Statement* s = detail::Prepared(kWellList, "SELECT wsn FROM wells ORDER BY wsn");
    if (!s) return 0;
    detail::StmtReset r(s);
    std::int32_t n = 0;
    while (n < p->reportedWellCount && Row(s))
        wells[n++] = s->Int(0);
    return n;
}

namespace {
std::int32_t FillList(int slot, const char* sql, const std::int32_t* keys, int nkeys,
                      std::int32_t capacity, std::int32_t* out) {
    if (!Proj() || !out || capacity <= 0) return 0;
    CheckFresh();
    store::Statement* s = detail::Prepared(slot, sql);
    if (!s) return 0;
    detail::StmtReset r(s);
    for (int i = 0; i < nkeys; ++i)
        s->BindInt(i + 1, keys[i]);
    std::int32_t n = 0;
    while (n < capacity && Row(s))
        out[n++] = s->Int(0);
    return n;
}
}  // namespace

// Every zone of the project in ascending id. The selector (0 or 999 from the
// callers) does not narrow the list.
std::int32_t SVDBGetZoneList(std::int32_t capacity, std::int32_t /*selector*/,
                             std::int32_t* zones) {
    return FillList(kZoneList, "SELECT zone_id FROM zones ORDER BY zone_id", nullptr, 0, capacity,
                    zones);
}

std::int32_t SVDBGetZoneFieldList(std::int32_t zoneId, std::int32_t capacity, std::int32_t* items) {
    return FillList(kZoneFieldList,
                    "SELECT item_id FROM zone_fields WHERE zone_id = ?1 ORDER BY item_id", &zoneId,
                    1, capacity, items);
}

std::int32_t SVDBLogGetLSNList(std::int32_t capacity, std::int32_t* lsns) {
    return FillList(kLsnList, "SELECT lsn FROM log_defs ORDER BY lsn", nullptr, 0, capacity, lsns);
}

std::int32_t SVDBMoProdGetIDList(std::int32_t capacity, std::int32_t* streams) {
    return FillList(kStreamList, "SELECT stream_id FROM prod_streams ORDER BY stream_id", nullptr,
                    0, capacity, streams);
}

namespace {
template <class RowFn, class RestartFn>
bool ServerProdRows(std::int32_t wsn, RowFn row, RestartFn restart);
}  // namespace

std::int32_t SVDBMoProdGetYearList(std::int32_t wsn, std::int32_t streamId, std::int32_t capacity,
                                   std::int32_t* years) {
    std::int32_t keys[2] = {wsn, streamId};
    if (!Proj() || !years || capacity <= 0) return 0;
    std::int32_t found = 0;
    if (ServerProdRows(
            wsn,
            [&](const store::Statement* s) {
                if (found < capacity && s->Int(1) == streamId) years[found++] = s->Int(2);
            },
            [&] { found = 0; }))
        return found;
    store::Statement* s = detail::Prepared(
        kYearList, "SELECT year FROM prod_years WHERE wsn = ?1 AND stream_id = ?2 ORDER BY year");
    if (!s) return 0;
    detail::StmtReset r(s);
    s->BindInt(1, keys[0]);
    s->BindInt(2, keys[1]);
    std::int32_t n = 0;
    while (n < capacity && Row(s))
        years[n++] = s->Int(0);
    return n;
}

// WSN list file: text, one WSN per line (optional sign, decimal digits, blanks
// and tabs around it allowed, CR LF or LF line ends, a UTF-8 byte order mark at
// the start skipped). Blank lines are ignored. Any other line makes the whole
// file unusable: the result is 0, so the caller reports that no well was read
// rather than scanning a list that silently lost wells. WSN 0 (the key of the
// project-wide entries) is not a well and counts as such a line. A WSN listed
// twice is taken once, at its first place; the file's order is kept.
// A relative path is taken relative to the directory that was current when the
// open project was opened (the run's folder), not the project's data directory.
// wells == nullptr: counting call. At most `capacity` WSNs are counted or written.
std::int32_t SVLoadWSNList(const char* path, std::int32_t capacity, std::int32_t* wells,
                           std::int32_t /*flags*/) {
    if (!path || !*path || capacity <= 0) return 0;
    fs::path file(path);
    Project* p = Proj();
    if (file.is_relative() && p && p->restoreCwd) file = p->savedCwd / file;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) return 0;
    std::vector<std::int32_t> list;
    std::unordered_set<std::int32_t> seen;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
            static_cast<unsigned char>(line[1]) == 0xBB &&
            static_cast<unsigned char>(line[2]) == 0xBF)
            line.erase(0, 3);
        first = false;
        std::string t = Trim(line);
        if (t.empty()) continue;
        std::int32_t wsn;
        if (!ParseWsn(t, wsn)) return 0;
        if (seen.insert(wsn).second) list.push_back(wsn);
    }
    if (in.bad()) return 0;
    std::size_t n = std::min<std::size_t>(list.size(), static_cast<std::size_t>(capacity));
    if (wells) std::copy_n(list.begin(), n, wells);
    return static_cast<std::int32_t>(n);
}

// ======================= bulk date-range queries =======================

// kind 1: wells whose header change date (none reads as 0) is in range; kind 2:
// wells that have a location change date in range. In range: the date truncated
// to whole days is >= fromDate and <= thruDate, exactly as the scans' well-by-well
// branches compare. Ascending WSN order, at most `capacity` wells.
std::int32_t SVDBQueryDataModifiedByDate(std::int32_t kind, std::int32_t capacity, KDate fromDate,
                                         KDate thruDate, std::int32_t* wells, std::int32_t /*arg6*/,
                                         std::int32_t /*arg7*/) {
    if (!Proj() || !wells || capacity <= 0 || (kind != 1 && kind != 2)) return 0;
    if (std::isnan(fromDate) || std::isnan(thruDate)) return 0;
    CheckFresh();
    double lo, hi;
    CandidateRange(fromDate, thruDate, lo, hi);
    auto keep = [&](double d) { return InRange(d, fromDate, thruDate); };
    Found found;
    store::Statement* s =
        kind == 1 ? detail::Prepared(
                        kHdrRange,
                        "SELECT wsn, hdr_chgd FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2")
                  : detail::Prepared(
                        kLocRange,
                        "SELECT wsn, loc_chgd FROM wells WHERE loc_chgd >= ?1 AND loc_chgd < ?2");
    if (!s) return 0;
    {
        detail::StmtReset r(s);
        s->BindDouble(1, lo);
        s->BindDouble(2, hi);
        if (!CollectRange(s, found, keep)) return 0;
    }
    if (kind == 1 && keep(0.0)) {
        // A well without a header change date reads as date 0.
        store::Statement* n =
            detail::Prepared(kHdrNull, "SELECT wsn FROM wells WHERE hdr_chgd IS NULL");
        if (!n) return 0;
        detail::StmtReset r(n);
        while (Row(n))
            found.emplace_back(n->Int(0), 0.0);
    }
    using CK = detail::ChangeKind;
    std::int32_t k = DeliverSorted(found, capacity, wells,
                                   CK{kind == 1 ? CK::Header : CK::Location, 0, 0});
    if (kind == 1) Proj()->caches.bulkHdr = found;
    if (kind == 2) {
        auto& bulk = Proj()->caches.bulkLoc;
        bulk.clear();
        for (const auto& [wsn, d] : found)
            bulk[wsn] = d;
    }
    return k;
}

// The wells whose datechgd entry (tableId, subKey) is in range: its date
// truncated to whole days is not 0, >= fromDate and <= thruDate. Only WSNs of
// wells of the project count (WSN 0 holds the project-wide entries).
std::int32_t SVDBQueryDateChanged(std::int32_t tableId, std::int32_t subKey, std::int32_t capacity,
                                  KDate fromDate, KDate thruDate, std::int32_t* wells) {
    if (!Proj() || !wells || capacity <= 0) return 0;
    if (std::isnan(fromDate) || std::isnan(thruDate)) return 0;
    CheckFresh();
    double lo, hi;
    CandidateRange(fromDate, thruDate, lo, hi);
    store::Statement* s = detail::Prepared(
        kDateRange,
        "SELECT d.wsn, d.date FROM datechgd d JOIN wells w ON w.wsn = d.wsn"
        " WHERE d.table_id = ?1 AND d.sub_key = ?2 AND d.date >= ?3 AND d.date < ?4");
    if (!s) return 0;
    Found found;
    {
        detail::StmtReset r(s);
        s->BindInt(1, tableId);
        s->BindInt(2, subKey);
        s->BindDouble(3, lo);
        s->BindDouble(4, hi);
        auto keep = [&](double d) {
            return !IsDayZero(d) && InRange(d, fromDate, thruDate);
        };
        if (!CollectRange(s, found, keep)) return 0;
    }
    std::int32_t k = DeliverSorted(found, capacity, wells,
                                   detail::ChangeKind{detail::ChangeKind::DateTable, tableId, subKey});
    auto& bulk = Proj()->caches.bulkDates[Key2(tableId, subKey)];
    bulk.clear();
    for (const auto& [wsn, d] : found)
        bulk[wsn] = d;
    return k;
}

// ======================= wells holding a zone item =======================

// Keeps, in place and in order, the wells of the array that hold a value of the
// item (have a zone data row for it). A negative count means the same as its
// absolute value.
std::int32_t SVDBFindWellsWithZoneItem(std::int32_t zoneId, std::int32_t itemId, std::int32_t count,
                                       std::int32_t* wells) {
    if (!Proj() || !wells || count == 0 || count == std::numeric_limits<std::int32_t>::min())
        return 0;
    std::int32_t n = count < 0 ? -count : count;
    std::int32_t k = 0;
    // A few wells are looked up one by one; a longer array (a scan asks this for
    // every item over its whole well list) is narrowed against the item's wells,
    // read once in WSN order (the change date index holds them, narrower than the
    // rows).
    constexpr std::int32_t kLookUpAtMost = 64;
    if (n <= kLookUpAtMost) {
        for (std::int32_t i = 0; i < n; ++i)
            if (ZDataRow(zoneId, itemId, wells[i])) wells[k++] = wells[i];
        return k;
    }
    store::Statement* s = detail::Prepared(
        kZHolders, "SELECT wsn FROM zdata WHERE zone_id = ?1 AND item_id = ?2 ORDER BY wsn");
    if (!s) return 0;
    std::vector<std::int32_t> holders;
    {
        detail::StmtReset r(s);
        s->BindInt(1, zoneId);
        s->BindInt(2, itemId);
        int rc;
        while ((rc = s->Step()) == store::kRow)
            holders.push_back(s->Int(0));
        if (rc != store::kDone) return 0;  // the error is kept
    }
    for (std::int32_t i = 0; i < n; ++i)
        if (std::binary_search(holders.begin(), holders.end(), wells[i])) wells[k++] = wells[i];
    return k;
}

// ======================= change dates =======================

KDate SVDBGetDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey) {
    return DateChanged(wsn, tableId, subKey);
}

void SVDBSetDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey, KDate date) {
    Project* p = Proj();
    if (!p || std::isnan(date)) return;
    CloseWellCursor();  // write from a fresh snapshot
    store::Statement* s = detail::Prepared(
        kDateSet,
        "INSERT INTO datechgd(table_id, sub_key, wsn, date) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT(table_id, sub_key, wsn) DO UPDATE SET date = excluded.date");
    if (!s) return;
    bool ok;
    {
        detail::StmtReset r(s);
        s->BindInt(1, tableId);
        s->BindInt(2, subKey);
        s->BindInt(3, wsn);
        s->BindDouble(4, date);
        ok = s->Step() == store::kDone;
    }
    (void)ok;  // a failed write is kept as the project's error
    // The bulk rows of this key no longer tell its dates; the cursors were put
    // back before the write, so later reads see it.
    p->caches.bulkDates.erase(Key2(tableId, subKey));
}

KDate SVDBGetSurveyChangeDate(std::int32_t wsn) {
    WellDates d;
    return GetWellDates(wsn, d) ? d.survey : 0.0;
}

KDate SVDBLogGetChangeDate(std::int32_t wsn, std::int32_t lsn) {
    Project* p = Proj();
    return p ? GroupDate(p->cursors->logs, lsn, wsn) : 0.0;
}

KDate SVDBMoProdGetChangeDate(std::int32_t wsn, std::int32_t streamId) {
    Project* p = Proj();
    return p ? GroupDate(p->cursors->prod, streamId, wsn) : 0.0;
}

KBool SVDBGetLocChangeDate(std::int32_t wsn, KDate* date) {
    if (Project* p = Proj()) {
        auto it = p->caches.bulkLoc.find(wsn);
        if (it != p->caches.bulkLoc.end()) {
            if (date) *date = it->second;
            return 1;
        }
    }
    WellDates d;
    bool has = GetWellDates(wsn, d) && d.hasLoc;
    if (date) *date = has ? d.loc : 0.0;
    return has ? 1 : 0;
}

KBool SVDBIsWellDeviated(std::int32_t wsn) {
    WellDates d;
    return GetWellDates(wsn, d) && d.deviated ? 1 : 0;
}

// ======================= record readers =======================

namespace {

constexpr const char* kWellColumns =
    "well_id, name3, name2, name1, symbol, operator1, operator2, lease1, lease2, field,"
    " fm_at_td, prod_fm, datum_zone_id, datum_item_id, hdr_chgd, remarks";
// Ascending requests before the well records are read by stepping forward.
constexpr int kScanAfterAscending = 32;
// Rows stepped over for one request before the scan seeks instead. Each step
// decodes every column of the row it passes, so a seek through the WSN key is
// cheaper than more than two of them (an export of a million-well project asks
// for about one well in twenty).
constexpr int kMaxSkip = 2;

// A text column into a field of a zero-filled record, as detail::ColumnText
// writes it (cut at an embedded NUL and to width - 1 before a split UTF-8
// character; NULL reads as empty): SQLite ends the text with a NUL, so the length
// is found in one pass.
void TextIntoZeroed(const store::Statement* s, int col, void* rec, int offset, int width) {
    if (const char* t = s->Text(col).data())
        std::memcpy(static_cast<char*>(rec) + offset, t, RecordTextLength(t, width));
}

// Fills a zeroed well record from the row of s, whose well columns start at col.
void FillWellRec(const store::Statement* s, int col, std::int32_t wsn, void* rec) {
    using namespace WellRec;
    PutInt32(rec, 0, wsn);
    static constexpr struct {
        int offset, width;
    } kTexts[] = {{WellId, WellIdW},       {Name3, Name3W},   {Name2, Name2W},
                  {Name1, Name1W},         {Symbol, SymbolW}, {Operator1, Operator1W},
                  {Operator2, Operator2W}, {Lease1, Lease1W}, {Lease2, Lease2W},
                  {Field, FieldW},         {FmAtTd, FmAtTdW}, {ProdFm, ProdFmW}};
    for (int i = 0; i < 12; ++i)
        TextIntoZeroed(s, col + i, rec, kTexts[i].offset, kTexts[i].width);
    PutInt32(rec, DatumZoneId, s->Int(col + 12));
    PutInt32(rec, DatumItemId, s->Int(col + 13));
    PutFloat64(rec, ChangeDate, detail::ColumnDate(s, col + 14));
    TextIntoZeroed(s, col + 15, rec, Remarks, RemarksW);
}

// Moves the scan to its next row. False on an error (the scan is closed).
bool StepScan(Project* p, store::Statement* s) {
    int rc = s->Step();
    if (rc == store::kRow) {
        p->cursor.rowWsn = s->Int(0);
        ++p->cursor.windowRows;
        return true;
    }
    if (rc == store::kDone) {
        if (p->cursor.windowRows == WindowRows(p))
            p->cursor.windowEnd = true;
        else
            p->cursor.atEnd = true;
        return true;
    }
    CloseWellCursor();
    return false;
}

// Positions the scan on the first row with a WSN >= wsn.
bool SeekScan(Project* p, store::Statement* s, std::int32_t wsn) {
    s->Reset();
    s->BindInt(1, wsn);
    s->BindInt(2, WindowRows(p));
    p->cursor.open = true;
    p->cursor.atEnd = false;
    p->cursor.windowEnd = false;
    p->cursor.windowRows = 0;
    return StepScan(p, s);
}

// Serves the request from the scan. 1: filled; 0: no such well; -1: not served.
int WellRecFromScan(Project* p, std::int32_t wsn, void* rec) {
    auto& c = p->cursor;
    if (!c.open) {
        if (c.ascending < kScanAfterAscending) return -1;
        static const std::string sql =
            std::string("SELECT wsn, ") + kWellColumns +
            " FROM wells WHERE wsn >= ?1 ORDER BY wsn LIMIT ?2";
        if (!p->stmts[kWellScan] && !detail::Prepared(kWellScan, sql.c_str())) return -1;
        if (!SeekScan(p, p->stmts[kWellScan].get(), wsn)) return -1;
    }
    store::Statement* s = p->stmts[kWellScan].get();
    // The scan stands on the first row with a WSN >= the last request, or past
    // the end; rows before it are known, so a request below it needs a seek.
    if (wsn < c.lastAsked) {
        if (!SeekScan(p, s, wsn)) return -1;
    } else {
        int skipped = 0;
        const int skipLimit = p->conn->IsServer() ? std::numeric_limits<int>::max() : kMaxSkip;
        while (!c.atEnd && (c.windowEnd || c.rowWsn < wsn)) {
            if (c.windowEnd || ++skipped > skipLimit) {
                if (!SeekScan(p, s, wsn)) return -1;
                break;
            }
            if (!StepScan(p, s)) return -1;
        }
    }
    if (c.atEnd || c.rowWsn != wsn) return 0;
    FillWellRec(s, 1, wsn, rec);
    return 1;
}

}  // namespace

// Well record: WSN at 0 (int32), the header texts and datum ids at their
// offsets, the header change date at 445 (0 = none); every other byte 0.
// Records asked in ascending WSN order (a well list, the sorted change records)
// are read by stepping one statement forward; that statement keeps its read
// snapshot until the next list or bulk call or write, like the cached dates.
void SVDBGetWellRec(std::int32_t wsn, void* wellRec) {
    if (!wellRec) return;
    std::memset(wellRec, 0, WellRec::Size);
    Project* p = Proj();
    if (!p) return;
    if (p->conn->IsServer()) {
        static const std::string window = std::string("SELECT wsn, ") + kWellColumns +
                                          " FROM wells WHERE wsn >= ?1 ORDER BY wsn LIMIT ?2";
        static const std::string well =
            std::string("SELECT wsn, ") + kWellColumns + " FROM wells WHERE wsn = ?1";
        static const std::string set = std::string("SELECT wsn, ") + kWellColumns +
                                       " FROM wells WHERE wsn = ANY(CAST(?1 AS text)::bigint[])"
                                       " ORDER BY wsn";
        detail::Window(kWellWindowSlot, window.c_str(), well.c_str(), 0, kServerWindow,
                       set.c_str())
            ->Read(0, 0, wsn,
                   [&](const store::Statement* s) { FillWellRec(s, 1, wsn, wellRec); }, [] {});
        return;
    }
    auto& c = p->cursor;
    c.ascending = wsn > c.lastAsked ? std::min(c.ascending + 1, kScanAfterAscending) : 0;
    int served = WellRecFromScan(p, wsn, wellRec);
    c.lastAsked = wsn;
    if (served >= 0) return;
    static const std::string sql =
        std::string("SELECT ") + kWellColumns + " FROM wells WHERE wsn = ?1";
    store::Statement* s = detail::Prepared(kWellRec, sql.c_str());
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, wsn);
    if (Row(s)) FillWellRec(s, 0, wsn, wellRec);
}

namespace {

// Fillers of the definition records from the row of s, whose columns after the
// keys start at col.
void FillZoneDef(const store::Statement* s, int col, std::int32_t zoneId, std::int32_t,
                 void* rec) {
    PutInt32(rec, 0, zoneId);
    detail::ColumnText(s, col, rec, ZoneDefRec::Name, ZoneDefRec::NameW);
}

void FillFieldDef(const store::Statement* s, int col, std::int32_t zoneId, std::int32_t itemId,
                  void* rec) {
    PutInt32(rec, 0, zoneId);
    PutInt32(rec, 4, itemId);
    const std::string_view kind = s->Text(col);
    static_cast<char*>(rec)[ZoneFieldDefRec::Kind] = kind.empty() ? 0 : kind[0];
    detail::ColumnText(s, col + 1, rec, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW);
    detail::ColumnText(s, col + 2, rec, ZoneFieldDefRec::Short, ZoneFieldDefRec::ShortW);
}

void FillLogDef(const store::Statement* s, int col, std::int32_t lsn, std::int32_t, void* rec) {
    PutInt32(rec, 0, lsn);
    detail::ColumnText(s, col, rec, LogDefRec::Name, LogDefRec::NameW);
}

void FillStreamDef(const store::Statement* s, int col, std::int32_t streamId, std::int32_t,
                   void* rec) {
    PutInt32(rec, 0, streamId);
    detail::ColumnText(s, col, rec, ProdDefRec::Name, ProdDefRec::NameW);
}

using DefFill = void (*)(const store::Statement*, int, std::int32_t, std::int32_t, void*);

struct DefTable {
    int slot;
    const char* sql;  // the key columns, then the filler's columns
    int keys;         // 1 or 2
    int size;
    DefFill fill;
};

constexpr DefTable kDefTables[4] = {
    {kAllZoneDefs, "SELECT zone_id, name FROM zones", 1, ZoneDefRec::Size, FillZoneDef},
    {kAllFieldDefs, "SELECT zone_id, item_id, kind, name, short_text FROM zone_fields", 2,
     ZoneFieldDefRec::Size, FillFieldDef},
    {kAllLogDefs, "SELECT lsn, name FROM log_defs", 1, LogDefRec::Size, FillLogDef},
    {kAllStreamDefs, "SELECT stream_id, name FROM prod_streams", 1, ProdDefRec::Size,
     FillStreamDef},
};

// A definition record from the server's copy of its table, which is read whole
// at its first use (the export asks one definition per change record, and a
// round trip each would cost more than the whole table). True when answered
// (the record filled, or left zero-filled when there is no such definition or
// the read failed, the error kept); false for an SQLite project, which reads
// the definition itself.
bool DefFromServer(int kind, std::int32_t a, std::int32_t b, void* rec) {
    Project* p = Proj();
    if (!p || !p->conn->IsServer()) return false;
    const DefTable& t = kDefTables[kind];
    auto& defs = p->caches.defs[static_cast<std::size_t>(kind)];
    if (!p->caches.defsRead[static_cast<std::size_t>(kind)]) {
        p->caches.defsRead[static_cast<std::size_t>(kind)] = true;
        store::Statement* s = detail::Prepared(t.slot, t.sql);
        if (!s) return true;
        detail::StmtReset r(s);
        while (Row(s)) {
            const std::int32_t k1 = s->Int(0), k2 = t.keys == 2 ? s->Int(1) : 0;
            std::string filled(static_cast<std::size_t>(t.size), '\0');
            t.fill(s, t.keys, k1, k2, filled.data());
            defs[Key2(k1, k2)] = std::move(filled);
        }
    }
    const auto it = defs.find(Key2(a, t.keys == 2 ? b : 0));
    if (it != defs.end()) std::memcpy(rec, it->second.data(), it->second.size());
    return true;
}

}  // namespace

// Zone definition: zone id at 0, name at 8.
void SVDBGetZoneDef(std::int32_t zoneId, void* zoneDef) {
    if (!zoneDef) return;
    std::memset(zoneDef, 0, ZoneDefRec::Size);
    if (!Proj() || DefFromServer(0, zoneId, 0, zoneDef)) return;
    store::Statement* s = detail::Prepared(kZoneDef, "SELECT name FROM zones WHERE zone_id = ?1");
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, zoneId);
    if (Row(s)) FillZoneDef(s, 0, zoneId, 0, zoneDef);
}

// Zone field definition: zone id at 0, item id at 4, kind at 8, name at 13, short text at 105.
void SVDBGetZoneFieldDef(std::int32_t zoneId, std::int32_t itemId, void* fieldDef) {
    if (!fieldDef) return;
    std::memset(fieldDef, 0, ZoneFieldDefRec::Size);
    if (!Proj() || DefFromServer(1, zoneId, itemId, fieldDef)) return;
    store::Statement* s = detail::Prepared(
        kZoneFieldDef,
        "SELECT kind, name, short_text FROM zone_fields WHERE zone_id = ?1 AND item_id = ?2");
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, zoneId);
    s->BindInt(2, itemId);
    if (Row(s)) FillFieldDef(s, 0, zoneId, itemId, fieldDef);
}

// Zone data: zone id at 0, item id at 4, WSN at 8, value at 12 (NullValue =
// none), text at 32, change date at 41 (0 = none), remarks at 49. A well without
// a value of the item gets an empty record: NullValue, empty texts, date 0.
void SVDBGetZData(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn, void* zdata) {
    if (!zdata) return;
    char* rec = static_cast<char*>(zdata);
    std::memset(rec, 0, ZDataRec::Size);
    PutInt32(rec, 0, zoneId);
    PutInt32(rec, 4, itemId);
    PutInt32(rec, 8, wsn);
    PutFloat64(rec, ZDataRec::Value, NullValue);
    Project* p = Proj();
    if (p && p->conn->IsServer()) {
        // A value the read transaction's ranged read delivered is kept.
        if (const auto group = p->changedZData.find(Key2(zoneId, itemId));
            group != p->changedZData.end()) {
            if (const auto it = group->second.find(wsn); it != group->second.end()) {
                std::memcpy(rec, it->second.data(), it->second.size());
                return;
            }
        }
        // The export asks a well's items in turn: a window of wells per item.
        static constexpr const char* kWindow =
            "SELECT wsn, value, text, chgd, remarks FROM zdata"
            " WHERE zone_id = ?1 AND item_id = ?2 AND wsn >= ?3 ORDER BY wsn LIMIT ?4";
        static constexpr const char* kWell =
            "SELECT wsn, value, text, chgd, remarks FROM zdata"
            " WHERE zone_id = ?1 AND item_id = ?2 AND wsn = ?3";
        static constexpr const char* kSet =
            "SELECT wsn, value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
            " AND item_id = ?2 AND wsn = ANY(CAST(?3 AS text)::bigint[]) ORDER BY wsn";
        detail::GroupWindow(0, zoneId, itemId, kWindow, kWell, 2, kServerWindow, kSet,
                            detail::ChangeKind{detail::ChangeKind::ZoneItem, zoneId, itemId})
            ->Read(zoneId, itemId, wsn,
                   [&](const store::Statement* s) { FillZDataFromRow(s, 1, zdata); }, [] {});
        return;
    }
    if (store::Statement* s = ZDataRow(zoneId, itemId, wsn)) FillZDataFromRow(s, 1, zdata);
}

namespace {

// Runs a ranged read whose statement takes `keys` (0 to 2 of them) and then the
// candidate range lo, hi; appends column 0 (WSN) and column 1 (date, NULL as 0)
// of each row. False when the read failed (the error is kept).
bool ReadRange(int slot, const char* sql, std::initializer_list<std::int32_t> keys, double lo,
               double hi, std::vector<WellDate>& out) {
    store::Statement* s = detail::Prepared(slot, sql);
    if (!s) return false;
    detail::StmtReset r(s);
    int at = 1;
    for (std::int32_t k : keys)
        s->BindInt(at++, k);
    s->BindDouble(at++, lo);
    s->BindDouble(at, hi);
    int rc;
    while ((rc = s->Step()) == store::kRow)
        out.push_back({s->Int(0), detail::ColumnDate(s, 1)});
    return rc == store::kDone;
}

// Starts a ranged read into out; false when it cannot run (no project, a NaN bound).
bool StartRange(std::vector<WellDate>* out, double from, double thru, double& lo, double& hi) {
    if (!out) return false;
    out->clear();
    if (!Proj() || std::isnan(from) || std::isnan(thru)) return false;
    CandidateRange(from, thru, lo, hi);
    return true;
}

// Orders the rows by WSN and returns their count, or -1 after a failed read.
std::int32_t FinishRange(bool ok, std::vector<WellDate>* out, const detail::ChangeKind& kind) {
    if (!ok) {
        out->clear();
        return -1;
    }
    std::sort(out->begin(), out->end(),
              [](const WellDate& a, const WellDate& b) { return a.wsn < b.wsn; });
    if (detail::KeepsChangedWells())
        for (const WellDate& d : *out)
            detail::NoteChangedWell(kind, d.wsn);
    return static_cast<std::int32_t>(out->size());
}

}  // namespace

// The values of a zone item whose change date can be in the day range, in
// ascending WSN order: one ranged read over the index on (zone, item, change
// date) when the project has it, else over the item's rows.
std::int32_t KOVRA_ZDataChangesInRange(std::int32_t zoneId, std::int32_t itemId, KDate fromDay,
                                       KDate thruDay, std::vector<ZDataChange>* out) {
    double lo, hi;
    if (!StartRange(out, fromDay, thruDay, lo, hi)) return Proj() && out ? 0 : -1;
    if (Project* p = Proj(); p->conn->IsServer() && p->inRead) {
        // A server delivers the values with their dates, and keeps them for
        // the export, which reads these values next.
        store::Statement* s = detail::Prepared(
            kZChangeRangeRows,
            "SELECT wsn, chgd, value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
            " AND item_id = ?2 AND chgd >= ?3 AND chgd < ?4 AND chgd <> 0");
        bool ok = s != nullptr;
        if (s) {
            detail::StmtReset r(s);
            s->BindInt(1, zoneId);
            s->BindInt(2, itemId);
            s->BindDouble(3, lo);
            s->BindDouble(4, hi);
            auto& kept = p->changedZData[Key2(zoneId, itemId)];
            int rc;
            while ((rc = s->Step()) == store::kRow) {
                const std::int32_t wsn = s->Int(0);
                out->push_back({wsn, detail::ColumnDate(s, 1)});
                std::string rec(static_cast<std::size_t>(ZDataRec::Size), '\0');
                PutInt32(rec.data(), 0, zoneId);
                PutInt32(rec.data(), 4, itemId);
                PutInt32(rec.data(), 8, wsn);
                FillZDataFromRow(s, 2, rec.data());
                kept[wsn] = std::move(rec);
            }
            ok = rc == store::kDone;
        }
        return FinishRange(ok, out,
                           detail::ChangeKind{detail::ChangeKind::ZoneItem, zoneId, itemId});
    }
    return FinishRange(ReadRange(kZChangeRange,
                                 "SELECT wsn, chgd FROM zdata WHERE zone_id = ?1 AND item_id = ?2"
                                 " AND chgd >= ?3 AND chgd < ?4 AND chgd <> 0",
                                 {zoneId, itemId}, lo, hi, *out),
                       out, detail::ChangeKind{detail::ChangeKind::ZoneItem, zoneId, itemId});
}

std::int32_t KOVRA_SurveyChangesInRange(KDate fromDate, KDate thruDate, std::vector<WellDate>* out) {
    double lo, hi;
    if (!StartRange(out, fromDate, thruDate, lo, hi)) return Proj() && out ? 0 : -1;
    bool ok = ReadRange(kSurveyRange,
                        "SELECT wsn, survey_chgd FROM wells WHERE survey_chgd >= ?1"
                        " AND survey_chgd < ?2 AND deviated <> 0",
                        {}, lo, hi, *out);
    // A survey without a date reads as 0.
    if (ok && lo <= 0 && 0 < hi) {
        store::Statement* s = detail::Prepared(
            kSurveyNull, "SELECT wsn FROM wells WHERE survey_chgd IS NULL AND deviated <> 0");
        ok = s != nullptr;
        if (s) {
            detail::StmtReset r(s);
            int rc;
            while ((rc = s->Step()) == store::kRow)
                out->push_back({s->Int(0), 0.0});
            ok = rc == store::kDone;
        }
    }
    return FinishRange(ok, out, detail::ChangeKind{detail::ChangeKind::Survey, 0, 0});
}

std::int32_t KOVRA_LogChangesInRange(std::int32_t lsn, KDate fromDay, KDate thruDay,
                                     std::vector<WellDate>* out) {
    double lo, hi;
    if (!StartRange(out, fromDay, thruDay, lo, hi)) return Proj() && out ? 0 : -1;
    return FinishRange(ReadRange(kLogRange,
                                 "SELECT wsn, chgd FROM log_data WHERE lsn = ?1 AND chgd >= ?2"
                                 " AND chgd < ?3 AND chgd <> 0",
                                 {lsn}, lo, hi, *out),
                       out, detail::ChangeKind{detail::ChangeKind::Log, lsn, 0});
}

std::int32_t KOVRA_ProdChangesInRange(std::int32_t streamId, KDate fromDate, KDate thruDate,
                                      std::vector<WellDate>* out) {
    double lo, hi;
    if (!StartRange(out, fromDate, thruDate, lo, hi)) return Proj() && out ? 0 : -1;
    return FinishRange(ReadRange(kProdRange,
                                 "SELECT wsn, chgd FROM prod_chgd WHERE stream_id = ?1"
                                 " AND chgd >= ?2 AND chgd < ?3 AND chgd <> 0",
                                 {streamId}, lo, hi, *out),
                       out, detail::ChangeKind{detail::ChangeKind::Production, 0, 0});
}

std::int32_t KOVRA_DatesChangedInRange(std::int32_t tableId, std::int32_t subKey, KDate fromDate,
                                       KDate thruDate, std::vector<WellDate>* out) {
    double lo, hi;
    if (!StartRange(out, fromDate, thruDate, lo, hi)) return Proj() && out ? 0 : -1;
    return FinishRange(ReadRange(kDatesRange,
                                 "SELECT wsn, date FROM datechgd WHERE table_id = ?1"
                                 " AND sub_key = ?2 AND date >= ?3 AND date < ?4",
                                 {tableId, subKey}, lo, hi, *out),
                       out, detail::ChangeKind{detail::ChangeKind::DateTable, tableId, subKey});
}

std::int32_t KOVRA_LocationChangesInRange(KDate fromDate, KDate thruDate,
                                          std::vector<WellDate>* out) {
    double lo, hi;
    if (!StartRange(out, fromDate, thruDate, lo, hi)) return Proj() && out ? 0 : -1;
    return FinishRange(ReadRange(kLocRangeAll,
                                 "SELECT wsn, loc_chgd FROM wells WHERE loc_chgd >= ?1"
                                 " AND loc_chgd < ?2",
                                 {}, lo, hi, *out),
                       out, detail::ChangeKind{detail::ChangeKind::Location, 0, 0});
}

std::int32_t KOVRA_HeaderChangesInRange(KDate fromDate, KDate thruDate, std::vector<WellDate>* out) {
    double lo, hi;
    if (!StartRange(out, fromDate, thruDate, lo, hi)) return Proj() && out ? 0 : -1;
    bool ok = ReadRange(kHdrRangeAll,
                        "SELECT wsn, hdr_chgd FROM wells WHERE hdr_chgd >= ?1 AND hdr_chgd < ?2",
                        {}, lo, hi, *out);
    // A header without a date reads as 0.
    if (ok && lo <= 0 && 0 < hi) {
        store::Statement* s =
            detail::Prepared(kHdrNullAll, "SELECT wsn FROM wells WHERE hdr_chgd IS NULL");
        ok = s != nullptr;
        if (s) {
            detail::StmtReset r(s);
            int rc;
            while ((rc = s->Step()) == store::kRow)
                out->push_back({s->Int(0), 0.0});
            ok = rc == store::kDone;
        }
    }
    return FinishRange(ok, out, detail::ChangeKind{detail::ChangeKind::Header, 0, 0});
}

KDate KOVRA_GetWellChangeDate(std::int32_t wsn) {
    if (Project* p = Proj()) {
        const auto& bulk = p->caches.bulkHdr;
        const auto it = std::lower_bound(
            bulk.begin(), bulk.end(), wsn,
            [](const std::pair<std::int32_t, double>& e, std::int32_t w) { return e.first < w; });
        if (it != bulk.end() && it->first == wsn) return it->second;
    }
    WellDates d;
    return GetWellDates(wsn, d) ? d.hdr : 0.0;
}

// Log definition: LSN at 0, name at 279.
void SVDBLogGetDef(std::int32_t lsn, void* logDef) {
    if (!logDef) return;
    std::memset(logDef, 0, LogDefRec::Size);
    if (!Proj() || DefFromServer(2, lsn, 0, logDef)) return;
    store::Statement* s = detail::Prepared(kLogDef, "SELECT name FROM log_defs WHERE lsn = ?1");
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, lsn);
    if (Row(s)) FillLogDef(s, 0, lsn, 0, logDef);
}

namespace {

// Window slots of this file (those below 32 belong to the record readers).
constexpr int kProdWindowSlot = 32;

// A server reads log data a few wells at a time (each row holds the samples)
// and keeps a window open for each log, since the export asks a well's logs in
// turn.
constexpr int kLogWindowRows = 64;
constexpr const char* kLogWindowSql =
    "SELECT wsn, samples, field6, top, base, step, absent, length(samples) / 8 FROM log_data"
    " WHERE lsn = ?1 AND wsn >= ?2 ORDER BY wsn LIMIT ?3";
constexpr const char* kLogWellSql =
    "SELECT wsn, samples, field6, top, base, step, absent, length(samples) / 8 FROM log_data"
    " WHERE lsn = ?1 AND wsn = ?2";

// Calls fill(statement) with the server's row of (lsn, wsn), columns as
// kLogWindowSql. 1: found; 0: none; -1: an SQLite project, which reads itself.
constexpr const char* kLogSetSql =
    "SELECT wsn, samples, field6, top, base, step, absent, length(samples) / 8 FROM log_data"
    " WHERE lsn = ?1 AND wsn = ANY(CAST(?2 AS text)::bigint[]) ORDER BY wsn";

// Calls fill(statement) with the server's row of (lsn, wsn), columns as
// kLogWindowSql. 1: found; 0: none; -1: an SQLite project, which reads itself.
template <class Fill>
int ServerLogRow(std::int32_t lsn, std::int32_t wsn, Fill fill) {
    Project* p = Proj();
    if (!p || !p->conn->IsServer()) return -1;
    detail::WellWindow* w =
        detail::GroupWindow(1, lsn, 0, kLogWindowSql, kLogWellSql, 1, kLogWindowRows, kLogSetSql,
                            detail::ChangeKind{detail::ChangeKind::Log, lsn, 0});
    bool found = false;
    w->Read(
        lsn, 0, wsn,
        [&](const store::Statement* s) {
            if (!found) fill(s);
            found = true;
        },
        [&] { found = false; });
    return found ? 1 : 0;
}

// A server reads monthly production a window of wells at a time, every stream
// of a well together (the export asks a well's streams and years in turn).
constexpr const char* kProdWindowSql =
    "SELECT wsn, stream_id, year, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12"
    " FROM prod_years WHERE wsn >= ?1 ORDER BY wsn, stream_id, year LIMIT ?2";
constexpr const char* kProdWellSql =
    "SELECT wsn, stream_id, year, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12"
    " FROM prod_years WHERE wsn = ?1 ORDER BY stream_id, year";
constexpr const char* kProdSetSql =
    "SELECT wsn, stream_id, year, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12"
    " FROM prod_years WHERE wsn = ANY(CAST(?1 AS text)::bigint[]) ORDER BY wsn, stream_id, year";

// Calls row(statement) for each production year of the well on a server,
// columns as kProdWindowSql, and restart() when the well is read anew. False
// for an SQLite project, which reads itself.
template <class RowFn, class RestartFn>
bool ServerProdRows(std::int32_t wsn, RowFn row, RestartFn restart) {
    Project* p = Proj();
    if (!p || !p->conn->IsServer()) return false;
    detail::Window(kProdWindowSlot, kProdWindowSql, kProdWellSql, 0, 4096, kProdSetSql,
                   detail::ChangeKind{detail::ChangeKind::Production, 0, 0})
        ->Read(0, 0, wsn, row, restart);
    return true;
}

constexpr const char* kLogHdrSql =
    "SELECT length(samples) / 8, field6, top, base, step, absent FROM log_data"
    " WHERE lsn = ?1 AND wsn = ?2";
}

// Log data header: sample count at 0, field 6 at 4, top 8, base 16, step 24,
// absent-sample value 32. All zero when the well has no data of the log.
void SVDBLogGetDataHdr(std::int32_t wsn, std::int32_t lsn, void* dataHdr) {
    if (!dataHdr) return;
    std::memset(dataHdr, 0, LogDataHdrRec::Size);
    if (!Proj()) return;
    using namespace LogDataHdrRec;
    if (ServerLogRow(lsn, wsn, [&](const store::Statement* s) {
            PutInt32(dataHdr, SampleCount, s->Int(7));
            PutInt32(dataHdr, Field6, s->Int(2));
            PutFloat64(dataHdr, Top, detail::ColumnNumber(s, 3));
            PutFloat64(dataHdr, Base, detail::ColumnNumber(s, 4));
            PutFloat64(dataHdr, Step, detail::ColumnNumber(s, 5));
            PutFloat64(dataHdr, Absent, detail::ColumnNumber(s, 6));
        }) >= 0)
        return;
    store::Statement* s = detail::Prepared(kLogHdr, kLogHdrSql);
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, lsn);
    s->BindInt(2, wsn);
    if (!Row(s)) return;
    PutInt32(dataHdr, SampleCount, s->Int(0));
    PutInt32(dataHdr, Field6, s->Int(1));
    PutFloat64(dataHdr, Top, detail::ColumnNumber(s, 2));
    PutFloat64(dataHdr, Base, detail::ColumnNumber(s, 3));
    PutFloat64(dataHdr, Step, detail::ColumnNumber(s, 4));
    PutFloat64(dataHdr, Absent, detail::ColumnNumber(s, 5));
}

// Delivers up to `capacity` samples and returns how many were delivered. The
// outputs, when given, receive top, base, step, the absent-sample value and
// field 6 of the header. Works whether or not SVDBLogOpenWell was called.
std::int32_t SVDBLogGetData(std::int32_t wsn, std::int32_t lsn, std::int32_t capacity, double* top,
                            double* base, double* step, double* absent, std::int32_t* flags,
                            double* samples) {
    if (!Proj()) return 0;
    std::int32_t delivered = 0;
    if (ServerLogRow(lsn, wsn, [&](const store::Statement* s) {
            if (flags) *flags = s->Int(2);
            if (top) *top = detail::ColumnNumber(s, 3);
            if (base) *base = detail::ColumnNumber(s, 4);
            if (step) *step = detail::ColumnNumber(s, 5);
            if (absent) *absent = detail::ColumnNumber(s, 6);
            const std::string_view blob = s->Blob(1);
            const auto count = static_cast<std::int32_t>(blob.size() / 8);
            const std::int32_t m = std::min(count, std::max<std::int32_t>(capacity, 0));
            if (!samples || blob.empty()) return;
            std::memcpy(samples, blob.data(), static_cast<std::size_t>(m) * 8);
            delivered = m;
        }) >= 0)
        return delivered;
    store::Statement* s =
        detail::Prepared(kLogData,
                         "SELECT samples, field6, top, base, step, absent FROM log_data"
                         " WHERE lsn = ?1 AND wsn = ?2");
    if (!s) return 0;
    detail::StmtReset r(s);
    s->BindInt(1, lsn);
    s->BindInt(2, wsn);
    if (!Row(s)) return 0;
    if (flags) *flags = s->Int(1);
    if (top) *top = detail::ColumnNumber(s, 2);
    if (base) *base = detail::ColumnNumber(s, 3);
    if (step) *step = detail::ColumnNumber(s, 4);
    if (absent) *absent = detail::ColumnNumber(s, 5);
    const std::string_view samplesBlob = s->Blob(0);
    const void* blob = samplesBlob.empty() ? nullptr : samplesBlob.data();
    const auto bytes = static_cast<std::int32_t>(samplesBlob.size());
    std::int32_t count = bytes / 8;
    std::int32_t m = std::min(count, std::max<std::int32_t>(capacity, 0));
    if (!samples || !blob) return 0;
    std::memcpy(samples, blob, static_cast<std::size_t>(m) * 8);
    return m;
}

// True when the well has data of the log.
KBool SVDBLogOpenWell(std::int32_t wsn, std::int32_t lsn, std::int32_t /*arg3*/,
                      std::int32_t /*arg4*/) {
    if (!Proj()) return 0;
    if (const int found = ServerLogRow(lsn, wsn, [](const store::Statement*) {}); found >= 0)
        return found ? 1 : 0;
    store::Statement* s =
        detail::Prepared(kLogExists, "SELECT 1 FROM log_data WHERE lsn = ?1 AND wsn = ?2");
    if (!s) return 0;
    detail::StmtReset r(s);
    s->BindInt(1, lsn);
    s->BindInt(2, wsn);
    return Row(s) ? 1 : 0;
}

// Nothing stays open between calls, so there is nothing to close.
void SVDBLogCloseWell(std::int32_t /*wsn*/, std::int32_t /*lsn*/, std::int32_t /*arg3*/,
                      std::int32_t /*arg4*/) {}

// Production stream definition: stream id at 0, name at 8.
void SVDBMoProdGetDef(std::int32_t streamId, void* streamDef) {
    if (!streamDef) return;
    std::memset(streamDef, 0, ProdDefRec::Size);
    if (!Proj() || DefFromServer(3, streamId, 0, streamDef)) return;
    store::Statement* s =
        detail::Prepared(kProdDef, "SELECT name FROM prod_streams WHERE stream_id = ?1");
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, streamId);
    if (Row(s)) FillStreamDef(s, 0, streamId, 0, streamDef);
}

// Production year: WSN at 0, stream id at 4, year at 8, month m at 16 + 8 (m - 1);
// a month without a value (or a year without data) holds -NullValue.
void SVDBMoProdGetData(std::int32_t wsn, std::int32_t streamId, std::int32_t year, void* yearRec) {
    if (!yearRec) return;
    std::memset(yearRec, 0, ProdYearRec::Size);
    PutInt32(yearRec, 0, wsn);
    PutInt32(yearRec, 4, streamId);
    PutInt32(yearRec, 8, year);
    for (int m = 0; m < 12; ++m)
        PutFloat64(yearRec, ProdYearRec::Month1 + 8 * m, -NullValue);
    if (!Proj()) return;
    const auto fillMonths = [&](const store::Statement* s, int col) {
        for (int m = 0; m < 12; ++m)
            if (!s->IsNull(col + m))
                PutFloat64(yearRec, ProdYearRec::Month1 + 8 * m, s->Double(col + m));
    };
    if (ServerProdRows(
            wsn,
            [&](const store::Statement* s) {
                if (s->Int(1) == streamId && s->Int(2) == year) fillMonths(s, 3);
            },
            [] {}))
        return;
    store::Statement* s =
        detail::Prepared(kProdYear,
                         "SELECT m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12 FROM prod_years"
                         " WHERE wsn = ?1 AND stream_id = ?2 AND year = ?3");
    if (!s) return;
    detail::StmtReset r(s);
    s->BindInt(1, wsn);
    s->BindInt(2, streamId);
    s->BindInt(3, year);
    if (Row(s)) fillMonths(s, 0);
}

KBool SVDBMoProdAnyProdData(std::int32_t wsn, std::int32_t streamId) {
    if (!Proj()) return 0;
    bool any = false;
    if (ServerProdRows(
            wsn, [&](const store::Statement* s) { any = any || s->Int(1) == streamId; },
            [&] { any = false; }))
        return any ? 1 : 0;
    store::Statement* s = detail::Prepared(
        kProdAny, "SELECT 1 FROM prod_years WHERE wsn = ?1 AND stream_id = ?2 LIMIT 1");
    if (!s) return 0;
    detail::StmtReset r(s);
    s->BindInt(1, wsn);
    s->BindInt(2, streamId);
    return Row(s) ? 1 : 0;
}

// ======================= transactions =======================

namespace {
bool RunSlot(int slot, const char* sql) {
    store::Statement* s = detail::Prepared(slot, sql);
    if (!s) return false;
    detail::StmtReset r(s);
    return s->Step() == store::kDone;
}

// Commits the open transaction; when the commit fails (the database stays
// locked past the busy timeout) the transaction is rolled back so the
// connection is not left inside it.
void EndTransaction(Project* p) {
    CloseWellCursor();
    if (!p->inTxn) return;
    if (!RunSlot(kCommit, "COMMIT") && p->conn->InTransaction()) RunSlot(kRollback, "ROLLBACK");
    p->inTxn = false;
    detail::InvalidateCaches();
}
}  // namespace

void SVDBStartTransaction() {
    Project* p = Proj();
    if (!p || p->inTxn || p->inRead) return;
    CloseWellCursor();
    // IMMEDIATE: the write lock is taken here, waiting for it through the busy
    // handler; a deferred transaction would take it at its first write, where a
    // writer holding it fails the write at once.
    if (RunSlot(kBegin, p->conn->IsServer() ? "BEGIN" : "BEGIN IMMEDIATE")) {
        p->inTxn = true;
        p->txnStart = std::chrono::steady_clock::now();
    }
}

// Called before each item or log of a long write pass: a transaction open for
// longer than kPauseAfter is committed and a new one begun, so other
// connections get their turn.
void SVTransactionPause(std::int32_t /*index*/, std::int32_t /*arg2*/) {
    Project* p = Proj();
    if (!p || !p->inTxn) return;
    if (std::chrono::steady_clock::now() - p->txnStart < kPauseAfter) return;
    EndTransaction(p);
    SVDBStartTransaction();
}

// mode 0 and 1 both commit the open transaction.
void SVDBCommit(std::int32_t /*mode*/) {
    Project* p = Proj();
    if (p) EndTransaction(p);
}

// Commits what is open and checkpoints the write-ahead log into the database file.
void SVDBFlushDatasets() {
    Project* p = Proj();
    if (!p) return;
    EndTransaction(p);
    if (sqlite3* db = p->conn->Lite())
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

// ======================= confirmation boxes =======================

void SetConfirmHandler(ConfirmHandler handler) {
    Lib().confirm = std::move(handler);
}

std::int32_t GetOKCancel(WindowHandle owner, const char* question, const char* text) {
    auto& h = Lib().confirm;
    if (!h) return -1;
    std::int32_t a = h(owner, ConfirmKind::OKCancel, question ? question : "", text ? text : "");
    return a == 1 ? 1 : -1;
}

std::int32_t GetYesNoCancel(WindowHandle owner, const char* question, const char* text) {
    auto& h = Lib().confirm;
    if (!h) return -1;
    std::int32_t a = h(owner, ConfirmKind::YesNoCancel, question ? question : "", text ? text : "");
    return a == 1 || a == 0 ? a : -1;
}

}  // namespace kovra
