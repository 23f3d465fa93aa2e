// The log data scan: for every log of the project whose project-wide date entry
// (WSN 0, table id 25, sub-key the LSN) is on or after the from-day, the listed
// wells whose data of that log changed in the range.
#include <cstdint>
#include <vector>

#include "kovradb.h"
#include "kovradb_types.h"
#include "scan_context.h"
#include "scans_internal.h"

namespace scan {

void ScanLogs(ScanContext& ctx) {
    using detail::Format;
    constexpr std::int32_t kLogTable = 25;

    ctx.LogTiming("===> Scanning Log Data Records");
    std::vector<std::int32_t> lsns(static_cast<std::size_t>(detail::kItemListCapacity), 0);
    std::int32_t count = 0;
    const detail::DayRange range(ctx);
    const std::int32_t n =
        detail::Held(kovra::SVDBLogGetLSNList(detail::kItemListCapacity, lsns.data()), lsns.size());
    const std::int32_t wells = detail::ListedWells(ctx);
    std::vector<char> logDef(kovra::LogDefRec::Size, 0);

    for (std::int32_t j = 0; j < n; ++j) {
        if (ctx.AbortRequested()) break;
        std::int32_t logCount = 0;
        const std::int32_t lsn = lsns[static_cast<std::size_t>(j)];
        const double entry = kovra::SVDBGetDateChanged(0, kLogTable, lsn);
        if (range.SkipsEntry(entry)) continue;
        kovra::SVDBLogGetDef(lsn, logDef.data());
        ctx.LogLine(Format("Log Name - %s", kovra::GetText(logDef.data(), kovra::LogDefRec::Name,
                                                           kovra::LogDefRec::NameW)
                                                .c_str()));
        for (std::int32_t i = 0; i < wells; ++i) {
            if (ctx.AbortRequested()) break;
            const std::int32_t wsn = ctx.WellList[static_cast<std::size_t>(i)];
            const double date = kovra::SVDBLogGetChangeDate(wsn, lsn);
            if (range.Contains(date)) {
                WriteChange(ctx, kLog, wsn, lsn, 0, date);
                ++count;
                ++logCount;
            }
        }
        if (logCount > 0) ctx.LogLine(Format("       %d Logs Changed", logCount));
    }
    detail::Release(lsns);
    ctx.LogTiming(Format("Number Logs Changed = %d", count));
}

}  // namespace scan
