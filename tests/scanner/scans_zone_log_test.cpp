// The formation tops, zone data and log scans over the project-wide date entries.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "change_file.h"
#include "date_order.h"
#include "dates.h"
#include "well_list.h"
#include "kovradb_types.h"
#include "project_builder.h"
#include "scan_context.h"
#include "scans_test_util.h"

namespace scan::testing {
namespace {

using Lines = std::vector<std::string>;

// FromDate carries a time of day; the zone and log scans compare whole days.
const double kFrom = At(2024, 3, 10, 8, 0);
const double kThru = At(2024, 3, 20, 12, 0);

std::string Rec(std::int32_t wsn, std::int32_t code, std::int32_t sub1, std::int32_t sub2,
                const char* day) {
    return std::to_string(wsn) + "," + std::to_string(code) + "," + std::to_string(sub1) + "," +
           std::to_string(sub2) + "," + day;
}

void SetValue(kovra::ProjectBuilder& b, std::int32_t zone, std::int32_t item, std::int32_t wsn,
              double changeDate) {
    kovra::ZoneValue v;
    v.value = 1.5;
    b.SetZoneValue(zone, item, wsn, v, changeDate);
}

// Wells 101..105; the tops zone (1), zone 5 "PORO" and zone 6 without items.
// Project-wide entries are set explicitly (the data is imported without them).
class ZoneScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        b.SetImportMode(true);
        for (std::int32_t wsn = 101; wsn <= 105; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        b.AddZone(1, "TOPS");
        b.AddZone(5, "PORO");
        b.AddZone(6, "EMPTY");
        b.AddZoneField(1, 11, 'Z', "Top A", "TA");
        b.AddZoneField(1, 12, 'Z', "Top B", "TB");
        b.AddZoneField(1, 13, 'Z', "Top C", "TC");  // held by no well
        b.AddZoneField(1, 14, 'Z', "Top D", "TD");
        b.AddZoneField(1, 15, 'Z', "Top E", "TE");
        // tops: 101 on FromDate's day (counted), 103 in range, 104 after, 105 undated
        SetValue(b, 1, 11, 101, At(2024, 3, 10, 9, 0));
        SetValue(b, 1, 11, 103, At(2024, 3, 15));
        SetValue(b, 1, 11, 104, At(2024, 3, 25));
        SetValue(b, 1, 11, 105, 0.0);
        SetValue(b, 1, 12, 102, At(2024, 3, 1));
        SetValue(b, 1, 14, 102, At(2024, 3, 16));
        SetValue(b, 1, 15, 101, At(2024, 3, 17));
        b.SetDateChanged(0, 20, 11, At(2024, 3, 15));
        b.SetDateChanged(0, 20, 12, At(2024, 3, 12));  // in range, no well changed in range
        b.SetDateChanged(0, 20, 13, At(2024, 3, 14));
        // 14: no entry; 15: entry before the from-day
        b.SetDateChanged(0, 20, 15, At(2024, 3, 9, 23, 0));

        b.AddZoneField(5, 21, 'Z', "Porosity", "PHI");
        b.AddZoneField(5, 22, 'Z', "Perm", "K");
        b.AddZoneField(5, 23, 'Z', "Sw", "SW");
        b.AddZoneField(5, 24, 'Z', "Net", "NET");
        b.AddZoneField(5, 25, 'Z', "Clay", "VCL");
        SetValue(b, 5, 21, 101, At(2024, 3, 10, 9, 0));
        SetValue(b, 5, 21, 102, At(2024, 3, 18));
        SetValue(b, 5, 21, 103, At(2024, 3, 22));
        SetValue(b, 5, 22, 102, At(2024, 3, 19));
        SetValue(b, 5, 23, 104, At(2024, 3, 12));
        SetValue(b, 5, 24, 105, At(2024, 3, 13));
        SetValue(b, 5, 25, 101, At(2024, 3, 1));
        b.SetDateChanged(0, 21, 21, At(2024, 3, 18));
        b.SetDateChanged(0, 21, 22, At(2024, 3, 19));
        b.SetDateChanged(0, 21, 23, At(2024, 3, 25));  // after the thru-day: not skipped
        // 24: no entry
        b.SetDateChanged(0, 21, 25, At(2024, 3, 14));
        b.Commit();
        b.Close();
    }
    TempDir dir_;
    fs::path ini_;
};

TEST_F(ZoneScanTest, TopsAllWellsReadsOnlyItemsWhoseEntryIsFromTheFromDayOn) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_EQ(run.Scan(ScanTops),
              (Lines{Rec(101, 60, 1, 11, "20240310"), Rec(103, 60, 1, 11, "20240315")}));
    EXPECT_EQ(run.log.Lines(),
              (Lines{FixedTiming("===> Scanning Tops Records"), "Extracting Changed Tops...",
                     "Top: Top A [TA]", "Top: Top B [TB]", "Top: Top C [TC]",
                     FixedTiming("Number Tops Changed = 2")}));
    // the progress bar runs over the five wells for each of the three items read
    EXPECT_EQ(run.log.events, Concat(Concat(Concat({"abort off", "abort on"}, ProgressRun(5, 5)),
                                            ProgressRun(5, 5)),
                                     ProgressRun(5, 5)));
    EXPECT_EQ(run.log.PollCount(), 3 * 5);
    EXPECT_EQ(run.ctx.TypeCounts[60], 2);
    EXPECT_TRUE(run.ctx.ChangedWells.empty());
}

