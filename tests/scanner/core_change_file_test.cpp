// Change records: writing them, reading them back, and sorting the change file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "change_file.h"
#include "change_sort.h"
#include "data_types.h"
#include "output_file.h"
#include "scan_fixture.h"
#include "svcutil.h"

namespace scan {
namespace {

using namespace scan::testing;

const double kFeb7 = EncodeDate(2006, 2, 7);

// Gives every test a context whose log, run error counter and clock belong to the fixture, with
// the change file in a fresh temporary directory, so the log lines and error counts checked below
// come only from the code under test.
class ChangeFileTest : public ::testing::Test {
  protected:
    ChangeFileTest() {
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrors;
        // A fixed clock keeps anything the code stamps with the current time the same on every
        // run.
        ctx.Clock = [] { return FixedNow(); };
        ctx.ChangeFileName = (dir / "RovazAvivChanges.txt").string();
    }
    // Writes the lines as the change file and sets ChangeCount to their number.
    void PutChangeFile(const std::vector<std::string>& lines) {
        WriteFileText(ctx.ChangeFileName, CrLfText(lines));
        // The sort consults ChangeCount as well as the file (OneRecordIsNotSorted and
        // EmptyFileLoadsNothingAndWritesNothing depend on it), so the count is kept equal to what
        // WriteChange would have counted; tests that want the two out of step set the count
        // themselves.
        ctx.ChangeCount = static_cast<std::int32_t>(lines.size());
    }
    std::vector<std::string> ChangeFileLines() const { return ReadLines(ctx.ChangeFileName); }

    TempDir dir;
    PlainRunLog log;
    ScanContext ctx;
    std::int32_t runErrors = 0;
};

// Each record becomes wsn, numeric type code, sub-key 1, sub-key 2 and an eight-digit date, ended
// by CR LF; 42, 60, 65 and 75 are the codes the kLiner, kFmTop, kZoneItem and kLog constants
// write. The time of day (14:30, +0.99, +0.5) is dropped from the date, and a negative wsn keeps
// its sign.
TEST_F(ChangeFileTest, WriteChangeWritesOneLinePerRecordAndCountsIt) {
    // Mode 1 opens the file for writing; it must be closed before the bytes are read back, because
    // the library buffers lines.
    ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
    ASSERT_NE(ctx.ChangeFileHandle, 0);
    WriteChange(ctx, kLiner, 1234, 0, 0, kFeb7 + EncodeTime(14, 30, 0, 0));
    WriteChange(ctx, kFmTop, 1234, 1, 17, kFeb7);
    WriteChange(ctx, kZoneItem, 1234, 8, 5, kFeb7 + 0.99);
    WriteChange(ctx, kLog, 1234, 311, 0, kFeb7);
    WriteChange(ctx, kFmTop, -42, 1, 3, EncodeDate(1999, 12, 31) + 0.5);
    ASSERT_EQ(svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle), 0);
    EXPECT_EQ(ReadFileText(ctx.ChangeFileName),
              "1234,42,0,0,20060207\r\n"
              "1234,60,1,17,20060207\r\n"
              "1234,65,8,5,20060207\r\n"
              "1234,75,311,0,20060207\r\n"
              "-42,60,1,3,19991231\r\n");
    EXPECT_EQ(ctx.ChangeCount, 5);
    // TypeCounts is tallied per data type by WriteChange: two kFmTop records give 2, and a type
    // never written, such as kWellHeader, stays 0.
    EXPECT_EQ(ctx.TypeCounts[kFmTop], 2);
    EXPECT_EQ(ctx.TypeCounts[kLiner], 1);
    EXPECT_EQ(ctx.TypeCounts[kWellHeader], 0);
    EXPECT_FALSE(ctx.ChangeFileWriteFailed);
    // A run with no failures logs nothing.
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ChangeFileTest, AFailedWriteIsRememberedAndTheOldFileStays) {
    // A full disk at the first write call. 5000 lines are more than the utility library
    // buffers, so a write itself meets the refusal; the flag must say so before the
    // close (whose own failure is the driver's other test).
    WriteFileText(ctx.ChangeFileName, "1,10,0,0,20060207\r\n");
    // The second argument picks which Write call fails; here the first one fails with ENOSPC.
    files::fault::Arm(files::fault::Op::Write, 1, ENOSPC);
    ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
    ASSERT_NE(ctx.ChangeFileHandle, 0);
    for (int i = 0; i < 5000; ++i) {
        WriteChange(ctx, kCasing, i, 0, 0, kFeb7);
        // not before the first buffer's worth: a line that is only buffered has not failed
        if (i == 0) {
            EXPECT_FALSE(ctx.ChangeFileWriteFailed);
        }
    }
    // After enough lines to force the buffer out, the refusal has reached a write call and
    // WriteChange has recorded it.
    EXPECT_TRUE(ctx.ChangeFileWriteFailed);
    // The close reports failure too, and the check on the file's bytes shows the handle did not
    // replace the old file.
    EXPECT_NE(svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle), 0);
    files::fault::Reset();
    EXPECT_EQ(ctx.ChangeCount, 5000);  // every call is counted
    EXPECT_EQ(ReadFileText(ctx.ChangeFileName), "1,10,0,0,20060207\r\n");
}

