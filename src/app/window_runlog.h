// The run log over the main window's report memo, progress bar and ABORT button.
//
// Every operation lets the window process its pending events, but at most once per
// interval (15 ms by default): a scan calls the run log once per well and data
// type, and processing events on every call would dominate a huge scan, while an
// ABORT click is still seen within one interval. A progress position that leaves
// the shown percentage as it is only updates the kept value: the scans set the
// bar at every well. Lines and progress values are
// kept and shown at most once per display interval (100 ms by default), so that
// repainting the memo and the progress bar does not cost more than the scan.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "runlog.h"

class QPlainTextEdit;
class QProgressBar;
class QAbstractButton;

namespace app {

class WindowRunLog : public scan::RunLog {
  public:
    WindowRunLog(QPlainTextEdit* memo, QProgressBar* progressBar, QAbstractButton* abortButton,
                 const bool* abortFlag);

    void LogLine(const std::string& text) override;
    void SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) override;
    void EnableAbort(bool enabled) override;
    bool AbortRequested() override;

    void LogLine(const QString& text);
    // Empties the log and the memo.
    void Clear();
    // Shows every kept line and progress value now.
    void Flush();
    // Flushes and processes pending events now, whatever the interval says.
    void ProcessEventsNow();
    // The lines of the log, as the memo shows them after a flush.
    QStringList Lines();
    int LineCount() const { return lineCount_ + static_cast<int>(pending_.size()); }

    // 0 processes events and shows every line on every call (tests use it to act
    // at an exact point).
    void SetEventInterval(int msec) {
        intervalMsec_ = msec;
        SkipPolls(0, nullptr);
    }
    void SetDisplayInterval(int msec) { displayMsec_ = msec; }
    int EventInterval() const { return intervalMsec_; }
    // The step the run is at: the text of the last "===> " banner, without the arrow
    // and the timing. The progress bar shows it after the percentage.
    QString Step() const { return step_; }
    // Also shows the progress as one line on the stream (a batch run started from a
    // terminal); null for none. EndStreamProgress clears that line.
    void SetStreamProgress(std::FILE* stream) { progressStream_ = stream; }
    void EndStreamProgress();
    // Text before the stream's progress ("[2/5] north: " in a run over several
    // projects); empty for none.
    void SetStreamPrefix(const QString& prefix) { streamPrefix_ = prefix; }
    // Called with each line as it is logged (tests use it to act at a given line).
    void SetLineObserver(std::function<void(const QString&)> observer) {
        observer_ = std::move(observer);
    }

    // The whole percentage a progress bar shows for the position (0 to 100).
    static int ShownPercent(std::int32_t minimum, std::int32_t maximum, std::int32_t position);

  private:
    void Pump();
    void ShowStreamProgress();

    QPlainTextEdit* memo_;
    QProgressBar* progressBar_;
    QAbstractButton* abortButton_;
    const bool* abortFlag_;
    QStringList pending_;
    int lineCount_ = 0;  // lines already in the memo
    bool progressPending_ = false;
    std::int32_t progressMin_ = 0, progressMax_ = 100;  // the position: KeptPosition()
    int progressPercent_ = 0;  // the percentage of the last position sent to the bar
    // Polls between two looks at the clock.
    static constexpr int kPollsPerLook = 16;
    int intervalMsec_ = 15;
    int displayMsec_ = 100;
    // Milliseconds of a coarse monotonic clock: the run log is called once per well
    // and data type, so reading the clock must cost next to nothing.
    std::int64_t lastEventsMsec_ = 0;
    std::int64_t lastDisplayMsec_ = 0;
    std::function<void(const QString&)> observer_;
    QString step_;
    std::FILE* progressStream_ = nullptr;
    QString streamLine_;  // what the stream's progress line shows now
    QString streamPrefix_;
};

}  // namespace app
