// The scan context: the project scanner's state shared by the driver, the well
// list step, the change file writer, the sorter, the data type scans, the well
// data file export and the date table population. Exactly one project is scanned
// at a time; the caller owns one ScanContext and hands it to every routine.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runlog.h"

namespace scan {

class Locale;
class ExportTap;

// Data type codes of change records.
enum DataType : std::int32_t {
    kWellHeader = 10,
    kLocation = 20,
    kDirSurvey = 21,
    kPdTest = 30,
    kFmTest = 32,
    kPerf = 34,
    kShow = 36,
    kCore = 38,
    kCasing = 40,
    kLiner = 42,
    kCement = 44,
    kFmTop = 60,
    kZoneItem = 65,
    kMoProd = 70,
    kLog = 75,
};
inline constexpr int kTypeSlots = 101;  // codes lie in 0..100
using ScanOptionSet = std::array<bool, kTypeSlots>;

inline const char* const kChangesBaseName = "RovazAvivChanges";
inline const char* const kDefaultChangeFileName = "RovazAvivChanges.txt";

// The most WSNs a WSN list file may hold.
inline constexpr std::int32_t kWsnListCapacity = 1000000;
// How long a run waits for another run's lock on the same project, in milliseconds.
inline constexpr std::int32_t kProjectLockWaitMsec = 60000;

struct ScanContext {
    // Where the lines go; set by the owner before any routine runs.
    RunLog* Log = nullptr;
    // The run's error counter (owned by the scan run); LogError adds 1 to it. May be null.
    std::int32_t* RunErrorCount = nullptr;
    // Local wall-clock date-time (days since 1899-12-30); tests replace it to fix time.
    std::function<double()> Clock;
    // The user's date and time conventions for the report; null = the English default.
    const Locale* DateLocale = nullptr;
    // The folder the run started in. Relative paths the user gives (project INI
    // files, a WSN list file) are resolved against it, because opening a project
    // makes the project's data directory the current directory. Empty: ScanProject
    // takes the current directory at its start.
    std::string StartDir;
    // How long OpenProject waits for another run's lock on the same project, in
    // milliseconds (see project_lock.h); tests shorten it.
    std::int32_t ProjectLockWaitMsec = kProjectLockWaitMsec;
    // The most WSNs a WSN list file may hold; a longer list is an error. Tests lower it.
    std::int32_t WsnListCapacity = kWsnListCapacity;
    // Check the database file's integrity after opening a project and scan it only
    // when it passes (CHECKDATABASE, --check-database). Off: no check, no line.
    bool CheckDatabase = false;
    // Told every section and line the well data file export writes (export_tap.h);
    // null: nothing is told (the default).
    ExportTap* Tap = nullptr;

    std::string ProjectPath;
    std::string ChangeFileName = kDefaultChangeFileName;
    std::int32_t ChangeFileHandle = 0;
    // While the driver holds the written change file back from publishing (until the
    // sort or the export has run, or for good after a database error): the unpublished
    // file the change records are read from. Empty: they are read from ChangeFileName.
    std::string ChangeFileSource;
    // Set when WriteSortedChanges has published the sorted records as ChangeFileName.
    bool ChangeFileRewritten = false;
    // Set when a change record could not be written; the driver reports it when it
    // closes the change file.
    bool ChangeFileWriteFailed = false;
    std::int32_t ChangeCount = 0;
    std::int32_t ErrorCount = 0;
    bool AllWellsMode = false;
    std::vector<std::int32_t> WellList;
    std::int32_t WellCount = 0;
    std::vector<std::int32_t> ChangedWells;
    double FromDate = 0;
    double ThruDate = 0;
    std::array<std::int32_t, kTypeSlots> TypeCounts{};
    double TimingStart = 0;
    double TimingLast = 0;