// Commas, blanks and tabs all separate fields, and blanks around a comma count as one separator.
// An empty field between two commas is kept, but a trailing comma adds none. Quotes group text
// that holds commas, a doubled quote stands for one quote, and a quote left open runs to the end
// of the line. An empty line gives no fields, while a lone comma gives one empty field.
TEST(ChangeRecords, FieldsSplitAsACommaSeparatedList) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"1,2,3,4,20060207", {"1", "2", "3", "4", "20060207"}},
        {"1 2\t3 , 4,,5", {"1", "2", "3", "4", "", "5"}},
        {"  1,2,", {"1", "2"}},
        {"\"a,b\",\"x\"\"y\",c", {"a,b", "x\"y", "c"}},
        {"\"open", {"open"}},
        {"", {}},
        {",", {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitCommaText(c.line), c.fields) << c.line;
}

// A line is accepted only with exactly five fields, each an integer within int32 and with nothing
// after its digits, and with a date of eight digits that names a real calendar day: 20000229
// passes as a leap day, while 20060230 and month 13 fail. Quoted and blank-separated fields read
// like plain ones.
TEST(ChangeRecords, LinesReadAsRecordsOrAreRefused) {
    struct Case {
        const char* line;
        bool ok;
        std::int32_t wsn = 0, type = 0, s1 = 0, s2 = 0;
        double date = 0;
    };
    const Case cases[] = {
        {"1234,42,0,0,20060207", true, 1234, 42, 0, 0, kFeb7},
        {"-5,65,8,5,20000229", true, -5, 65, 8, 5, EncodeDate(2000, 2, 29)},
        {"\"7\",10,0,0,\"20060207\"", true, 7, 10, 0, 0, kFeb7},
        {"7 10 0 0 20060207", true, 7, 10, 0, 0, kFeb7},
        {"2147483647,75,-2147483648,0,99991231", true, 2147483647, 75, INT32_MIN, 0,
         EncodeDate(9999, 12, 31)},
        {"1234,42,0,20060207", false},
        {"1234,42,0,0,20060207,9", false},
        {"a,42,0,0,20060207", false},
        {"12x,42,0,0,20060207", false},
        {"2147483648,42,0,0,20060207", false},
        {"1,42,0,0,20061301", false},
        {"1,42,0,0,20060230", false},
        {"1,42,0,0,2006027", false},
        {"1,42,0,0,2006-2-7", false},
        {"1,42,0,0,", false},
        {"", false},
    };
    for (const Case& c : cases) {
        ChangeRecord r;
        ASSERT_EQ(ParseChangeLine(c.line, &r), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(r.Wsn, c.wsn);
        EXPECT_EQ(r.DataType, c.type);
        EXPECT_EQ(r.SubKey1, c.s1);
        EXPECT_EQ(r.SubKey2, c.s2);
        EXPECT_EQ(r.ChangeDate, c.date);
        // The sort key is wsn * 1000 + type, computed in 64 bits: 1234 and 42 give 1234042. With
        // wsn 2147483647 the product is far beyond int32, which is why the key is widened first.
        EXPECT_EQ(r.SortKey, static_cast<std::int64_t>(c.wsn) * 1000 + c.type);
    }
    EXPECT_EQ(ParseChangeDate("20060207"), kFeb7);
    // Text that is not a date gives 0 rather than an error.
    EXPECT_EQ(ParseChangeDate("bad"), 0);
}

// ---- sorting ----

// The comb sort written independently of the scanner: it moves whole entries
// instead of indexes, with the key type as a parameter.
template <typename Key>
std::vector<std::size_t> ReferenceCombSort(const std::vector<Key>& keys) {
    // Each key is paired with its starting position, so the sorted pairs give the order of
    // original indexes that the file's lines should end in.
    std::vector<std::pair<Key, std::size_t>> a;
    for (std::size_t i = 0; i < keys.size(); ++i)
        a.emplace_back(keys[i], i);
    const long n = static_cast<long>(a.size());
    long gap = n;
    bool swapped = true;
    // The loop ends only after a pass with gap 1 makes no exchange, so the result is always in key
    // order.
    while (swapped || gap > 1) {
        // The gap shrinks by a factor of 1.3 and is truncated; with three entries it goes 3 → 2 →
        // 1, and a gap of 9 or 10 is raised to 11.
        gap = static_cast<long>(gap / 1.3);
        if (gap == 0) gap = 1;
        if (gap == 9 || gap == 10) gap = 11;
        swapped = false;
        for (long i = 0; i + gap < n; ++i) {
            // A strict comparison means equal keys are never exchanged with each other, but a wide
            // gap can still carry one of them past its equal, so the final order of equal keys
            // depends on the gaps used.
            if (a[static_cast<std::size_t>(i)].first > a[static_cast<std::size_t>(i + gap)].first) {
                std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(i + gap)]);
                swapped = true;
            }
        }
    }
    std::vector<std::size_t> order;
    for (const auto& e : a)
        order.push_back(e.second);
    return order;
}

