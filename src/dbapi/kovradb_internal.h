// Internals shared by the files of the project database library (kovradb*.cpp)
// and by the project builder. Not part of the library's interface.
//
// One project is open at a time. Its connection (an SQLite file or a server,
// store.h) is detail::Conn(); every entry point runs statements from
// detail::Prepared(), which prepares each statement once per open project and
// finalizes them all at KOVRA_Close. The writing side (the builder) works on
// SQLite connections directly.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_slots.h"
#include "kovradb_types.h"
#include "store.h"

namespace kovra::detail {

// ---- identity of a project database ----
// PRAGMA application_id of every KOVRA project database ("KOVR").
inline constexpr std::int32_t kApplicationId = 0x4B4F5652;
// PRAGMA user_version: the schema version this library writes, and the newest it
// reads (it reads every version from 1 up to it). Raised together with a row of
// the schema history (BuiltInSchemaHistory, kovradb_schema.cpp) for each table or
// column added; see schema_versions.h. The running value is ProgramSchemaVersion().
inline constexpr std::int32_t kSchemaVersion = 1;
// The database file inside a project's data directory.
inline constexpr const char* kDatabaseFileName = "kovra.db";  // = kProjectDatabaseFileName
// How long a statement waits for a lock held by another connection (an editing
// application) before it gives up.
inline constexpr int kBusyTimeoutMs = 30000;
// Sets the wait for a lock for the open project and every later open; ms <= 0
// restores kBusyTimeoutMs. For tests, which cannot wait half a minute per case.
void SetBusyTimeoutMs(int ms);

// ---- the open project ----
// The open project's connection; nullptr when no project is open.
store::Connection* Conn();
// The open project's SQLite connection; nullptr when no project is open or its
// database is on a server.
sqlite3* Db();

// The statement of `slot` (kovradb_slots.h), prepared from `sql` on first use in the open project
// and reset (bindings cleared) on every later call. nullptr when no project is
// open or the statement does not prepare (damaged schema): the failure is kept
// as the project's error (see NoteError) and callers answer "nothing" (0,
// false, zero-filled record), which the kept error marks as not to be trusted.
// `sql` must be a constant text: the slot keeps the first text it was given,
// and a call with another text answers nullptr and keeps a library fault as
// the project's error instead of running the slot's statement.
store::Statement* Prepared(int slot, const char* sql);

// ---- the kept error of the open project ----
// Every failure of the open project's statements reaches the project through
// its connection's error sink: the first one is kept (it explains the rest) and
// KOVRA_LastError reports it.

// SQLite's error log callback, which the library sets before main. SQLite finds
// some damage only while it compares keys during a seek; it logs it and the seek
// answers "not found" without failing the statement. The callback keeps such
// corruption reports, and KOVRA_LastError reports them as the open project's
// error (the log does not say which connection, and the library holds one). A
// program that sets a log callback of its own must pass every message on here.
void OnSqliteLog(void* arg, int code, const char* message);

// Resets a statement when it leaves scope, so that no read stays open between
// entry point calls.
class StmtReset {
  public:
    explicit StmtReset(store::Statement* s) : s_(s) {}
    ~StmtReset() {
        if (s_) s_->Reset();
    }
    StmtReset(const StmtReset&) = delete;
    StmtReset& operator=(const StmtReset&) = delete;

