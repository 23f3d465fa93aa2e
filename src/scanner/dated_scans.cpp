// The dated-table scans: locations, directional surveys, the eight scans over the
// per-well entries of the datechgd table (casing, liners, cement, perforations,
// production tests, formation tests, shows, cores) and monthly production.
//
// In all-wells mode the datechgd scans and the location scan ask the library once
// for the changed wells and write a record for each without a date test; with a
// WSN list they test each listed well's date, truncated to its whole day, against
// FromDate and ThruDate as they stand (with any time of day, in calendar order).
// The dates come from one ranged read per table (per stream for monthly
// production) and are taken in the order of the list: the well loop still polls
// the abort and moves the progress bar at every listed well, but reads no well.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "data_types.h"
#include "kovradb.h"
#include "kovradb_tables.h"
#include "scan_context.h"
#include "scans_internal.h"

namespace scan {
namespace {

using detail::Format;
using detail::Held;
using detail::ListedWells;
using detail::Release;
using detail::Hit;
using detail::WalkWells;
using detail::WellPositions;
using detail::WholeDay;

// Turns the dates of a ranged read into whole days and keeps the days in the
// scan's range (day 0 only when zeroCounts). A failed read leaves none: the
// library keeps its error for the driver.
void KeepDaysInRange(const ScanContext& ctx, std::int32_t readResult, bool zeroCounts,
                     std::vector<kovra::WellDate>& changes) {
    if (readResult < 0) changes.clear();
    for (kovra::WellDate& c : changes)
        c.date = WholeDay(c.date);
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [&](const kovra::WellDate& c) {
                                     return (kovra::IsDayZero(c.date) && !zeroCounts) ||
                                            !kovra::DayInRange(c.date, ctx.FromDate,
                                                               ctx.ThruDate);
                                 }),
                  changes.end());
}

// The well-by-well loop over the well list: every position polls the abort and
// moves the progress bar; a listed well with a day in range gets its record.
// Returns the records written.
std::int32_t WriteDaysInListOrder(ScanContext& ctx, std::int32_t code,
                                  const std::vector<kovra::WellDate>& changes) {
    std::int32_t count = 0;
    const std::int32_t wells = ListedWells(ctx);
    const std::int32_t* list = ctx.WellList.data();
    std::vector<Hit> hits;
    WalkWells(
        ctx, wells, ctx.WellCount,
        [&]() -> const std::vector<Hit>& {
            WellPositions(list, wells).Find(changes, 0, hits);
            return hits;
        },
        [&](const Hit& h) {
            WriteChange(ctx, code, list[h.pos], 0, 0, h.date);
            ++count;
        });
    return count;
}

}  // namespace

// One scan over the per-well entries of the type's datechgd table (sub-key 0).
void ScanDatedTable(ScanContext& ctx, const DataTypeInfo& type) {
    if (type.bannerTimed) {
        ctx.LogTiming(type.scanBanner);
    } else {
        ctx.LogLine(type.scanBanner);
    }
    std::int32_t count = 0;
    ctx.EnableAbort(false);

    if (ctx.AllWellsMode) {
        ctx.ChangedWells.assign(static_cast<std::size_t>(std::max(ctx.WellCount, 0)), 0);
        const std::int32_t n = kovra::SVDBQueryDateChanged(
            type.dateTable, 0, ctx.WellCount, ctx.FromDate, ctx.ThruDate, ctx.ChangedWells.data());
        // The count line shows what the query found, also when an abort cuts the loop short.
        count = n;
        ctx.EnableAbort(true);
        const std::int32_t held = Held(n, ctx.ChangedWells.size());
        for (std::int32_t i = 0; i < held; ++i) {
            if (ctx.AbortRequested()) break;
            if (type.bulkProgress) ctx.SetProgress(0, ctx.WellCount, i);
            const std::int32_t wsn = ctx.ChangedWells[static_cast<std::size_t>(i)];
            const double date = kovra::SVDBGetDateChanged(wsn, type.dateTable, 0);
            WriteChange(ctx, type.code, wsn, 0, 0, date);
        }
        Release(ctx.ChangedWells);
    } else {
        ctx.EnableAbort(true);
        // The table's entries changed in range from one ranged read, taken in the
        // order of the list.
        std::vector<kovra::WellDate> changes;
        KeepDaysInRange(ctx,
                        kovra::KOVRA_DatesChangedInRange(type.dateTable, 0, ctx.FromDate,
                                                         ctx.ThruDate, &changes),
                        false, changes);
        count = WriteDaysInListOrder(ctx, type.code, changes);
    }
    ctx.LogCountLine(CountLine(type, count));
}

