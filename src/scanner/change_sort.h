// Sorting the change file by well: loading the change records with an index sorted
// by a comb sort, writing them back in index order, and the driver's sort step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan_context.h"

namespace scan {

// One change record in memory.
struct ChangeRecord {
    // Wsn * 1000 + DataType. 64-bit, so that every 32-bit WSN sorts by WSN and then by
    // code; for WSNs within +-2147483 the order is the one a 32-bit key gives.
    std::int64_t SortKey = 0;
    std::int32_t DataType = 0;
    std::int32_t Wsn = 0;
    std::int32_t SubKey1 = 0;
    std::int32_t SubKey2 = 0;
    double ChangeDate = 0;  // midnight of the record's day
};

inline std::int64_t ChangeSortKey(std::int32_t wsn, std::int32_t dataType) {
    return static_cast<std::int64_t>(wsn) * 1000 + dataType;
}

// Reads the change file named by ctx.ChangeFileName into records (file order, at most
// capacity records), sets index to 0..k-1 and sorts it; returns k. Logs "Sorting..."
// and "Sorting Complete..."; a file that cannot be opened logs "Unable To Open: "
// with the name and gives 0. Lines that are not five fields, or whose numbers or
// date do not read, are skipped. index and records hold capacity entries each.
std::int32_t LoadChangeRecords(ScanContext& ctx, std::int32_t capacity, std::int32_t* index,
                               ChangeRecord* records);

// Writes records[index[0..count-1]] as change record lines to path, replacing the
// file. Nothing is done for count < 1. The lines go to a temporary file beside path
// that replaces path only when it was written completely; on failure an error line
// is written, path keeps its old content and the result is false.
bool WriteSortedChanges(ScanContext& ctx, std::int32_t count, const std::int32_t* index,
                        const ChangeRecord* records, const std::string& path);

// Sorts the change file (ctx.ChangeFileName's records) into path when ctx.ChangeCount
// is above 1.
void SortChangeFile(ScanContext& ctx, const std::string& path);

// "YYYYMMDD" to the date value of that day at midnight; 0 when the text is not eight
// digits naming a valid day.
double ParseChangeDate(const std::string& text);
bool TryParseChangeDate(const std::string& text, double* date);

// The comb sort of the index by the records' SortKey. Equal keys are never
// exchanged; their final order is the one this procedure leaves.
void CombSortIndex(std::int32_t count, std::int32_t* index, const ChangeRecord* records);

// A line split as a comma-separated list: commas separate fields, so do blanks and
// control characters; a field in double quotes is taken without its quotes ("" inside
// is one quote).
std::vector<std::string> SplitCommaText(const std::string& line);

// One change record line to a record (SortKey included); false when the line is not
// five fields or a field does not read.
bool ParseChangeLine(const std::string& line, ChangeRecord* record);

}  // namespace scan
