// The main window TMainForm1: every setting of a scan in its controls, the scan run
// over the selected projects, command files, project lists, batch mode, the report
// memo and the hidden date table population command.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "history_run.h"
#include "html_run.h"
#include "scan_context.h"
#include "run_summary.h"
#include "window_runlog.h"

namespace scan {
class Locale;
struct DataTypeInfo;
}

namespace Ui {
class TMainForm1;
}

class QAbstractButton;
namespace app {
class ChangesPage;
}
class QDateEdit;
class QCheckBox;
class QLineEdit;

namespace app {

// What the window takes from its surroundings; tests replace each part.
struct AppEnvironment {
    // The program's own folder (the executable's folder).
    QString programDir;
    // The command-line arguments after the program name.
    QStringList arguments;
    // The working directory the program was started in.
    QString startDir;
    // File dialogs and message boxes; null: the toolkit's.
    std::shared_ptr<Dialogs> dialogs;
    // The user's date and time conventions; null: the system locale.
    std::shared_ptr<const scan::Locale> locale;
    // The local wall-clock date-time; empty: the system clock.
    std::function<double()> clock;
    // Batch mode: where the JSON summary of the run goes; empty for none.
    QString summaryJson;
    // Batch mode: check each project's database before its scan (--check-database),
    // whatever the command file says.
    bool checkDatabase = false;
    // Batch mode: where the HTML report goes (--html); empty for none.
    QString htmlReport;
    // The reader of a project's well images (the last run's values before and after);
    // null: the run keeps no images and the HTML report and the Changes page show none.
    LastChangesReader lastChanges;
    // Batch mode: keep well images and compare them (--what-changed, --changes-json),
    // whatever the command file says; where the JSON of the changes goes (empty: none).
    bool whatChanged = false;
    QString changesJson;
};

// The registered event that starts a batch run (9001) and closes the window (9002).
// It is posted to the application object and caught by the window's application-wide
// event filter, whatever object it is addressed to.
inline constexpr const char* kBatchMessageName = "SOLVARI_MSG_GENERIC";
inline constexpr int kBatchStartCode = 9001;
inline constexpr int kBatchCloseCode = 9002;
QEvent::Type BatchMessage();  // registered once per process
class BatchEvent : public QEvent {
  public:
    explicit BatchEvent(int code) : QEvent(BatchMessage()), code_(code) {}
    int Code() const { return code_; }

  private:
    int code_;
};
void PostBatchMessage(int code);

inline constexpr const char* kDefaultCommandFileName = "ROVAZAVIV.INI";
inline constexpr const char* kDefaultListFileName = "ROVAZAVIVDEFAULT.LST";
inline constexpr const char* kSettingsSection = "SETTINGS";

// Exit status of a batch run: 0 the run listed no errors, 1 it listed errors (or was
// aborted), 2 it could not run or its report could not be saved.
enum BatchExitStatus : int { kBatchOk = 0, kBatchErrorsListed = 1, kBatchFailed = 2 };

class TMainForm1 : public QMainWindow {
    Q_OBJECT

  public:
    explicit TMainForm1(AppEnvironment env, QWidget* parent = nullptr);
    ~TMainForm1() override;

    // ---- command file ----
    enum class LoadOutcome { Missing, Loaded, Failed };
    // Applies a command file to the window. Missing: the file does not exist and
    // nothing changed. Failed: a date did not convert; the keys before it stay applied
    // and the message went to the error box (or, in batch mode, to LastError()).
    LoadOutcome LoadINI(const QString& path);
    // Writes all 28 keys in one replacement of the file; false (after the error box)
    // when it cannot be written, the file then unchanged.
    bool SaveINI(const QString& path);

    // ---- project lists ----
    void LoadList(const QString& path);
    // Writes the list (nothing for an empty list). False when the file could not be
    // written, with the system's reason in *reason; the earlier file then stays.
    bool SaveList(const QString& path, QString* reason = nullptr);

    // ---- scan run, batch mode ----
    void btnScanClick();
    void RunBatch();
    void ListCommandFile(const QString& path);

    // ---- state for callers and tests ----
    bool IsRunning() const { return running_; }
    bool BatchMode() const { return batchMode_; }
    int BatchExitCode() const { return batchExitStatus_; }
    QString ReportDir() const { return reportDir_; }
    QString ProjectListFile() const { return projectListFile_; }
    QString LastBrowseDir() const { return lastBrowseDir_; }
    QString BatchCommandFile() const { return batchCommandFile_; }
    QString LastReportFile() const { return lastReportFile_; }
    // The last run as the HTML report and the Changes page show it.
    const report::HtmlRun& LastHtmlRun() const { return htmlRun_; }
    // Writes the HTML report of the last run to path; false (with *reason) on failure.
    bool SaveHtmlReport(const QString& path, QString* reason = nullptr);
    const HistorySettings& History() const { return historySettings_; }
    bool WhatChanged() const { return whatChanged_; }
    std::int32_t RunErrorCount() const { return runErrorCount_; }
    bool AbortFlag() const { return abortFlag_; }
    QStringList ProjectList() const;
    QStringList ReportLines() { return runLog_->Lines(); }
    WindowRunLog& RunLog() { return *runLog_; }
    // The pickers' values with their time of day (days since 1899-12-30).
    double FromDateValue() const;
    double ThruDateValue() const;
    scan::ScanOptionSet ReadScanOptions() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // handlers
    void FormKeyDown(QKeyEvent* event, bool* consumed);
    void btnExitClick();
    void btnAbortClick();
    void sbSaveRptClick();
    void rbModeClick();
    void btnBrowseSingleProjectClick();
    void btnBrowseSingleWsnFileClick();
    void btnAllOptsClick(QObject* sender);
    void btnAddProjClick();
    void btnDropClick();
    void btnClearClick();
    void btnLoadLastClick();
    void btnLoadClick();
    void btnSaveClick();
    void btnSaveOptsClick();
    void btnLoadOptsClick();
    void CkDaysClick(QObject* sender);
    void SetDaysAndRecompute(int days);
    void btnPopulateDatesClick();

