// Writing change records.
#include "change_file.h"

#include <cstdio>

#include "dates.h"
#include "scan_context.h"
#include "svcutil.h"

namespace scan {

std::string FormatChangeLine(std::int32_t wsn, std::int32_t dataType, std::int32_t subKey1,
                             std::int32_t subKey2, double changeDate) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%s", wsn, dataType, subKey1, subKey2,
                  FormatYyyymmdd(changeDate).c_str());
    return buf;
}

void WriteChange(ScanContext& ctx, std::int32_t dataType, std::int32_t wsn, std::int32_t subKey1,
                 std::int32_t subKey2, double changeDate) {
    const std::string line = FormatChangeLine(wsn, dataType, subKey1, subKey2, changeDate);
    // A failed write is remembered and reported once, when the driver closes the file.
    if (svc::CWRITEASCIIFILE(ctx.ChangeFileHandle, line.c_str()) != 0)
        ctx.ChangeFileWriteFailed = true;
    ++ctx.ChangeCount;
    if (dataType >= 0 && dataType < kTypeSlots)
        ++ctx.TypeCounts[static_cast<std::size_t>(dataType)];
}

}  // namespace scan
