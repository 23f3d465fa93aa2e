// The dated-table scans: the eight scans over per-well datechgd entries (one table
// of members), locations, directional surveys and monthly production.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "project_builder.h"
#include "scan_context.h"
#include "scans_test_util.h"

namespace scan::testing {
namespace {

// The range of every test below: FromDate carries a time of day (08:00).
const double kFrom = At(2024, 3, 10, 8, 0);
const double kThru = At(2024, 3, 20, 12, 0);

std::string Rec(std::int32_t wsn, std::int32_t code, std::int32_t sub1, std::int32_t sub2,
                const char* day) {
    return std::to_string(wsn) + "," + std::to_string(code) + "," + std::to_string(sub1) + "," +
           std::to_string(sub2) + "," + day;
}

// ======================= the eight datechgd scans =======================

struct PatternMember {
    const char* name;
    void (*scan)(ScanContext&);
    std::int32_t tableId;
    std::int32_t code;
    std::string banner;
    bool bannerTimed;
    std::string countLine;  // without the number
    bool bulkProgress;
};

void PrintTo(const PatternMember& member, std::ostream* os) {
    *os << member.name;
}

const PatternMember kMembers[] = {
    {"Casing", ScanCasing, 5, 40, "===> Scanning Casing Records", true,
     "Number Casings Changed = ", false},
    {"Liners", ScanLiners, 6, 42, "===> Scanning Liner Records", true,
     "Number Liner Changed = ", true},
    {"Cement", ScanCement, 7, 44, "===> Scanning Cement Records", true,
     "Number Cement Changed = ", true},
    {"Perfs", ScanPerfs, 2, 34, "===> Scanning Perf Records", true,
     "Number Perfs Changed = ", true},
    {"PdTests", ScanPdTests, 3, 30, "===> Scanning Pd Tests Records", true,
     "Number Pd Tests Changed = ", true},
    {"FmTests", ScanFmTests, 4, 32, "===> Scanning Fm Tests Records", false,
     "Number Fm Tests Changed = ", true},
    {"Shows", ScanShows, 8, 36, "===> Scanning Shows Records", true,
     "Number Shows Changed = ", true},
    {"Cores", ScanCores, 1, 38, "===> Scanning Cores Records", true,
     "Number Cores Changed = ", true},
};

class PatternScanTest : public ::testing::TestWithParam<PatternMember> {
  protected:
    // Wells 101..108 with entries of the member's table id: 101 in range; 102 on
    // FromDate's day at 09:00, whose whole day lies before FromDate (08:00), so it is
    // not counted; 103 on ThruDate's day late in the evening (counted); 104 none (only
    // one under another sub-key); 105 after the range; 106 before it; 107 in range;
    // 108 only an entry of another table id, in range.
    void SetUp() override {
        const PatternMember& m = GetParam();
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        for (std::int32_t wsn = 101; wsn <= 108; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        b.SetDateChanged(101, m.tableId, 0, At(2024, 3, 15, 10, 0));
        b.SetDateChanged(102, m.tableId, 0, At(2024, 3, 10, 9, 0));
        b.SetDateChanged(103, m.tableId, 0, At(2024, 3, 20, 23, 0));
        b.SetDateChanged(105, m.tableId, 0, At(2024, 3, 21));
        b.SetDateChanged(106, m.tableId, 0, At(2024, 3, 9, 12, 0));
        b.SetDateChanged(107, m.tableId, 0, At(2024, 3, 11));
        b.SetDateChanged(108, m.tableId % 8 + 1, 0, At(2024, 3, 15));
        // an entry under another sub-key is not the well's entry
        b.SetDateChanged(104, m.tableId, 7, At(2024, 3, 15));
        b.Commit();
        b.Close();
    }

    std::vector<std::string> ExpectedRecords() const {
        const std::int32_t c = GetParam().code;
        return {Rec(101, c, 0, 0, "20240315"), Rec(103, c, 0, 0, "20240320"),
                Rec(107, c, 0, 0, "20240311")};
    }
    std::vector<std::string> ExpectedLines(std::int32_t count) const {
        const PatternMember& m = GetParam();
        return {m.bannerTimed ? FixedTiming(m.banner) : m.banner,
                FixedTiming(m.countLine + std::to_string(count))};
    }

    TempDir dir_;
    fs::path ini_;
};

TEST_P(PatternScanTest, BulkBranchWritesEachQueriedWellWithoutDateTest) {
    const PatternMember& m = GetParam();
    ScanRun run(ini_);
    ASSERT_TRUE(run.opened);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_EQ(run.Scan(m.scan), ExpectedRecords());
    EXPECT_EQ(run.log.Lines(), ExpectedLines(3));
    std::vector<std::string> events = {"abort off", "abort on"};
    if (m.bulkProgress) events = Concat(events, ProgressRun(8, 3));
    EXPECT_EQ(run.log.events, events);
    EXPECT_EQ(run.ctx.ChangeCount, 3);
    EXPECT_EQ(run.ctx.TypeCounts[static_cast<std::size_t>(m.code)], 3);
    EXPECT_TRUE(run.ctx.ChangedWells.empty());
}

TEST_P(PatternScanTest, ListOfEveryWellFindsTheSameRecordsAsBulk) {
    const PatternMember& m = GetParam();
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({101, 102, 103, 104, 105, 106, 107, 108});
    EXPECT_EQ(run.Scan(m.scan), ExpectedRecords());
    EXPECT_EQ(run.log.Lines(), ExpectedLines(3));
    // the loop moves the progress bar at every listed well, changed or not
    EXPECT_EQ(run.log.events, Concat({"abort off", "abort on"}, ProgressRun(8, 8)));
    EXPECT_EQ(run.log.PollCount(), 8);
}

TEST_P(PatternScanTest, ListBranchFollowsTheListOrder) {
    const PatternMember& m = GetParam();
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({107, 104, 103, 101});
    const std::int32_t c = m.code;
    EXPECT_EQ(run.Scan(m.scan), (std::vector<std::string>{Rec(107, c, 0, 0, "20240311"),
                                                          Rec(103, c, 0, 0, "20240320"),
                                                          Rec(101, c, 0, 0, "20240315")}));
}

TEST_P(PatternScanTest, TheLastInstantOfADayIsThatDayInBothModes) {
    // Entries in the last half millisecond of a day: the change line carries the
    // whole day that the range test compared, never the next day, in both modes.
    const PatternMember& m = GetParam();
    {
        auto b = kovra::ProjectBuilder::OpenExisting(dir_ / "p_data");
        b.SetDateChanged(101, m.tableId, 0, 45362.999999999);  // 2024-03-11
        b.SetDateChanged(103, m.tableId, 0,
                         std::nextafter(At(2024, 3, 21), 0.0));              // ThruDate's day
        b.SetDateChanged(106, m.tableId, 0, At(2024, 3, 9) + 0.9999999999);  // the day before
        b.Close();
    }
    const std::int32_t c = m.code;
    const std::vector<std::string> expected = {Rec(101, c, 0, 0, "20240311"),
                                               Rec(103, c, 0, 0, "20240320"),
                                               Rec(107, c, 0, 0, "20240311")};
    ScanRun bulk(ini_);
    bulk.Range(kFrom, kThru);
    bulk.AllWells();
    EXPECT_EQ(bulk.Scan(m.scan), expected);
    ScanRun listed(ini_);
    listed.Range(kFrom, kThru);
    listed.List({101, 102, 103, 104, 105, 106, 107, 108});
    EXPECT_EQ(listed.Scan(m.scan), expected);
}

TEST_P(PatternScanTest, ZeroEntryIsNeverCountedEvenWhenTheRangeHoldsDayZero) {
    const PatternMember& m = GetParam();
    {
        auto b = kovra::ProjectBuilder::OpenExisting(dir_ / "p_data");
        b.SetDateChanged(104, m.tableId, 0, 0.0);
        b.Close();
    }
    const std::int32_t c = m.code;
    const std::vector<std::string> expected = {
        Rec(101, c, 0, 0, "20240315"), Rec(102, c, 0, 0, "20240310"), Rec(103, c, 0, 0, "20240320"),
        Rec(106, c, 0, 0, "20240309"), Rec(107, c, 0, 0, "20240311")};
    ScanRun run(ini_);
    run.Range(-5.0, kThru);
    run.List({101, 102, 103, 104, 105, 106, 107, 108});
    EXPECT_EQ(run.Scan(m.scan), expected);
    run.Reset();
    run.AllWells();
    EXPECT_EQ(run.Scan(m.scan), expected);
}

TEST_P(PatternScanTest, AbortInBulkLoopKeepsRecordsSoFarAndCountLineShowsQueryCount) {
    const PatternMember& m = GetParam();
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    run.log.AbortAtPoll(3);  // the third well is not read
    std::vector<std::string> records = ExpectedRecords();
    records.pop_back();
    EXPECT_EQ(run.Scan(m.scan), records);
    EXPECT_EQ(run.log.Lines(), ExpectedLines(3));
    EXPECT_EQ(run.ctx.ChangeCount, 2);
    EXPECT_TRUE(run.ctx.ChangedWells.empty());
}

TEST_P(PatternScanTest, AbortInListLoopCountsOnlyRecordsWritten) {
    const PatternMember& m = GetParam();
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({101, 102, 103, 104, 105, 106, 107, 108});
    // polled at every well: wells 101..106 are taken (101 and 103 written), the
    // seventh poll, at well 107, finds the abort
    run.log.AbortAtPoll(7);
    std::vector<std::string> records = ExpectedRecords();
    records.pop_back();
    EXPECT_EQ(run.Scan(m.scan), records);
    EXPECT_EQ(run.log.Lines(), ExpectedLines(2));
    EXPECT_EQ(run.log.events, Concat({"abort off", "abort on"}, ProgressRun(8, 6)));
}

TEST_P(PatternScanTest, EmptyListWritesOnlyBannerAndZeroCount) {
    const PatternMember& m = GetParam();
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({});
    EXPECT_TRUE(run.Scan(m.scan).empty());
    EXPECT_EQ(run.log.Lines(), ExpectedLines(0));
    EXPECT_EQ(run.log.events, (std::vector<std::string>{"abort off", "abort on"}));
    EXPECT_EQ(run.log.PollCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Members, PatternScanTest, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<PatternMember>& info) {
                             return std::string(info.param.name);
                         });

// ======================= locations =======================

class LocationScanTest : public ::testing::Test {
  protected:
    // 101 in range; 102 a location change date of 0; 103 no location date; 104 after
    // the range; 105 on FromDate's day (not counted); 106 on ThruDate's day, late.
    void SetUp() override {
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        for (std::int32_t wsn = 101; wsn <= 106; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        b.SetLocationChangeDate(101, At(2024, 3, 15, 10, 0));
        b.SetLocationChangeDate(102, 0.0);
        b.SetLocationChangeDate(103, std::nullopt);
        b.SetLocationChangeDate(104, At(2024, 3, 25));
        b.SetLocationChangeDate(105, At(2024, 3, 10, 9, 0));
        b.SetLocationChangeDate(106, At(2024, 3, 20, 23, 0));
        b.Commit();
        b.Close();
    }
    TempDir dir_;
    fs::path ini_;
};

TEST_F(LocationScanTest, BulkBranchPullsDatesOfQueriedWells) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_EQ(run.Scan(ScanLocations), (std::vector<std::string>{Rec(101, 20, 0, 0, "20240315"),
                                                                 Rec(106, 20, 0, 0, "20240320")}));
    EXPECT_EQ(run.log.Lines(),
              (std::vector<std::string>{FixedTiming("===> Scanning Location Records"),
                                        "Pulling Location Change Dates for 2 Wells",
                                        FixedTiming("Number Locations Changed = 2")}));
    // the bulk loop's progress runs on a scale of the wells found
    EXPECT_EQ(run.log.events, Concat({"abort off", "abort on"}, ProgressRun(2, 2)));
}

TEST_F(LocationScanTest, ListOfEveryWellFindsTheSameRecords) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({101, 102, 103, 104, 105, 106});
    EXPECT_EQ(run.Scan(ScanLocations), (std::vector<std::string>{Rec(101, 20, 0, 0, "20240315"),
                                                                 Rec(106, 20, 0, 0, "20240320")}));
    EXPECT_EQ(run.log.Lines(),
              (std::vector<std::string>{FixedTiming("===> Scanning Location Records"),
                                        FixedTiming("Number Locations Changed = 2")}));
    EXPECT_EQ(run.log.events, Concat({"abort off", "abort on"}, ProgressRun(6, 6)));
}

TEST_F(LocationScanTest, DateZeroCountsWhenInRangeButNoLocationDateNever) {
    const std::vector<std::string> expected = {
        Rec(101, 20, 0, 0, "20240315"), Rec(102, 20, 0, 0, "18991230"),
        Rec(105, 20, 0, 0, "20240310"), Rec(106, 20, 0, 0, "20240320")};
    ScanRun run(ini_);
    run.Range(-1.0, kThru);
    run.List({101, 102, 103, 104, 105, 106});
    EXPECT_EQ(run.Scan(ScanLocations), expected);
    run.Reset();
    run.AllWells();
    EXPECT_EQ(run.Scan(ScanLocations), expected);
}

TEST_F(LocationScanTest, AbortInBulkLoopCountLineShowsWellsFound) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    run.log.AbortAtPoll(2);
    EXPECT_EQ(run.Scan(ScanLocations), (std::vector<std::string>{Rec(101, 20, 0, 0, "20240315")}));
    EXPECT_EQ(run.log.Lines().back(), FixedTiming("Number Locations Changed = 2"));
}

TEST_F(LocationScanTest, AbortInListLoopCountsRecordsWritten) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({106, 105, 101});
    run.log.AbortAtPoll(3);
    EXPECT_EQ(run.Scan(ScanLocations), (std::vector<std::string>{Rec(106, 20, 0, 0, "20240320")}));
    EXPECT_EQ(run.log.Lines().back(), FixedTiming("Number Locations Changed = 1"));
}

