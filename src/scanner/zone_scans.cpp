// The formation tops and zone data scans. Both read the project-wide date entry
// of an item (WSN 0, TableId::TopsItem for the tops zone, TableId::ZoneItem for
// the zone data scan's items) to skip
// an item that has not changed since the from-day without reading any well; only
// the list branch of the tops scan does without it. An item that is read comes
// from one ranged read of its values changed in the day range, which are then
// taken in the order of the scan's wells: the well loop polls the abort (and
// moves the progress bar where the scan does) at every well, but reads no well.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "data_types.h"
#include "kovradb.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"
#include "scan_context.h"
#include "scans_internal.h"

namespace scan {
namespace {

using detail::DayRange;
using detail::Format;
using detail::Held;
using detail::kItemListCapacity;
using detail::ListedWells;
using detail::Release;
using detail::Hit;
using detail::kNoProgress;
using detail::WalkWells;
using detail::WellPositions;
namespace TableId = kovra::TableId;
namespace ZoneId = kovra::ZoneId;

constexpr std::int32_t kAllZones = 999;

// Fills ChangedWells with a copy of the first WellCount entries of WellList.
void CopyWellList(ScanContext& ctx) {
    const std::int32_t wells = ListedWells(ctx);
    ctx.ChangedWells.assign(static_cast<std::size_t>(std::max(ctx.WellCount, 0)), 0);
    std::copy_n(ctx.WellList.begin(), wells, ctx.ChangedWells.begin());
}

// The item's values changed in range, by WSN. A failed read leaves none (the
// library keeps the error for the scan driver).
void ReadItemChanges(std::int32_t zone, std::int32_t item, const DayRange& range,
                     std::vector<kovra::ZDataChange>& changes) {
    if (kovra::KOVRA_ZDataChangesInRange(zone, item, range.fromDay, range.thruDay, &changes) <
        0)
        changes.clear();
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [&](const kovra::ZDataChange& c) { return !range.Contains(c.date); }),
                  changes.end());
}

std::string ItemName(const std::vector<char>& fieldDef) {
    return kovra::GetText(fieldDef.data(), kovra::ZoneFieldDefRec::Name,
                          kovra::ZoneFieldDefRec::NameW);
}
std::string ItemShort(const std::vector<char>& fieldDef) {
    return kovra::GetText(fieldDef.data(), kovra::ZoneFieldDefRec::Short,
                          kovra::ZoneFieldDefRec::ShortW);
}

}  // namespace

void ScanTops(ScanContext& ctx) {
    const DataTypeInfo& type = DataTypeOf(kFmTop);
    ctx.LogTiming(type.scanBanner);
    std::vector<std::int32_t> items(static_cast<std::size_t>(kItemListCapacity), 0);
    std::int32_t n = Held(
        kovra::SVDBGetZoneFieldList(ZoneId::Tops, kItemListCapacity, items.data()), items.size());
    std::int32_t count = 0;
    const DayRange range(ctx);
    std::vector<char> fieldDef(kovra::ZoneFieldDefRec::Size, 0);
    std::vector<kovra::ZDataChange> changes;

    if (ctx.AllWellsMode) {
        ctx.EnableAbort(false);
        CopyWellList(ctx);
        ctx.EnableAbort(true);
        ctx.LogLine("Extracting Changed Tops...");
        const std::int32_t wells = ListedWells(ctx);
        const std::int32_t* list = ctx.ChangedWells.data();
        const WellPositions positions(list, wells);
        std::vector<Hit> hits;
        // The item loop does not poll: after an abort it still reads each remaining
        // item's project-wide date and writes its line, and its well loop ends at
        // its first poll without reading a well.
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            const double entry = kovra::SVDBGetDateChanged(0, TableId::TopsItem, item);
            if (range.SkipsEntry(entry)) continue;
            kovra::SVDBGetZoneFieldDef(ZoneId::Tops, item, fieldDef.data());
            ctx.LogLine(
                Format("Top: %s [%s]", ItemName(fieldDef).c_str(), ItemShort(fieldDef).c_str()));
            WalkWells(
                ctx, wells, ctx.WellCount,
                [&]() -> const std::vector<Hit>& {
                    ReadItemChanges(ZoneId::Tops, item, range, changes);
                    hits.clear();
                    positions.Find(changes, 0, hits);
                    return hits;
                },
                [&](const Hit& h) {
                    WriteChange(ctx, kFmTop, list[h.pos], ZoneId::Tops, item, h.date);
                    ++count;
                });
        }
        Release(ctx.ChangedWells);
    } else {
        ctx.EnableAbort(true);
        n = Held(kovra::SVDBGetZoneFieldList(ZoneId::Tops, kItemListCapacity, items.data()),
                 items.size());
        ctx.ChangedWells.assign(static_cast<std::size_t>(std::max(ctx.WellCount, 0)), 0);
        const std::int32_t wells = ListedWells(ctx);
        std::vector<Hit> hits;
        for (std::int32_t j = 0; j < n; ++j) {
            if (ctx.AbortRequested()) break;
            ctx.SetProgress(0, n, j);
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            // The listed wells holding the item, in list order; its values changed
            // in range come from one ranged read and are taken in that order.
            std::copy_n(ctx.WellList.begin(), wells, ctx.ChangedWells.begin());
            const std::int32_t k =
                Held(kovra::SVDBFindWellsWithZoneItem(ZoneId::Tops, item, ctx.WellCount,
                                                      ctx.ChangedWells.data()),
                     static_cast<std::size_t>(wells));
            const std::int32_t* holders = ctx.ChangedWells.data();
            WalkWells(
                ctx, k, kNoProgress,
                [&]() -> const std::vector<Hit>& {
                    ReadItemChanges(ZoneId::Tops, item, range, changes);
                    hits.clear();
                    WellPositions(holders, k).Find(changes, 0, hits);
                    return hits;
                },
                [&](const Hit& h) {
                    WriteChange(ctx, kFmTop, holders[h.pos], ZoneId::Tops, item, h.date);
                    ++count;
                });
        }
        Release(ctx.ChangedWells);
    }
    Release(items);
    ctx.LogCountLine(CountLine(type, count));
}

