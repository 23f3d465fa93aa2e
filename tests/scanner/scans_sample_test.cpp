// Whole-project scans of a generated sample project: every data type gets its
// changes of the recent window, in all-wells mode and with a WSN list of every
// well, and the date table population makes imported zone and log data visible.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "data_types.h"
#include "sample_project.h"
#include "scan_context.h"
#include "scans_test_util.h"

namespace scan::testing {
namespace {

// Data type code of each sample kind, in the generator's kind order.
constexpr std::array<std::int32_t, sample::KindCount> kKindCodes = {10, 20, 21, 40, 42, 44, 34, 30,
                                                                    32, 36, 38, 60, 65, 75, 70};

const ScanOptionSet kEveryType = EveryDataType();

class SampleScanTest : public ::testing::Test {
  protected:
    sample::Summary Build(bool projectDates) {
        sample::Options o;
        o.dir = dir_.Path();
        o.name = "sample";
        o.wells = 400;
        o.days = 7;
        o.today = sample::SerialDay(2026, 3, 9);
        o.changedShare = 0.2;
        o.logShare = 0.2;
        o.projectDates = projectDates;
        return sample::BuildSampleProject(o);
    }
    // Runs ScanProject over the recent window; returns the change file's lines sorted.
    std::vector<std::string> Scan(ScanHarness& h, const sample::Summary& s,
                                  const std::string& wsnList = "") {
        CwdGuard cwd;
        LibraryScope library;
        h.Run(s.iniPath.string(), kEveryType, s.firstWindowDay, s.today + 0.75, false, false,
              wsnList);
        std::vector<std::string> lines = ReadLines(h.ctx.ChangeFileName);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TempDir dir_;
};

TEST_F(SampleScanTest, EveryDataTypeFindsItsRecentChangesInBothModes) {
    const sample::Summary s = Build(true);
    ScanHarness all;
    const std::vector<std::string> allRecords = Scan(all, s);
    EXPECT_EQ(all.ctx.ErrorCount, 0);
    std::set<std::int32_t> codes;
    for (const std::string& l : allRecords)
        codes.insert(std::stoi(l.substr(l.find(',') + 1)));
    EXPECT_EQ(codes.size(), 15u);
    for (int kind = 0; kind < sample::KindCount; ++kind) {
        SCOPED_TRACE(sample::KindName(kind));
        const std::int32_t code = kKindCodes[static_cast<std::size_t>(kind)];
        EXPECT_GT(all.ctx.TypeCounts[static_cast<std::size_t>(code)], 0);
        EXPECT_EQ(all.ctx.TypeCounts[static_cast<std::size_t>(code)],
                  s.recentChanges[static_cast<std::size_t>(kind)]);
    }

    // a WSN list of every well finds the same records
    std::string list;
    {
        CwdGuard cwd;
        LibraryScope library;
        ASSERT_EQ(rovaz_test::OpenOnTestStore(s.dataDir), 0);
        std::vector<std::int32_t> wells(static_cast<std::size_t>(kovra::SVDBGetWSNCount(1)));
        wells.resize(static_cast<std::size_t>(kovra::SVDBGetWSNListC(wells.data())));
        kovra::KOVRA_Close();
        for (std::int32_t w : wells)
            list += std::to_string(w) + "\r\n";
    }
    WriteFileText(dir_ / "every_well.lst", list);
    ScanHarness listed;
    EXPECT_EQ(Scan(listed, s, (dir_ / "every_well.lst").string()), allRecords);
    EXPECT_EQ(listed.ctx.ErrorCount, 0);
}

TEST_F(SampleScanTest, ImportedZoneAndLogDataShowOnlyAfterThePopulation) {
    const sample::Summary s = Build(false);
    ScanHarness before;
    Scan(before, s);
    EXPECT_EQ(before.ctx.TypeCounts[60], 0);
    EXPECT_EQ(before.ctx.TypeCounts[65], 0);
    EXPECT_EQ(before.ctx.TypeCounts[75], 0);
    {
        CwdGuard cwd;
        LibraryScope library;
        ScanHarness population;
        PopulateDateTable(population.ctx, s.iniPath.string());
        EXPECT_EQ(population.ctx.ErrorCount, 0);
    }
    ScanHarness after;
    Scan(after, s);
    EXPECT_EQ(after.ctx.TypeCounts[60], s.recentChanges[sample::KindTop]);
    EXPECT_EQ(after.ctx.TypeCounts[65], s.recentChanges[sample::KindZoneItem]);
    EXPECT_EQ(after.ctx.TypeCounts[75], s.recentChanges[sample::KindLog]);
    EXPECT_GT(after.ctx.TypeCounts[75], 0);
}

}  // namespace
}  // namespace scan::testing
