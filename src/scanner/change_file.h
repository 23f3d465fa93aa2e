// The change file: one change record per line, "WSN,code,SubKey1,SubKey2,YYYYMMDD".
// WriteChange (declared in scan_context.h) appends a record to the open change file.
#pragma once

#include <cstdint>
#include <string>

namespace scan {

// The text of one change record line: WSN, data type code, the two sub-keys and the
// date part of changeDate as eight digits, joined by commas.
std::string FormatChangeLine(std::int32_t wsn, std::int32_t dataType, std::int32_t subKey1,
                             std::int32_t subKey2, double changeDate);

}  // namespace scan
