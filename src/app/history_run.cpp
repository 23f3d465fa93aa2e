#include "history_run.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>

#include "byte_names.h"

namespace app {

QString HistoryFilePath(const QString& historyFile, const QString& programDir) {
    if (historyFile.isEmpty())
        return QDir(programDir).filePath(QString::fromLatin1(history::kHistoryFileName));
    if (QFileInfo(historyFile).isAbsolute()) return historyFile;
    return QDir(programDir).filePath(historyFile);
}

std::vector<std::int32_t> SelectedTypes(const scan::ScanOptionSet& options) {
    std::vector<std::int32_t> codes;
    for (std::size_t code = 0; code < options.size(); ++code)
        if (options[code]) codes.push_back(static_cast<std::int32_t>(code));
    return codes;
}

void RunHistoryRecorder::Begin(const std::string& historyPath, const std::string& commandFile,
                               double started, double requestedFrom, double requestedThru,
                               bool sinceLastRun, const std::string& options) {
    path_ = historyPath;
    run_ = history::Run();
    run_.commandFile = commandFile;
    run_.started = started;
    run_.requestedFrom = requestedFrom;
    run_.requestedThru = requestedThru;
    run_.sinceLastRun = sinceLastRun;
    run_.options = options;
    store_.reset();
    openError_.clear();
    opened_ = false;
}

bool RunHistoryRecorder::Open(std::string* error) {
    if (!opened_) {
        opened_ = true;
        store_ = history::Store::Open(path_, &openError_);
    }
    if (!store_ && error) *error = openError_;
    return store_ != nullptr;
}

bool RunHistoryRecorder::ProjectFrom(const std::string& projectIni, const std::string& wsnList,
                                     const scan::ScanOptionSet& options, double fallbackFrom,
                                     double* from, std::string* error) {
    if (!Open(error)) return false;
    history::Marks marks;
    if (!store_->ReadMarks(run_.commandFile, projectIni, wsnList, &marks, error)) return false;
    *from = history::SinceLastRunFrom(marks, SelectedTypes(options), fallbackFrom);
    return true;
}

void RunHistoryRecorder::AddProject(const std::string& projectIni, const std::string& wsnList,
                                    const scan::ScanContext& ctx,
                                    const scan::ScanOptionSet& options, double scanFrom,
                                    double scanThru, bool aborted, bool wellDataFileWanted) {
    history::ProjectRun p;
    p.projectIni = projectIni;
    p.wsnList = wsnList;
    p.scanFrom = scanFrom;
    p.scanThru = scanThru;
    p.opened = ctx.ProjectOpened;
    p.changeRecords = ctx.ProjectOpened ? ctx.ChangeCount : 0;
    p.kovWells = ctx.WellDataFileWells;
    p.errors = ctx.ProjectErrors;
    p.snapshotBegan = ctx.ProjectOpened ? ctx.SnapshotBegan : 0;
    const std::vector<std::int32_t> selected = SelectedTypes(options);
    for (std::int32_t code : selected)
        p.counts.emplace_back(code, ctx.ProjectOpened ? ctx.TypeCounts[static_cast<std::size_t>(code)] : 0);
    std::error_code ec;
    const bool changeFilePublished = ctx.ProjectOpened && !ctx.DatabaseFailed &&
                                     std::filesystem::is_regular_file(ctx.ChangeFileName, ec);
    if (changeFilePublished) p.outputs.push_back(ctx.ChangeFileName);
    if (!ctx.WellDataFile.empty()) p.outputs.push_back(ctx.WellDataFile);
    // Good: every type scanned to its end, no error line, no ABORT, the change file
    // published, and the .kov too when one was asked for and there were changes.
    const bool projectGood = ctx.ProjectOpened && ctx.ErrorCount == 0 && !aborted &&
                             !ctx.DatabaseFailed && changeFilePublished &&
                             (!wellDataFileWanted || ctx.ChangeCount == 0 || !ctx.WellDataFile.empty());
    if (projectGood) {
        // A project without wells has nothing left to scan: every type is complete.
        const bool noWells = ctx.WellsScanned == 0 && wsnList.empty();
        for (std::int32_t code : selected)
            if (noWells || ctx.TypesFinished[static_cast<std::size_t>(code)]) p.goodTypes.push_back(code);
    }
    run_.projects.push_back(std::move(p));
}

bool RunHistoryRecorder::Record(double finished, int exitStatus, int keepDays, std::string* error) {
    run_.finished = finished;
    run_.exitStatus = exitStatus;
    if (!Open(error)) return false;
    return store_->Record(run_, keepDays, error);
}

}  // namespace app
