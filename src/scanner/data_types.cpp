// The table of data types (see data_types.h for what a new type touches).
#include "data_types.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "export/export_internal.h"
#include "kovradb_tables.h"

namespace scan {
namespace {

namespace TableId = kovra::TableId;

// A scan that finds its own row.
template <void (*Scan)(ScanContext&)>
void RunScan(ScanContext& ctx, const DataTypeInfo&) {
    Scan(ctx);
}

// Report order; the scans run in it too (the well headers' pass is part of the
// well list step, which runs first).
constexpr DataTypeInfo kRows[] = {
    {.code = kWellHeader,
     .dateTable = 0,
     .commandKey = "SCANWELLS",
     .checkBox = "ckOptWellHdrs",
     .optionLine = "   WELL HDRS",
     .summaryName = "WELL HDRS",
     .scanBanner = "===> Scanning Well Headers",
     .bannerTimed = true,
     .countLabel = "Number Well Headers Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Well Headers",
     .scan = nullptr,
     .writeSection = wdf::WriteWellHeader},
    {.code = kLocation,
     .dateTable = 0,
     .commandKey = "SCANLOC",
     .checkBox = "ckOptLoc",
     .optionLine = "   LOCATIONS",
     .summaryName = "LOCATIONS",
     .scanBanner = "===> Scanning Location Records",
     .bannerTimed = true,
     .countLabel = "Number Locations Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Locations",
     .scan = RunScan<ScanLocations>,
     .writeSection = wdf::WriteLocation},
    {.code = kDirSurvey,
     .dateTable = 0,
     .commandKey = "SCANSURVEY",
     .checkBox = "ckOptSurvey",
     .optionLine = "   DIR SURVEY",
     .summaryName = "DIR SURVEY",
     .scanBanner = "===> Scanning Dir Survey Records",
     .bannerTimed = true,
     .countLabel = "Number Dir Surveys Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Dir Survey",
     .scan = RunScan<ScanDirSurveys>,
     .writeSection = wdf::WriteSurvey},
    {.code = kCasing,
     .dateTable = TableId::Casing,
     .commandKey = "SCANCASING",
     .checkBox = "ckOptCasing",
     .optionLine = "   CASING",
     .summaryName = "CASING",
     .scanBanner = "===> Scanning Casing Records",
     .bannerTimed = true,
     .countLabel = "Number Casings Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Casing",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteCasing},
    {.code = kLiner,
     .dateTable = TableId::Liners,
     .commandKey = "SCANLINER",
     .checkBox = "ckOptLiner",
     .optionLine = "   LINER",
     .summaryName = "LINER",
     .scanBanner = "===> Scanning Liner Records",
     .bannerTimed = true,
     .countLabel = "Number Liner Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Liner",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteLiners},
    {.code = kCement,
     .dateTable = TableId::Cement,
     .commandKey = "SCANCEMENT",
     .checkBox = "ckOptCement",
     .optionLine = "   CEMENT",
     .summaryName = "CEMENT",
     .scanBanner = "===> Scanning Cement Records",
     .bannerTimed = true,
     .countLabel = "Number Cement Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Cement",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteCement},
    {.code = kPerf,
     .dateTable = TableId::Perfs,
     .commandKey = "SCANPERFS",
     .checkBox = "ckOptPerfs",
     .optionLine = "   PERFS",
     .summaryName = "PERFS",
     .scanBanner = "===> Scanning Perf Records",
     .bannerTimed = true,
     .countLabel = "Number Perfs Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Perfs",
     .scan = ScanDatedTable,
     .writeSection = wdf::WritePerforations},
    {.code = kPdTest,
     .dateTable = TableId::PdTests,
     .commandKey = "SCANPDTEST",
     .checkBox = "ckOptPdTest",
     .optionLine = "   PDTESTS",
     .summaryName = "PDTEST",
     .scanBanner = "===> Scanning Pd Tests Records",
     .bannerTimed = true,
     .countLabel = "Number Pd Tests Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Pd Tests",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteProductionTests},
    {.code = kFmTest,
     .dateTable = TableId::FmTests,
     .commandKey = "SCANFMTEST",
     .checkBox = "ckOptFmTest",
     .optionLine = "   FMTESTS",
     .summaryName = "FMTEST",
     .scanBanner = "===> Scanning Fm Tests Records",
     .bannerTimed = false,
     .countLabel = "Number Fm Tests Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Fm Tests",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteFormationTests},
    {.code = kShow,
     .dateTable = TableId::Shows,
     .commandKey = "SCANSHOWS",
     .checkBox = "ckOptShows",
     .optionLine = "   SHOWS",
     .summaryName = "SHOWS",
     .scanBanner = "===> Scanning Shows Records",
     .bannerTimed = true,
     .countLabel = "Number Shows Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Shows",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteShows},
    {.code = kCore,
     .dateTable = TableId::Cores,
     .commandKey = "SCANCORES",
     .checkBox = "ckOptCores",
     .optionLine = "   CORES",
     .summaryName = "CORES",
     .scanBanner = "===> Scanning Cores Records",
     .bannerTimed = true,
     .countLabel = "Number Cores Changed",
     .bulkProgress = true,
     .kovHeaderLine = "!  Cores",
     .scan = ScanDatedTable,
     .writeSection = wdf::WriteCores},
    {.code = kFmTop,
     .dateTable = TableId::TopsItem,
     .commandKey = "SCANTOPS",
     .checkBox = "ckOptTops",
     .optionLine = "   FM TOPS",
     .summaryName = "FM TOPS",
     .scanBanner = "===> Scanning Tops Records",
     .bannerTimed = true,
     .countLabel = "Number Tops Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Fm Tops",
     .scan = RunScan<ScanTops>,
     .writeSection = wdf::WriteTop},
    {.code = kZoneItem,
     .dateTable = TableId::ZoneItem,
     .commandKey = "SCANZDATA",
     .checkBox = "ckOptZData",
     .optionLine = "   ZONE DATA",
     .summaryName = "ZONE DATA",
     .scanBanner = "===> Scanning ZData Records",
     .bannerTimed = true,
     .countLabel = "Number ZData Items Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Zone Items",
     .scan = RunScan<ScanZoneData>,
     .writeSection = wdf::WriteZoneItem},
    {.code = kLog,
     .dateTable = TableId::Log,
     .commandKey = "SCANLOGS",
     .checkBox = "ckOptLogs",
     .optionLine = "   LOGS",
     .summaryName = "LOGS",
     .scanBanner = "===> Scanning Log Data Records",
     .bannerTimed = true,
     .countLabel = "Number Logs Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Logs",
     .scan = RunScan<ScanLogs>,
     .writeSection = wdf::WriteLog},
    {.code = kMoProd,
     .dateTable = 0,
     .commandKey = "SCANMOPROD",
     .checkBox = "ckOPtMoProd",
     .optionLine = "   MO PROD",
     .summaryName = "MO PROD",
     .scanBanner = "===> Scanning Mo Prod Stream Records",
     .bannerTimed = true,
     .countLabel = "Number Mo Prod Streams Changed",
     .bulkProgress = false,
     .kovHeaderLine = "!  Mo Production",
     .scan = RunScan<ScanMoProd>,
     .writeSection = wdf::WriteProduction},
};

// The order of the keys in a command file the window saves.
constexpr DataType kCommandFileKeyOrder[] = {
    kWellHeader, kLocation, kDirSurvey, kFmTop,  kZoneItem, kLog,  kMoProd, kCasing,
    kLiner,      kCement,   kPerf,      kPdTest, kFmTest,   kShow, kCore,
};

// The order of the .kov header's "!Data Scanned:" lines.
constexpr DataType kKovHeaderOrder[] = {
    kWellHeader, kLocation, kDirSurvey, kCasing, kLiner,    kCement, kPerf, kPdTest,
    kFmTest,     kShow,     kCore,      kFmTop,  kZoneItem, kMoProd, kLog,
};

constexpr std::size_t kRowCount = std::size(kRows);

// Each row's position by code; -1 for a number that is no data type's code. A code
// outside 0..kTypeSlots-1 or given to two rows stops the build.
constexpr std::array<int, kTypeSlots> BuildIndex() {
    std::array<int, kTypeSlots> index{};
    index.fill(-1);
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const int code = kRows[i].code;
        if (code < 0 || code >= kTypeSlots || index[static_cast<std::size_t>(code)] != -1)
            throw "a data type code outside the option slots or in two rows";
        index[static_cast<std::size_t>(code)] = static_cast<int>(i);
    }
    return index;
}
constexpr std::array<int, kTypeSlots> kIndex = BuildIndex();

// True when order holds every row's code exactly once.
template <std::size_t N>
constexpr bool OrdersEveryRow(const DataType (&order)[N]) {
    if (N != kRowCount) return false;
    std::array<bool, kRowCount> seen{};
    for (const DataType code : order) {
        if (code < 0 || code >= kTypeSlots) return false;
        const int row = kIndex[static_cast<std::size_t>(code)];
        if (row < 0 || seen[static_cast<std::size_t>(row)]) return false;
        seen[static_cast<std::size_t>(row)] = true;
    }
    return true;
}
static_assert(OrdersEveryRow(kCommandFileKeyOrder),
              "the command-file key order must list every data type once");
static_assert(OrdersEveryRow(kKovHeaderOrder),
              "the .kov header order must list every data type once");

template <std::size_t N>
std::vector<const DataTypeInfo*> Rows(const DataType (&order)[N]) {
    std::vector<const DataTypeInfo*> rows;
    for (const DataType code : order)
        rows.push_back(&DataTypeOf(code));
    return rows;
}

}  // namespace

