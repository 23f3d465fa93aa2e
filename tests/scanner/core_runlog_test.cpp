// The run log operations of the scan context and the plain run log.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dates.h"
#include "plain_runlog.h"
#include "scan_context.h"

namespace scan {
namespace {

class RunLogTest : public ::testing::Test {
  protected:
    RunLogTest() {
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrors;
        ctx.Clock = [this] { return now; };
        ctx.TimingStart = ctx.TimingLast = now;
    }
    PlainRunLog log;
    ScanContext ctx;
    std::int32_t runErrors = 0;
    double now = EncodeDate(2026, 3, 9) + EncodeTime(8, 0, 0, 0);
};

TEST_F(RunLogTest, ErrorLinesCarryThePrefixAndCountTwice) {
    ctx.LogLine("plain");
    ctx.LogError("Project Path Not Found");
    ctx.LogError("");
    EXPECT_EQ(log.Text(), "plain\n####ERROR#### Project Path Not Found\n####ERROR#### \n");
    EXPECT_EQ(ctx.ErrorCount, 2);
    EXPECT_EQ(runErrors, 2);
    // a context without a run counter still counts its own errors
    ctx.RunErrorCount = nullptr;
    ctx.LogError("x");
    EXPECT_EQ(ctx.ErrorCount, 3);
    EXPECT_EQ(runErrors, 2);
}

TEST_F(RunLogTest, TimingLinesArePaddedTo50AndNeverCut) {
    const std::string m50(50, 'a');
    const std::string m51(51, 'b');
    ctx.LogTiming("Project Opened");
    ctx.LogTiming(m50);
    ctx.LogTiming(m51);
    ctx.LogTiming("");
    const std::string tail = "Time: Elaps=00:00:00    Int=00:00:00:000";
    ASSERT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(log.Lines()[0], "Project Opened" + std::string(36, ' ') + tail);
    EXPECT_EQ(log.Lines()[1], m50 + tail);
    EXPECT_EQ(log.Lines()[2], m51 + tail);
    EXPECT_EQ(log.Lines()[3], std::string(50, ' ') + tail);
}

TEST_F(RunLogTest, ElapsedFromStartIntervalFromPreviousTimingLine) {
    const double start = now;
    now = start + EncodeTime(0, 0, 2, 500);
    ctx.LogTiming("first");
    now = start + EncodeTime(1, 2, 3, 40);
    ctx.LogTiming("second");
    // over a day: hours shown modulo 24
    now = start + 1 + EncodeTime(3, 0, 0, 0);
    ctx.LogTiming("third");
    const std::string pad45(45, ' ');
    const std::string pad44(44, ' ');
    EXPECT_EQ(log.Lines()[0], "first" + pad45 + "Time: Elaps=00:00:02    Int=00:00:02:500");
    EXPECT_EQ(log.Lines()[1], "second" + pad44 + "Time: Elaps=01:02:03    Int=01:02:00:540");
    EXPECT_EQ(log.Lines()[2], "third" + pad45 + "Time: Elaps=03:00:00    Int=01:57:56:960");
    EXPECT_EQ(ctx.TimingLast, now);
}

TEST_F(RunLogTest, TimingLastIsReadAgainAfterTheLineIsWritten) {
    // the clock moves while the line is shown: the next interval starts after it
    int calls = 0;
    const double start = now;
    ctx.Clock = [&] { return start + EncodeTime(0, 0, ++calls, 0); };
    ctx.LogTiming("a");
    EXPECT_EQ(ctx.TimingLast, start + EncodeTime(0, 0, 2, 0));
}

TEST_F(RunLogTest, ProgressAbortButtonAndPollPassThrough) {
    ctx.SetProgress(0, 250, 17);
    ctx.EnableAbort(false);
    EXPECT_EQ(log.ProgressMaximum(), 250);
    EXPECT_EQ(log.ProgressPosition(), 17);
    EXPECT_FALSE(log.AbortEnabled());
    EXPECT_FALSE(ctx.AbortRequested());
    log.RequestAbort();
    EXPECT_TRUE(ctx.AbortRequested());
    EXPECT_TRUE(ctx.AbortRequested());  // stays set for the rest of the run
    log.ClearAbort();
    EXPECT_FALSE(ctx.AbortRequested());
}

TEST(PlainRunLog, AbortAtTheKthPoll) {
    PlainRunLog log;
    log.AbortAtPoll(3);
    EXPECT_FALSE(log.AbortRequested());
    EXPECT_FALSE(log.AbortRequested());
    EXPECT_TRUE(log.AbortRequested());
    EXPECT_TRUE(log.AbortRequested());
    EXPECT_EQ(log.PollCount(), 4);
}

TEST(PlainRunLog, AbortAtALineIsSeenAtTheNextPoll) {
    PlainRunLog log;
    log.AbortAtLine("===> Scanning");
    log.LogLine("===> Retrieving WSN List...");
    EXPECT_FALSE(log.AbortRequested());
    log.LogLine("===> Scanning Well Headers     Time: ...");
    EXPECT_TRUE(log.AbortFlag());
    EXPECT_TRUE(log.AbortRequested());
}

TEST(PlainRunLog, PollHookAndEcho) {
    std::ostringstream echo;
    PlainRunLog log(&echo);
    log.SetPollHook([](std::int64_t n) { return n == 2; });
    log.LogLine("one");
    log.LogLine("");
    EXPECT_EQ(echo.str(), "one\n\n");
    EXPECT_EQ(log.Text("\r\n"), "one\r\n\r\n");
    EXPECT_FALSE(log.AbortRequested());
    EXPECT_TRUE(log.AbortRequested());
    EXPECT_TRUE(log.AbortRequested());
}

// A log that skips polls and keeps spans of positions, as the window's does, and
// records every call it gets. Its flag is set at a given look or progress call
// (the ABORT click seen while events are processed).
class SkippingLog : public RunLog {
  public:
    SkippingLog(int skip, int bucket, int abortAtLook, int abortAtStep)
        : skip_(skip), bucket_(bucket), abortAtLook_(abortAtLook), abortAtStep_(abortAtStep) {}
    void LogLine(const std::string&) override {}
    void EnableAbort(bool) override {}
    bool AbortRequested() override {
        calls.push_back("look");
        if (++looks_ == abortAtLook_) flag_ = true;
        SkipPolls(skip_, &flag_);
        return flag_;
    }
    void SetProgress(std::int32_t minimum, std::int32_t maximum, std::int32_t position) override {
        calls.push_back("step " + std::to_string(position));
        if (++steps_ == abortAtStep_) flag_ = true;
        const std::int64_t from = position - position % bucket_;
        KeepSamePositions(minimum, maximum, from, from + bucket_);
        SetKeptPosition(position);
    }
    std::int32_t Kept() const { return KeptPosition(); }
    std::vector<std::string> calls;

