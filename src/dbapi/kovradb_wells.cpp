// The well record (SVDBGetWellRec): the changed wells a chunk at a time (a
// set statement of a detail::WellWindow) on both stores; other wells through
// windows of wells on a server, and on SQLite by a lookup per well or a
// statement stepped forward over wells asked in ascending order
// (WellRecFromScan: a group cursor without keys, moved by MoveCursor).
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "kovradb_types.h"
#include "store.h"

namespace kovra {

using namespace detail;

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
        detail::ColumnTextIntoZeroed(s, col + i, rec, kTexts[i].offset, kTexts[i].width);
    PutInt32(rec, DatumZoneId, s->Int(col + 12));
    PutInt32(rec, DatumItemId, s->Int(col + 13));
    PutFloat64(rec, ChangeDate, detail::ColumnDate(s, col + 14));
    detail::ColumnTextIntoZeroed(s, col + 15, rec, Remarks, RemarksW);
}

// Serves the request from the well records' cursor (no group keys; see
// kovradb_cursors.h). 1: filled; 0: no such well; -1: not served.
int WellRecFromScan(Project* p, std::int32_t wsn, void* rec) {
    Cursor& c = p->cursors->wellRecs;
    // A read of the scan that fails puts back every cursor (the error is kept)
    // and leaves the request to the lookup.
    const auto failed = [] {
        CloseWellCursor();
        return -1;
    };
    if (!c.open) {
        if (c.ascending < kScanAfterAscending) return -1;
        static const std::string sql =
            std::string("SELECT wsn, ") + kWellColumns +
            " FROM wells WHERE wsn >= ?1 ORDER BY wsn LIMIT ?2";
        if (!c.stmt && !PrepareKept(p, sql.c_str(), c.stmt)) return -1;
    }
    const int skipLimit = p->conn->IsServer() ? std::numeric_limits<int>::max() : kMaxSkip;
    if (!MoveCursor(0, c, wsn, skipLimit)) return failed();
    if (c.atEnd || c.rowWsn != wsn) return 0;
    FillWellRec(c.stmt.get(), 1, wsn, rec);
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
    static const std::string window = std::string("SELECT wsn, ") + kWellColumns +
                                      " FROM wells WHERE wsn >= ?1 ORDER BY wsn LIMIT ?2";
    static const std::string well =
        std::string("SELECT wsn, ") + kWellColumns + " FROM wells WHERE wsn = ?1";
    static const std::string set = std::string("SELECT wsn, ") + kWellColumns +
                                   " FROM wells WHERE wsn = ANY(CAST(?1 AS text)::bigint[])"
                                   " ORDER BY wsn";
    detail::WellWindow* w =
        detail::Window(kWellWindow, window.c_str(), well.c_str(), 0, kServerWindow, set.c_str());
    // A server reads every well through its windows; SQLite the changed wells a
    // chunk at a time, and others by the scan below or a lookup.
    if (w && (p->conn->IsServer() || w->ReadsBySet(0, 0, wsn))) {
        w->Read(0, 0, wsn, [&](const store::Statement* s) { FillWellRec(s, 1, wsn, wellRec); },
                [] {});
        return;
    }
    Cursor& c = p->cursors->wellRecs;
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

}  // namespace kovra