TEST_F(ZoneScanTest, TopsListBranchIgnoresEntriesAndReadsOnlyWellsHoldingTheItem) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({101, 102, 103, 104, 105});
    EXPECT_EQ(run.Scan(ScanTops),
              (Lines{Rec(101, 60, 1, 11, "20240310"), Rec(103, 60, 1, 11, "20240315"),
                     Rec(102, 60, 1, 14, "20240316"), Rec(101, 60, 1, 15, "20240317")}));
    EXPECT_EQ(run.log.Lines(), (Lines{FixedTiming("===> Scanning Tops Records"),
                                      FixedTiming("Number Tops Changed = 4")}));
    EXPECT_EQ(run.log.events, Concat({"abort on"}, ProgressRun(5, 5)));
    // one poll per item and one per listed well holding it (items 11..15 are held
    // by 4, 1, 0, 1 and 1 wells)
    EXPECT_EQ(run.log.PollCount(), 5 + 7);
}

TEST_F(ZoneScanTest, TopsListBranchWithWellsLackingTheItemReadsNone) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({105, 104});
    EXPECT_TRUE(run.Scan(ScanTops).empty());
    // one poll per item and one per listed well holding it: both hold item 11 only
    EXPECT_EQ(run.log.PollCount(), 5 + 2);
}

TEST_F(ZoneScanTest, TopsAllWellsItemLoopRunsOnAfterAnAbortButReadsNoWell) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    run.log.SetPollHook([&run](std::int64_t) { return run.ctx.ChangeCount >= 1; });
    EXPECT_EQ(run.Scan(ScanTops), (Lines{Rec(101, 60, 1, 11, "20240310")}));
    EXPECT_EQ(run.log.Lines(),
              (Lines{FixedTiming("===> Scanning Tops Records"), "Extracting Changed Tops...",
                     "Top: Top A [TA]", "Top: Top B [TB]", "Top: Top C [TC]",
                     FixedTiming("Number Tops Changed = 1")}));
}

TEST_F(ZoneScanTest, TopsListBranchAbortEndsBothLoops) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({101, 102, 103, 104, 105});
    run.log.SetPollHook([&run](std::int64_t) { return run.ctx.ChangeCount >= 1; });
    EXPECT_EQ(run.Scan(ScanTops), (Lines{Rec(101, 60, 1, 11, "20240310")}));
    EXPECT_EQ(run.log.Lines().back(), FixedTiming("Number Tops Changed = 1"));
    EXPECT_EQ(run.log.PollCount(), 4);  // item 11, wells 101 and 103, then item 12
}

