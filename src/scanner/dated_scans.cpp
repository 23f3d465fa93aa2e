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

#include "kovradb.h"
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

// One scan over the per-well entries of a datechgd table id (sub-key 0).
struct DatedTableScan {
    const char* banner;
    bool bannerTimed;      // false: the banner is a plain line, without timing part
    std::int32_t tableId;  // datechgd table id
    std::int32_t code;     // data type code of the change records
    const char* countLine;
    bool bulkProgress;  // the bulk loop moves the progress bar
};

constexpr DatedTableScan kCasingScan{"===> Scanning Casing Records", true, 5, kCasing,
                                     "Number Casings Changed = %d",  false};
constexpr DatedTableScan kLinerScan{"===> Scanning Liner Records", true, 6, kLiner,
                                    "Number Liner Changed = %d",   true};
constexpr DatedTableScan kCementScan{"===> Scanning Cement Records", true, 7, kCement,
                                     "Number Cement Changed = %d",   true};
constexpr DatedTableScan kPerfScan{"===> Scanning Perf Records", true, 2, kPerf,
                                   "Number Perfs Changed = %d",  true};
constexpr DatedTableScan kPdTestScan{"===> Scanning Pd Tests Records", true, 3, kPdTest,
                                     "Number Pd Tests Changed = %d",   true};
constexpr DatedTableScan kFmTestScan{"===> Scanning Fm Tests Records", false, 4, kFmTest,
                                     "Number Fm Tests Changed = %d",   true};
constexpr DatedTableScan kShowScan{"===> Scanning Shows Records", true, 8, kShow,
                                   "Number Shows Changed = %d",   true};
constexpr DatedTableScan kCoreScan{"===> Scanning Cores Records", true, 1, kCore,
                                   "Number Cores Changed = %d",   true};

void RunDatedTableScan(ScanContext& ctx, const DatedTableScan& scan) {
    if (scan.bannerTimed) {
        ctx.LogTiming(scan.banner);
    } else {
        ctx.LogLine(scan.banner);
    }
    std::int32_t count = 0;
    ctx.EnableAbort(false);

    if (ctx.AllWellsMode) {
        ctx.ChangedWells.assign(static_cast<std::size_t>(std::max(ctx.WellCount, 0)), 0);
        const std::int32_t n = kovra::SVDBQueryDateChanged(
            scan.tableId, 0, ctx.WellCount, ctx.FromDate, ctx.ThruDate, ctx.ChangedWells.data());
        // The count line shows what the query found, also when an abort cuts the loop short.
        count = n;
        ctx.EnableAbort(true);
        const std::int32_t held = Held(n, ctx.ChangedWells.size());
        for (std::int32_t i = 0; i < held; ++i) {
            if (ctx.AbortRequested()) break;
            if (scan.bulkProgress) ctx.SetProgress(0, ctx.WellCount, i);
            const std::int32_t wsn = ctx.ChangedWells[static_cast<std::size_t>(i)];
            const double date = kovra::SVDBGetDateChanged(wsn, scan.tableId, 0);
            WriteChange(ctx, scan.code, wsn, 0, 0, date);
        }
        Release(ctx.ChangedWells);
    } else {
        ctx.EnableAbort(true);
        // The table's entries changed in range from one ranged read, taken in the
        // order of the list.
        std::vector<kovra::WellDate> changes;
        KeepDaysInRange(ctx,
                        kovra::KOVRA_DatesChangedInRange(scan.tableId, 0, ctx.FromDate,
                                                         ctx.ThruDate, &changes),
                        false, changes);
        count = WriteDaysInListOrder(ctx, scan.code, changes);
    }
    ctx.LogCountLine(Format(scan.countLine, count));
}

}  // namespace

void ScanCasing(ScanContext& ctx) {
    RunDatedTableScan(ctx, kCasingScan);
}
void ScanLiners(ScanContext& ctx) {
    RunDatedTableScan(ctx, kLinerScan);
}
void ScanCement(ScanContext& ctx) {
    RunDatedTableScan(ctx, kCementScan);
}
void ScanPerfs(ScanContext& ctx) {
    RunDatedTableScan(ctx, kPerfScan);
}
void ScanPdTests(ScanContext& ctx) {
    RunDatedTableScan(ctx, kPdTestScan);
}
void ScanFmTests(ScanContext& ctx) {
    RunDatedTableScan(ctx, kFmTestScan);
}
void ScanShows(ScanContext& ctx) {
    RunDatedTableScan(ctx, kShowScan);
}
void ScanCores(ScanContext& ctx) {
    RunDatedTableScan(ctx, kCoreScan);
}

void ScanLocations(ScanContext& ctx) {
    ctx.LogTiming("===> Scanning Location Records");
    std::int32_t count = 0;
    ctx.EnableAbort(false);

    if (ctx.AllWellsMode) {
        ctx.ChangedWells.assign(static_cast<std::size_t>(std::max(ctx.WellCount, 0)), 0);
        const std::int32_t n = kovra::SVDBQueryDataModifiedByDate(
            2, ctx.WellCount, ctx.FromDate, ctx.ThruDate, ctx.ChangedWells.data(), 0, 0);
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
    ctx.LogCountLine(Format("Number Locations Changed = %d", count));
}

void ScanDirSurveys(ScanContext& ctx) {
    ctx.LogTiming("===> Scanning Dir Survey Records");
    // The deviated wells whose survey changed in range, from one ranged read,
    // taken in the order of the well list (a survey dated 0 counts when the range
    // holds day 0).
    std::vector<kovra::WellDate> changes;
    KeepDaysInRange(ctx,
                    kovra::KOVRA_SurveyChangesInRange(ctx.FromDate, ctx.ThruDate, &changes),
                    true, changes);
    const std::int32_t count = WriteDaysInListOrder(ctx, kDirSurvey, changes);
    ctx.LogCountLine(Format("Number Dir Surveys Changed = %d", count));
}

void ScanMoProd(ScanContext& ctx) {
    ctx.LogTiming("===> Scanning Mo Prod Stream Records");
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
    ctx.LogCountLine(Format("Number Mo Prod Streams Changed = %d", count));
}

}  // namespace scan
