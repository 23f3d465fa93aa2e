// The changed wells read a chunk at a time by set statements give exactly the
// outputs of reading every well by its own statement: the whole scan and export
// of a sample project (every data type; all wells and a WSN list; sorted and
// not) compared byte for byte with set reads off, for chunks of one well, a few
// wells (a chunk ends inside the wells of a section, and the next read starts
// one) and the default. Runs on both stores.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "batch_scan_run.h"
#include "kovradb_internal.h"
#include "pg_test_server.h"
#include "sample_project.h"
#include "server_project.h"
#include "test_store.h"

namespace fs = std::filesystem;

namespace {

const std::int32_t kToday = sample::SerialDay(2026, 3, 18);

// Puts the default set reads back when a test ends, passed or not.
struct RestoreSetReads {
    ~RestoreSetReads() { kovra::detail::SetSetReads(true, 0); }
};

std::string FirstDifference(const std::string& a, const std::string& b) {
    return rovaz_test::FirstDifference(a, b, "one by one", "by sets");
}

class SetReads : public ::testing::Test {
  protected:
    void SetUp() override {
        sample::Options o;
        o.dir = dir_.path();
        o.wells = 150;
        o.seed = 23;
        o.today = kToday;
        sum_ = sample::BuildSampleProject(o);
        ini_ = sum_.iniPath;
        dataDir_ = sum_.dataDir;
        if (rovaz_test::ServerStore()) {
            // The same project copied to the test server.
            const std::string conninfo = rovaz_test::ServerConninfo();
            ASSERT_FALSE(conninfo.empty());
            server_ = rovaz_test::CopySampleToServer(sum_, dir_.path(), conninfo);
            ini_ = server_.ini;
            dataDir_ = server_.dataDir;
        }
        list_ = dir_.path() / "wells.lst";
        std::ofstream out(list_);
        for (int i = 149; i >= 0; i -= 3)  // out of order, every third well
            out << 1001 + i * 3 << "\n";
    }

    rovaz_test::ScanOutputs Scan(bool sort, const std::string& list) {
        return rovaz_test::ScanEveryType(kToday, ini_, dataDir_, sort, list);
    }

    rovaz_test::TempFolder dir_;
    sample::Summary sum_;
    fs::path ini_, dataDir_, list_;
    rovaz_test::ServerCopyOfSample server_;
    RestoreSetReads restore_;
};

TEST_F(SetReads, ChunksOfAnySizeGiveTheOutputsOfReadingEachWellAlone) {
    const struct {
        bool sort;
        bool list;
    } modes[] = {{true, false}, {false, false}, {true, true}, {false, true}};
    for (const auto& mode : modes) {
        const std::string list = mode.list ? list_.string() : "";
        kovra::detail::SetSetReads(false, 0);
        const rovaz_test::ScanOutputs alone = Scan(mode.sort, list);
        ASSERT_EQ(alone.errors, 0) << alone.report;
        ASSERT_NE(alone.kov.find("CASING"), std::string::npos) << alone.report;
        for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{0}}) {
            SCOPED_TRACE("sort " + std::to_string(mode.sort) + ", list " +
                         std::to_string(mode.list) + ", chunk " + std::to_string(chunk));
            kovra::detail::SetSetReads(true, chunk);
            const rovaz_test::ScanOutputs sets = Scan(mode.sort, list);
            EXPECT_EQ(sets.errors, 0) << sets.report;
            EXPECT_TRUE(sets.changes == alone.changes)
                << FirstDifference(alone.changes, sets.changes);
            EXPECT_TRUE(sets.kov == alone.kov) << FirstDifference(alone.kov, sets.kov);
        }
    }
}

}  // namespace