TEST_F(ZoneScanTest, ZoneDataReadsItemsByTheirEntriesUnderTable21) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_EQ(run.Scan(ScanZoneData),
              (Lines{Rec(101, 65, 5, 21, "20240310"), Rec(102, 65, 5, 21, "20240318"),
                     Rec(102, 65, 5, 22, "20240319"), Rec(104, 65, 5, 23, "20240312")}));
    // the tops zone's items have entries under 20 only, so they are skipped here
    EXPECT_EQ(
        run.log.Lines(),
        (Lines{FixedTiming("===> Scanning ZData Records"), "3 Zones will be scanned",
               "Zone PORO  -  Item: Porosity [PHI]", "       2 Zone Items Changed",
               "Zone PORO  -  Item: Perm [K]", "       1 Zone Items Changed",
               "Zone PORO  -  Item: Sw [SW]", "       1 Zone Items Changed",
               "Zone PORO  -  Item: Clay [VCL]", FixedTiming("Number ZData Items Changed = 4")}));
    EXPECT_TRUE(run.log.events.empty());
    EXPECT_EQ(run.ctx.TypeCounts[65], 4);
    EXPECT_TRUE(run.ctx.ChangedWells.empty());
}

TEST_F(ZoneScanTest, ZoneDataWithAListReadsOnlyTheListedWellsInOrder) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({102, 101});
    EXPECT_EQ(run.Scan(ScanZoneData),
              (Lines{Rec(102, 65, 5, 21, "20240318"), Rec(101, 65, 5, 21, "20240310"),
                     Rec(102, 65, 5, 22, "20240319")}));
}

TEST_F(ZoneScanTest, ZoneDataAbortStillWritesTheItemCountLine) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    run.log.SetPollHook([&run](std::int64_t) { return run.ctx.ChangeCount >= 1; });
    EXPECT_EQ(run.Scan(ScanZoneData), (Lines{Rec(101, 65, 5, 21, "20240310")}));
    EXPECT_EQ(run.log.Lines(),
              (Lines{FixedTiming("===> Scanning ZData Records"), "3 Zones will be scanned",
                     "Zone PORO  -  Item: Porosity [PHI]", "       1 Zone Items Changed",
                     FixedTiming("Number ZData Items Changed = 1")}));
}

TEST_F(ZoneScanTest, EntryExactlyOnTheFromDayIsNotSkipped) {
    {
        auto b = kovra::ProjectBuilder::OpenExisting(dir_ / "p_data");
        b.SetDateChanged(0, 20, 15, At(2024, 3, 10, 0, 30));
        b.SetDateChanged(0, 21, 24, At(2024, 3, 10));
        b.Close();
    }
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    const Lines tops = run.Scan(ScanTops);
    EXPECT_EQ(tops.back(), Rec(101, 60, 1, 15, "20240317"));
    run.Reset();
    const Lines zdata = run.Scan(ScanZoneData);
    EXPECT_EQ(zdata.back(), Rec(105, 65, 5, 24, "20240313"));
}

// ======================= logs =======================

class LogScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        b.SetImportMode(true);
        for (std::int32_t wsn = 101; wsn <= 104; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        const char* names[] = {"GR", "RHOB", "NPHI", "DT", "SP", "CALI"};
        for (std::int32_t i = 0; i < 6; ++i)
            b.AddLog(311 + i, names[i]);
        kovra::LogData data;
        data.top = 1000;
        data.base = 1001;
        data.step = 0.5;
        data.samples = {1.0, 2.0, 3.0};
        b.SetLogData(101, 311, data, At(2024, 3, 10, 9, 0));  // FromDate's day: counted
        b.SetLogData(103, 311, data, At(2024, 3, 15));
        b.SetLogData(104, 311, data, At(2024, 3, 22));
        b.SetLogData(101, 312, data, At(2024, 3, 16));
        b.SetLogData(102, 313, data, At(2024, 3, 12));
        b.SetLogData(102, 314, data, At(2024, 3, 13));
        b.SetLogData(104, 315, data, At(2024, 3, 14));
        b.SetLogData(103, 316, data, At(2024, 3, 1));
        b.SetDateChanged(0, 25, 311, At(2024, 3, 15));
        b.SetDateChanged(0, 25, 312, At(2024, 3, 16));
        // 313: no entry; 314: before the from-day; 315: after the thru-day
        b.SetDateChanged(0, 25, 314, At(2024, 3, 1));
        b.SetDateChanged(0, 25, 315, At(2024, 3, 30));
        b.SetDateChanged(0, 25, 316, At(2024, 3, 12));
        b.Commit();
        b.Close();
    }
    TempDir dir_;
    fs::path ini_;
};

