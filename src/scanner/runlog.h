// The run log: the report a scan builds line by line, the progress bar, the ABORT
// button's state and the abort poll. The window implements it over its memo,
// progress bar and ABORT button; headless runs and tests use PlainRunLog.
#pragma once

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
};

}  // namespace scan