  private:
    store::Statement* s_;
};

// ---- per-well reads of a server project ----
// The wells the read transaction's scans have delivered as changed (ranged
// reads, bulk queries), in ascending order, for each kind of data: the wells
// an export will read that data of. A server's per-well reads fetch the rows of
// the next of these wells together. Empty outside a read transaction and for
// an SQLite project.
struct ChangeKind {
    enum Kind : std::int32_t {
        AnyData = 0,   // every well of the other kinds (the well records)
        DateTable,     // a datechgd table id and sub-key (the record kinds)
        ZoneItem,      // zone id, item id
        Log,           // LSN
        Production,    // every stream
        Location,
        Survey,
        Header,
    };
    std::int32_t kind = AnyData;
    std::int32_t a = 0, b = 0;
    bool operator<(const ChangeKind& o) const {
        return kind != o.kind ? kind < o.kind : a != o.a ? a < o.a : b < o.b;
    }
};
const std::vector<std::int32_t>& ChangedWells(const ChangeKind& kind);
// True when the open project keeps them: a server project inside a read
// transaction. Asked once per read, not per well.
bool KeepsChangedWells();
// Adds a well to the kind's wells and to AnyData; only where KeepsChangedWells().
void NoteChangedWell(const ChangeKind& kind, std::int32_t wsn);

// Reads the rows of one group (a table, or a zone item, a log) one well at a
// time, for wells asked in ascending WSN order, through the cursors of
// kovradb_cursors.h:
//  - a changed well (one of ChangedWells()) is served from a set statement that
//    reads a chunk of the changed wells at once, every row of each (on both
//    stores: one statement per chunk instead of one per well);
//  - another well, on a server, from a window statement (the WSN first, then
//    the read's columns; the group's keys as ?1.., the lowest WSN and the
//    window's row count as the next two parameters; ordered by WSN and the rows
//    of a well in their order), stepped through as the wells ascend, so that
//    round trips grow with the wells divided by the window; a well whose rows
//    may go on past the window's end is read anew from its first row, and one
//    with more rows than a window holds by the well statement (the same
//    columns, keys and WSN as parameters, no window);
//  - another well, on SQLite, by the well statement (a seek through the key).
// The rows of the well asked last are delivered again when it is asked again
// (a test and then the read of a record): on a server from the result in
// memory, on SQLite by its well statement.
class WellWindow {
  public:
    // setSql selects the same columns as the window for the wells of a list:
    // the group's keys as ?1.., then the list in the WSN parameter's place,
    // ordered as the window. It is written for a server, the list a text
    // "{w1,w2,...}" cast to an array (" = ANY(CAST(?N AS text)::bigint[])");
    // an SQLite project reads the same list as a JSON array through json_each.
    // Null: no set statement (every well is read by the window or the well
    // statement).
    WellWindow(const char* windowSql, const char* wellSql, int keys, int rows,
               const char* setSql = nullptr, ChangeKind kind = {});
    // Delivers each row of (key1, key2, wsn) in order to row(statement), the
    // WSN in column 0 (keys beyond the window's own are ignored); restart()
    // drops what was delivered when the well is read anew. False when the read
    // failed (the error is kept).
    template <class RowFn, class RestartFn>
    bool Read(std::int32_t key1, std::int32_t key2, std::int32_t wsn, RowFn row,
              RestartFn restart);
    // True when Read would serve wsn of group (key1, key2) from a set
    // statement: the well is one of the changed wells, asked (on SQLite) after
    // the well asked last. SQLite projects read other wells their own way.
    bool ReadsBySet(std::int32_t key1, std::int32_t key2, std::int32_t wsn) const;
    // Puts the window back (ends its read).
    void Close();
    // True when the window was made from these texts and numbers (a slot's
    // later callers must ask for the same reads).
    bool Matches(const char* windowSql, const char* wellSql, int keys, int rows,
                 const char* setSql, const ChangeKind& kind) const;
    // Makes every later Read fail at once: the window of a slot asked for
    // another read than it was made for (see detail::Window).
    void MarkFaulted() { faulted_ = true; }

  private:
    // Whose changed wells serve wsn from a set statement: the window's own kind
    // or, on a server, all changed wells (a well read for another kind of
    // change); null: none.
    const ChangeKind* SetFor(std::int32_t wsn) const;
    // Reads the chunk of the wells of `changes` that starts at wsn.
    bool SeekSet(std::uint64_t group, std::int32_t wsn, const ChangeKind& changes);
    // Prepares the window statement (once) and seeks it to wsn of group.
    bool SeekWindow(std::uint64_t group, std::int32_t wsn);
    // Runs the well statement for wsn of group: the result of its first step.
    int StartWhole(std::uint64_t group, std::int32_t wsn);
    // Delivers the rows of the current cursor's well wsn, noting it as served.
    template <class RowFn>
    bool DeliverCursorRows(Cursor& c, std::int32_t wsn, RowFn& row);
    // Delivers the well's rows by the well statement, noting it as served.
    template <class RowFn>
    bool DeliverWhole(std::uint64_t group, std::int32_t wsn, RowFn& row);
    // After a failed read: nothing is known of the well asked last.
    bool Failed() {
        asked_ = false;
        servedRow_ = -1;
        return false;
    }

