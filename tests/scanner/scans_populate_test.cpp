// The date table population: the zone pass and the log pass over the empty
// project-wide entries, their lines, aborts, and the scans it makes see changes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "project_builder.h"
#include "scan_context.h"
#include "scans_test_util.h"

namespace scan::testing {
namespace {

using Lines = std::vector<std::string>;
using Entries = std::map<std::pair<std::int32_t, std::int32_t>, double>;  // (table, key) -> date

// The project-wide entries (WSN 0) of a project database.
Entries ProjectWideEntries(const fs::path& database) {
    sqlite3* db = nullptr;
    Entries entries;
    if (sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        sqlite3_close(db);
        return entries;
    }
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT table_id, sub_key, date FROM datechgd WHERE wsn = 0", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        entries[{sqlite3_column_int(s, 0), sqlite3_column_int(s, 1)}] = sqlite3_column_double(s, 2);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return entries;
}

void SetValue(kovra::ProjectBuilder& b, std::int32_t zone, std::int32_t item, std::int32_t wsn,
              double changeDate) {
    kovra::ZoneValue v;
    v.value = 2.5;
    b.SetZoneValue(zone, item, wsn, v, changeDate);
}

// Runs PopulateDateTable with the library started, a fixed clock and a recording log.
struct PopulationRun {
    PopulationRun() {
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrorCount;
        ctx.Clock = [] { return FixedNow(); };
    }
    void Run(const fs::path& ini) { PopulateDateTable(ctx, ini.string()); }
    // Sets the abort flag at the poll after `wellsRead` wells of the item or log whose
    // timing line starts with prefix have been read.
    void AbortAfterWells(const std::string& prefix, std::int64_t wellsRead) {
        log.SetPollHook(
            [this, prefix, wellsRead, armedAt = std::int64_t{0}](std::int64_t poll) mutable {
                if (armedAt == 0 && !log.Lines().empty() &&
                    log.Lines().back().compare(0, prefix.size(), prefix) == 0)
                    armedAt = poll;  // the first well's poll
                return armedAt != 0 && poll >= armedAt + wellsRead;
            });
    }

    CwdGuard cwd;
    LibraryScope library;
    RecordingLog log;
    ScanContext ctx;
    std::int32_t runErrorCount = 0;
};

// Wells 101..104, imported without project-wide entries: the tops zone with items
// 11 (two wells), 12 (no well) and 13 (one undated value); zone 5 with item 11 (the
// same id as a top) and item 21, whose entry exists already; zone 6 without items;
// logs GR (two wells), RHOB (no data) and NPHI (entry exists already).
class PopulateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ini_ = dir_ / "p.ini";
        auto b = kovra::ProjectBuilder::Create(ini_, dir_ / "p_data");
        database_ = b.DatabasePath();
        b.Begin();
        b.SetImportMode(true);
        for (std::int32_t wsn = 101; wsn <= 104; ++wsn)
            b.AddWell(Header(wsn), At(2000, 1, 1));
        b.AddZone(1, "TOPS");
        b.AddZone(5, "PORO");
        b.AddZone(6, "EMPTY");
        b.AddZoneField(1, 11, 'Z', "Top A", "TA");
        b.AddZoneField(1, 12, 'Z', "Top B", "TB");
        b.AddZoneField(1, 13, 'Z', "Top C", "TC");
        SetValue(b, 1, 11, 101, At(2024, 3, 5, 10, 0));
        SetValue(b, 1, 11, 102, At(2024, 3, 15, 11, 0));
        SetValue(b, 1, 13, 103, 0.0);
        b.AddZoneField(5, 11, 'Z', "Porosity", "PHI");
        b.AddZoneField(5, 21, 'Z', "Perm", "K");
        SetValue(b, 5, 11, 102, At(2024, 3, 1));
        SetValue(b, 5, 11, 104, At(2024, 3, 7));
        SetValue(b, 5, 21, 101, At(2024, 3, 12));
        b.SetDateChanged(0, kovra::TableId::ZoneItem, 21, At(2020, 1, 1));
        b.AddLog(311, "GR");
        b.AddLog(312, "RHOB");
        b.AddLog(313, "NPHI");
        kovra::LogData data;
        data.samples = {1.0, 2.0};
        b.SetLogData(101, 311, data, At(2024, 3, 2));
        b.SetLogData(103, 311, data, At(2024, 3, 9, 15, 0));
        b.SetLogData(104, 313, data, At(2024, 3, 9));
        b.SetDateChanged(0, kovra::TableId::Log, 313, At(2019, 6, 1));
        b.Commit();
        b.Close();
    }