TEST_F(LogScanTest, ReadsLogsByTheirEntriesAndCountsPerLog) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_EQ(run.Scan(ScanLogs),
              (Lines{Rec(101, 75, 311, 0, "20240310"), Rec(103, 75, 311, 0, "20240315"),
                     Rec(101, 75, 312, 0, "20240316"), Rec(104, 75, 315, 0, "20240314")}));
    EXPECT_EQ(run.log.Lines(),
              (Lines{FixedTiming("===> Scanning Log Data Records"), "Log Name - GR",
                     "       2 Logs Changed", "Log Name - RHOB", "       1 Logs Changed",
                     "Log Name - SP", "       1 Logs Changed", "Log Name - CALI",
                     FixedTiming("Number Logs Changed = 4")}));
    EXPECT_TRUE(run.log.events.empty());
    EXPECT_EQ(run.ctx.TypeCounts[75], 4);
}

TEST_F(LogScanTest, ListedWellsAreReadInListOrder) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.List({104, 103, 101});
    EXPECT_EQ(run.Scan(ScanLogs),
              (Lines{Rec(103, 75, 311, 0, "20240315"), Rec(101, 75, 311, 0, "20240310"),
                     Rec(101, 75, 312, 0, "20240316"), Rec(104, 75, 315, 0, "20240314")}));
}

TEST_F(LogScanTest, AbortStillWritesTheLogCountLine) {
    ScanRun run(ini_);
    run.Range(kFrom, kThru);
    run.AllWells();
    run.log.SetPollHook([&run](std::int64_t) { return run.ctx.ChangeCount >= 1; });
    EXPECT_EQ(run.Scan(ScanLogs), (Lines{Rec(101, 75, 311, 0, "20240310")}));
    EXPECT_EQ(run.log.Lines(),
              (Lines{FixedTiming("===> Scanning Log Data Records"), "Log Name - GR",
                     "       1 Logs Changed", FixedTiming("Number Logs Changed = 1")}));
}

TEST(LogScanEmptyTest, NoLogsWritesOnlyBannerAndZeroCount) {
    TempDir dir;
    const fs::path ini = MakeProject(dir.Path(), "p", {{101, At(2000, 1, 1)}});
    ScanRun run(ini);
    run.Range(kFrom, kThru);
    run.AllWells();
    EXPECT_TRUE(run.Scan(ScanLogs).empty());
    EXPECT_EQ(run.log.Lines(), (Lines{FixedTiming("===> Scanning Log Data Records"),
                                      FixedTiming("Number Logs Changed = 0")}));
    run.Reset();
    EXPECT_TRUE(run.Scan(ScanZoneData).empty());
    EXPECT_EQ(run.log.Lines(),
              (Lines{FixedTiming("===> Scanning ZData Records"), "0 Zones will be scanned",
                     FixedTiming("Number ZData Items Changed = 0")}));
}

}  // namespace
}  // namespace scan::testing

// ---- the scans over ranged reads against the well-by-well reading they replace ----

