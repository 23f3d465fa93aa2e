// Writing change records.
#include "change_file.h"

#include <charconv>
#include <cstring>

#include "dates.h"
#include "scan_context.h"
#include "svcutil.h"

namespace scan {

std::string FormatChangeLine(std::int32_t wsn, std::int32_t dataType, std::int32_t subKey1,
                             std::int32_t subKey2, double changeDate) {
    // 4 numbers of at most 11 characters, 4 commas, 8 digits
    char buf[64];
    char* p = buf;
    char* const end = buf + sizeof buf;
    for (std::int32_t v : {wsn, dataType, subKey1, subKey2}) {
        p = std::to_chars(p, end, v).ptr;
        *p++ = ',';
    }
    const std::string date = FormatYyyymmdd(changeDate);
    std::memcpy(p, date.data(), date.size());
    p += date.size();
    return std::string(buf, static_cast<std::size_t>(p - buf));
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
