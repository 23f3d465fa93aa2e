// The window's side of the run history: where the history file is, the range of each
// project in "since the last good run" mode, what one project leaves in the record,
// and the one write at the end of a run. The store itself is run_history.h.
#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "run_history.h"
#include "scan_context.h"

namespace app {

// The history keys of a command file (additions; each absent key keeps its default).
struct HistorySettings {
    bool sinceLastRun = false;  // SINCELASTRUN
    QString historyFile;        // HISTORYFILE, as written; empty: the program's folder
    int keepDays = history::kDefaultKeepDays;  // HISTORYDAYS
    int warnDays = history::kDefaultWarnDays;  // SINCELASTRUNWARN
};

inline constexpr const char* kKeySinceLastRun = "SINCELASTRUN";
inline constexpr const char* kKeyHistoryFile = "HISTORYFILE";
inline constexpr const char* kKeyHistoryDays = "HISTORYDAYS";
inline constexpr const char* kKeySinceLastRunWarn = "SINCELASTRUNWARN";

// The history file: HISTORYFILE (a relative name taken in programDir), or
// ROVAZAVIVHISTORY.DB in programDir.
QString HistoryFilePath(const QString& historyFile, const QString& programDir);

// One run's dealings with the history, from its start to its record.
class RunHistoryRecorder {
  public:
    // A run starts: what it records whatever happens.
    void Begin(const std::string& historyPath, const std::string& commandFile, double started,
               double requestedFrom, double requestedThru, bool sinceLastRun,
               const std::string& options);

    // Since-last-run mode: the first day of a project's range (00:00), from the
    // marks of its selected types, or fallbackFrom's day for a type never scanned
    // good. False with *error when the history cannot be read.
    bool ProjectFrom(const std::string& projectIni, const std::string& wsnList,
                     const scan::ScanOptionSet& options, double fallbackFrom, double* from,
                     std::string* error);

    // A project was scanned (or refused): what it leaves in the record. aborted: the
    // run's ABORT was pressed; wellDataFileWanted: the .kov option was on.
    void AddProject(const std::string& projectIni, const std::string& wsnList,
                    const scan::ScanContext& ctx, const scan::ScanOptionSet& options,
                    double scanFrom, double scanThru, bool aborted, bool wellDataFileWanted);

    // Writes the run, once. False with *error when it could not be written.
    bool Record(double finished, int exitStatus, int keepDays, std::string* error);

    const std::string& HistoryPath() const { return path_; }
    bool SinceLastRun() const { return run_.sinceLastRun; }

  private:
    std::string path_;
    history::Run run_;
    std::unique_ptr<history::Store> store_;
    std::string openError_;
    bool opened_ = false;
    bool Open(std::string* error);
};

// The codes of the selected data types.
std::vector<std::int32_t> SelectedTypes(const scan::ScanOptionSet& options);

}  // namespace app
