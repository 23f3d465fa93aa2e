// Log data and monthly production of one well: the log header and samples,
// the production years of a stream and their months, read through windows
// (detail::WellWindow): every well on a server; on SQLite a log's changed wells
// a chunk at a time, other log reads and production by one statement each.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "kovradb_types.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {

// A server reads log data a few wells at a time (each row holds the samples)
// and keeps a window open for each log, since the export asks a well's logs in
// turn.
constexpr int kLogWindowRows = 32;
constexpr const char* kLogWindowSql =
    "SELECT wsn, samples, field6, top, base, step, absent, length(samples) / 8 FROM log_data"
    " WHERE lsn = ?1 AND wsn >= ?2 ORDER BY wsn LIMIT ?3";
constexpr const char* kLogWellSql =
    "SELECT wsn, samples, field6, top, base, step, absent, length(samples) / 8 FROM log_data"
    " WHERE lsn = ?1 AND wsn = ?2";

constexpr const char* kLogSetSql =
    "SELECT wsn, samples, field6, top, base, step, absent, length(samples) / 8 FROM log_data"
    " WHERE lsn = ?1 AND wsn = ANY(CAST(?2 AS text)::bigint[]) ORDER BY wsn";

// Calls fill(statement) with the row of (lsn, wsn) read through the log's
// window, columns as kLogWindowSql: every well on a server, a changed well on
// SQLite. 1: found; 0: none; -1: not read here (SQLite reads the well itself).
template <class Fill>
int WindowLogRow(std::int32_t lsn, std::int32_t wsn, Fill fill) {
    Project* p = Proj();
    if (!p) return -1;
    detail::WellWindow* w =
        detail::GroupWindow(1, lsn, 0, kLogWindowSql, kLogWellSql, 1, kLogWindowRows, kLogSetSql,
                            detail::ChangeKind{detail::ChangeKind::Log, lsn, 0});
    if (!w || (!p->conn->IsServer() && !w->ReadsBySet(lsn, 0, wsn))) return -1;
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
// for an SQLite project, which reads what each call asks by a statement of its
// own: the export asks a well's streams and years one call at a time, and a read
// of all of a well's production per call would cost more than it saves.
template <class RowFn, class RestartFn>
bool WindowProdRows(std::int32_t wsn, RowFn row, RestartFn restart) {
    Project* p = Proj();
    if (!p || !p->conn->IsServer()) return false;
    detail::Window(kProdWindow, kProdWindowSql, kProdWellSql, 0, 4096, kProdSetSql,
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
    if (WindowLogRow(lsn, wsn, [&](const store::Statement* s) {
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
    if (WindowLogRow(lsn, wsn, [&](const store::Statement* s) {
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
    if (const int found = WindowLogRow(lsn, wsn, [](const store::Statement*) {}); found >= 0)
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
    if (WindowProdRows(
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
    if (WindowProdRows(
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

std::int32_t SVDBMoProdGetYearList(std::int32_t wsn, std::int32_t streamId, std::int32_t capacity,
                                   std::int32_t* years) {
    std::int32_t keys[2] = {wsn, streamId};
    if (!Proj() || !years || capacity <= 0) return 0;
    std::int32_t found = 0;
    if (WindowProdRows(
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

}  // namespace kovra
