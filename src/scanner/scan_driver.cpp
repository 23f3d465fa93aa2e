// ScanProject: one project's scan from its header lines to its closing lines.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "change_sort.h"
#include "data_types.h"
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

// The change file after its last record, held back from publishing: the sort or
// the export reads it where it was written and publishes the sorted file itself, so
// that with sorting on the file is published once, sorted; otherwise the driver
// publishes it as written. After a database error it is never published: a short
// change file would pass for the night's complete one, so the earlier one stays.
class HeldChangeFile {
  public:
    explicit HeldChangeFile(ScanContext& ctx) : ctx_(ctx) {}
    ~HeldChangeFile() { Discard(); }
    HeldChangeFile(const HeldChangeFile&) = delete;
    HeldChangeFile& operator=(const HeldChangeFile&) = delete;

    // Takes the open change file out of the writers' hands (step 14's close). False,
    // with the error lines, when it cannot be complete.
    bool Hold() {
        handle_ = ctx_.ChangeFileHandle;
        ctx_.ChangeFileHandle = 0;
        char temp[4096];
        const bool synced = svc::CSYNCASCIIFILE(handle_, temp, sizeof temp) == 0;
        const int reason = errno;
        if (!synced || ctx_.ChangeFileWriteFailed) {
            Discard();
            ctx_.LogError("Unable To Write Project Report File:");
            ctx_.LogError(ctx_.ChangeFileName + Reason(synced ? 0 : reason));
            return false;
        }
        ctx_.ChangeFileSource = temp;
        if (ctx_.DatabaseFailed) return Withhold();
        return true;
    }
    bool Held() const { return handle_ != 0; }
    // The change file is not published because the database failed.
    bool Withhold() {
        Discard();
        ctx_.LogError("Change File Not Written: " + ctx_.ChangeFileName + " (database error)");
        return false;
    }
    // Publishes the file as written.
    void Publish() {
        const std::int32_t handle = handle_;
        handle_ = 0;
        ctx_.ChangeFileSource.clear();
        if (svc::CCLOSEASCIIFILE(handle) == 0) return;
        const int reason = errno;
        ctx_.LogError("Unable To Write Project Report File:");
        ctx_.LogError(ctx_.ChangeFileName + Reason(reason));
    }
    // Deletes the held file; the earlier change file stays.
    void Discard() {
        if (handle_ != 0) svc::CDISCARDASCIIFILE(handle_);
        handle_ = 0;
        ctx_.ChangeFileSource.clear();
    }

  private:
    static std::string Reason(int err) {
        return err == 0 ? std::string() : " (" + std::string(std::strerror(err)) + ")";
    }

    ScanContext& ctx_;
    std::int32_t handle_ = 0;
};