namespace scan::testing {
namespace {


// The records the tops and zone data scans wrote when they read every listed
// well's value of an item one by one: the reference the ranged reads must match.
Lines WellByWellTops(ScanContext& ctx) {
    Lines out;
    const double fromDay = WholeDays(ctx.FromDate), thruDay = WholeDays(ctx.ThruDate);
    auto inRange = [&](double d) {
        return !kovra::IsDayZero(d) && kovra::DayInRange(d, fromDay, thruDay);
    };
    std::vector<std::int32_t> items(50000);
    const std::int32_t n = kovra::SVDBGetZoneFieldList(1, 50000, items.data());
    std::vector<char> z(kovra::ZDataRec::Size);
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t item = items[static_cast<std::size_t>(j)];
        std::vector<std::int32_t> wells = ctx.WellList;
        if (ctx.AllWellsMode) {
            const double entry = kovra::SVDBGetDateChanged(0, 20, item);
            if (kovra::IsDayZero(entry) || WholeDays(entry) < fromDay) continue;
        } else {
            wells.resize(static_cast<std::size_t>(kovra::SVDBFindWellsWithZoneItem(
                1, item, static_cast<std::int32_t>(wells.size()), wells.data())));
        }
        for (std::int32_t wsn : wells) {
            kovra::SVDBGetZData(1, item, wsn, z.data());
            const double d = kovra::GetFloat64(z.data(), kovra::ZDataRec::ChangeDate);
            if (inRange(d)) out.push_back(FormatChangeLine(wsn, 60, 1, item, d));
        }
    }
    return out;
}

Lines WellByWellZoneData(ScanContext& ctx) {
    Lines out;
    const double fromDay = WholeDays(ctx.FromDate), thruDay = WholeDays(ctx.ThruDate);
    auto inRange = [&](double d) {
        return !kovra::IsDayZero(d) && kovra::DayInRange(d, fromDay, thruDay);
    };
    std::vector<std::int32_t> zones(50000), items(50000);
    const std::int32_t zc = kovra::SVDBGetZoneList(50000, 999, zones.data());
    std::vector<char> z(kovra::ZDataRec::Size);
    for (std::int32_t k = 0; k < zc; ++k) {
        const std::int32_t zone = zones[static_cast<std::size_t>(k)];
        const std::int32_t n = kovra::SVDBGetZoneFieldList(zone, 50000, items.data());
        for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t item = items[static_cast<std::size_t>(j)];
            const double entry = kovra::SVDBGetDateChanged(0, 21, item);
            if (kovra::IsDayZero(entry) || WholeDays(entry) < fromDay) continue;
            for (std::int32_t wsn : ctx.WellList) {
                kovra::SVDBGetZData(zone, item, wsn, z.data());
                const double d = kovra::GetFloat64(z.data(), kovra::ZDataRec::ChangeDate);
                if (inRange(d)) out.push_back(FormatChangeLine(wsn, 65, zone, item, d));
            }
        }
    }
    return out;
}

// The records the scans wrote when they asked the library well by well.
Lines WellByWellSurveys(ScanContext& ctx) {
    Lines out;
    for (std::int32_t wsn : ctx.WellList) {
        if (kovra::SVDBIsWellDeviated(wsn) == 0) continue;
        const double day = WholeDays(kovra::SVDBGetSurveyChangeDate(wsn));
        if (kovra::DayInRange(day, ctx.FromDate, ctx.ThruDate))
            out.push_back(FormatChangeLine(wsn, 21, 0, 0, day));
    }
    return out;
}

Lines WellByWellLogs(ScanContext& ctx) {
    Lines out;
    const double fromDay = WholeDays(ctx.FromDate), thruDay = WholeDays(ctx.ThruDate);
    std::vector<std::int32_t> lsns(50000);
    const std::int32_t n = kovra::SVDBLogGetLSNList(50000, lsns.data());
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t lsn = lsns[static_cast<std::size_t>(j)];
        const double entry = kovra::SVDBGetDateChanged(0, 25, lsn);
        if (kovra::IsDayZero(entry) || WholeDays(entry) < fromDay) continue;
        for (std::int32_t wsn : ctx.WellList) {
            const double d = kovra::SVDBLogGetChangeDate(wsn, lsn);
            if (!kovra::IsDayZero(d) && kovra::DayInRange(d, fromDay, thruDay))
                out.push_back(FormatChangeLine(wsn, 75, lsn, 0, d));
        }
    }
    return out;
}

