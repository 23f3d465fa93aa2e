#include "window_runlog.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <ctime>

#include "byte_names.h"

namespace app {
namespace {

// A millisecond clock that is cheap to read (its resolution of a few milliseconds
// is ample for intervals of 15 ms and more).
std::int64_t CoarseMsec() {
    timespec ts{};
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int WindowRunLog::ShownPercent(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
    const qint64 span = static_cast<qint64>(maximum) - minimum;
    if (span <= 0) return position >= maximum ? 100 : 0;
    return static_cast<int>(
        std::clamp<qint64>((static_cast<qint64>(position) - minimum) * 100 / span, 0, 100));
}

WindowRunLog::WindowRunLog(QPlainTextEdit* memo, QProgressBar* progressBar,
                           QAbstractButton* abortButton, const bool* abortFlag)
    : memo_(memo), progressBar_(progressBar), abortButton_(abortButton), abortFlag_(abortFlag) {
    lastEventsMsec_ = lastDisplayMsec_ = CoarseMsec();
}

void WindowRunLog::LogLine(const std::string& text) {
    // lines name files byte for byte; the text keeps every byte (byte_names.h)
    LogLine(TextFromBytes(text));
}

void WindowRunLog::LogLine(const QString& text) {
    static const QString kBanner = QStringLiteral("===> ");
    if (text.startsWith(kBanner)) {
        QString step = text.mid(kBanner.size());
        const qsizetype timing = step.indexOf(QLatin1String("Time: Elaps="));
        if (timing >= 0) step.truncate(timing);
        step_ = step.trimmed();
        progressPending_ = true;
    }
    pending_.append(text);
    if (observer_) observer_(text);
    Pump();
}

void WindowRunLog::SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) {
    const bool sameRange = minimum == progressMin_ && maximum == progressMax_;
    SetKeptPosition(position);
    // A scan moves the bar at every well: only a step the bar shows (a new range
    // or a new percentage) is worth a repaint and a look at the events. The
    // positions that keep the shown percentage are given to the base as a span, so
    // that most steps are answered inline (RunLog::Progress) without reaching here.
    progressMin_ = minimum;
    progressMax_ = maximum;
    const int percent = ShownPercent(minimum, maximum, position);
    const qint64 span = static_cast<qint64>(maximum) - minimum;
    if (span > 0 && position >= minimum && position <= maximum) {
        // (pos - min) * 100 / span == percent for pos - min in [ceil(p*span/100), ceil((p+1)*span/100))
        KeepSamePositions(minimum, maximum,
                          minimum + (static_cast<qint64>(percent) * span + 99) / 100,
                          minimum + (static_cast<qint64>(percent + 1) * span + 99) / 100);
    } else {
        KeepSamePositions(minimum, maximum, 0, 0);  // every step is looked at
    }
    if (sameRange && percent == progressPercent_) return;
    progressPercent_ = percent;
    progressPending_ = true;
    Pump();
}

void WindowRunLog::EnableAbort(bool enabled) {
    abortButton_->setEnabled(enabled);
    Pump();
}

bool WindowRunLog::AbortRequested() {
    // The scans poll at every well: after each look at the clock (which processes
    // events when the interval has passed) the next kPollsPerLook - 1 polls only
    // read the flag, inline (RunLog::Poll). With the interval 0 every poll
    // processes events.
    Pump();
    if (intervalMsec_ > 0) SkipPolls(kPollsPerLook - 1, abortFlag_);
    return *abortFlag_;
}

void WindowRunLog::Clear() {
    step_.clear();
    pending_.clear();
    lineCount_ = 0;
    memo_->clear();
}

void WindowRunLog::Flush() {
    if (progressPending_) {
        progressPending_ = false;
        progressBar_->setMinimum(progressMin_);
        progressBar_->setMaximum(std::max(progressMin_, progressMax_));
        progressBar_->setValue(KeptPosition());
        progressBar_->setTextVisible(true);
        progressBar_->setFormat(step_.isEmpty() ? QStringLiteral("%p%")
                                                : QStringLiteral("%p%  ") + step_);
        ShowStreamProgress();
    }
    if (pending_.isEmpty()) return;
    QScrollBar* bar = memo_->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(memo_->document());
    cursor.movePosition(QTextCursor::End);
    QString text = pending_.join(QLatin1Char('\n'));
    if (lineCount_ > 0) text.prepend(QLatin1Char('\n'));
    cursor.insertText(text);
    lineCount_ += static_cast<int>(pending_.size());
    pending_.clear();
    if (atEnd) bar->setValue(bar->maximum());
}

void WindowRunLog::ShowStreamProgress() {
    if (!progressStream_) return;
    const qint64 span = static_cast<qint64>(progressMax_) - progressMin_;
    const qint64 percent =
        span > 0 ? std::clamp<qint64>((KeptPosition() - progressMin_) * 100 / span, 0, 100) : 0;
    const QString line = streamPrefix_.isEmpty()
                             ? QStringLiteral("%1% %2").arg(percent, 3).arg(step_)
                             : streamPrefix_ + QStringLiteral("%1% %2").arg(percent).arg(step_);
    if (line == streamLine_) return;
    streamLine_ = line;
    // Back to the line's start, the text, then clear what a longer text left.
    std::fprintf(progressStream_, "\r%s\x1b[K", line.toLocal8Bit().constData());
    std::fflush(progressStream_);
}

void WindowRunLog::EndStreamProgress() {
    if (!progressStream_ || streamLine_.isEmpty()) return;
    std::fprintf(progressStream_, "\r\x1b[K");
    std::fflush(progressStream_);
    streamLine_.clear();
}

void WindowRunLog::ProcessEventsNow() {
    Flush();
    QCoreApplication::processEvents();
    lastEventsMsec_ = lastDisplayMsec_ = CoarseMsec();
}

void WindowRunLog::Pump() {
    const std::int64_t now = CoarseMsec();
    if (intervalMsec_ > 0 && now - lastEventsMsec_ < intervalMsec_) return;
    if (intervalMsec_ == 0 || now - lastDisplayMsec_ >= displayMsec_) {
        Flush();
        lastDisplayMsec_ = now;
    }
    QCoreApplication::processEvents();
    lastEventsMsec_ = CoarseMsec();
}

QStringList WindowRunLog::Lines() {
    Flush();
    if (lineCount_ == 0) return {};
    return memo_->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace app
