// The data types of the program, one row each: the code of its change records,
// its change-date table, its command-file key and check box, its report labels,
// its scan's lines and its scan, and its part of the well data file (.kov). The
// scan driver, the export, the window's options, the JSON summary, the tests and
// the benchmarks all go through this table rather than lists of their own.
//
// Adding a data type dated per well in the change-date table (as casing is)
// touches:
//  - its row in data_types.cpp and its place in the two orders listed there (the
//    command-file keys, the .kov header), its code in DataType (scan_context.h),
//    its change-date table id (kovradb_tables.h), its check box in main_window.ui
//    and its key in the manual;
//  - its record layout (kovradb_types.h, kovradb_records_schema.h) and its getter
//    in the library;
//  - its scan: none of its own, its row names ScanDatedTable (a type dated another
//    way has a scan like ScanLocations, named in its row);
//  - its line writer (export/section_lines.h, export_internal.h and a file of
//    export/), named in its row as the section writer;
//  - the sample generator (project_builder_records.*, tools/sample_project.*);
//  - its tests.
// The scan driver, the export's dispatch and header, the window's options, the
// JSON summary and the lists of types in tests and benchmarks read the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scan_context.h"

namespace scan {

struct ChangeRecord;
namespace wdf {
struct ExportState;
}

struct DataTypeInfo;

// A data type's scan: runs after the well list step (the well header pass is part
// of that step and has none).
using DataTypeScan = void (*)(ScanContext& ctx, const DataTypeInfo& type);
// A data type's section writer of the well data file: the lines of one change record.
using DataTypeSectionWriter = void (*)(wdf::ExportState& st, const ChangeRecord& rec);

struct DataTypeInfo {
    DataType code;  // the data type code of its change records
    // The change-date (datechgd) table id of its dates (kovradb_tables.h): the
    // per-well entries of the types ScanDatedTable scans, the project-wide entries
    // of tops, zone data and logs; 0 where the dates are kept elsewhere.
    std::int32_t dateTable;
    const char* commandKey;  // the command-file key ("SCANCASING"), 1 or 0
    const char* checkBox;    // object name of the window's check box ("ckOptCasing")
    const char* optionLine;  // the report's line under SCAN OPTIONS
    // The name in the report's closing summary ("CASING"; the line is SummaryPrefix
    // and the count) and the key of its count in the JSON summary. At most 10
    // characters, so that the "=" of every summary line stands in one column.
    const char* summaryName;
    const char* scanBanner;  // the first line of its scan
    bool bannerTimed;        // the banner is a timing line (false: a plain line)
    const char* countLabel;  // the last line of its scan, before " = count"
    // ScanDatedTable's all-wells loop moves the progress bar.
    bool bulkProgress;
    const char* kovHeaderLine;  // its "!Data Scanned:" line in the .kov header
    DataTypeScan scan;          // null for the well headers
    DataTypeSectionWriter writeSection;
};

// The rows in report order, which is also the order the scans run in.
std::span<const DataTypeInfo> DataTypes();

// The row of a code; null for a number that is no data type's code.
const DataTypeInfo* FindDataType(std::int32_t code);
// The row of a data type.
const DataTypeInfo& DataTypeOf(DataType code);

// The rows in the order a command file holds their keys.
const std::vector<const DataTypeInfo*>& CommandFileKeyOrder();
// The rows in the order of the .kov header's "!Data Scanned:" lines.
const std::vector<const DataTypeInfo*>& KovHeaderOrder();

// "   CASING     = ": the start of the type's line in the report's closing summary.
std::string SummaryPrefix(const DataTypeInfo& type);
// "Number Casings Changed = 12".
std::string CountLine(const DataTypeInfo& type, std::int32_t count);

// Every data type's code, in report order.
std::vector<DataType> DataTypeCodes();
// Options with every data type selected.
ScanOptionSet EveryDataType();

// The scan of a type dated per well in the change-date table (sub-key 0, table
// type.dateTable): casing, liners, cement, perforations, tests, shows, cores.
void ScanDatedTable(ScanContext& ctx, const DataTypeInfo& type);

}  // namespace scan
