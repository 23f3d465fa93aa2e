// The well list of a project scan and the well header pass.
#include "well_list.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "data_types.h"
#include "date_order.h"
#include "dates.h"
#include "kovradb.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"
#include "project_open.h"
#include "scans_internal.h"

namespace scan {

namespace {

// A count from the library cut to what the array that received it holds.
std::int32_t Held(std::int32_t count, std::size_t capacity) {
    if (count <= 0) return 0;
    return static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(count), capacity));
}

std::string Num(std::int32_t v) {
    return std::to_string(v);
}

// The change date of a well's header record (0 when the well has none), read
// alone: the header pass needs no other field of the record.
double WellChangeDate(std::int32_t wsn) {
    return kovra::KOVRA_GetWellChangeDate(wsn);
}

void ScanHeadersAllWells(ScanContext& ctx, std::int32_t* headerCount) {
    ctx.ChangedWells.assign(static_cast<std::size_t>(ctx.WellCount), 0);
    const std::int32_t n = Held(kovra::SVDBQueryDataModifiedByDate(
                                    kovra::ModifiedKind::WellHeaders, ctx.WellCount, ctx.FromDate,
                                    ctx.ThruDate, ctx.ChangedWells.data(), 0, 0),
                                ctx.ChangedWells.size());
    ctx.LogLine("Pulling Well Header Change Dates for " + Num(n) + " Wells");
    ctx.EnableAbort(true);
    for (std::int32_t i = 0; i < n; ++i) {
        if (ctx.AbortRequested()) break;
        ctx.SetProgress(0, n, i);
        const std::int32_t wsn = ctx.ChangedWells[static_cast<std::size_t>(i)];
        WriteChange(ctx, kWellHeader, wsn, 0, 0, WellChangeDate(wsn));
    }
    std::vector<std::int32_t>().swap(ctx.ChangedWells);
    *headerCount = n;
}

void ScanHeadersListed(ScanContext& ctx, std::int32_t* headerCount) {
    ctx.EnableAbort(true);
    *headerCount = 0;
    const std::int32_t count = Held(ctx.WellCount, ctx.WellList.size());
    // the day of the change against the bounds as they are, in calendar order
    const auto inRange = [&](double date) {
        return kovra::DayInRange(date, ctx.FromDate, ctx.ThruDate);
    };
    const std::int32_t* list = ctx.WellList.data();
    // The headers changed in range from one ranged read, taken in the order of the
    // list; the loop still polls and moves the progress bar at every listed well. A
    // range holding day 0 would also count listed wells the project lacks (their
    // date reads as 0): then each listed well is read.
    if (!inRange(0.0)) {
        std::vector<kovra::WellDate> changes;
        std::vector<detail::Hit> hits;
        detail::WalkWells(
            ctx, count, count,
            [&]() -> const std::vector<detail::Hit>& {
                if (kovra::KOVRA_HeaderChangesInRange(ctx.FromDate, ctx.ThruDate, &changes) < 0)
                    changes.clear();  // the library keeps the error for the driver
                changes.erase(
                    std::remove_if(changes.begin(), changes.end(),
                                   [&](const kovra::WellDate& c) { return !inRange(c.date); }),
                    changes.end());
                detail::WellPositions(list, count).Find(changes, 0, hits);
                return hits;
            },
            [&](const detail::Hit& h) {
                WriteChange(ctx, kWellHeader, list[h.pos], 0, 0, h.date);
                ++*headerCount;
            });
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (ctx.AbortRequested()) break;
        ctx.SetProgress(0, count, i);
        const std::int32_t wsn = list[i];
        const double changed = WellChangeDate(wsn);
        if (inRange(changed)) {
            WriteChange(ctx, kWellHeader, wsn, 0, 0, changed);
            ++*headerCount;
        }
    }
}

bool IsBlankText(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

}  // namespace

bool LoadWellList(ScanContext& ctx, const std::string& wsnListFile, bool scanHeaders) {
    ctx.LogTiming("===> Retrieving WSN List...");
    ctx.EnableAbort(false);
    if (IsBlankText(wsnListFile)) {
        ctx.AllWellsMode = true;
        const std::int32_t count = kovra::SVDBGetWSNCount(1);
        if (count <= 0) return false;
        ctx.WellList.assign(static_cast<std::size_t>(count), 0);
        ctx.WellCount = Held(kovra::SVDBGetWSNListC(ctx.WellList.data()), ctx.WellList.size());
        ctx.WellList.resize(static_cast<std::size_t>(ctx.WellCount));
        ctx.LogLine(Num(ctx.WellCount) + " Wells Scanned (All Wells)");
    } else {
        ctx.AllWellsMode = false;
        // relative names mean the folder the run started in, not the project's
        const std::string path = ResolveUserPath(ctx, wsnListFile);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            ctx.LogError("Unknown WSN List File - " + wsnListFile);
            return false;
        }
        // counted one past the capacity, so that a list that does not fit is seen
        const std::int32_t capacity = std::max<std::int32_t>(ctx.WsnListCapacity, 1);
        const std::int32_t countLimit =
            capacity < std::numeric_limits<std::int32_t>::max() ? capacity + 1 : capacity;
        const std::int32_t count = kovra::SVLoadWSNList(path.c_str(), countLimit, nullptr, 0);
        if (count > capacity) {
            ctx.LogError("WSN List Longer Than " + Num(capacity) + " Entries: " + wsnListFile);
            return false;
        }
        if (count < 1) {
            ctx.LogError("ZERO Wells Read From WSN List File - " + wsnListFile);
            return false;
        }
        ctx.WellList.assign(static_cast<std::size_t>(count), 0);
        ctx.WellCount = Held(kovra::SVLoadWSNList(path.c_str(), count, ctx.WellList.data(), 0),
                             ctx.WellList.size());
        ctx.WellList.resize(static_cast<std::size_t>(ctx.WellCount));
        ctx.LogLine(Num(ctx.WellCount) + " Wells Scanned Using WSN List " + wsnListFile);
    }
    const Locale& loc = LocaleOrDefault(ctx.DateLocale);
    ctx.LogLine("Scan for Data Changed Between " + FormatMmmDdYyyy(ctx.FromDate, loc) + " and " +
                FormatMmmDdYyyy(ctx.ThruDate, loc));
    ctx.LogLine("Number Wells Scanned = " + Num(ctx.WellCount));
    if (scanHeaders) {
        const DataTypeInfo& type = DataTypeOf(kWellHeader);
        ctx.LogTiming(type.scanBanner);
        std::int32_t headerCount = 0;
        if (ctx.AllWellsMode)
            ScanHeadersAllWells(ctx, &headerCount);
        else
            ScanHeadersListed(ctx, &headerCount);
        ctx.LogCountLine(CountLine(type, headerCount));
        ctx.EnableAbort(true);
    }
    ctx.EnableAbort(true);
    return true;
}

}  // namespace scan