void ScanZoneData(ScanContext& ctx) {
    const DataTypeInfo& type = DataTypeOf(kZoneItem);
    ctx.LogTiming(type.scanBanner);
    std::vector<std::int32_t> zones(static_cast<std::size_t>(kItemListCapacity), 0);
    std::vector<std::int32_t> items(static_cast<std::size_t>(kItemListCapacity), 0);
    CopyWellList(ctx);
    const std::int32_t wells = ListedWells(ctx);
    const std::int32_t* list = ctx.ChangedWells.data();
    const WellPositions positions(list, wells);
    std::vector<Hit> hits;

    const std::int32_t zoneCount =
        kovra::SVDBGetZoneList(kItemListCapacity, kAllZones, zones.data());
    ctx.LogLine(Format("%d Zones will be scanned", zoneCount));
    std::int32_t count = 0;
    const DayRange range(ctx);
    std::vector<char> zoneDef(kovra::ZoneDefRec::Size, 0);
    std::vector<char> fieldDef(kovra::ZoneFieldDefRec::Size, 0);
    std::vector<kovra::ZDataChange> changes;

    const std::int32_t z = Held(zoneCount, zones.size());
    for (std::int32_t k = 0; k < z; ++k) {
        if (ctx.AbortRequested()) break;
        const std::int32_t zone = zones[static_cast<std::size_t>(k)];
        const std::int32_t n =
            Held(kovra::SVDBGetZoneFieldList(zone, kItemListCapacity, items.data()), items.size());
        for (std::int32_t j = 0; j < n; ++j) {
            if (ctx.AbortRequested()) break;
            std::int32_t itemCount = 0;
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            const double entry = kovra::SVDBGetDateChanged(0, TableId::ZoneItem, item);
            if (range.SkipsEntry(entry)) continue;
            kovra::SVDBGetZoneDef(zone, zoneDef.data());
            kovra::SVDBGetZoneFieldDef(zone, item, fieldDef.data());
            const std::string zoneName =
                kovra::GetText(zoneDef.data(), kovra::ZoneDefRec::Name, kovra::ZoneDefRec::NameW);
            ctx.LogLine(Format("Zone %s  -  Item: %s [%s]", zoneName.c_str(),
                               ItemName(fieldDef).c_str(), ItemShort(fieldDef).c_str()));
            WalkWells(
                ctx, wells, kNoProgress,
                [&]() -> const std::vector<Hit>& {
                    ReadItemChanges(zone, item, range, changes);
                    hits.clear();
                    positions.Find(changes, 0, hits);
                    return hits;
                },
                [&](const Hit& h) {
                    WriteChange(ctx, kZoneItem, list[h.pos], zone, item, h.date);
                    ++count;
                    ++itemCount;
                });
            if (itemCount > 0) ctx.LogLine(Format("       %d Zone Items Changed", itemCount));
        }
    }
    Release(zones);
    Release(items);
    Release(ctx.ChangedWells);
    ctx.LogCountLine(CountLine(type, count));
}

}  // namespace scan
