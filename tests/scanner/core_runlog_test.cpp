// The run log operations of the scan context and the plain run log.
#include <gtest/gtest.h>

#include <sstream>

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

TEST(ScanContextRunLog, WithoutARunLogNothingFails) {
    ScanContext ctx;
    ctx.Clock = [] { return 1.0; };
    ctx.LogLine("x");
    ctx.LogTiming("y");
    ctx.SetProgress(0, 1, 0);
    ctx.EnableAbort(true);
    EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_EQ(ctx.TimingLast, 1.0);
}

}  // namespace
}  // namespace scan
