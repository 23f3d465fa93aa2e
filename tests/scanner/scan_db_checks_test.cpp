// Checks of a project's database before its scans: change dates that are not
// numbers (found through the change-date indexes, reported with their table and
// row count, the numeric ones still scanned) and the opt-in integrity check
// (damage the scans cannot see is caught by it, and only by it).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data_types.h"
#include "db_damage.h"
#include "kovradb.h"
#include "sample_project.h"
#include "scan_context.h"
#include "scans_test_util.h"
#include "test_store.h"

namespace scan::testing {
namespace {

const ScanOptionSet kEveryType = EveryDataType();
constexpr const char* kErrorPrefix = "####ERROR#### ";

struct ScanResult {
    std::vector<std::string> lines;
    std::array<std::int32_t, kTypeSlots> typeCounts{};
    std::int32_t changeCount = 0;
    std::int32_t errorCount = 0;
    bool databaseFailed = false;
    bool changeFileWritten = false;

    std::vector<std::string> Errors() const {
        std::vector<std::string> e;
        for (const std::string& l : lines)
            if (l.rfind(kErrorPrefix, 0) == 0) e.push_back(l.substr(std::string(kErrorPrefix).size()));
        return e;
    }
    // The lines after "Opening Project...".
    std::vector<std::string> AfterOpening() const {
        const auto at = std::find(lines.begin(), lines.end(), "Opening Project...");
        return at == lines.end() ? std::vector<std::string>{}
                                 : std::vector<std::string>(at + 1, lines.end());
    }
};

// A string of SQL's first column of the first row on the database file.
std::string QueryText(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    std::string text;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return text;
}

// One sample project with data of every type, built once, and its clean scan.
class DbChecksTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        sample::Options o;
        o.dir = dir_->Path() / "source";
        o.name = "sample";
        o.wells = 300;
        o.days = 7;
        o.today = sample::SerialDay(2026, 3, 9);
        o.changedShare = 0.3;
        o.logShare = 0.2;
        summary_ = new sample::Summary(sample::BuildSampleProject(o));
        clean_ = new damage::ProjectCopy(
            damage::CopyProject(summary_->iniPath, summary_->databasePath, dir_->Path() / "clean"));
    }
    static void TearDownTestSuite() {
        delete clean_;
        delete summary_;
        delete dir_;
    }

    damage::ProjectCopy Copy(const std::string& name) {
        damage::ProjectCopy c;
        c.ini = dir_->Path() / name / clean_->ini.filename();
        c.db = dir_->Path() / name / clean_->db.parent_path().filename() / clean_->db.filename();
        fs::create_directories(c.db.parent_path());
        fs::copy_file(clean_->ini, c.ini, fs::copy_options::overwrite_existing);
        damage::CopyFile(clean_->db, c.db);
        return c;
    }

    // ScanProject over the recent window with every type and sorting.
    static ScanResult Scan(const damage::ProjectCopy& c, bool checkDatabase) {
        CwdGuard cwd;
        LibraryScope library;
        ScanHarness h;
        h.ctx.CheckDatabase = checkDatabase;
        h.Run(c.ini.string(), kEveryType, summary_->firstWindowDay, summary_->today + 0.75, false,
              true);
        ScanResult r;
        r.lines = h.Lines();
        r.typeCounts = h.ctx.TypeCounts;
        r.changeCount = h.ctx.ChangeCount;
        r.errorCount = h.ctx.ErrorCount;
        r.databaseFailed = h.ctx.DatabaseFailed;
        r.changeFileWritten = fs::exists(c.db.parent_path() / "RovazAvivChanges.txt");
        return r;
    }

    // An SQL condition choosing the rows of a change-date column whose date lies in
    // the scanned window.
    static std::string InWindow(const std::string& column) {
        return column + " >= " + std::to_string(summary_->firstWindowDay) + " AND " + column +
               " < " + std::to_string(summary_->today);
    }

    static TempDir* dir_;
    static sample::Summary* summary_;
    static damage::ProjectCopy* clean_;
};

TempDir* DbChecksTest::dir_ = nullptr;
sample::Summary* DbChecksTest::summary_ = nullptr;
damage::ProjectCopy* DbChecksTest::clean_ = nullptr;

// ---- change dates that are not numbers ----

struct NotANumberCase {
    const char* name;
    const char* value;  // SQL of what replaces the date: a text or a blob
    // the rows to alter, as "<table> SET <column> = %V WHERE <keys> IN (...)" is
    // built from these
    const char* table;
    const char* column;
    const char* keys;   // the columns that name a row
    const char* where;  // which rows of the table may be altered (besides the window)
    int rows;           // how many rows are altered
    std::int32_t code;  // the data type whose records they were
};

const NotANumberCase kNotANumberCases[] = {
    {"casing dates as text", "'yesterday'", "datechgd", "date", "table_id, sub_key, wsn",
     "table_id = 5 AND sub_key = 0 AND wsn IN (SELECT wsn FROM wells)", 2, kCasing},
    {"a header date as a blob", "x'00ff'", "wells", "hdr_chgd", "wsn", "1", 1, kWellHeader},
    {"a location date as text", "'n/a'", "wells", "loc_chgd", "wsn", "1", 1, kLocation},
    {"a top's date as a blob", "x'40e5'", "zdata", "chgd", "zone_id, item_id, wsn", "zone_id = 1",
     1, kFmTop},
    {"a log's date as text", "'2026-03-05'", "log_data", "chgd", "lsn, wsn", "1", 1, kLog},
    {"a stream's date as text", "'recent'", "prod_chgd", "chgd", "wsn, stream_id", "1", 1,
     kMoProd},
};

