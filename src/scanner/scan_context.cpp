// The run log operations of the scan context.
#include "scan_context.h"

#include "dates.h"
#include "kovradb.h"

namespace scan {

namespace {
constexpr std::size_t kTimingMessageWidth = 50;

// The plain lines that give the reason of the error line before them.
bool IsReasonLine(const std::string& text) {
    return text.rfind("Reason: ", 0) == 0 || text.rfind("Server Message: ", 0) == 0;
}

}  // namespace

double ScanContext::Now() const {
    return Clock ? Clock() : NowLocal();
}

void ScanContext::LogLine(const std::string& text) {
    if (LastLineWasError && IsReasonLine(text) && !ProjectErrors.empty()) {
        ProjectErrors.back() += "; " + text;
    } else {
        LastLineWasError = false;
    }
    if (Log) Log->LogLine(text);
}

void ScanContext::LogError(const std::string& message) {
    LogLine("####ERROR#### " + message);
    ProjectErrors.push_back(message);
    LastLineWasError = true;
    if (RunErrorCount) ++*RunErrorCount;
    ++ErrorCount;
}

void ScanContext::LogCountLine(const std::string& text) {
    if (kovra::KOVRA_LastError(nullptr, 0, nullptr, 0) != kovra::KOVRA_DB_OK) return;
    LogTiming(text);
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

void ScanContext::EnableAbort(bool enabled) {
    if (Log) Log->EnableAbort(enabled);
}

}  // namespace scan
