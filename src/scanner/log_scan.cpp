// The log data scan: for every log of the project whose project-wide date entry
// (WSN 0, TableId::Log, sub-key the LSN) is on or after the from-day, the listed
// wells whose data of that log changed in the range, from one ranged read of the
// log taken in the order of the well list (the well loop polls the abort at every
// well but reads no well).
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

void ScanLogs(ScanContext& ctx) {
    using detail::Format;

    const DataTypeInfo& type = DataTypeOf(kLog);
    ctx.LogTiming(type.scanBanner);
    std::vector<std::int32_t> lsns(static_cast<std::size_t>(detail::kItemListCapacity), 0);
    std::int32_t count = 0;
    const detail::DayRange range(ctx);
    const std::int32_t n =
        detail::Held(kovra::SVDBLogGetLSNList(detail::kItemListCapacity, lsns.data()), lsns.size());
    const std::int32_t wells = detail::ListedWells(ctx);
    const std::int32_t* list = ctx.WellList.data();
    const detail::WellPositions positions(list, wells);
    std::vector<detail::Hit> hits;
    std::vector<kovra::WellDate> changes;
    std::vector<char> logDef(kovra::LogDefRec::Size, 0);

    for (std::int32_t j = 0; j < n; ++j) {
        if (ctx.AbortRequested()) break;
        std::int32_t logCount = 0;
        const std::int32_t lsn = lsns[static_cast<std::size_t>(j)];
        const double entry = kovra::SVDBGetDateChanged(0, kovra::TableId::Log, lsn);
        if (range.SkipsEntry(entry)) continue;
        kovra::SVDBLogGetDef(lsn, logDef.data());
        ctx.LogLine(Format("Log Name - %s", kovra::GetText(logDef.data(), kovra::LogDefRec::Name,
                                                           kovra::LogDefRec::NameW)
                                                .c_str()));
        detail::WalkWells(
            ctx, wells, detail::kNoProgress,
            [&]() -> const std::vector<detail::Hit>& {
                if (kovra::KOVRA_LogChangesInRange(lsn, range.fromDay, range.thruDay, &changes) <
                    0)
                    changes.clear();  // the library keeps the error for the driver
                changes.erase(
                    std::remove_if(changes.begin(), changes.end(),
                                   [&](const kovra::WellDate& c) { return !range.Contains(c.date); }),
                    changes.end());
                hits.clear();
                positions.Find(changes, 0, hits);
                return hits;
            },
            [&](const detail::Hit& h) {
                WriteChange(ctx, kLog, list[h.pos], lsn, 0, h.date);
                ++count;
                ++logCount;
            });
        if (logCount > 0) ctx.LogLine(Format("       %d Logs Changed", logCount));
    }
    detail::Release(lsns);
    ctx.LogCountLine(CountLine(type, count));
}

}  // namespace scan
