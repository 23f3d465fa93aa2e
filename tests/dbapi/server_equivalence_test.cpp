// A project on the test PostgreSQL server scans and exports exactly as its SQLite
// original: the same sample project, with texts holding bytes that are not UTF-8
// (and a NUL), copied to a schema of the server, gives byte-identical change files
// and well data files in all-wells and list mode, with and without the sort; the
// date table population writes the same entries on both.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch_scan_run.h"
#include "data_types.h"
#include "kovradb.h"
#include "pg_test_server.h"
#include "plain_runlog.h"
#include "sample_project.h"
#include "scan_context.h"
#include "server_project.h"
#include "test_store.h"

namespace fs = std::filesystem;

namespace {

const std::int32_t kToday = sample::SerialDay(2026, 3, 18);



using rovaz_test::ExecSql;

// Where two files first differ: the line number and both lines.
std::string FirstDifference(const std::string& a, const std::string& b) {
    return rovaz_test::FirstDifference(a, b, "SQLite", "server");
}

using Outputs = rovaz_test::ScanOutputs;

Outputs Scan(const fs::path& ini, const fs::path& dataDir, bool sort,
             const std::string& wsnList = "") {
    return rovaz_test::ScanEveryType(kToday, ini, dataDir, sort, wsnList);
}

// The date table population of a project, as the hidden command runs it.
std::int32_t Populate(const fs::path& ini, std::string& report) {
    std::int32_t errors = 0;
    report = rovaz_test::RunStep(kToday, errors,
                     [&](scan::ScanContext& ctx) { scan::PopulateDateTable(ctx, ini.string()); });
    return errors;
}

class ServerEquivalence : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        conninfo_ = rovaz_test::ServerConninfo();
        ASSERT_FALSE(conninfo_.empty());
        sample::Options o;
        o.dir = dir_.path();
        o.wells = 150;
        o.seed = 11;
        o.today = kToday;
        o.projectDates = GetParam();
        sum_ = sample::BuildSampleProject(o);
        // Texts no UTF-8 reader would accept, a NUL inside a text, and a split
        // two-byte character where a record field cuts a text.
        ExecSql(sum_.databasePath,
             "UPDATE wells SET name1 = CAST(X'E9FF' AS TEXT) || name1,"
             " remarks = CAST(X'52004E' AS TEXT) || remarks,"
             " operator1 = CAST(X'C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9"
             "C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9C3A9' AS TEXT)"
             " WHERE wsn % 2 = 0;"
             "UPDATE zdata SET text = CAST(X'B0' AS TEXT) || text WHERE wsn % 2 = 0;"
             "UPDATE zone_fields SET name = name || CAST(X'80' AS TEXT);"
             "UPDATE log_defs SET name = CAST(X'FE' AS TEXT) || name;");
        server_ = rovaz_test::CopySampleToServer(sum_, dir_.path(), conninfo_);
        serverDir_ = server_.dataDir;
        serverIni_ = server_.ini;
        list_ = dir_.path() / "wells.lst";
        std::ofstream out(list_);
        // Out of WSN order, with a repeat and a well the project lacks.
        for (int i = 149; i >= 0; i -= 2)
            out << 1001 + i * 3 << "\n";
        out << "1004\n999999\n1004\n";
    }

    void ExpectSame(bool sort, const std::string& list) {
        const Outputs lite = Scan(sum_.iniPath, sum_.dataDir, sort, list);
        const Outputs server = Scan(serverIni_, serverDir_, sort, list);
        EXPECT_EQ(lite.errors, 0) << lite.report;
        EXPECT_EQ(server.errors, 0) << server.report;
        ASSERT_FALSE(lite.changes.empty()) << lite.report;
        ASSERT_FALSE(lite.kov.empty()) << lite.report;
        EXPECT_TRUE(lite.changes == server.changes)
            << "change files differ at " << FirstDifference(lite.changes, server.changes) << "\n"
            << server.report;
        EXPECT_TRUE(lite.kov == server.kov)
            << "well data files differ at " << FirstDifference(lite.kov, server.kov) << "\n"
            << server.report;
        // The bytes that are not UTF-8 reached the file.
        EXPECT_NE(lite.kov.find("\xE9\xFF"), std::string::npos);
    }

    rovaz_test::TempFolder dir_;
    std::string conninfo_;
    sample::Summary sum_;
    fs::path serverDir_, serverIni_, list_;
    rovaz_test::ServerCopyOfSample server_;
};

TEST_P(ServerEquivalence, AllWellsScanAndExportAreByteIdentical) {
    if (!GetParam()) {
        // An imported project: the population fills the project-wide entries on
        // both stores first, through the library's writes.
        std::string liteReport, serverReport;
        EXPECT_EQ(Populate(sum_.iniPath, liteReport), 0) << liteReport;
        EXPECT_EQ(Populate(serverIni_, serverReport), 0) << serverReport;
    }
    ExpectSame(true, "");
    ExpectSame(false, "");
}

TEST_P(ServerEquivalence, ListModeScanAndExportAreByteIdentical) {
    if (!GetParam()) {
        std::string liteReport, serverReport;
        EXPECT_EQ(Populate(sum_.iniPath, liteReport), 0) << liteReport;
        EXPECT_EQ(Populate(serverIni_, serverReport), 0) << serverReport;
    }
    ExpectSame(true, list_.string());
    ExpectSame(false, list_.string());
}

INSTANTIATE_TEST_SUITE_P(ProjectDates, ServerEquivalence, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Kept" : "Populated";
                         });

}  // namespace