    Lines Opening() const {
        return {"===> Opening Project - ",
                ini_.string(),
                "Project Opened Successfully",
                FixedTiming("Project Opened"),
                FixedTiming("===> Get Well List (allwells)"),
                FixedTiming("4 WSNs Retreived")};
    }
    Lines Closing() const { return {"Projected Closed", FixedTiming("Project Closed")}; }

    TempDir dir_;
    fs::path ini_;
    fs::path database_;
};

TEST_F(PopulateTest, StoresTheLatestDateOfEveryEmptyItemAndLog) {
    PopulationRun run;
    run.Run(ini_);
    Lines expected = Opening();
    for (const char* line :
         {"===> ZONE: TOPS  3 Items", "0/3 TOPS - Top A [TA] {2}", "2/3 TOPS - Top C [TC] {1}",
          "===> ZONE: PORO  2 Items", "0/2 PORO - Porosity [PHI] {2}", "0/3 Log Name - GR",
          "1/3 Log Name - RHOB"})
        expected.push_back(FixedTiming(line));
    expected = Concat(expected, Closing());
    EXPECT_EQ(run.log.Lines(), expected);

    // tops under 20, other zones under 21: the same item id names two entries
    const Entries entries = {{{20, 11}, At(2024, 3, 15, 11, 0)},
                             {{21, 11}, At(2024, 3, 7)},
                             {{21, 21}, At(2020, 1, 1)},
                             {{25, 311}, At(2024, 3, 9, 15, 0)},
                             {{25, 313}, At(2019, 6, 1)}};
    EXPECT_EQ(ProjectWideEntries(database_), entries);

    Lines events = Concat(ProgressRun(3, 3), ProgressRun(2, 2));
    events = Concat(events, ProgressRun(3, 3));
    events.push_back("progress 0 10 0");
    EXPECT_EQ(run.log.events, events);
    EXPECT_EQ(run.ctx.ErrorCount, 0);
}

TEST_F(PopulateTest, SecondRunExaminesOnlyEntriesStillEmptyAndStoresNothingNew) {
    {
        PopulationRun first;
        first.Run(ini_);
    }
    const Entries afterFirst = ProjectWideEntries(database_);
    PopulationRun second;
    second.Run(ini_);
    Lines expected = Opening();
    for (const char* line : {"===> ZONE: TOPS  3 Items", "2/3 TOPS - Top C [TC] {1}",
                             "===> ZONE: PORO  2 Items", "1/3 Log Name - RHOB"})
        expected.push_back(FixedTiming(line));
    EXPECT_EQ(second.log.Lines(), Concat(expected, Closing()));
    EXPECT_EQ(ProjectWideEntries(database_), afterFirst);
}

TEST_F(PopulateTest, ExistingEntryIsNeverRefreshed) {
    {
        auto b = kovra::ProjectBuilder::OpenExisting(dir_ / "p_data");
        b.SetDateChanged(0, kovra::TableId::TopsItem, 11, At(2010, 1, 1));  // older than the data
        b.Close();
    }
    PopulationRun run;
    run.Run(ini_);
    EXPECT_EQ(ProjectWideEntries(database_).at({20, 11}), At(2010, 1, 1));
}

TEST_F(PopulateTest, ItemCutShortByAnAbortGetsNoEntryAndTheLogPassCommitsAtOnce) {
    PopulationRun run;
    run.AbortAfterWells("0/2 PORO - Porosity", 1);  // only well 102 (Mar 1) is read
    run.Run(ini_);
    Lines expected = Opening();
    for (const char* line :
         {"===> ZONE: TOPS  3 Items", "0/3 TOPS - Top A [TA] {2}", "2/3 TOPS - Top C [TC] {1}",
          "===> ZONE: PORO  2 Items", "0/2 PORO - Porosity [PHI] {2}"})
        expected.push_back(FixedTiming(line));
    EXPECT_EQ(run.log.Lines(), Concat(expected, Closing()));
    // the tops zone was committed before the abort; the cut-short item stored nothing
    // (its date so far, Mar 1, is older than the true one), and the log pass stored nothing
    const Entries entries = {{{20, 11}, At(2024, 3, 15, 11, 0)},
                             {{21, 21}, At(2020, 1, 1)},
                             {{25, 313}, At(2019, 6, 1)}};
    EXPECT_EQ(ProjectWideEntries(database_), entries);
    EXPECT_EQ(run.log.events.back(), "progress 0 10 0");
}