    const char* windowSql_;
    const char* wellSql_;
    const char* setSql_;
    std::string liteSetSql_;  // setSql_ as SQLite reads a list
    int keys_;
    ChangeKind kind_;  // whose changed wells a set reads
    Cursor window_;    // the window statement (a server's)
    Cursor set_;       // the set statement, over chunk_
    std::unique_ptr<store::Statement> well_;
    Cursor* cur_ = nullptr;            // the cursor the last request moved, if any
    std::vector<std::int32_t> chunk_;  // the wells whose rows set_ reads
    // Wells and rows of the chunks read before chunk_ (their rows per well size
    // a server's next chunk).
    std::size_t setWells_ = 0, setRows_ = 0;
    // The group and WSN asked last.
    bool asked_ = false;
    std::uint64_t lastGroup_ = 0;
    std::int32_t lastAsked_ = 0;
    // The well served last and the row of its first row (-1: none), in the
    // current cursor's result or, when servedWhole_, in the well statement's.
    std::int32_t servedWsn_ = 0;
    int servedRow_ = -1;
    bool servedWhole_ = false;
    bool faulted_ = false;
};

// True when the open project is on a server.
bool ServerProject();

// The window of `slot` (a WindowSlot of kovradb_slots.h) of the open project,
// made from the texts on first use (constant texts, as for Prepared); nullptr
// when no project is open, or when the slot was first made from other texts
// (a library fault, kept as the project's error). Every window is put back
// with the cursors.
WellWindow* Window(int slot, const char* windowSql, const char* wellSql, int keys, int rows,
                   const char* setSql = nullptr, ChangeKind kind = {});
// The window of one group (kind 0..3, the group's keys) of the open project,
// made from the texts on first use; one per group asked, for the groups an
// export reads in turn for each well (zone items, logs).
WellWindow* GroupWindow(int kind, std::int32_t key1, std::int32_t key2, const char* windowSql,
                        const char* wellSql, int keys, int rows, const char* setSql,
                        ChangeKind changes);

template <class RowFn>
bool WellWindow::DeliverCursorRows(Cursor& c, std::int32_t wsn, RowFn& row) {
    servedWsn_ = wsn;
    servedWhole_ = false;
    servedRow_ = ServerProject() ? c.stmt->ServerRow() : 0;
    while (!c.atEnd && !c.windowEnd && c.rowWsn == wsn) {
        row(c.stmt.get());
        if (!StepCursor(c)) {
            servedRow_ = -1;
            return false;
        }
    }
    return true;
}

template <class RowFn>
bool WellWindow::DeliverWhole(std::uint64_t group, std::int32_t wsn, RowFn& row) {
    int rc = StartWhole(group, wsn);
    servedWsn_ = wsn;
    servedWhole_ = rc == store::kRow;
    servedRow_ = servedWhole_ ? 0 : -1;
    while (rc == store::kRow) {
        row(well_.get());
        rc = well_->Step();
    }
    if (rc == store::kDone) return true;
    servedRow_ = -1;
    return false;
}

template <class RowFn, class RestartFn>
bool WellWindow::Read(std::int32_t key1, std::int32_t key2, std::int32_t wsn, RowFn row,
                      RestartFn restart) {
    if (faulted_) return false;
    if (keys_ < 2) key2 = 0;
    if (keys_ < 1) key1 = 0;
    const std::uint64_t group = Key2(key1, key2);
    const bool same = asked_ && group == lastGroup_;
    const bool server = ServerProject();
    if (same && servedRow_ >= 0 && wsn == servedWsn_) {
        // The well served last, again.
        if (!server) return DeliverWhole(group, wsn, row) || Failed();
        // On a server its rows are in the result in memory: walked from its
        // first row to the row after it, where the cursor stood.
        store::Statement* s = servedWhole_ ? well_.get() : cur_->stmt.get();
        s->ServerMoveTo(servedRow_);
        do {
            row(s);
        } while (s->Step() == store::kRow && s->Int(0) == wsn);
        return true;
    }
    if (same && wsn == lastAsked_) return true;  // asked again: still no rows
    const bool afterLast = !same || wsn > lastAsked_;
    asked_ = true;
    lastGroup_ = group;
    lastAsked_ = wsn;
    servedRow_ = -1;
    // A changed well: a chunk of changed wells holding it has every row of each
    // of its wells. The chunk read last serves the wells it holds; others read
    // the chunk that starts at them.
    const bool inChunk = same && afterLast && cur_ == &set_ && set_.open &&
                         std::binary_search(chunk_.begin(), chunk_.end(), wsn);
    const ChangeKind* changes = inChunk ? nullptr : SetFor(wsn);
    if (inChunk || changes) {
        if (!inChunk) {
            if (!SeekSet(group, wsn, *changes)) return Failed();
        } else {
            while (!set_.atEnd && set_.rowWsn < wsn)
                if (!StepCursor(set_)) return Failed();
        }
        if (set_.atEnd || set_.rowWsn != wsn) return true;
        return DeliverCursorRows(set_, wsn, row) || Failed();
    }
    if (!server) return DeliverWhole(group, wsn, row) || Failed();
    if (cur_ != &window_ || window_.group != group || !afterLast) {
        if (!SeekWindow(group, wsn)) return Failed();
    } else if (!MoveCursor(keys_, window_, wsn, std::numeric_limits<int>::max())) {
        return Failed();
    }
    window_.lastAsked = wsn;
    if (window_.atEnd || window_.windowEnd || window_.rowWsn != wsn)
        return true;  // the well has no rows
    for (;;) {
        if (!DeliverCursorRows(window_, wsn, row)) return Failed();
        if (!window_.windowEnd) return true;
        // The window ended inside or right after the well: its rows may go on.
        restart();
        if (window_.seekWsn != wsn) {
            if (!SeekWindow(group, wsn)) return Failed();
            continue;
        }
        // More rows than a window holds: the well statement reads them all.
        return DeliverWhole(group, wsn, row) || Failed();
    }
}

// Puts back every open cursor and drops what the bulk calls kept. Call after
// any write through Db() so that later reads stay exact. The core calls it
// itself after its own writes (SVDBSetDateChanged, SVDBCommit).
void InvalidateCaches();
// How the group cursors read: a request up to `skip` rows ahead of a cursor
// steps forward, one further or back seeks; `room` cursors of each kind stay
// open at once (0: each kind's own number). For tests of both paths; skip 0
// and room 1 make every request a lookup of its own. A step decodes the whole
// row it passes, so by default a cursor seeks once two rows lie between it and
// the request.
inline constexpr int kCursorSkip = 2;
void SetCursorLimits(int skip, std::size_t room);
// How windows read the changed wells: by set statements of at most `chunk`
// wells (0: the default), or (on false) not by sets at all, every well by its
// own read. For tests that compare the two.
void SetSetReads(bool on, std::size_t chunk);

// ---- column helpers for filling records ----
// A text column into a record field of `width` bytes (cut to width - 1, NUL-terminated,
// rest zero-filled). NULL reads as empty.
void ColumnText(const store::Statement* s, int col, void* rec, int offset, int width);
// The same into a field that is already zero-filled (a record zeroed before it is
// filled): only the text's bytes are written. The store ends every text with a
// NUL, so its length is found in one pass.
inline void ColumnTextIntoZeroed(const store::Statement* s, int col, void* rec, int offset,
                                 int width) {
    if (const char* t = s->Text(col).data())
        std::memcpy(static_cast<char*>(rec) + offset, t, RecordTextLength(t, width));
}
// A number column; NULL reads as NullValue.
inline double ColumnNumber(const store::Statement* s, int col) {
    return s->IsNull(col) ? NullValue : s->Double(col);
}
// A date column; NULL reads as 0 (no date).
inline double ColumnDate(const store::Statement* s, int col) {
    return s->IsNull(col) ? 0.0 : s->Double(col);
}
// Writing side (SQLite statements of the builder):
// binds a number, NullValue (or above) as NULL;
void BindNumber(sqlite3_stmt* s, int index, double value);
// binds a text (copied).
void BindText(sqlite3_stmt* s, int index, const std::string& text);

// ---- the whole-day rule of the scans ----
// A change date truncated to whole days (toward zero, as the scans truncate).
double TruncDay(double date);

// ---- schema (writing side) ----
// Runs one or more SQL statements; throws std::runtime_error with the database's
// message on failure.
void Exec(sqlite3* db, const char* sql);
// Creates the core tables and indexes (project info, wells, datechgd, zones,
// zone fields, zone data, logs, log data, production streams and years) and
// stamps application_id and user_version. Throws std::runtime_error on failure.
void CreateCoreTables(sqlite3* db);
// Creates the tables of the export-side records (locations, NE locations,
// surveys, casing, liners, cement, perforations, production tests and
// treatments, formation tests and recoveries, shows, cores, projection).
// Defined in kovradb_records.cpp. Throws std::runtime_error on failure.
void CreateRecordTables(sqlite3* db);

// ---- datechgd entries, writing side (builder, date table population) ----
// Stores the entry (wsn, tableId, subKey) with exactly `date`.
// Throws std::runtime_error on failure.
void SetDateChangedRow(sqlite3* db, std::int32_t wsn, std::int32_t tableId, std::int32_t subKey,
                       KDate date);
// Stores `date` only when the entry is missing or older (keeps the latest).
void RaiseDateChangedRow(sqlite3* db, std::int32_t wsn, std::int32_t tableId, std::int32_t subKey,
                         KDate date);
// Removes the entry when present.
void ClearDateChangedRow(sqlite3* db, std::int32_t wsn, std::int32_t tableId, std::int32_t subKey);

}  // namespace kovra::detail