    // helpers
    void EnterRunningState();
    void LeaveRunningState();
    void SetRunControlsEnabled(bool enabled);
    void UpdateProjectsTab();
    void SetPickerDate(QDateEdit* picker, double dateValue);
    bool AddProject(const QString& entry);
    bool LoadDefaultList();
    void ShowMessage(const QString& text);
    void ShowError(const QString& text);
    QStringList AskFiles(const FileDialogRequest& request);
    void BrowseSingleFile(const QString& title, const QString& filter, QLineEdit* field);
    double Now() const;
    QString NowText() const;
    QString DefaultCommandFilePath() const;
    QString ResolveRunPath(const QString& path) const;
    // The check box of a data type on the Data page (the one its row names), and
    // all of them in report order.
    QCheckBox* TypeBox(const scan::DataTypeInfo& type) const;
    QList<QCheckBox*> DataTypeBoxes() const;
    // Saves the report, writes the summary and closes. A failure of the batch run
    // itself (no command file, no report folder) goes to standard error with the
    // report file it left, when reportLocation says so.
    void FinishBatch(int status, const QString& failure = {}, bool reportLocation = false);
    // Batch mode: one line "rovazaviv: <source>: <message>" on standard error for a
    // failure that makes the exit status non-zero, so that a scheduler mails it; a
    // run-level failure (outside the projects) also goes to the summary's errors.
    void BatchFailure(const QString& source, const QString& message, bool runLevel);
    // Batch mode: each error the scan context kept (a project's, or the run's before
    // the first project) through BatchFailure, then forgets them.
    void ReportContextErrors(const QString& source, bool runLevel);
    // Writes the run summary of --summary-json; false (after a message on standard
    // error) when it cannot be written.
    bool WriteRunSummary(int status);
    // Why a multi-project run has no project to scan, or empty when it has one (or
    // runs in single-project mode).
    QString EmptyProjectListReason() const;

    std::unique_ptr<Ui::TMainForm1> ui_;
    AppEnvironment env_;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<const scan::Locale> locale_;
    std::unique_ptr<WindowRunLog> runLog_;
    scan::ScanContext ctx_;
    scan::ScanOptionSet scanOptions_{};

    QString reportDir_;
    QString projectListFile_;
    QString lastBrowseDir_;
    QString batchCommandFile_;
    QString lastReportFile_;
    QString runStartDir_;
    bool batchMode_ = false;
    bool abortFlag_ = false;
    bool running_ = false;
    bool settingDays_ = false;
    std::int32_t runErrorCount_ = 0;
    int batchExitStatus_ = kBatchOk;
    RunSummary summary_;  // what --summary-json writes
    // The run history and "since the last good run" (additions with keys of their own).
    HistorySettings historySettings_;
    // WHATCHANGED (an addition): keep well images and compare them with each export.
    bool whatChanged_ = false;
    QString lastCommandFile_;  // the command file last loaded or saved, for the marks
    RunHistoryRecorder history_;
    // Scans one project of a run: its range (its own in since-last-run mode), the
    // scan, and what it leaves in the history and the summary.
    void ScanOneProject(const QString& project, const QString& wsnList, double fromDate,
                        double thruDate, bool writeWellDataFile, bool sortRecords, bool summarize);
    // Writes the run into the history once it is over (its outputs published). False
    // when the run's marks did not move (since the last good run, a history not
    // written): the next run scans this run's range again.
    bool RecordRunHistory();
    QString batchErrors_;  // messages that batch mode could not show in a box
    // The HTML report and the Changes page (additions: HTMLREPORT, --html): the run as
    // they show it, built while the run goes when either wants it.
    bool htmlWanted_ = false;
    report::HtmlRun htmlRun_;
    std::vector<std::string> htmlProjectKeys_;  // each project's key in the run history
    ChangesPage* changesPage_ = nullptr;
    void AddHtmlProject(const QString& project, const std::string& projectKey,
                        const scan::ScanContext& ctx, double from, double thru);
    // Completes the run's page once its history is written, and shows it.
    void FinishHtmlRun(double started);
    // The Changes page's save button.
    void btnSaveHtmlClick();
    // Batch mode: the HTML report beside the saved text report (HTMLREPORT) and where
    // --html names; false when one could not be written.
    bool WriteBatchHtml(const QString& savedReport);
};

}  // namespace app
