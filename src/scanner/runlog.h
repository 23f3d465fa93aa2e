// The run log: the report a scan builds line by line, the progress bar, the ABORT
// button's state and the abort poll. The window implements it over its memo,
// progress bar and ABORT button; headless runs and tests use PlainRunLog.
//
// The scans poll the abort and set the progress bar at every well of every data
// type: a million wells make tens of millions of calls. Poll and Progress answer
// most of them inline without a virtual call, where the log says it may: a log
// whose abort flag only changes while it processes events sets how many polls go by
// until its next look (SkipPolls), and a progress bar that shows whole percentages
// gives the span of positions that show the same (KeepSamePositions). A log that
// sets neither gets every call (PlainRunLog counts each one).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace scan {

class RunLog {
public:
    virtual ~RunLog() = default;

    // Appends text as one line of the report.
    virtual void LogLine(const std::string& text) = 0;
    // Sets the progress bar's minimum, maximum and position, in that order.
    virtual void SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) = 0;
    // Enables or disables the ABORT button.
    virtual void EnableAbort(bool enabled) = 0;
    // Lets pending events run, then answers whether the user asked to abort.
    virtual bool AbortRequested() = 0;

    // The scans' abort poll: AbortRequested, or the kept flag while polls are
    // being skipped.
    bool Poll() {
        if (pollsToSkip_ > 0) {
            --pollsToSkip_;
            return *skippedFlag_;
        }
        return AbortRequested();
    }
    // The scans' progress: SetProgress, or only the kept position while it stays
    // within the span that shows the same.
    void Progress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
        if (minimum == sameMin_ && maximum == sameMax_ && position >= sameFrom_ &&
            position < sameTo_) {
            keptPosition_ = position;
            return;
        }
        SetProgress(minimum, maximum, position);
    }

    // The positions first..last-1 of a well loop where the loop has no work of its
    // own: at each position a poll, then (progressMax not negative) the progress
    // step Progress(0, progressMax, position), then extraPolls more polls (an inner
    // loop's, left at the first that answers true). Answered in bulk while the kept
    // flag and span allow it, call by call otherwise: the calls a log gets are the
    // ones the loop would make. Returns the position whose first poll answered
    // true, or last.
    std::int32_t QuietPositions(std::int32_t first, std::int32_t last, std::int32_t progressMax,
                                int extraPolls) {
        const std::int64_t per = 1 + static_cast<std::int64_t>(extraPolls);
        std::int32_t k = first;
        while (k < last) {
            std::int64_t n = 0;
            if (pollsToSkip_ >= per && !*skippedFlag_) {
                n = std::min<std::int64_t>(pollsToSkip_ / per, last - k);
                if (progressMax >= 0)
                    n = sameMin_ == 0 && sameMax_ == progressMax && k >= sameFrom_ && k < sameTo_
                            ? std::min<std::int64_t>(n, sameTo_ - k)
                            : 0;
            }
            if (n > 0) {
                pollsToSkip_ -= static_cast<int>(n * per);
                k += static_cast<std::int32_t>(n);
                if (progressMax >= 0) keptPosition_ = k - 1;
                continue;
            }
            if (Poll()) return k;
            if (progressMax >= 0) Progress(0, progressMax, k);
            for (int e = 0; e < extraPolls; ++e)
                if (Poll()) break;
            ++k;
        }
        return last;
    }

protected:
    // The next count polls answer *flag without a call to AbortRequested.
    void SkipPolls(int count, const bool* flag) {
        pollsToSkip_ = flag != nullptr && count > 0 ? count : 0;
        skippedFlag_ = flag;
    }
    // Positions from..to-1 of the range minimum..maximum show what the bar shows:
    // they only set the kept position (KeptPosition). An empty span keeps none.
    void KeepSamePositions(std::int32_t minimum, std::int32_t maximum, std::int64_t from,
                           std::int64_t to) {
        sameMin_ = minimum;
        sameMax_ = maximum;
        sameFrom_ = from;
        sameTo_ = to;
    }
    std::int32_t KeptPosition() const { return keptPosition_; }
    void SetKeptPosition(std::int32_t position) { keptPosition_ = position; }

private:
    int pollsToSkip_ = 0;
    const bool* skippedFlag_ = nullptr;
    std::int32_t sameMin_ = 0, sameMax_ = 0;
    std::int64_t sameFrom_ = 0, sameTo_ = 0;
    std::int32_t keptPosition_ = 0;
};

}  // namespace scan
