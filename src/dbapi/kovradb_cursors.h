// The group cursors of the project database library (kovradb_cursors.cpp).
// Internal to the library's files.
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "store.h"

namespace kovra::detail {

struct Project;

// Two 32-bit keys as one 64-bit key (a group, a map key).
inline std::uint64_t Key2(std::int32_t a, std::int32_t b) {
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
    // Rows its statement reads at a time: 0 for the project's (WindowRows), -1
    // for none (a statement that reads on to its end).
    std::int32_t window = 0;
    std::int32_t seekWsn = 0;  // the WSN of the last seek
    std::int32_t rowWsn = 0;
    std::int32_t lastAsked = std::numeric_limits<std::int32_t>::min();
    std::uint64_t lastUse = 0;
    int ascending = 0;  // requests in a row each above the one before
};

// Puts cursor c back: ends its read of the snapshot; its next request starts
// anew (its group stays assigned).
void PutBack(Cursor& c);

// Moves cursor c to its next row. False on an error (kept; the cursor is closed).
bool StepCursor(Cursor& c);

// Moves cursor c to the first row of its group with a WSN >= wsn: its statement
// takes `groupKeys` keys of c.group, wsn and the window. False on an error
// (kept; the cursor is closed).
bool SeekCursor(int groupKeys, Cursor& c, std::int32_t wsn);

// Moves cursor c to the first row with a WSN >= wsn for the request of wsn:
// a seek when it is closed or the request goes back below the last one, else
// steps forward over at most skipLimit rows (a seek when it would step over
// more, or past a server's window). False on an error (kept; the cursor is
// closed).
bool MoveCursor(int groupKeys, Cursor& c, std::int32_t wsn, int skipLimit);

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
    void ResetAll();
};

// The group cursors of the open project, one pool per kind of group.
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
    // The well records (no group keys), stepped forward by SVDBGetWellRec once
    // wells are asked in ascending order (kovradb_wells.cpp).
    Cursor wellRecs;
    void ResetAll() {
        zdata.ResetAll();
        dates.ResetAll();
        logs.ResetAll();
        prod.ResetAll();
        wells.ResetAll();
        PutBack(wellRecs);
    }
};

// Rows a server reads of a group at a time: a cursor's statement takes the
// window as its last parameter (SQLite reads on without a limit).
inline constexpr std::int32_t kServerWindow = 4096;

// The window a cursor's statement of project p takes (-1: no limit).
std::int32_t WindowRows(const Project* p);

// Binds `groupKeys` group keys (the high and low halves of group) and then wsn.
void BindGroup(int groupKeys, store::Statement* s, std::uint64_t group, std::int32_t wsn);

// Prepares a statement kept for the project's life into s; false (and the error
// kept) when it does not prepare.
bool PrepareKept(Project* p, const char* sql, std::unique_ptr<store::Statement>& s);

// The statement of the pool's cursor over group (a, b), standing on the row of
// wsn, or nullptr when the group has no row for it (or the read failed; the
// error is kept). The row's columns stay readable until the next call on the
// same pool.
store::Statement* CursorRow(CursorPool& pool, std::int32_t a, std::int32_t b, std::int32_t wsn);

}  // namespace kovra::detail
