// A scan of a generated sample project with the well data file option on: the file
// holds every keyword of the format, one block per changed well in WSN order, and
// the change file is left sorted by well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data_types.h"
#include "export_fixture.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "project_builder_records.h"
#include "sample_project.h"
#include "scan_context.h"

namespace {

namespace fs = std::filesystem;
using export_test::ReadBytes;
using export_test::SplitCrLf;

// Unlike ExportFixture, this runs the whole ScanProject over a generated project, with writing the
// well data file turned on, so the export is driven by a real change file.
class SampleExport : public ::testing::Test {
  protected:
    // A fixed seed and a fixed day keep the generated project and its change window the same on
    // every run.
    void SetUp() override {
        savedCwd_ = fs::current_path();
        sample::Options o;
        o.dir = dir_.path();
        o.name = "sample";
        o.wells = 250;
        o.seed = 11;
        o.days = 7;
        o.today = sample::SerialDay(2025, 6, 30);
        o.changedShare = 0.6;
        o.logShare = 0.3;
        summary_ = sample::BuildSampleProject(o);
        ctx_.Log = &log_;
        ctx_.RunErrorCount = &runErrors_;
        // Every data type is scanned, so each section writer of the export can be reached.
        options_ = scan::EveryDataType();
    }
    void TearDown() override {
        kovra::KOVRA_Term();
        std::error_code ec;
        fs::current_path(savedCwd_, ec);
    }

    // The library is started and ended around each scan. The earlier directory is put back
    // afterwards, because opening a project makes its data directory current. The window ends
    // three quarters of a day after summary_.today. Clearing the log first keeps a second Scan
    // from showing the lines of the first.
    void Scan() {
        log_.ClearLines();
        kovra::KOVRA_Init(nullptr, "");
        scan::ScanProject(ctx_, summary_.iniPath.string(), options_, summary_.firstWindowDay,
                          summary_.today + 0.75, /*writeWellDataFile=*/true,
                          /*sortRecords=*/false, "");
        kovra::KOVRA_Term();
        fs::current_path(savedCwd_);
    }

    // The keywords of the data lines and how often each appears.
    std::map<std::string, int> Keywords(const std::vector<std::string>& lines) const {
        // The keyword is the text before the first comma. A line with no comma, such as LOGEND,
        // counts whole, since find gives npos and substr then takes it all. Blank lines and "!"
        // lines are skipped.
        std::map<std::string, int> k;
        for (const std::string& l : lines) {
            if (!l.empty() && l[0] != '!') ++k[l.substr(0, l.find(','))];
        }
        return k;
    }

    export_test::TempDir dir_;
    fs::path savedCwd_;
    sample::Summary summary_;
    scan::ScanContext ctx_;
    scan::PlainRunLog log_;
    std::int32_t runErrors_ = 0;
    scan::ScanOptionSet options_{};
};

TEST_F(SampleExport, ScanWithExportWritesEveryKeywordAndSortsTheChangeFile) {
    Scan();
    ASSERT_EQ(ctx_.ErrorCount, 0);
    const std::vector<std::string>& report = log_.Lines();
    // "File Completed" appears only when the export ran to its end.
    EXPECT_NE(std::find(report.begin(), report.end(), "File Completed"), report.end());

    const fs::path kov = summary_.dataDir / "RovazAvivChanges.kov";
    ASSERT_TRUE(fs::exists(kov));
    const std::string text = ReadBytes(kov);
    const std::vector<std::string> lines = SplitCrLf(text);
    const std::map<std::string, int> keywords = Keywords(lines);
    for (const char* k :
         {"VERSION", "WELL",    "WELLNAME", "OPERATOR", "LEASE",   "SYMBOL",  "DATUM",
          "TD",      "FIELD",   "FMATTD",   "PRODFM",   "REMARKS", "SURFXY",  "BOTXY",
          "TEXLOC1", "TEXLOC2", "OFFLOC1",  "OFFLOC2",  "CONLOC1", "CONLOC2", "NELOC",
          "SURVEY",  "SURVREC", "SURVEND",  "CASING",   "LINER",   "CEMENT",  "PERF",
          "PDTESTA", "PDTESTB", "TREAT",    "FMTESTA",  "FMTESTB", "RECOV",   "SHOW",
          "CORE",    "TOP",     "ZONEITEM", "PROD",     "LOGHDR",  "LOGDATA", "LOGEND"}) {
        EXPECT_GT(keywords.count(k), 0u) << "no " << k << " line";
    }
    EXPECT_EQ(keywords.count("SURFLL"), 0u);  // map coordinates: byte 5 of the projection is 0
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "!MAP PROJECTION INFO:") != lines.end());

    // one block per changed well, in ascending WSN order, each opened by the
    // separator and the WELL line; the change file sorted by WSN and code
    const std::vector<std::string> changes =
        SplitCrLf(ReadBytes(summary_.dataDir / "RovazAvivChanges.txt"));
    // Every change line must end in CR LF. A last piece without one would carry "<no CRLF>" and
    // make this count one too high.
    ASSERT_EQ(static_cast<std::int32_t>(changes.size()), ctx_.ChangeCount);
    std::vector<std::int64_t> keys;
    std::set<std::int32_t> wells;
    for (const std::string& c : changes) {
        // atoi stops at the first comma, so this reads the WSN, and the next call reads the code
        // that follows it.
        const std::int32_t wsn = std::atoi(c.c_str());
        const std::int32_t code = std::atoi(c.c_str() + c.find(',') + 1);
        // WSN times 1000 plus the code sorts by WSN first, then by code, as long as codes stay
        // below 1000. For example, WSN 100 with code 20 gives 100020.
        keys.push_back(static_cast<std::int64_t>(wsn) * 1000 + code);
        wells.insert(wsn);
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const std::string separator = "!" + std::string(53, '-');
    // One separator per distinct WSN in the change file, so no changed well is left out or written
    // twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), separator), static_cast<long>(wells.size()));
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == separator) {
            EXPECT_EQ(lines[i + 1].rfind("WELL,\"", 0), 0u) << i;
        }
    }
    // LOGDATA lines hold at most ten samples
    for (const std::string& l : lines) {
        if (l.rfind("LOGDATA", 0) == 0) {
            // A LOGDATA line with ten samples has exactly ten commas, one after the keyword and
            // one before each later sample.
            EXPECT_LE(std::count(l.begin(), l.end(), ','), 10) << l;
        }
    }
}

TEST_F(SampleExport, LatitudeLongitudeProjectionWritesSurfllAndBotll) {
    {
        // The inner block ends the builders, so the projection is written out and the project
        // closed before Scan opens it.
        kovra::ProjectBuilder pb = kovra::ProjectBuilder::OpenExisting(summary_.dataDir);
        kovra::RecordBuilder rb(pb);
        kovra::ProjectionData proj;
        proj.latLong = true;
        proj.system = "Geographic";
        proj.datum = "WGS84";
        rb.SetProjection(proj);
    }
    Scan();
    ASSERT_EQ(ctx_.ErrorCount, 0);
    const std::map<std::string, int> keywords =
        Keywords(SplitCrLf(ReadBytes(summary_.dataDir / "RovazAvivChanges.kov")));
    EXPECT_GT(keywords.count("SURFLL"), 0u);
    EXPECT_GT(keywords.count("BOTLL"), 0u);
    EXPECT_EQ(keywords.count("SURFXY"), 0u);
    EXPECT_EQ(keywords.count("BOTXY"), 0u);
}

}  // namespace
