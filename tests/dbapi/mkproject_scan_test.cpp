// A full scan of a sample project: every data type has change records in the
// default window, in both well list modes, and the date table population brings
// back the tops, zone item and log changes of a project built without
// project-wide dates.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data_types.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "sample_project.h"
#include "scan_context.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "mkproject_scan_XXXXXX").string();
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const std::int32_t kToday = sample::SerialDay(2026, 3, 18);

const std::vector<scan::DataType> kAllTypes = scan::DataTypeCodes();

struct ScanResult {
    std::map<int, int> recordsPerType;  // from the change file
    std::set<std::string> lines;
    std::string report;
    std::int32_t errors = 0;
};

// Scans the project for the last seven days, as last-days mode sets the range:
// from the day seven days back through today, both with the pickers' time of day.
ScanResult Scan(const sample::Summary& sum, const std::string& wsnListFile = "") {
    scan::PlainRunLog log;
    std::int32_t runErrors = 0;
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    ctx.Clock = [] { return kToday + 0.5; };
    scan::ScanOptionSet options{};
    for (scan::DataType t : kAllTypes)
        options[static_cast<std::size_t>(t)] = true;
    fs::path saved = fs::current_path();
    kovra::KOVRA_Init(nullptr, "");
    scan::ScanProject(ctx, sum.iniPath.string(), options, kToday - 7 + 0.5, kToday + 0.5, false,
                      true, wsnListFile);
    kovra::KOVRA_Term();
    fs::current_path(saved);

    ScanResult r;
    r.errors = runErrors;
    r.report = log.Text();
    std::ifstream in(sum.dataDir / scan::kDefaultChangeFileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        int wsn, code;
        if (std::sscanf(line.c_str(), "%d,%d,", &wsn, &code) == 2) ++r.recordsPerType[code];
        r.lines.insert(line);
    }
    return r;
}

sample::Options Options(const fs::path& dir) {
    sample::Options o;
    o.dir = dir;
    o.wells = 120;
    o.seed = 4;
    o.today = kToday;
    return o;
}

}  // namespace

TEST(SampleProjectScan, EveryDataTypeHasChangeRecords) {
    TempDir dir;
    sample::Summary sum = sample::BuildSampleProject(Options(dir.path()));
    ScanResult all = Scan(sum);
    EXPECT_EQ(all.errors, 0) << all.report;
    for (scan::DataType t : kAllTypes) {
        EXPECT_GT(all.recordsPerType[t], 0) << "data type " << t << "\n" << all.report;
    }

    // A WSN list of every well finds the same change records.
    fs::path list = dir.path() / "all.lst";
    {
        std::ofstream out(list);
        for (int i = 0; i < 120; ++i)
            out << 1001 + i * 3 << "\n";
    }
    ScanResult listed = Scan(sum, list.string());
    EXPECT_EQ(listed.errors, 0) << listed.report;
    // The list branch of the tops scan reads every well holding an item, so it
    // may find more than the all-wells branch; the other types agree exactly.
    for (scan::DataType t : kAllTypes) {
        if (t == scan::kFmTop) {
            EXPECT_GE(listed.recordsPerType[t], all.recordsPerType[t]);
        } else {
            EXPECT_EQ(listed.recordsPerType[t], all.recordsPerType[t]) << "data type " << t;
        }
    }
}

TEST(SampleProjectScan, DateTablePopulationRestoresZoneAndLogChanges) {
    TempDir dir;
    sample::Options o = Options(dir.path());
    o.projectDates = false;
    sample::Summary sum = sample::BuildSampleProject(o);
    ScanResult before = Scan(sum);
    EXPECT_EQ(before.recordsPerType[scan::kFmTop], 0);
    EXPECT_EQ(before.recordsPerType[scan::kZoneItem], 0);
    EXPECT_EQ(before.recordsPerType[scan::kLog], 0);
    EXPECT_GT(before.recordsPerType[scan::kCasing], 0);

    {
        scan::PlainRunLog log;
        std::int32_t runErrors = 0;
        scan::ScanContext ctx;
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrors;
        ctx.Clock = [] { return kToday + 0.5; };
        fs::path saved = fs::current_path();
        kovra::KOVRA_Init(nullptr, "");
        scan::PopulateDateTable(ctx, sum.iniPath.string());
        kovra::KOVRA_Term();
        fs::current_path(saved);
        EXPECT_EQ(runErrors, 0) << log.Text();
    }
    ScanResult after = Scan(sum);
    for (scan::DataType t : kAllTypes) {
        EXPECT_GT(after.recordsPerType[t], 0) << "data type " << t << "\n" << after.report;
    }
}
