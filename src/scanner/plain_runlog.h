// A run log that keeps the report as plain text lines: used by headless runs and
// by tests. It can echo each line to a stream and has abort hooks so that tests can
// request an abort at the k-th poll or when a given line is written.
//
// Like the window's run log it never assumes that every call processes events: an
// abort requested by a hook while a line is written becomes visible at the next
// AbortRequested poll, and once requested it stays requested until ClearAbort.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "runlog.h"

namespace scan {

class PlainRunLog : public RunLog {
  public:
    PlainRunLog() = default;
    // Lines are also written to echo (followed by '\n') when it is not null.
    explicit PlainRunLog(std::ostream* echo) : echo_(echo) {}

    void LogLine(const std::string& text) override;
    void SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) override;
    void EnableAbort(bool enabled) override;
    bool AbortRequested() override;

    // ---- the report ----
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines joined, each followed by lineEnd.
    std::string Text(const std::string& lineEnd = "\n") const;
    // Forgets the lines (a new run starts with an empty report).
    void ClearLines() { lines_.clear(); }

    // ---- abort ----
    // Sets the abort flag, as the ABORT button's click does.
    void RequestAbort() { abort_ = true; }
    // Clears the flag and the hooks' poll count (a new run starts).
    void ClearAbort();
    bool AbortFlag() const { return abort_; }
    // The k-th call of AbortRequested (counted from 1 since the last ClearAbort) and
    // every later one find the flag set. 0 switches the hook off.
    void AbortAtPoll(std::int64_t k) { abortAtPoll_ = k; }
    // Writing a line that starts with prefix sets the flag; seen at the next poll.
    void AbortAtLine(std::string prefix) {
        abortAtLine_ = std::move(prefix);
        abortAtLineOn_ = true;
    }
    // Called at every poll before the flag is read; returning true sets the flag.
    void SetPollHook(std::function<bool(std::int64_t pollNumber)> hook) {
        pollHook_ = std::move(hook);
    }

    // ---- what the window would show ----
    std::int64_t PollCount() const { return polls_; }
    std::int32_t ProgressMinimum() const { return progressMin_; }
    std::int32_t ProgressMaximum() const { return progressMax_; }
    std::int32_t ProgressPosition() const { return progressPos_; }
    std::int64_t ProgressCalls() const { return progressCalls_; }
    bool AbortEnabled() const { return abortEnabled_; }

  private:
    std::ostream* echo_ = nullptr;
    std::vector<std::string> lines_;
    bool abort_ = false;
    std::int64_t polls_ = 0;
    std::int64_t abortAtPoll_ = 0;
    std::string abortAtLine_;
    bool abortAtLineOn_ = false;
    std::function<bool(std::int64_t)> pollHook_;
    std::int32_t progressMin_ = 0, progressMax_ = 100, progressPos_ = 0;
    std::int64_t progressCalls_ = 0;
    bool abortEnabled_ = true;
};

}  // namespace scan
