// Bulk and ranged reads of change dates: the wells whose header, location,
// datechgd entry, zone item, survey, log or stream changed within a day range
// (SVDBQueryDataModifiedByDate, SVDBQueryDateChanged, KOVRA_*ChangesInRange),
// read over the change-date indexes, with what the per-well reads then reuse.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "date_order.h"
#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "kovradb_readers.h"
#include "kovradb_types.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {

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

}  // namespace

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

}  // namespace kovra