TEST_F(PopulateTest, LogCutShortByAnAbortGetsNoEntry) {
    PopulationRun run;
    run.AbortAfterWells("0/3 Log Name - GR", 1);  // only well 101 (Mar 2) is read
    run.Run(ini_);
    EXPECT_EQ(run.log.Lines().end()[-3], FixedTiming("0/3 Log Name - GR"));
    const Entries entries = ProjectWideEntries(database_);
    EXPECT_EQ(entries.count({25, 311}), 0u);
    EXPECT_EQ(entries.count({21, 11}), 1u);
}

TEST(PopulateFailureTest, ProjectWithoutWellsIsAnErrorAndIsClosed) {
    TempDir dir;
    const fs::path ini = MakeProject(dir.Path(), "empty", {});
    PopulationRun run;
    run.Run(ini);
    EXPECT_EQ(run.log.Lines(),
              (Lines{"===> Opening Project - ", ini.string(), "Project Opened Successfully",
                     FixedTiming("Project Opened"), FixedTiming("===> Get Well List (allwells)"),
                     "####ERROR#### NO WELLS in Project", "Projected Closed",
                     FixedTiming("Project Closed")}));
    EXPECT_EQ(run.ctx.ErrorCount, 1);
    EXPECT_EQ(run.runErrorCount, 1);
    EXPECT_EQ(run.log.events, (Lines{"progress 0 10 0"}));
}

TEST(PopulateFailureTest, MissingProjectEndsAfterTheOpenError) {
    TempDir dir;
    PopulationRun run;
    run.Run(dir / "none.ini");
    EXPECT_EQ(run.log.Lines(), (Lines{"===> Opening Project - ", (dir / "none.ini").string(),
                                      "####ERROR#### Project INI File Does Not Exist"}));
    EXPECT_EQ(run.log.events, (Lines{"progress 0 10 0"}));
}

TEST(PopulateFailureTest, AbortPendingAtOpenClosesTheProjectAtOnce) {
    TempDir dir;
    const fs::path ini = MakeProject(dir.Path(), "p", {{101, At(2000, 1, 1)}});
    PopulationRun run;
    run.log.RequestAbort();
    run.Run(ini);
    EXPECT_EQ(run.log.Lines(), (Lines{"===> Opening Project - ", ini.string(),
                                      "Project Opened Successfully", "Projected Closed"}));
}

// The scans cannot see zone and log changes of imported data until the population
// has stored the project-wide entries.
TEST_F(PopulateTest, ScansFindZoneAndLogChangesOnlyAfterThePopulation) {
    auto scanAll = [this] {
        ScanRun run(ini_);
        run.Range(At(2024, 3, 1, 12, 0), At(2024, 3, 31));
        run.AllWells();
        Lines records = run.Scan(ScanTops);
        run.Reset();
        records = Concat(records, run.Scan(ScanZoneData));
        run.Reset();
        return Concat(records, run.Scan(ScanLogs));
    };
    EXPECT_TRUE(scanAll().empty());
    {
        PopulationRun run;
        run.Run(ini_);
    }
    // The entry key holds no zone id: the entry (0, 21, 11) stored for zone 5's item 11
    // also lets the zone data scan read the tops zone's item 11.
    EXPECT_EQ(scanAll(),
              (Lines{"101,60,1,11,20240305", "102,60,1,11,20240315", "101,65,1,11,20240305",
                     "102,65,1,11,20240315", "102,65,5,11,20240301", "104,65,5,11,20240307",
                     "101,75,311,0,20240302", "103,75,311,0,20240309"}));
}

}  // namespace
}  // namespace scan::testing