std::span<const DataTypeInfo> DataTypes() {
    return kRows;
}

const DataTypeInfo* FindDataType(std::int32_t code) {
    if (code < 0 || code >= kTypeSlots) return nullptr;
    const int row = kIndex[static_cast<std::size_t>(code)];
    return row < 0 ? nullptr : &kRows[row];
}

const DataTypeInfo& DataTypeOf(DataType code) {
    const DataTypeInfo* row = FindDataType(code);
    if (row == nullptr) std::abort();  // every DataType has its row
    return *row;
}

const std::vector<const DataTypeInfo*>& CommandFileKeyOrder() {
    static const std::vector<const DataTypeInfo*> rows = Rows(kCommandFileKeyOrder);
    return rows;
}

const std::vector<const DataTypeInfo*>& KovHeaderOrder() {
    static const std::vector<const DataTypeInfo*> rows = Rows(kKovHeaderOrder);
    return rows;
}

std::string SummaryPrefix(const DataTypeInfo& type) {
    std::string prefix = "   ";
    prefix += type.summaryName;
    prefix.resize(std::max<std::size_t>(prefix.size() + 1, 14), ' ');
    return prefix + "= ";
}

std::string CountLine(const DataTypeInfo& type, std::int32_t count) {
    return std::string(type.countLabel) + " = " + std::to_string(count);
}

std::vector<DataType> DataTypeCodes() {
    std::vector<DataType> codes;
    for (const DataTypeInfo& type : kRows)
        codes.push_back(type.code);
    return codes;
}

ScanOptionSet EveryDataType() {
    ScanOptionSet options{};
    for (const DataTypeInfo& type : kRows)
        options[static_cast<std::size_t>(type.code)] = true;
    return options;
}

}  // namespace scan
