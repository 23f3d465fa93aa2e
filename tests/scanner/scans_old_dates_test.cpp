// Change dates before 1899-12-30, where the numbers run backwards within a day:
// the day of a date value is its whole part and its time of day the fraction's
// magnitude, so -1.5 is 1899-12-29 12:00, later than -1.0 (1899-12-29 00:00), and
// -0.5 is 1899-12-30 12:00 (day 0, no date where the scans test for one). Every
// scan and the library's bulk queries count a change by its day against the
// bounds in calendar order.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "change_file.h"
#include "project_builder.h"
#include "scan_context.h"
#include "scans_test_util.h"
#include "well_list.h"

namespace scan::testing {
namespace {

using Wells = std::set<std::int32_t>;

// Wells 1..4 carry every kind of change dated -10.25, -1.5, -1.0 and -0.5.
const double kChange[] = {-10.25, -1.5, -1.0, -0.5};
const char* const kDay[] = {"18991220", "18991229", "18991229", "18991230"};

// The picker's times of day on 1899-12-20 and 1899-12-29 (before 1899-12-30 the
// fraction goes away from zero).
const double kPickerFrom = -10.0 - 0.48338778936;
const double kPickerThru = -1.0 - 0.48355574074;

struct RangeCase {
    const char* what;
    double from, thru;
    Wells wellByWell;  // the day against the bounds, day 0 not counted
    Wells withDayZero;  // the same where a day 0 counts (headers, locations, surveys)
    Wells dayBounds;    // the day between the bounds' days, day 0 not counted
};

const RangeCase kCases[] = {
    {"12-20 00:00 to 12-29 00:00", -10.0, -1.0, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
    {"12-20 06:00 to 12-29 12:00", -10.25, -1.5, {2, 3}, {2, 3}, {1, 2, 3}},
    {"12-29 12:00 to 12-30 12:00", -1.5, -0.5, {}, {4}, {2, 3}},
    {"12-29 00:00 to 12-29 00:00", -1.0, -1.0, {2, 3}, {2, 3}, {2, 3}},
    {"the pickers on 12-20 and 12-29", kPickerFrom, kPickerThru, {2, 3}, {2, 3}, {1, 2, 3}},
    {"12-20 06:00 to 12-20 06:00", -10.25, -10.25, {}, {}, {1}},
    {"12-30 12:00 to 12-30 12:00", -0.5, -0.5, {}, {}, {}},
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.what;
}

std::vector<std::string> Records(const Wells& wells, std::int32_t code, std::int32_t sub1,
                                 std::int32_t sub2 = 0) {
    std::vector<std::string> out;
    for (std::int32_t wsn : wells)
        out.push_back(std::to_string(wsn) + "," + std::to_string(code) + "," +
                      std::to_string(sub1) + "," + std::to_string(sub2) + "," + kDay[wsn - 1]);
    return out;
}

std::string g_listFile;

class OldDatesTest : public ::testing::TestWithParam<RangeCase> {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        ini_ = new fs::path(dir_->Path() / "p.ini");
        auto b = kovra::ProjectBuilder::Create(*ini_, dir_->Path() / "p_data");
        b.Begin();
        b.SetImportMode(true);
        b.AddZone(1, "TOPS");
        b.AddZoneField(1, 1, 'Z', "TOP1", "T1");
        b.SetDateChanged(0, kovra::TableId::TopsItem, 1, 100.0);  // the item's entry never skips it
        b.AddLog(1, "GR");
        b.SetDateChanged(0, 25, 1, 100.0);
        b.AddProdStream(1, "OIL");
        for (std::int32_t wsn = 1; wsn <= 4; ++wsn) {
            const double d = kChange[wsn - 1];
            b.AddWell(Header(wsn), d);
            b.SetLocationChangeDate(wsn, d);
            b.SetDeviated(wsn, true);
            b.SetSurveyChangeDate(wsn, d);
            b.SetDateChanged(wsn, 5, 0, d);
            kovra::ZoneValue v;
            v.value = wsn;
            b.SetZoneValue(1, 1, wsn, v, d);
            b.SetLogData(wsn, 1, kovra::LogData{}, d);
            b.SetProdChangeDate(wsn, 1, d);
        }
        b.Commit();
        b.Close();
        g_listFile = (dir_->Path() / "wells.lst").string();
        WriteFileText(g_listFile, "1\r\n2\r\n3\r\n4\r\n");
    }
    static void TearDownTestSuite() {
        delete ini_;
        delete dir_;
    }
    static TempDir* dir_;
    static fs::path* ini_;
};
TempDir* OldDatesTest::dir_ = nullptr;
fs::path* OldDatesTest::ini_ = nullptr;

TEST_P(OldDatesTest, EveryScanCountsTheDayInCalendarOrder) {
    const RangeCase& c = GetParam();
    for (bool allWells : {true, false}) {
        SCOPED_TRACE(allWells ? "all wells" : "WSN list");
        ScanRun run(*ini_);
        ASSERT_TRUE(run.opened);
        run.Range(c.from, c.thru);
        if (allWells)
            run.AllWells();
        else
            run.List({1, 2, 3, 4});
        EXPECT_EQ(run.Scan(ScanCasing), Records(c.wellByWell, 40, 0));
        EXPECT_EQ(run.Scan(ScanLocations), Records(c.withDayZero, 20, 0));
        EXPECT_EQ(run.Scan(ScanDirSurveys), Records(c.withDayZero, 21, 0));
        EXPECT_EQ(run.Scan(ScanMoProd), Records(c.wellByWell, 70, 1));
        EXPECT_EQ(run.Scan(ScanTops), Records(c.dayBounds, 60, 1, 1));
        EXPECT_EQ(run.Scan(ScanLogs), Records(c.dayBounds, 75, 1));
        // the header pass of the well list step, in its two modes
        void (*headers)(ScanContext&) =
            allWells ? +[](ScanContext& ctx) { LoadWellList(ctx, "", true); }
                     : +[](ScanContext& ctx) { LoadWellList(ctx, g_listFile, true); };
        EXPECT_EQ(run.Scan(headers), Records(c.withDayZero, 10, 0));
    }
}

TEST_P(OldDatesTest, BulkQueriesAnswerTheSameWells) {
    const RangeCase& c = GetParam();
    ScanRun run(*ini_);
    ASSERT_TRUE(run.opened);
    std::vector<std::int32_t> wells(10);
    auto found = [&](std::int32_t n) { return Wells(wells.begin(), wells.begin() + n); };
    EXPECT_EQ(found(kovra::SVDBQueryDateChanged(5, 0, 10, c.from, c.thru, wells.data())),
              c.wellByWell);
    EXPECT_EQ(found(kovra::SVDBQueryDataModifiedByDate(1, 10, c.from, c.thru, wells.data(), 0, 0)),
              c.withDayZero);
    EXPECT_EQ(found(kovra::SVDBQueryDataModifiedByDate(2, 10, c.from, c.thru, wells.data(), 0, 0)),
              c.withDayZero);
}

INSTANTIATE_TEST_SUITE_P(Ranges, OldDatesTest, ::testing::ValuesIn(kCases));

}  // namespace
}  // namespace scan::testing