// The list branches of the header pass, the location scan and a datechgd scan.
Lines WellByWellListed(ScanContext& ctx) {
    Lines out;
    auto inRange = [&](double d) { return kovra::DayInRange(d, ctx.FromDate, ctx.ThruDate); };
    std::vector<char> rec(kovra::WellRec::Size);
    for (std::int32_t wsn : ctx.WellList) {
        kovra::SVDBGetWellRec(wsn, rec.data());
        const double d = kovra::GetFloat64(rec.data(), kovra::WellRec::ChangeDate);
        if (inRange(d)) out.push_back(FormatChangeLine(wsn, 10, 0, 0, d));
    }
    for (std::int32_t wsn : ctx.WellList) {
        kovra::KDate d = 0;
        if (kovra::SVDBGetLocChangeDate(wsn, &d) && inRange(d))
            out.push_back(FormatChangeLine(wsn, 20, 0, 0, WholeDays(d)));
    }
    for (std::int32_t wsn : ctx.WellList) {
        const double day = WholeDays(kovra::SVDBGetDateChanged(wsn, 5, 0));
        if (!kovra::IsDayZero(day) && inRange(day))
            out.push_back(FormatChangeLine(wsn, 40, 0, 0, day));
    }
    return out;
}

Lines WellByWellProduction(ScanContext& ctx) {
    Lines out;
    std::vector<std::int32_t> streams(100000);
    const std::int32_t m = kovra::SVDBMoProdGetIDList(100000, streams.data());
    for (std::int32_t wsn : ctx.WellList)
        for (std::int32_t j = 0; j < m; ++j) {
            const std::int32_t stream = streams[static_cast<std::size_t>(j)];
            const double day = WholeDays(kovra::SVDBMoProdGetChangeDate(wsn, stream));
            if (!kovra::IsDayZero(day) && kovra::DayInRange(day, ctx.FromDate, ctx.ThruDate))
                out.push_back(FormatChangeLine(wsn, 70, stream, 0, day));
        }
    return out;
}

std::string g_listFile;  // the WSN list file of the list-mode header pass

// Change dates around the cases' ranges: with times of day, on the bounds' days,
// undated, and before 1899-12-30.
const double kDatesAroundTheRange[] = {0.0,
                                       At(2024, 3, 9, 23, 59),
                                       At(2024, 3, 10),
                                       At(2024, 3, 10, 7, 0),
                                       At(2024, 3, 14, 12, 0),
                                       At(2024, 3, 20, 23, 0),
                                       At(2024, 3, 21),
                                       -0.5,
                                       -1.25,
                                       0.75};
constexpr std::int32_t kNoSuchWell = 1001;

struct RangeCase {
    const char* what;
    bool allWells;
    std::vector<std::int32_t> list;
    double from, thru;
};

// A random project of 300 wells with gaps, built by the test, run with the
// index the scans read through (the parameter) or as made before them.
class RangedReadTest : public ::testing::TestWithParam<bool> {
  protected:
    fs::path Database() const { return dir_ / "p_data" / "kovra.db"; }
    // Adds the wells (1..600 with gaps) to a builder that has begun.
    void AddWells(kovra::ProjectBuilder& b, std::mt19937& rng, bool withDates) {
        for (std::int32_t wsn = 1; wsn <= 600; wsn += 1 + static_cast<std::int32_t>(rng() % 2)) {
            b.AddWell(Header(wsn), withDates ? Date(rng) : At(2000, 1, 1));
            wells_.push_back(wsn);
        }
    }
    static double Date(std::mt19937& rng) {
        return kDatesAroundTheRange[rng() % std::size(kDatesAroundTheRange)];
    }
    // Without the parameter, drops the indexes: a project made before them.
    void MadeBeforeTheIndexes(const std::vector<std::string>& indexes) {
        if (GetParam()) return;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Database().c_str(), &db), SQLITE_OK);
        for (const std::string& name : indexes)
            EXPECT_EQ(sqlite3_exec(db, ("DROP INDEX " + name).c_str(), nullptr, nullptr, nullptr),
                      SQLITE_OK)
                << name;
        sqlite3_close(db);
    }
    // How many of the indexes the database holds.
    int IndexesPresent(const std::vector<std::string>& indexes) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        int n = 0;
        for (const std::string& name : indexes) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = ?1", -1, &s,
                               nullptr);
            sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW) n += sqlite3_column_int(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return n;
    }
    // All wells over four ranges; lists in and out of WSN order with a repeat and
    // wells the project lacks.
    std::vector<RangeCase> Cases(unsigned seed) const {
        std::vector<std::int32_t> shuffled = wells_;
        std::mt19937 rng(seed);
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        shuffled.resize(shuffled.size() / 2);
        shuffled.insert(shuffled.end(), {wells_[3], wells_[3], 0, kNoSuchWell, -4, wells_[10]});
        std::vector<std::int32_t> ascending(wells_.begin(), wells_.begin() + 150);
        ascending.insert(ascending.begin() + 20, ascending[20]);
        ascending.push_back(kNoSuchWell);
        return {
            {"all wells", true, {}, At(2024, 3, 10, 8, 0), At(2024, 3, 20, 12, 0)},
            {"all wells, one day", true, {}, At(2024, 3, 14), At(2024, 3, 14)},
            {"all wells, whole days", true, {}, At(2024, 3, 10), At(2024, 3, 21)},
            {"all wells, around day 0", true, {}, -2.0, 1.0},
            {"list in WSN order", false, ascending, At(2024, 3, 10), At(2024, 3, 21)},
            {"list in any order", false, shuffled, At(2024, 3, 10, 8, 0), At(2024, 3, 20, 12, 0)},
            {"list, around day 0", false, shuffled, -1.0, 0.0},
        };
    }
    TempDir dir_;
    fs::path ini_ = dir_ / "p.ini";
    std::vector<std::int32_t> wells_;
};

