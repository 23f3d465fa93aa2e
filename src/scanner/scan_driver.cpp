// ScanProject: one project's scan from its header lines to its closing lines.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "change_sort.h"
#include "dates.h"
#include "export/export_internal.h"
#include "kovradb.h"
#include "output_file.h"
#include "project_open.h"
#include "scan_context.h"
#include "svcutil.h"
#include "well_list.h"

namespace scan {

namespace {

struct TypeLabel {
    std::int32_t code;
    const char* optionLine;
    const char* summaryPrefix;
};

// Report order of the data types, with their option and summary labels.
constexpr TypeLabel kLabels[] = {
    {kWellHeader, "   WELL HDRS", "   WELL HDRS  = "},
    {kLocation, "   LOCATIONS", "   LOCATIONS  = "},
    {kDirSurvey, "   DIR SURVEY", "   DIR SURVEY = "},
    {kCasing, "   CASING", "   CASING     = "},
    {kLiner, "   LINER", "   LINER      = "},
    {kCement, "   CEMENT", "   CEMENT     = "},
    {kPerf, "   PERFS", "   PERFS      = "},
    {kPdTest, "   PDTESTS", "   PDTEST     = "},
    {kFmTest, "   FMTESTS", "   FMTEST     = "},
    {kShow, "   SHOWS", "   SHOWS      = "},
    {kCore, "   CORES", "   CORES      = "},
    {kFmTop, "   FM TOPS", "   FM TOPS    = "},
    {kZoneItem, "   ZONE DATA", "   ZONE DATA  = "},
    {kLog, "   LOGS", "   LOGS       = "},
    {kMoProd, "   MO PROD", "   MO PROD    = "},
};

struct ScanStep {
    std::int32_t code;
    void (*scan)(ScanContext&);
};

// The scans after the well header pass, in the order they run.
constexpr ScanStep kScanOrder[] = {
    {kLocation, ScanLocations}, {kDirSurvey, ScanDirSurveys}, {kCasing, ScanCasing},
    {kLiner, ScanLiners},       {kCement, ScanCement},        {kPerf, ScanPerfs},
    {kPdTest, ScanPdTests},     {kFmTest, ScanFmTests},       {kShow, ScanShows},
    {kCore, ScanCores},         {kFmTop, ScanTops},           {kZoneItem, ScanZoneData},
    {kLog, ScanLogs},           {kMoProd, ScanMoProd},
};

const std::string kSeparatorLine(72, '-');
const std::string kBlankLine;

bool Selected(const ScanOptionSet& options, std::int32_t code) {
    return options[static_cast<std::size_t>(code)];
}

// Fills ctx.StartDir from the current directory for the length of one project scan
// when the owner left it empty.
class StartDirScope {
  public:
    explicit StartDirScope(ScanContext& ctx) : ctx_(ctx), filled_(ctx.StartDir.empty()) {
        if (!filled_) return;
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        if (!ec) ctx_.StartDir = cwd.string();
    }
    ~StartDirScope() {
        if (filled_) ctx_.StartDir.clear();
    }
    StartDirScope(const StartDirScope&) = delete;
    StartDirScope& operator=(const StartDirScope&) = delete;

  private:
    ScanContext& ctx_;
    bool filled_;
};

// Steps from the opened project to the summary: change file, well list and scans,
// counts, well data file or sort, summary. False when the change file could not be
// created (the project has been closed and the block ends without closing lines).
bool ScanOpenProject(ScanContext& ctx, const ScanOptionSet& options, bool writeWellDataFile,
                     bool sortRecords, const std::string& wsnListFile) {
    ctx.LogTiming("Project Opened");
    // The change file is written to a new file beside the old one and takes its
    // place when the handle is closed; a failed write or close leaves the old one.
    ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
    // what a killed earlier run left of its well data file
    files::RemoveLeftovers(wdf::WellDataFileName(ctx.ChangeFileName));
    if (ctx.ChangeFileHandle == 0) {
        ctx.LogError("Unable To Open Project Report File:");
        ctx.LogError(ctx.ChangeFileName);
        CloseProject(ctx);
        return false;
    }
    ctx.LogLine("Report File: " + ctx.ChangeFileName);
    ctx.TypeCounts.fill(0);

    // One read transaction from the well header pass to the end of the export, so
    // that the change records and the well data file describe one state of the
    // database and no writer can lock the scan out halfway. A database error
    // ends the scanning: the scans after it would only meet it again.
    if (kovra::KOVRA_BeginRead() != kovra::KOVRA_DB_OK) {
        ReportDatabaseError(ctx);
    } else {
        ReportNonNumericDates(ctx);
        const bool haveWells = LoadWellList(ctx, wsnListFile, Selected(options, kWellHeader));
        bool dbFailed = ReportDatabaseError(ctx);
        if (haveWells) {
            ctx.WellsScanned = ctx.WellCount;
            for (const ScanStep& step : kScanOrder) {
                if (dbFailed) break;
                if (Selected(options, step.code) && !ctx.AbortRequested()) {
                    step.scan(ctx);
                    dbFailed = ReportDatabaseError(ctx);
                }
            }
            std::vector<std::int32_t>().swap(ctx.WellList);
            ctx.WellCount = 0;
        }
    }
    ctx.SetProgress(0, 100, 0);

    bool changeFileWritten = true;
    if (ctx.ChangeFileHandle != 0) {
        const bool closed = svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle) == 0;
        const int reason = errno;
        ctx.ChangeFileHandle = 0;
        // An incomplete change file is never published: the earlier one stays.
        if (!closed || ctx.ChangeFileWriteFailed) {
            changeFileWritten = false;
            ctx.LogError("Unable To Write Project Report File:");
            ctx.LogError(ctx.ChangeFileName +
                         (closed || reason == 0 ? "" : " (" + std::string(std::strerror(reason)) + ")"));
        }
    }
    ctx.LogLine(std::to_string(ctx.ChangeCount) + " Change Records Written");
    if (ctx.AbortRequested()) ctx.LogLine("############# ABORTED BY USER ##############");
    if (ctx.ErrorCount > 0) ctx.LogLine("### " + std::to_string(ctx.ErrorCount) + " ERRORS ###");

