#include "plain_runlog.h"

namespace scan {

void PlainRunLog::LogLine(const std::string& text) {
    lines_.push_back(text);
    if (echo_) *echo_ << text << '\n';
    if (abortAtLineOn_ && text.compare(0, abortAtLine_.size(), abortAtLine_) == 0) abort_ = true;
}

void PlainRunLog::SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
    progressMin_ = minimum;
    progressMax_ = maximum;
    progressPos_ = position;
    ++progressCalls_;
}

void PlainRunLog::EnableAbort(bool enabled) {
    abortEnabled_ = enabled;
}

bool PlainRunLog::AbortRequested() {
    ++polls_;
    if (abortAtPoll_ > 0 && polls_ >= abortAtPoll_) abort_ = true;
    if (pollHook_ && pollHook_(polls_)) abort_ = true;
    return abort_;
}

void PlainRunLog::ClearAbort() {
    abort_ = false;
    polls_ = 0;
}

std::string PlainRunLog::Text(const std::string& lineEnd) const {
    std::string s;
    for (const std::string& l : lines_) {
        s += l;
        s += lineEnd;
    }
    return s;
}

}  // namespace scan