// Records are ordered by wsn alone here, because the dates run against that order and still do not
// change it. The four log lines are the complete sequence a successful sort produces.
TEST_F(ChangeFileTest, ThreeRecordsSortByWellThenCode) {
    PutChangeFile({"300,20,0,0,20060207", "100,10,0,0,20060208", "200,10,0,0,20060209"});
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(ChangeFileLines(),
              (std::vector<std::string>{"100,10,0,0,20060208", "200,10,0,0,20060209",
                                        "300,20,0,0,20060207"}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Sorting Changes By Well", "Sorting...",
                                                     "Sorting Complete...",
                                                     "Writing Sorted Change Records to Disk"}));
    EXPECT_EQ(runErrors, 0);
    // The temporary file used for the rewrite must be gone once the sort succeeds.
    EXPECT_FALSE(fs::exists(ctx.ChangeFileName + ".sorting"));
}

TEST_F(ChangeFileTest, EqualKeysEndWhereTheCombSortLeavesThem) {
    // keys 5, 5, 1: the gap-2 pass moves the first 5 behind the second one, and
    // equal keys are never exchanged afterwards; a stable sort would keep them in order
    PutChangeFile({"7,60,1,1,20060207", "7,60,1,2,20060207", "2,60,1,3,20060207"});
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(ChangeFileLines(), (std::vector<std::string>{"2,60,1,3,20060207", "7,60,1,2,20060207",
                                                           "7,60,1,1,20060207"}));
}

TEST_F(ChangeFileTest, SortMatchesTheReferenceCombSortOnManyFiles) {
    // A fixed seed makes every round repeatable, so a failure names a round that can be run again.
    std::mt19937 rng(20260309);
    int differFromStable = 0;
    for (int round = 0; round < 40; ++round) {
        const int n = 1 + static_cast<int>(rng() % 300);
        const int wells = 1 + static_cast<int>(rng() % 12);
        std::vector<std::string> lines;
        std::vector<std::int32_t> keys32;
        for (int i = 0; i < n; ++i) {
            // Wsns are multiples of 1000 shifted down by 3000, so negative wells appear; with 12
            // wells they run from -3000 to 8000.
            const std::int32_t wsn = static_cast<std::int32_t>(rng() % wells) * 1000 - 3000;
            const std::int32_t code = (rng() % 2) ? kFmTop : kZoneItem;
            // the sub-keys make every line unique, so the order of equal keys shows
            lines.push_back(FormatChangeLine(wsn, code, i, static_cast<std::int32_t>(rng() % 9),
                                             kFeb7 + static_cast<int>(rng() % 30)));
            // With wsns this small the key fits in int32 (8000 * 1000 + 65 is far below its
            // limit), so the reference sort can use 32-bit keys.
            keys32.push_back(wsn * 1000 + code);
        }
        PutChangeFile(lines);
        SortChangeFile(ctx, ctx.ChangeFileName);
        std::vector<std::string> expected;
        for (std::size_t i : ReferenceCombSort(keys32))
            expected.push_back(lines[i]);
        ASSERT_EQ(ChangeFileLines(), expected) << "round " << round;

        std::vector<std::size_t> stable(lines.size());
        for (std::size_t i = 0; i < stable.size(); ++i)
            stable[i] = i;
        std::stable_sort(stable.begin(), stable.end(),
                         [&](std::size_t a, std::size_t b) { return keys32[a] < keys32[b]; });
        // Counts the rounds where a stable sort would order the lines differently, which proves
        // the sort keeps comb-sort order rather than stable order.
        if (stable != ReferenceCombSort(keys32)) ++differFromStable;
    }
    // the files are such that a stable sort would not pass
    EXPECT_GT(differFromStable, 20);
}

