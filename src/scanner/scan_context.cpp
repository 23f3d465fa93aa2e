// The run log operations of the scan context.
#include "scan_context.h"

#include "dates.h"

namespace scan {

namespace {
constexpr std::size_t kTimingMessageWidth = 50;
}

double ScanContext::Now() const {
    return Clock ? Clock() : NowLocal();
}

void ScanContext::LogLine(const std::string& text) {
    if (Log) Log->LogLine(text);
}

void ScanContext::LogError(const std::string& message) {
    LogLine("####ERROR#### " + message);
    ProjectErrors.push_back(message);
    if (RunErrorCount) ++*RunErrorCount;
    ++ErrorCount;
}

void ScanContext::LogTiming(const std::string& message) {
    const double now = Now();
    std::string line = message;
    if (line.size() < kTimingMessageWidth) line.append(kTimingMessageWidth - line.size(), ' ');
    line += "Time: Elaps=" + FormatHhNnSs(now - TimingStart) +
            "    Int=" + FormatHhNnSsZzz(now - TimingLast);
    LogLine(line);
    // read again: the line may have taken a while to show
    TimingLast = Now();
}

void ScanContext::SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
    if (Log) Log->SetProgress(minimum, maximum, position);
}

void ScanContext::EnableAbort(bool enabled) {
    if (Log) Log->EnableAbort(enabled);
}

bool ScanContext::AbortRequested() {
    return Log ? Log->AbortRequested() : false;
}

}  // namespace scan