void ScanCasing(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kCasing));
}
void ScanLiners(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kLiner));
}
void ScanCement(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kCement));
}
void ScanPerfs(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kPerf));
}
void ScanPdTests(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kPdTest));
}
void ScanFmTests(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kFmTest));
}
void ScanShows(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kShow));
}
void ScanCores(ScanContext& ctx) {
    ScanDatedTable(ctx, DataTypeOf(kCore));
}

void ScanLocations(ScanContext& ctx) {
    const DataTypeInfo& type = DataTypeOf(kLocation);
    ctx.LogTiming(type.scanBanner);
    std::int32_t count = 0;
    ctx.EnableAbort(false);

    if (ctx.AllWellsMode) {
        ctx.ChangedWells.assign(static_cast<std::size_t>(std::max(ctx.WellCount, 0)), 0);
        const std::int32_t n = kovra::SVDBQueryDataModifiedByDate(
            kovra::ModifiedKind::Locations, ctx.WellCount, ctx.FromDate, ctx.ThruDate,
            ctx.ChangedWells.data(), 0, 0);
        count = n;
        ctx.LogLine(Format("Pulling Location Change Dates for %d Wells", n));
        ctx.EnableAbort(true);
        const std::int32_t held = Held(n, ctx.ChangedWells.size());
        for (std::int32_t i = 0; i < held; ++i) {
            if (ctx.AbortRequested()) break;
            ctx.SetProgress(0, n, i);
            const std::int32_t wsn = ctx.ChangedWells[static_cast<std::size_t>(i)];
            kovra::KDate date = 0;
            kovra::SVDBGetLocChangeDate(wsn, &date);  // the bulk query has chosen the well
            WriteChange(ctx, kLocation, wsn, 0, 0, date);
        }
        Release(ctx.ChangedWells);
    } else {
        ctx.EnableAbort(true);
        // The wells whose location changed in range from one ranged read, taken in
        // the order of the list (a well without a location date never counts).
        std::vector<kovra::WellDate> changes;
        KeepDaysInRange(
            ctx, kovra::KOVRA_LocationChangesInRange(ctx.FromDate, ctx.ThruDate, &changes), true,
            changes);
        count = WriteDaysInListOrder(ctx, kLocation, changes);
    }
    ctx.LogCountLine(CountLine(type, count));
}

void ScanDirSurveys(ScanContext& ctx) {
    const DataTypeInfo& type = DataTypeOf(kDirSurvey);
    ctx.LogTiming(type.scanBanner);
    // The deviated wells whose survey changed in range, from one ranged read,
    // taken in the order of the well list (a survey dated 0 counts when the range
    // holds day 0).
    std::vector<kovra::WellDate> changes;
    KeepDaysInRange(ctx,
                    kovra::KOVRA_SurveyChangesInRange(ctx.FromDate, ctx.ThruDate, &changes),
                    true, changes);
    const std::int32_t count = WriteDaysInListOrder(ctx, kDirSurvey, changes);
    ctx.LogCountLine(CountLine(type, count));
}

void ScanMoProd(ScanContext& ctx) {
    const DataTypeInfo& type = DataTypeOf(kMoProd);
    ctx.LogTiming(type.scanBanner);
    std::vector<std::int32_t> streams(static_cast<std::size_t>(detail::kStreamListCapacity), 0);
    const std::int32_t m = Held(
        kovra::SVDBMoProdGetIDList(detail::kStreamListCapacity, streams.data()), streams.size());
    std::int32_t count = 0;
    // Each stream's wells changed in range from one ranged read; the records go
    // well by well in the order of the list and, within a well, in stream order.
    std::vector<std::vector<kovra::WellDate>> changes(static_cast<std::size_t>(m));
    for (std::int32_t j = 0; j < m; ++j) {
        auto& c = changes[static_cast<std::size_t>(j)];
        KeepDaysInRange(ctx,
                        kovra::KOVRA_ProdChangesInRange(streams[static_cast<std::size_t>(j)],
                                                        ctx.FromDate, ctx.ThruDate, &c),
                        false, c);
    }
    // Well by well in the order of the list and, within a well, stream by stream.
    const std::int32_t wells = ListedWells(ctx);
    const std::int32_t* list = ctx.WellList.data();
    std::vector<Hit> hits;
    const WellPositions positions(list, wells);
    for (std::int32_t j = 0; j < m; ++j)
        positions.Find(changes[static_cast<std::size_t>(j)], j, hits);
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.pos != b.pos ? a.pos < b.pos : a.group < b.group;
    });
    detail::WalkWellsAndGroups(ctx, wells, ctx.WellCount, m, hits, [&](const Hit& h) {
        WriteChange(ctx, kMoProd, list[h.pos], streams[static_cast<std::size_t>(h.group)], 0,
                    h.date);
        ++count;
    });
    Release(streams);
    ctx.LogCountLine(CountLine(type, count));
}

}  // namespace scan