// Steps from the opened project to the summary: change file, well list and scans,
// counts, well data file or sort, summary. False when the change file could not be
// created (the project has been closed and the block ends without closing lines).
bool ScanOpenProject(ScanContext& ctx, const ScanOptionSet& options, bool writeWellDataFile,
                     bool sortRecords, const std::string& wsnListFile) {
    ctx.LogTiming("Project Opened");
    // The change file is written to a new file beside the old one and takes its
    // place only when complete; a failed write or close leaves the old one.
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
    // The pass that ran last to its end: an abort may have cut it short.
    std::int32_t lastPass = -1;
    ctx.SnapshotBegan = ctx.Now();
    if (kovra::KOVRA_BeginRead() != kovra::KOVRA_DB_OK) {
        ReportDatabaseError(ctx);
    } else {
        const std::int32_t errorsBefore = ctx.ErrorCount;
        ReportNonNumericDates(ctx);
        const bool haveWells = LoadWellList(ctx, wsnListFile, Selected(options, kWellHeader));
        bool dbFailed = ReportDatabaseError(ctx);
        if (haveWells) {
            ctx.WellsScanned = ctx.WellCount;
            if (!dbFailed && Selected(options, kWellHeader)) {
                ctx.TypesFinished[kWellHeader] = true;
                lastPass = kWellHeader;
            }
            // The scans after the well header pass, in report order.
            for (const DataTypeInfo& type : DataTypes()) {
                if (dbFailed) break;
                if (type.scan == nullptr) continue;
                if (Selected(options, type.code) && !ctx.AbortRequested()) {
                    type.scan(ctx, type);
                    dbFailed = ReportDatabaseError(ctx);
                    if (!dbFailed) {
                        ctx.TypesFinished[static_cast<std::size_t>(type.code)] = true;
                        lastPass = type.code;
                    }
                }
            }
            std::vector<std::int32_t>().swap(ctx.WellList);
            ctx.WellCount = 0;
        } else if (!dbFailed && ctx.ErrorCount == errorsBefore) {
            // A project without wells: every selected type is complete with nothing found.
            for (const DataTypeInfo& type : DataTypes())
                if (Selected(options, type.code))
                    ctx.TypesFinished[static_cast<std::size_t>(type.code)] = true;
        }
    }
    ctx.SetProgress(0, 100, 0);

    HeldChangeFile changeFile(ctx);
    changeFile.Hold();
    ctx.LogLine(std::to_string(ctx.ChangeCount) + " Change Records Written");
    const bool aborted = ctx.AbortRequested();
    if (aborted) {
        ctx.LogLine("############# ABORTED BY USER ##############");
        if (lastPass >= 0) ctx.TypesFinished[static_cast<std::size_t>(lastPass)] = false;
    }
    if (ctx.ErrorCount > 0) ctx.LogLine("### " + std::to_string(ctx.ErrorCount) + " ERRORS ###");

    // A sorted change file could not be written (an error line says so): the earlier
    // one stays rather than the scan order.
    bool sortFailed = false;
    auto sortChangeFile = [&] {
        const std::int32_t errorsBefore = ctx.ErrorCount;
        ctx.LogTiming("===> Sorting Change Records...");
        SortChangeFile(ctx, ctx.ChangeFileName);
        ctx.LogTiming("Complete");
        sortFailed = !ctx.ChangeFileRewritten && ctx.ErrorCount > errorsBefore;
    };
    if (writeWellDataFile && ctx.ErrorCount == 0) {
        if (ctx.ChangeCount > 0) {
            ctx.LogTiming("===> Writing Kovra ASCII File...");
            ExportWellDataFile(ctx);
            ReportDatabaseError(ctx);  // the export wrote no file then
            ctx.LogTiming("Complete");
            const bool completed = !ctx.WellDataFile.empty();
            sortFailed = completed && !ctx.ChangeFileRewritten;
            // An export that failed wrote no sorted change file: the driver sorts it
            // (an aborted one keeps the scan order).
            if (!completed && sortRecords && ctx.ChangeCount > 1 && changeFile.Held() &&
                !ctx.DatabaseFailed && !ctx.AbortRequested())
                sortChangeFile();
        } else {
            ctx.LogLine("WARNING - KOVRA Ascii Well Data File - No Changes Found");
            if (ctx.Tap != nullptr)
                ctx.Tap->NothingExported(ctx, wdf::WellDataFileName(ctx.ChangeFileName));
        }
    } else if (sortRecords && ctx.ChangeCount > 1 && changeFile.Held()) {
        sortChangeFile();
    }
    kovra::KOVRA_EndRead();
    if (changeFile.Held()) {
        if (ctx.DatabaseFailed) {
            changeFile.Withhold();  // the export met the database error
        } else if (ctx.ChangeFileRewritten || sortFailed) {
            changeFile.Discard();  // the sorted file took its place, or the earlier one stays
        } else {
            changeFile.Publish();
        }
    }

    ctx.LogLine(kBlankLine);
    ctx.LogLine("DATA CHANGES BASED ON SCAN RESULTS:");
    for (const DataTypeInfo& type : DataTypes()) {
        if (Selected(options, type.code))
            ctx.LogLine(SummaryPrefix(type) +
                        std::to_string(ctx.TypeCounts[static_cast<std::size_t>(type.code)]));
    }
    ctx.LogTiming(kBlankLine);
    CloseProject(ctx);
    return true;
}

}  // namespace

std::vector<std::pair<std::int32_t, std::string>> SummaryNames(const ScanOptionSet& options) {
    std::vector<std::pair<std::int32_t, std::string>> names;
    for (const DataTypeInfo& type : DataTypes()) {
        if (Selected(options, type.code)) names.emplace_back(type.code, type.summaryName);
    }
    return names;
}

std::vector<std::pair<std::string, std::int32_t>> SummaryCounts(const ScanContext& ctx,
                                                                const ScanOptionSet& options) {
    std::vector<std::pair<std::string, std::int32_t>> counts;
    for (const auto& [code, name] : SummaryNames(options))
        counts.emplace_back(name, ctx.TypeCounts[static_cast<std::size_t>(code)]);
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
    // a project that does not open counts nothing (not the last project's records)
    ctx.TypeCounts.fill(0);
    ctx.ChangeFileSource.clear();
    ctx.ChangeFileRewritten = false;
    ctx.DatabaseFailed = false;
    ctx.TypesFinished.fill(false);
    ctx.LastLineWasError = false;
    ctx.WellCount = 0;
    ctx.ChangeCount = 0;
    ctx.ErrorCount = 0;
    ctx.ProjectOpened = false;
    ctx.WellsScanned = 0;
    ctx.WellDataFile.clear();
    ctx.WellDataFileWells = 0;
    ctx.ProjectErrors.clear();
    ctx.SnapshotBegan = 0;
    std::vector<std::int32_t>().swap(ctx.WellList);
    ctx.FromDate = fromDate;
    ctx.ThruDate = thruDate;

    ctx.LogLine(kSeparatorLine);
    ctx.LogLine("PROJECT: " + projectIniFile);
    ctx.LogLine(FormatDateTime(ctx.Now(), loc));
    ctx.LogLine(kBlankLine);
    ctx.LogLine("SCAN OPTIONS: FROM " + FormatDdMmmYyyy(fromDate, loc) + "  THRU " +
                FormatDdMmmYyyy(thruDate, loc));
    for (const DataTypeInfo& type : DataTypes()) {
        if (Selected(options, type.code)) ctx.LogLine(type.optionLine);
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