// The tops zone and two others; items whose values carry dates around the range
// and project-wide entries in and out of it.
class ZoneScanPropertyTest : public RangedReadTest {
  protected:
    void SetUp() override {
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        b.SetImportMode(true);
        std::mt19937 rng(20261214);
        AddWells(b, rng, false);
        b.AddZone(1, "TOPS");
        b.AddZone(5, "PORO");
        b.AddZone(7, "FLUIDS");
        const std::int32_t zoneOf[] = {1, 1, 1, 1, 5, 5, 5, 7, 7, 7};
        for (std::int32_t item = 1; item <= 10; ++item) {
            const std::int32_t zone = zoneOf[item - 1];
            b.AddZoneField(zone, item, 'Z', "Item" + std::to_string(item), "I");
            for (std::int32_t wsn : wells_)
                if (rng() % 3 != 0) {
                    kovra::ZoneValue v;
                    v.value = wsn + item / 10.0;
                    b.SetZoneValue(zone, item, wsn, v, Date(rng));
                }
            // item 3 and 9 have no project-wide entry; 4 one before the range
            if (item == 4)
                b.SetDateChanged(0, zone == 1 ? 20 : 21, item, At(2024, 3, 1));
            else if (item != 3 && item != 9)
                b.SetDateChanged(0, zone == 1 ? 20 : 21, item, At(2024, 3, 12));
        }
        b.Commit();
        b.Close();
        MadeBeforeTheIndexes({"zdata_chgd"});
    }
};

TEST_P(ZoneScanPropertyTest, RangedReadsWriteWhatWellByWellReadingWrote) {
    for (const RangeCase& c : Cases(7)) {
        SCOPED_TRACE(c.what);
        ScanRun run(ini_);
        ASSERT_TRUE(run.opened);
        run.Range(c.from, c.thru);
        if (c.allWells)
            run.AllWells();
        else
            run.List(c.list);
        const Lines tops = run.Scan(ScanTops);
        const Lines zones = run.Scan(ScanZoneData);
        EXPECT_EQ(tops, WellByWellTops(run.ctx));
        EXPECT_EQ(zones, WellByWellZoneData(run.ctx));
        if (std::string(c.what) == "all wells") {
            EXPECT_GT(tops.size(), 10u);
            EXPECT_GT(zones.size(), 10u);
        }
    }
    EXPECT_EQ(IndexesPresent({"zdata_chgd"}), GetParam() ? 1 : 0)
        << "a scan never changes the database";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndex, ZoneScanPropertyTest, ::testing::Bool(),
                         [](const auto& info) {
                             return info.param ? "WithIndex" : "MadeBeforeTheIndex";
                         });

const std::vector<std::string> kWellDataIndexes = {"wells_survey_chgd", "log_data_range",
                                                   "prod_chgd_range"};

