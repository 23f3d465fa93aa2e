// Zone data: the value of a zone item of one well (SVDBGetZData), through the
// zone item's group cursor on SQLite and a window of wells per item on a
// server, and the wells of a list that hold a value of an item.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

// The zone data row of a well, columns wsn, value, text, chgd, remarks.
store::Statement* ZDataRow(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn) {
    Project* p = Proj();
    return p ? CursorRow(p->cursors->zdata, zoneId, itemId, wsn) : nullptr;
}

}  // namespace

namespace detail {

// Value, text, change date and remarks from the columns starting at col, into a
// record whose texts are zero-filled.
void FillZDataFromRow(const store::Statement* s, int col, void* rec) {
    PutFloat64(rec, ZDataRec::Value, detail::ColumnNumber(s, col));
    detail::ColumnTextIntoZeroed(s, col + 1, rec, ZDataRec::Text, ZDataRec::TextW);
    PutFloat64(rec, ZDataRec::ChangeDate, detail::ColumnDate(s, col + 2));
    detail::ColumnTextIntoZeroed(s, col + 3, rec, ZDataRec::Remarks, ZDataRec::RemarksW);
}

}  // namespace detail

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
    if (!p) return;
    const bool server = p->conn->IsServer();
    // The export asks a well's items in turn: a window per item, which reads the
    // item's changed wells a chunk at a time (on both stores) and other wells a
    // window of wells at a time (on a server).
    static constexpr const char* kWindow =
        "SELECT wsn, value, text, chgd, remarks FROM zdata"
        " WHERE zone_id = ?1 AND item_id = ?2 AND wsn >= ?3 ORDER BY wsn LIMIT ?4";
    static constexpr const char* kWell =
        "SELECT wsn, value, text, chgd, remarks FROM zdata"
        " WHERE zone_id = ?1 AND item_id = ?2 AND wsn = ?3";
    static constexpr const char* kSet =
        "SELECT wsn, value, text, chgd, remarks FROM zdata WHERE zone_id = ?1"
        " AND item_id = ?2 AND wsn = ANY(CAST(?3 AS text)::bigint[]) ORDER BY wsn";
    detail::WellWindow* w =
        detail::GroupWindow(0, zoneId, itemId, kWindow, kWell, 2, kServerWindow, kSet,
                            detail::ChangeKind{detail::ChangeKind::ZoneItem, zoneId, itemId});
    if (w && (server || w->ReadsBySet(zoneId, itemId, wsn))) {
        w->Read(zoneId, itemId, wsn,
                [&](const store::Statement* s) { FillZDataFromRow(s, 1, zdata); }, [] {});
        return;
    }
    if (store::Statement* s = ZDataRow(zoneId, itemId, wsn)) FillZDataFromRow(s, 1, zdata);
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
    // read once in WSN order through the table's key. (The change date index holds
    // them narrower, but out of WSN order: sorting a tops item's 600,000 wells of a
    // million-well project costs more than reading them in order.)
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
    // The holders marked in a bitmap over their WSNs when it stays small against
    // the wells (one test per well instead of a search); else searched.
    // (A damaged file can give the rows out of order: the bounds are taken from
    // every row, and the search below then needs them sorted.)
    const auto [low, high] = std::minmax_element(holders.begin(), holders.end());
    const std::int64_t top = holders.empty() ? 0 : *high;
    if (!holders.empty() && *low >= 0 &&
        top <= 64 * (static_cast<std::int64_t>(n) + static_cast<std::int64_t>(holders.size()))) {
        std::vector<std::uint64_t> held(static_cast<std::size_t>(top / 64 + 1), 0);
        for (const std::int32_t w : holders)
            held[static_cast<std::size_t>(w) / 64] |= std::uint64_t{1} << (w % 64);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int32_t w = wells[i];
            if (w >= 0 && w <= top &&
                (held[static_cast<std::size_t>(w) / 64] >> (w % 64) & 1) != 0)
                wells[k++] = w;
        }
        return k;
    }
    if (!std::is_sorted(holders.begin(), holders.end())) std::sort(holders.begin(), holders.end());
    for (std::int32_t i = 0; i < n; ++i)
        if (std::binary_search(holders.begin(), holders.end(), wells[i])) wells[k++] = wells[i];
    return k;
}

}  // namespace kovra