TEST_F(DbChecksTest, ChangeDatesThatAreNotNumbersAreReportedWhileTheNumericOnesStillCount) {
    ROVAZ_SQLITE_ONLY("a server's change-date columns hold numbers only");
    const damage::ProjectCopy cleanCopy = Copy("clean-scan");
    const ScanResult clean = Scan(cleanCopy, false);
    ASSERT_TRUE(clean.Errors().empty());
    ASSERT_FALSE(clean.databaseFailed);
    for (const NotANumberCase& c : kNotANumberCases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(clean.typeCounts[static_cast<std::size_t>(c.code)], c.rows);
        const damage::ProjectCopy copy = Copy(std::string("nan-") + c.column + c.table);
        const std::string keys = "(" + std::string(c.keys) + ")";
        const std::string chosen = "SELECT " + std::string(c.keys) + " FROM " + c.table +
                                   " WHERE " + c.where + " AND " + InWindow(c.column) +
                                   " ORDER BY " + c.keys + " LIMIT " + std::to_string(c.rows);
        ASSERT_EQ(QueryText(copy.db, "SELECT count(*) FROM (" + chosen + ")"),
                  std::to_string(c.rows));
        damage::Exec(copy.db, "UPDATE " + std::string(c.table) + " SET " + c.column + " = " +
                                  c.value + " WHERE " + keys + " IN (" + chosen + ")");

        const ScanResult r = Scan(copy, false);
        // the change file of a scan that skipped rows is not published
        const std::vector<std::string> errors = r.Errors();
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], std::string("Change Dates Not Numbers: ") + c.table + "." + c.column +
                                 " (" + std::to_string(c.rows) +
                                 (c.rows == 1 ? " row)" : " rows)"));
        EXPECT_EQ(errors[1].rfind("Change File Not Written: ", 0), 0u) << errors[1];
        EXPECT_NE(errors[1].find(" (database error)"), std::string::npos) << errors[1];
        EXPECT_TRUE(r.databaseFailed);
        // every other record is still found; the altered rows are the only ones missing
        for (std::size_t code = 0; code < kTypeSlots; ++code)
            EXPECT_EQ(r.typeCounts[code],
                      clean.typeCounts[code] -
                          (static_cast<std::int32_t>(code) == c.code ? c.rows : 0))
                << "code " << code;
    }
}

// ---- the integrity check ----

// Two leaf pages of the wells table swapped: the structure SQLite checks is
// broken (row ids out of order), but every read the scans make walks on without an
// error and the scan ends with fewer records or none missed at all, without a word.
TEST_F(DbChecksTest, ASwappedPageIsCaughtByTheCheckAndOnlyByIt) {
    ROVAZ_SQLITE_ONLY("damage to an SQLite file");
    const damage::ProjectCopy copy = Copy("swapped");
    const std::vector<std::uint32_t> leaves = damage::LeafPagesOf(copy.db, "wells");
    ASSERT_GE(leaves.size(), 4u);
    damage::SwapPages(copy.db, leaves[leaves.size() / 4], leaves[leaves.size() * 3 / 4]);
    fs::copy_file(copy.db, copy.db.parent_path() / "before.db");

    const ScanResult unchecked = Scan(copy, false);
    EXPECT_TRUE(unchecked.Errors().empty()) << "the scans saw the damage themselves";
    ASSERT_TRUE(unchecked.changeFileWritten);
    fs::remove(copy.db.parent_path() / "RovazAvivChanges.txt");

    const ScanResult checked = Scan(copy, true);
    const std::vector<std::string> after = checked.AfterOpening();
    ASSERT_EQ(after.size(), 4u) << ::testing::PrintToString(checked.lines);
    EXPECT_EQ(after[0].rfind("####ERROR#### Database Check Failed: ", 0), 0u) << after[0];
    EXPECT_NE(after[0].find("out of order"), std::string::npos) << after[0];
    EXPECT_EQ(std::vector<std::string>(after.begin() + 1, after.end()),
              (std::vector<std::string>{"", kFixedNowText, "Total Elapse Time 00:00:00"}));
    EXPECT_EQ(checked.errorCount, 1);
    EXPECT_EQ(checked.changeCount, 0);
    EXPECT_FALSE(checked.changeFileWritten);
    // the check only reads: the file is as it was, and it opens again after
    const ScanResult again = Scan(copy, false);
    EXPECT_TRUE(again.Errors().empty());
}

// On a clean database the check passes with one line and changes nothing else; on
// a server there is nothing of ours to check, which one plain line says.
TEST_F(DbChecksTest, ACleanDatabasePassesTheCheckAndTheScanIsUnchanged) {
    const damage::ProjectCopy copy = Copy("checked-clean");
    rovaz_test::PointIniAtTestStore(copy.ini);
    const ScanResult plain = Scan(copy, false);
    const ScanResult checked = Scan(copy, true);
    ASSERT_TRUE(plain.Errors().empty());
    EXPECT_TRUE(checked.Errors().empty());
    const std::string line = rovaz_test::ServerStore()
                                 ? "Database Check: nothing to check on a server project"
                                 : "Database Check Passed";
    std::vector<std::string> expected = plain.lines;
    const auto opening = std::find(expected.begin(), expected.end(), "Opening Project...");
    ASSERT_NE(opening, expected.end());
    expected.insert(opening + 1, line);
    EXPECT_EQ(checked.lines, expected);
    EXPECT_EQ(checked.typeCounts, plain.typeCounts);
    EXPECT_GT(plain.changeCount, 100);
}

}  // namespace
}  // namespace scan::testing