// A wsn of 2147484 times 1000 is 2147484000, which is above the int32 maximum of 2147483647, so a
// 32-bit key would wrap; the expected order is plain wsn order, then type order for wsn 0.
TEST_F(ChangeFileTest, WsnsBeyondTheOld32BitKeyRangeSortByWell) {
    PutChangeFile({"2147483647,10,0,0,20060207", "3000000,10,0,0,20060207",
                   "-2147483648,75,1,0,20060207", "-3000000,10,0,0,20060207",
                   "2147484,10,0,0,20060207", "0,100,0,0,20060207", "0,0,0,0,20060207"});
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(ChangeFileLines(),
              (std::vector<std::string>{"-2147483648,75,1,0,20060207", "-3000000,10,0,0,20060207",
                                        "0,0,0,0,20060207", "0,100,0,0,20060207",
                                        "2147484,10,0,0,20060207", "3000000,10,0,0,20060207",
                                        "2147483647,10,0,0,20060207"}));
}

TEST_F(ChangeFileTest, OneRecordIsNotSorted) {
    // written with LF only: a rewrite would show as CR LF
    WriteFileText(ctx.ChangeFileName, "5,10,0,0,20060207\n");
    // With a count of 1 the sort returns at once: nothing is logged and the file is not rewritten.
    ctx.ChangeCount = 1;
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(ReadFileText(ctx.ChangeFileName), "5,10,0,0,20060207\n");
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ChangeFileTest, EmptyFileLoadsNothingAndWritesNothing) {
    WriteFileText(ctx.ChangeFileName, "");
    std::int32_t index[4];
    ChangeRecord records[4];
    // An empty file yields no records but the loader still logs its two sorting lines.
    EXPECT_EQ(LoadChangeRecords(ctx, 4, index, records), 0);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Sorting...", "Sorting Complete..."}));
    log.ClearLines();
    // The loop over the file, not ChangeCount, decides what is written: with no records the sort
    // logs no writing line and the file stays empty.
    ctx.ChangeCount = 2;  // the count says two, the file holds none
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Sorting Changes By Well", "Sorting...",
                                                     "Sorting Complete..."}));
    EXPECT_EQ(ReadFileText(ctx.ChangeFileName), "");
}

// Lines with too few or too many fields, letters, month 13 or a wsn past int32 are left out of the
// rewritten file without counting as run errors; the quoted wsn reads as 10 and is written back
// unquoted.
TEST_F(ChangeFileTest, MalformedLinesAreSkippedAndDropped) {
    PutChangeFile({"30,10,0,0,20060207", "", "junk", "1,2,3,4", "1,2,3,4,5,6", "a,10,0,0,20060207",
                   "9,10,0,0,20061340", "99999999999,10,0,0,20060207", "20,10,0,0,20060208",
                   "\"10\",10,0,0,20060209"});
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(ChangeFileLines(),
              (std::vector<std::string>{"10,10,0,0,20060209", "20,10,0,0,20060208",
                                        "30,10,0,0,20060207"}));
    EXPECT_EQ(runErrors, 0);
}

TEST_F(ChangeFileTest, LoadingStopsAtCapacityAndReadsLfFiles) {
    WriteFileText(ctx.ChangeFileName,
                  "5,10,0,0,20060207\n4,10,0,0,20060207\n3,10,0,0,20060207\n2,10,0,0,20060207");
    std::int32_t index[3];
    ChangeRecord records[3];
    // The capacity of 3 stops loading after the first three lines (wsns 5, 4 and 3), so wsn 2 on
    // the last line, which has no line end, is not read.
    ASSERT_EQ(LoadChangeRecords(ctx, 3, index, records), 3);
    // Only the index is sorted; the records stay in file order, so records[0] is still the first
    // line.
    EXPECT_EQ(records[index[0]].Wsn, 3);
    EXPECT_EQ(records[index[1]].Wsn, 4);
    EXPECT_EQ(records[index[2]].Wsn, 5);
    EXPECT_EQ(records[0].ChangeDate, kFeb7);
}