// ======================= directional surveys =======================

class SurveyScanTest : public ::testing::Test {
  protected:
    // 101 deviated, changed in range; 102 not deviated, changed in range; 103
    // deviated without a survey date; 104 deviated, changed after the range; 105
    // deviated, changed on FromDate's day.
    void SetUp() override {
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        for (std::int32_t wsn = 101; wsn <= 105; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        for (std::int32_t wsn : {101, 103, 104, 105})
            b.SetDeviated(wsn, true);
        b.SetSurveyChangeDate(101, At(2024, 3, 15, 6, 0));
        b.SetSurveyChangeDate(102, At(2024, 3, 15));
        b.SetSurveyChangeDate(104, At(2024, 3, 21));
        b.SetSurveyChangeDate(105, At(2024, 3, 10, 9, 0));
        b.Commit();
        b.Close();
    }
    TempDir dir_;
    fs::path ini_;
};

TEST_F(SurveyScanTest, OnlyDeviatedWellsInRangeAndNoAbortButtonChanges) {
    for (bool allWells : {true, false}) {
        SCOPED_TRACE(allWells ? "all wells" : "list");
        ScanRun run(ini_);
        run.Range(kFrom, kThru);
        if (allWells) {
            run.AllWells();
        } else {
            run.List({101, 102, 103, 104, 105});
        }
        EXPECT_EQ(run.Scan(ScanDirSurveys),
                  (std::vector<std::string>{Rec(101, 21, 0, 0, "20240315")}));
        EXPECT_EQ(run.log.Lines(),
                  (std::vector<std::string>{FixedTiming("===> Scanning Dir Survey Records"),
                                            FixedTiming("Number Dir Surveys Changed = 1")}));
        // the progress bar moves at every well, in both modes
        EXPECT_EQ(run.log.events, ProgressRun(5, 5));
        EXPECT_EQ(run.log.PollCount(), 5);
    }
}

TEST_F(SurveyScanTest, SurveyDateZeroCountsWhenTheRangeHoldsIt) {
    ScanRun run(ini_);
    run.Range(-1.0, kThru);
    run.List({101, 102, 103, 104, 105});
    EXPECT_EQ(run.Scan(ScanDirSurveys), (std::vector<std::string>{Rec(101, 21, 0, 0, "20240315"),
                                                                  Rec(103, 21, 0, 0, "18991230"),
                                                                  Rec(105, 21, 0, 0, "20240310")}));
}

TEST_F(SurveyScanTest, AbortCountsRecordsWritten) {
    ScanRun run(ini_);
    run.Range(-1.0, kThru);
    run.List({101, 102, 103, 104, 105});
    run.log.AbortAtPoll(2);  // polled at every well: 101 written, then the abort at 102
    EXPECT_EQ(run.Scan(ScanDirSurveys), (std::vector<std::string>{Rec(101, 21, 0, 0, "20240315")}));
    EXPECT_EQ(run.log.Lines().back(), FixedTiming("Number Dir Surveys Changed = 1"));
}

// ======================= monthly production =======================

class MoProdScanTest : public ::testing::Test {
  protected:
    void Build(bool withStreams) {
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        for (std::int32_t wsn = 101; wsn <= 104; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        if (withStreams) {
            b.AddProdStream(1, "OIL");
            b.AddProdStream(2, "GAS");
            b.AddProdStream(3, "WATER");
            b.SetProdChangeDate(101, 1, At(2024, 3, 15, 7, 0));
            b.SetProdChangeDate(101, 2, At(2024, 3, 16));
            b.SetProdChangeDate(102, 3, At(2024, 3, 25));
            b.SetProdChangeDate(103, 2, At(2024, 3, 10, 9, 0));  // FromDate's day: not counted
            b.SetProdChangeDate(104, 3, At(2024, 3, 20, 22, 0));
        }
        b.Commit();
        b.Close();
    }
    TempDir dir_;
    fs::path ini_;
};

TEST_F(MoProdScanTest, TwoChangedStreamsOfOneWellGiveTwoRecords) {
    Build(true);
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_EQ(run.Scan(ScanMoProd), (std::vector<std::string>{Rec(101, 70, 1, 0, "20240315"),
                                                              Rec(101, 70, 2, 0, "20240316"),
                                                              Rec(104, 70, 3, 0, "20240320")}));
    EXPECT_EQ(run.log.Lines(),
              (std::vector<std::string>{FixedTiming("===> Scanning Mo Prod Stream Records"),
                                        FixedTiming("Number Mo Prod Streams Changed = 3")}));
    // the progress bar at every well; the abort polled at every well and stream
    EXPECT_EQ(run.log.events, ProgressRun(4, 4));
    EXPECT_EQ(run.log.PollCount(), 4 * (1 + 3));
}

TEST_F(MoProdScanTest, AbortInStreamLoopEndsTheScan) {
    Build(true);
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({101, 102});
    // well 101's poll, stream 1's (written), then stream 2's finds the abort
    run.log.AbortAtPoll(3);
    EXPECT_EQ(run.Scan(ScanMoProd), (std::vector<std::string>{Rec(101, 70, 1, 0, "20240315")}));
    EXPECT_EQ(run.log.Lines().back(), FixedTiming("Number Mo Prod Streams Changed = 1"));
    EXPECT_EQ(run.log.PollCount(), 4);  // the well loop's next poll ends the scan
    EXPECT_EQ(run.log.events, ProgressRun(2, 1));
}

TEST_F(MoProdScanTest, NoStreamsCountsZero) {
    Build(false);
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_TRUE(run.Scan(ScanMoProd).empty());
    EXPECT_EQ(run.log.Lines().back(), FixedTiming("Number Mo Prod Streams Changed = 0"));
    // the progress bar runs over the wells all the same
    EXPECT_EQ(run.log.events, ProgressRun(4, 4));
    EXPECT_EQ(run.log.PollCount(), 4);
}

}  // namespace
}  // namespace scan::testing