// Deviated wells with survey dates around the range, header, location and casing
// dates the same way, three logs and three streams; a well the project lacks with
// production and a casing entry.
class WellDataPropertyTest : public RangedReadTest {
  protected:
    void SetUp() override {
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        b.Begin();
        b.SetImportMode(true);
        std::mt19937 rng(1214);
        AddWells(b, rng, true);
        for (std::int32_t wsn : wells_) {
            if (rng() % 2) b.SetDeviated(wsn, true);
            if (rng() % 4) b.SetSurveyChangeDate(wsn, Date(rng));    // else none
            if (rng() % 4) b.SetLocationChangeDate(wsn, Date(rng));  // else none
            if (rng() % 3) b.SetDateChanged(wsn, 5, 0, Date(rng));   // casing
        }
        b.SetDateChanged(kNoSuchWell, 5, 0, At(2024, 3, 15));
        for (std::int32_t lsn = 1; lsn <= 3; ++lsn) {
            b.AddLog(lsn, "LOG" + std::to_string(lsn));
            for (std::int32_t wsn : wells_)
                if (rng() % 3 == 0) b.SetLogData(wsn, lsn, kovra::LogData{}, Date(rng));
            if (lsn != 2) b.SetDateChanged(0, 25, lsn, At(2024, 3, 12));  // log 2: no entry
        }
        for (std::int32_t stream = 1; stream <= 3; ++stream) {
            b.AddProdStream(stream, "S" + std::to_string(stream));
            for (std::int32_t wsn : wells_)
                if (rng() % 3 == 0) b.SetProdChangeDate(wsn, stream, Date(rng));
        }
        b.SetProdChangeDate(kNoSuchWell, 2, At(2024, 3, 15));
        b.Commit();
        b.Close();
        MadeBeforeTheIndexes(kWellDataIndexes);
    }
};

TEST_P(WellDataPropertyTest, RangedReadsWriteWhatWellByWellReadingWrote) {
    for (const RangeCase& c : Cases(9)) {
        SCOPED_TRACE(c.what);
        ScanRun run(ini_);
        ASSERT_TRUE(run.opened);
        run.Range(c.from, c.thru);
        if (c.allWells)
            run.AllWells();
        else
            run.List(c.list);
        const Lines surveys = run.Scan(ScanDirSurveys);
        const Lines logs = run.Scan(ScanLogs);
        const Lines production = run.Scan(ScanMoProd);
        EXPECT_EQ(surveys, WellByWellSurveys(run.ctx));
        EXPECT_EQ(logs, WellByWellLogs(run.ctx));
        EXPECT_EQ(production, WellByWellProduction(run.ctx));
        if (!c.allWells) {
            // the header pass of the well list step, then the location and casing scans
            const fs::path listFile = dir_ / "wells.lst";
            {
                std::ofstream f(listFile, std::ios::binary);
                for (std::int32_t w : c.list)
                    if (w > 0) f << w << "\r\n";  // a list file names wells by positive WSNs
            }
            ScanRun listed(ini_);
            listed.Range(c.from, c.thru);
            g_listFile = listFile.string();
            Lines got = listed.Scan([](ScanContext& ctx) { LoadWellList(ctx, g_listFile, true); });
            ASSERT_FALSE(listed.ctx.WellList.empty());  // as the list file loads (no repeats)
            for (const Lines& more : {listed.Scan(ScanLocations), listed.Scan(ScanCasing)})
                got.insert(got.end(), more.begin(), more.end());
            const Lines want = WellByWellListed(listed.ctx);
            EXPECT_EQ(got, want);
            EXPECT_GT(want.size(), std::string(c.what) == "list, around day 0" ? 0u : 20u);
        }
        if (std::string(c.what) == "all wells") {
            EXPECT_GT(surveys.size(), 5u);
            EXPECT_GT(logs.size(), 5u);
            EXPECT_GT(production.size(), 5u);
        }
    }
    EXPECT_EQ(IndexesPresent(kWellDataIndexes), GetParam() ? 3 : 0)
        << "a scan never changes the database";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutIndexes, WellDataPropertyTest, ::testing::Bool(),
                         [](const auto& info) {
                             return info.param ? "WithIndexes" : "MadeBeforeTheIndexes";
                         });

}  // namespace
}  // namespace scan::testing