    // ---- what the last ScanProject found, for a run summary ----
    bool ProjectOpened = false;
    std::int32_t WellsScanned = 0;
    std::string WellDataFile;  // the completed well data file, empty when none
    std::int32_t WellDataFileWells = 0;
    std::vector<std::string> ProjectErrors;  // the project's error messages, in order
    // Set when the project's database failed during the scan (an error, a busy
    // database past the wait, change dates that are not numbers): the change file
    // of this scan is then not published and the earlier one stays.
    bool DatabaseFailed = false;
    // The data types whose scan ran to its end in this project (not cut short by a
    // database error or ABORT, not skipped); the others are incomplete.
    ScanOptionSet TypesFinished{};
    // When the project's read snapshot began (the moment just before its read
    // transaction started); 0 when the project was never read.
    double SnapshotBegan = 0;

    // ---- run log operations ----
    double Now() const;
    void LogLine(const std::string& text);
    // "####ERROR#### " + message; counts in ErrorCount and *RunErrorCount and keeps
    // the message in ProjectErrors. A plain line logged right after it that gives its
    // reason ("Reason: ", "Server Message: ") is joined onto the kept message after
    // "; ", so that one text tells the whole failure.
    void LogError(const std::string& message);
    // A scan's count line ("Number Tops Changed = %d"), a timing line; left out when
    // a database error cut the pass short (the library still keeps the error the
    // driver reports next): a count there would pass a failure for a result.
    void LogCountLine(const std::string& text);
    // message padded to 50 characters + "Time: Elaps=%s    Int=%s"; then TimingLast = Now().
    void LogTiming(const std::string& message);
    // The per-well calls, inline: the log answers most of them without a call.
    void SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
        if (Log) Log->Progress(minimum, maximum, position);
    }
    void EnableAbort(bool enabled);
    bool AbortRequested() { return Log ? Log->Poll() : false; }
    // A well loop's positions without work of their own (RunLog::QuietPositions).
    std::int32_t QuietPositions(std::int32_t first, std::int32_t last, std::int32_t progressMax,
                                int extraPolls) {
        return Log ? Log->QuietPositions(first, last, progressMax, extraPolls) : last;
    }

    // True while the last line logged was an error line or a reason joined onto it.
    bool LastLineWasError = false;
};

// ---- the data type scans: each reads the context, polls the abort and writes
// change records through WriteChange ----
void ScanLocations(ScanContext& ctx);
void ScanDirSurveys(ScanContext& ctx);
void ScanCasing(ScanContext& ctx);
void ScanLiners(ScanContext& ctx);
void ScanCement(ScanContext& ctx);
void ScanPerfs(ScanContext& ctx);
void ScanPdTests(ScanContext& ctx);
void ScanFmTests(ScanContext& ctx);
void ScanShows(ScanContext& ctx);
void ScanCores(ScanContext& ctx);
void ScanTops(ScanContext& ctx);
void ScanZoneData(ScanContext& ctx);
void ScanLogs(ScanContext& ctx);
void ScanMoProd(ScanContext& ctx);

// Appends one change record to the change file and counts it.
void WriteChange(ScanContext& ctx, std::int32_t dataType, std::int32_t wsn, std::int32_t subKey1,
                 std::int32_t subKey2, double changeDate);

// The well data file export: runs while the project is open and the change file closed.
void ExportWellDataFile(ScanContext& ctx);

// Fills the missing project-wide date entries of zone items and logs of one project.
void PopulateDateTable(ScanContext& ctx, const std::string& projectIniFile);

// The counts of the data types of options, in report order, each with the name the
// report's summary gives it ("WELL HDRS", "PDTEST", ...).
std::vector<std::pair<std::string, std::int32_t>> SummaryCounts(const ScanContext& ctx,
                                                                const ScanOptionSet& options);

// The data type codes of options, in report order, with the names SummaryCounts gives.
std::vector<std::pair<std::int32_t, std::string>> SummaryNames(const ScanOptionSet& options);

// Scans one project from start to end.
void ScanProject(ScanContext& ctx, const std::string& projectIniFile, const ScanOptionSet& options,
                 double fromDate, double thruDate, bool writeWellDataFile, bool sortRecords,
                 const std::string& wsnListFile);

}  // namespace scan