TEST_F(ChangeFileTest, ASortedFileRoundTripsUnchangedInContent) {
    ctx.ChangeFileHandle = svc::COPENASCIIFILE(ctx.ChangeFileName.c_str(), 1);
    ASSERT_NE(ctx.ChangeFileHandle, 0);
    std::mt19937 rng(7);
    std::vector<std::string> written;
    for (int i = 0; i < 500; ++i) {
        const std::int32_t wsn = static_cast<std::int32_t>(rng() % 2000000) - 1000000;
        const std::vector<DataType> codes = DataTypeCodes();
        const std::int32_t code = codes[rng() % codes.size()];
        const std::int32_t s1 = static_cast<std::int32_t>(rng() % 100000);
        // The random fraction of a day checks that dates carrying a time still round-trip as whole
        // days.
        const double date = EncodeDate(1990, 1, 1) + rng() % 15000 + (rng() % 1000) / 1000.0;
        WriteChange(ctx, code, wsn, s1, 0, date);
        written.push_back(FormatChangeLine(wsn, code, s1, 0, date));
    }
    ASSERT_EQ(svc::CCLOSEASCIIFILE(ctx.ChangeFileHandle), 0);
    // The handle is cleared after the close because the context still holds it.
    ctx.ChangeFileHandle = 0;
    SortChangeFile(ctx, ctx.ChangeFileName);
    std::vector<std::string> sorted = ChangeFileLines();
    ASSERT_EQ(sorted.size(), written.size());
    // ordered by well, then code
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        ChangeRecord a, b;
        ASSERT_TRUE(ParseChangeLine(sorted[i - 1], &a));
        ASSERT_TRUE(ParseChangeLine(sorted[i], &b));
        EXPECT_LE(a.SortKey, b.SortKey);
    }
    // the same line texts
    std::sort(sorted.begin(), sorted.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(sorted, written);
    // sorting the sorted file again changes nothing
    const std::string once = ReadFileText(ctx.ChangeFileName);
    // On an ordered file no comparison finds a greater key first, so no entry moves and the same
    // bytes are written again.
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(ReadFileText(ctx.ChangeFileName), once);
}

// A file that cannot be opened gives one plain log line after the heading, counts no run error and
// is not created by the attempt.
TEST_F(ChangeFileTest, MissingChangeFileIsReportedAsAPlainLine) {
    ctx.ChangeFileName = (dir / "nothing.txt").string();
    ctx.ChangeCount = 3;
    SortChangeFile(ctx, ctx.ChangeFileName);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Sorting Changes By Well",
                                                     "Unable To Open: " + ctx.ChangeFileName}));
    EXPECT_EQ(runErrors, 0);
    EXPECT_FALSE(fs::exists(ctx.ChangeFileName));
}

TEST_F(ChangeFileTest, ARewriteThatFailsLeavesTheChangeFileAsItWas) {
    const std::vector<std::string> original = {"3,10,0,0,20060207", "1,10,0,0,20060207"};
    using files::fault::Op;
    // Each stage of the rewrite fails in turn: creating the temporary file, writing it, flushing
    // it to disk, closing it and putting it in place of the change file.
    for (Op op : {Op::Create, Op::Write, Op::Fsync, Op::Close, Op::Publish}) {
        SCOPED_TRACE(files::fault::Name(op));
        PutChangeFile(original);
        log.ClearLines();
        runErrors = 0;
        // ErrorCount is cleared each round, since the two error lines add to it as well as to the
        // run error counter.
        ctx.ErrorCount = 0;
        files::fault::Arm(op, 1, ENOSPC);
        SortChangeFile(ctx, ctx.ChangeFileName);
        files::fault::Reset();
        EXPECT_EQ(ChangeFileLines(), original);
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{
                      "Sorting Changes By Well", "Sorting...", "Sorting Complete...",
                      "Writing Sorted Change Records to Disk",
                      "####ERROR#### Unable To Write Sorted Change Records:",
                      "####ERROR#### " + ctx.ChangeFileName + " (No space left on device)"}));
        // Each of the two error lines counts once.
        EXPECT_EQ(runErrors, 2);
        EXPECT_EQ(ctx.ErrorCount, 2);
        // The directory must hold only the change file, so no temporary file is left behind by any
        // failed stage.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    }
}

TEST_F(ChangeFileTest, WritingNothingTouchesNothing) {
    WriteFileText(ctx.ChangeFileName, "keep\n");
    // A count of zero returns success before anything is opened or logged, so null arrays are
    // never read.
    EXPECT_TRUE(WriteSortedChanges(ctx, 0, nullptr, nullptr, ctx.ChangeFileName));
    EXPECT_EQ(ReadFileText(ctx.ChangeFileName), "keep\n");
    EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace scan