    if (writeWellDataFile && ctx.ErrorCount == 0) {
        if (ctx.ChangeCount > 0) {
            ctx.LogTiming("===> Writing Kovra ASCII File...");
            ExportWellDataFile(ctx);
            ReportDatabaseError(ctx);  // the export wrote no file then
            ctx.LogTiming("Complete");
        } else {
            ctx.LogLine("WARNING - KOVRA Ascii Well Data File - No Changes Found");
        }
    } else if (sortRecords && ctx.ChangeCount > 1 && changeFileWritten) {
        ctx.LogTiming("===> Sorting Change Records...");
        SortChangeFile(ctx, ctx.ChangeFileName);
        ctx.LogTiming("Complete");
    }
    kovra::KOVRA_EndRead();

    ctx.LogLine(kBlankLine);
    ctx.LogLine("DATA CHANGES BASED ON SCAN RESULTS:");
    for (const TypeLabel& label : kLabels) {
        if (Selected(options, label.code))
            ctx.LogLine(label.summaryPrefix +
                        std::to_string(ctx.TypeCounts[static_cast<std::size_t>(label.code)]));
    }
    ctx.LogTiming(kBlankLine);
    CloseProject(ctx);
    return true;
}

}  // namespace

std::vector<std::pair<std::string, std::int32_t>> SummaryCounts(const ScanContext& ctx,
                                                                const ScanOptionSet& options) {
    std::vector<std::pair<std::string, std::int32_t>> counts;
    for (const TypeLabel& label : kLabels) {
        if (!Selected(options, label.code)) continue;
        std::string name = label.summaryPrefix;
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(" =") + 1);
        counts.emplace_back(name, ctx.TypeCounts[static_cast<std::size_t>(label.code)]);
    }
    return counts;
}

void ScanProject(ScanContext& ctx, const std::string& projectIniFile, const ScanOptionSet& options,
                 double fromDate, double thruDate, bool writeWellDataFile, bool sortRecords,
                 const std::string& wsnListFile) {
    StartDirScope startDir(ctx);
    const Locale& loc = LocaleOrDefault(ctx.DateLocale);

    const double projectStart = ctx.Now();
    ctx.TimingStart = projectStart;
    ctx.TimingLast = projectStart;
    ctx.ChangeFileHandle = 0;
    ctx.ChangeFileWriteFailed = false;
    ctx.WellCount = 0;
    ctx.ChangeCount = 0;
    ctx.ErrorCount = 0;
    ctx.ProjectOpened = false;
    ctx.WellsScanned = 0;
    ctx.WellDataFile.clear();
    ctx.WellDataFileWells = 0;
    ctx.ProjectErrors.clear();
    ctx.DatabaseFailed = false;
    std::vector<std::int32_t>().swap(ctx.WellList);
    ctx.FromDate = fromDate;
    ctx.ThruDate = thruDate;

    ctx.LogLine(kSeparatorLine);
    ctx.LogLine("PROJECT: " + projectIniFile);
    ctx.LogLine(FormatDateTime(ctx.Now(), loc));
    ctx.LogLine(kBlankLine);
    ctx.LogLine("SCAN OPTIONS: FROM " + FormatDdMmmYyyy(fromDate, loc) + "  THRU " +
                FormatDdMmmYyyy(thruDate, loc));
    for (const TypeLabel& label : kLabels) {
        if (Selected(options, label.code)) ctx.LogLine(label.optionLine);
    }
    ctx.LogLine(kBlankLine);
    ctx.LogLine("Opening Project...");

    if (OpenProject(ctx, projectIniFile)) {
        ctx.ProjectOpened = true;
        if (ctx.AbortRequested()) {
            CloseProject(ctx);
        } else if (!ScanOpenProject(ctx, options, writeWellDataFile, sortRecords, wsnListFile)) {
            return;
        }
    }

    ctx.LogLine(kBlankLine);
    ctx.LogLine(FormatDateTime(ctx.Now(), loc));
    ctx.LogLine("Total Elapse Time " + FormatHhNnSs(ctx.Now() - projectStart));
}

}  // namespace scan
