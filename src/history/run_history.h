// The run history: one SQLite database that keeps a record of every scan run (the
// window's and the batch runs') and, per command file, project INI, WSN list and data
// type, the mark of the last good scan: the moment its read snapshot began. A run in
// "since the last good run" mode (SINCELASTRUN) starts each project's range on the day
// of that mark, so a night that failed or did not run is scanned by the next good
// night, never skipped.
//
// The file is written once per run, in one transaction, after the run's outputs are
// published; WAL and a busy wait let two runs that finish together both be recorded.
// Dates are the scanner's date values (local days since 1899-12-30).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace history {

inline const char* const kHistoryFileName = "ROVAZAVIVHISTORY.DB";
// Run records older than this many days are pruned (HISTORYDAYS).
inline constexpr int kDefaultKeepDays = 400;
// A since-last-run range longer than this many days is warned about (SINCELASTRUNWARN).
inline constexpr int kDefaultWarnDays = 7;
// How long a writer waits for another run's write, in milliseconds.
inline constexpr int kBusyWaitMsec = 30000;
// The command file name recorded for a window run that has no command file.
inline const char* const kWindowRun = "(window)";

// One project of a run, as it ended.
struct ProjectRun {
    std::string projectIni;  // the key of the marks: the absolute path
    std::string wsnList;     // absolute path, empty for all wells
    double scanFrom = 0;     // the range the project scanned
    double scanThru = 0;
    bool opened = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> counts;  // data type code, records
    std::int32_t changeRecords = 0;
    std::int32_t kovWells = 0;
    std::vector<std::string> errors;   // the project's error messages
    std::vector<std::string> outputs;  // files the project published
    double snapshotBegan = 0;          // when its read snapshot began; 0: none
    std::vector<std::int32_t> goodTypes;  // the data types scanned good (they move the mark)
};

struct Run {
    std::string commandFile;  // absolute path, or kWindowRun
    double started = 0;
    double finished = 0;
    int exitStatus = 0;
    double requestedFrom = 0;  // the range the settings asked for
    double requestedThru = 0;
    bool sinceLastRun = false;
    std::string options;  // the other settings, as "KEY=value" words
    std::vector<ProjectRun> projects;
};

// One run as --history lists it.
struct RunRow {
    std::int64_t id = 0;
    std::string commandFile;
    double started = 0;
    double finished = 0;
    int exitStatus = 0;
    bool sinceLastRun = false;
    double requestedFrom = 0;
    double requestedThru = 0;
    std::string options;
    std::vector<ProjectRun> projects;  // without goodTypes' order guarantees
    std::int32_t Records() const;
    std::int32_t Errors() const;
};

// A data type's mark: the moment the read snapshot of its last good scan began.
using Marks = std::map<std::int32_t, double>;

class Store {
  public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens the history file, creating it (and its tables) when missing. Null with
    // *error set when it cannot be opened, is not a run history, or stays locked
    // past waitMsec.
    static std::unique_ptr<Store> Open(const std::string& path, std::string* error,
                                       int waitMsec = kBusyWaitMsec);

    // Records one run and moves the marks of its good types (never back to an
    // earlier moment), then prunes runs that finished more than keepDays before
    // run.finished, except runs that hold a mark. One transaction.
    bool Record(const Run& run, int keepDays, std::string* error);

    // The marks of one command file, project INI and WSN list.
    bool ReadMarks(const std::string& commandFile, const std::string& projectIni,
                   const std::string& wsnList, Marks* marks, std::string* error);

    // Forgets the marks of a command file, or of one project INI of it (every WSN
    // list); *removed counts the marks forgotten.
    bool ResetMarks(const std::string& commandFile, const std::string& projectIni, int* removed,
                    std::string* error);

    // The last n runs, newest first (n <= 0: all).
    bool LastRuns(int n, std::vector<RunRow>* rows, std::string* error);

  private:
    explicit Store(sqlite3* db) : db_(db) {}
    bool Exec(const char* sql, std::string* error);
    std::string Message() const;
    sqlite3* db_;
};

// The first day of a project's since-last-run range: the day (at 00:00) of the
// earliest mark among the selected types; a selected type without a mark starts at
// fallbackFrom's day (where the settings' own range would start).
double SinceLastRunFrom(const Marks& marks, const std::vector<std::int32_t>& selectedTypes,
                        double fallbackFrom);

// "YYYY-MM-DD HH:MM" of a date value.
std::string FormatMoment(double value);
// "YYYY-MM-DD" of a date value.
std::string FormatDay(double value);

// The --history table: when, command file, projects, records, errors, exit status.
std::string HistoryTable(const std::vector<RunRow>& rows);

}  // namespace history
