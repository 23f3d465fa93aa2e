// Change dates of one well: the datechgd entries, the wells' header, location
// and survey dates and deviated flag, the logs' and streams' dates, read
// through the group cursors or from what the last bulk query delivered; and
// the one write of a change date.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {

struct WellDates {
    double hdr;
    double loc;
    bool hasLoc;
    double survey;
    bool deviated;
};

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

}  // namespace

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

}  // namespace kovra