  private:
    int skip_, bucket_, abortAtLook_, abortAtStep_;
    int looks_ = 0, steps_ = 0;
    bool flag_ = false;
};

// A run of quiet positions answered in bulk makes exactly the calls, gives the
// same answer and leaves the log in the same state (the polls still to skip, the
// kept position) as the same positions polled and stepped one by one.
TEST(RunLogQuietPositions, BulkAnswerEqualsCallByCall) {
    struct Range {
        std::int32_t first, last;
    };
    for (int skip : {0, 1, 15, 100})
        for (int bucket : {1, 7, 1000})
            for (int extra : {0, 3, 20})
                for (std::int32_t progressMax : {-1, 500})
                    for (auto [atLook, atStep] : {std::pair{0, 0}, {3, 0}, {0, 5}, {1, 0}})
                        for (Range r : {Range{1, 300}, Range{0, 0}, Range{5, 6}, Range{0, 500}}) {
                            SCOPED_TRACE(::testing::Message()
                                         << "skip " << skip << " bucket " << bucket << " extra "
                                         << extra << " max " << progressMax << " look " << atLook
                                         << " step " << atStep << " range " << r.first << ".."
                                         << r.last);
                            SkippingLog bulk(skip, bucket, atLook, atStep);
                            SkippingLog single(skip, bucket, atLook, atStep);
                            // the same start: one look and one step already made
                            for (SkippingLog* log : {&bulk, &single}) {
                                (void)log->Poll();
                                if (progressMax >= 0) log->Progress(0, progressMax, r.first);
                            }
                            const std::int32_t got =
                                bulk.QuietPositions(r.first, r.last, progressMax, extra);
                            std::int32_t want = r.last;
                            for (std::int32_t k = r.first; k < r.last; ++k) {
                                if (single.Poll()) {
                                    want = k;
                                    break;
                                }
                                if (progressMax >= 0) single.Progress(0, progressMax, k);
                                for (int e = 0; e < extra; ++e)
                                    if (single.Poll()) break;
                            }
                            EXPECT_EQ(got, want);
                            EXPECT_EQ(bulk.Kept(), single.Kept());
                            // what is left to skip: the next polls make the same calls
                            for (SkippingLog* log : {&bulk, &single})
                                for (int i = 0; i < 40; ++i)
                                    (void)log->Poll();
                            ASSERT_EQ(bulk.calls, single.calls);
                        }
}

TEST(ScanContextRunLog, WithoutARunLogNothingFails) {
    ScanContext ctx;
    ctx.Clock = [] { return 1.0; };
    ctx.LogLine("x");
    ctx.LogTiming("y");
    ctx.SetProgress(0, 1, 0);
    ctx.EnableAbort(true);
    EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_EQ(ctx.QuietPositions(3, 9, 10, 2), 9);
    EXPECT_EQ(ctx.TimingLast, 1.0);
}

}  // namespace
}  // namespace scan
