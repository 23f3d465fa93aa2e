// Tests of the sample project generator, read back through the project database
// library's entry points the scans use.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"
#include "sample_project.h"

namespace fs = std::filesystem;
using namespace kovra;

namespace {

class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "mkproject_test_XXXXXX").string();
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

// A fixed day as today, so the tests do not depend on the clock.
const std::int32_t kToday = sample::SerialDay(2026, 3, 18);

sample::Options TinyOptions(const fs::path& dir, std::int32_t wells, std::uint64_t seed) {
    sample::Options o;
    o.dir = dir;
    o.wells = wells;
    o.seed = seed;
    o.today = kToday;
    return o;
}

// The window a scan of the last `days` days uses: from the day `days` days
// before today (midnight) through today.
struct Window {
    double from, thru;
    bool In(double d) const {
        double day = std::floor(d);
        return d != 0 && day >= std::floor(from) && day <= std::floor(thru);
    }
};

// Opens a project's data directory through the library for the duration of a test.
class OpenProject {
  public:
    explicit OpenProject(const fs::path& dataDir) {
        KOVRA_Init(nullptr, "");
        result_ = KOVRA_Open(dataDir.c_str());
    }
    ~OpenProject() {
        if (result_ == KOVRA_OK) KOVRA_Close();
        KOVRA_Term();
    }
    std::int32_t result() const { return result_; }

  private:
    std::int32_t result_;
};

std::vector<std::int32_t> Wells() {
    std::int32_t n = SVDBGetWSNCount(1);
    std::vector<std::int32_t> wells(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) wells.resize(static_cast<std::size_t>(SVDBGetWSNListC(wells.data())));
    return wells;
}

std::vector<std::int32_t> List(const std::function<std::int32_t(std::int32_t*)>& fill) {
    std::vector<std::int32_t> v(50000);
    v.resize(static_cast<std::size_t>(std::max(fill(v.data()), 0)));
    return v;
}

double ZDataDate(std::int32_t zone, std::int32_t item, std::int32_t wsn) {
    std::vector<char> rec(ZDataRec::Size + 1);
    SVDBGetZData(zone, item, wsn, rec.data());
    return GetFloat64(rec.data(), ZDataRec::ChangeDate);
}

// Changes of every kind a scan of the window finds, counted through the library
// the way the scans ask it (bulk queries where the scans use them, the
// project-wide entries in front of tops, zone items and logs).
std::array<std::int64_t, sample::KindCount> ChangesInWindow(const Window& w) {
    std::array<std::int64_t, sample::KindCount> n{};
    std::vector<std::int32_t> wells = Wells();
    std::vector<std::int32_t> changed(wells.size() + 1);
    auto cap = static_cast<std::int32_t>(wells.size());
    n[sample::KindHeader] = SVDBQueryDataModifiedByDate(ModifiedKind::WellHeaders, cap, w.from,
                                                        w.thru, changed.data(), 0, 0);
    n[sample::KindLocation] = SVDBQueryDataModifiedByDate(ModifiedKind::Locations, cap, w.from,
                                                          w.thru, changed.data(), 0, 0);
    const std::pair<int, std::int32_t> tables[] = {
        {sample::KindCasing, TableId::Casing},  {sample::KindLiner, TableId::Liners},
        {sample::KindCement, TableId::Cement},  {sample::KindPerf, TableId::Perfs},
        {sample::KindPdTest, TableId::PdTests}, {sample::KindFmTest, TableId::FmTests},
        {sample::KindShow, TableId::Shows},     {sample::KindCore, TableId::Cores}};
    for (auto [kind, table] : tables) {
        n[kind] = SVDBQueryDateChanged(table, 0, cap, w.from, w.thru, changed.data());
    }
    for (std::int32_t wsn : wells) {
        if (SVDBIsWellDeviated(wsn) && w.In(SVDBGetSurveyChangeDate(wsn))) ++n[sample::KindSurvey];
    }
    double fromDay = std::floor(w.from);
    for (std::int32_t zone : List([](std::int32_t* a) { return SVDBGetZoneList(50000, 999, a); })) {
        for (std::int32_t item :
             List([zone](std::int32_t* a) { return SVDBGetZoneFieldList(zone, 50000, a); })) {
            std::int32_t table = zone == ZoneId::Tops ? TableId::TopsItem : TableId::ZoneItem;
            int kind = zone == ZoneId::Tops ? sample::KindTop : sample::KindZoneItem;
            double d = SVDBGetDateChanged(0, table, item);
            if (d == 0 || std::floor(d) < fromDay) continue;
            for (std::int32_t wsn : wells) {
                if (w.In(ZDataDate(zone, item, wsn))) ++n[kind];
            }
        }
    }
    for (std::int32_t lsn : List([](std::int32_t* a) { return SVDBLogGetLSNList(50000, a); })) {
        double d = SVDBGetDateChanged(0, TableId::Log, lsn);
        if (d == 0 || std::floor(d) < fromDay) continue;
        for (std::int32_t wsn : wells) {
            if (w.In(SVDBLogGetChangeDate(wsn, lsn))) ++n[sample::KindLog];
        }
    }
    std::vector<std::int32_t> streams(100000);
    streams.resize(static_cast<std::size_t>(SVDBMoProdGetIDList(100000, streams.data())));
    for (std::int32_t wsn : wells) {
        for (std::int32_t stream : streams) {
            if (w.In(SVDBMoProdGetChangeDate(wsn, stream))) ++n[sample::KindProduction];
        }
    }
    return n;
}

// True when some well has a location with all three optional blocks and an NE
// location, and some production test has treatments.
bool HasFullLocationAndTreatments() {
    bool fullLocation = false, treatments = false;
    std::vector<char> loc(LocRec::Size), test(PdTestRec::Size);
    for (std::int32_t wsn : Wells()) {
        SVDBGetLocRec(wsn, loc.data());
        if (GetInt32(loc.data(), LocRec::ConKind) == LocRec::ConKindPresent &&
            GetInt32(loc.data(), LocRec::TexKind) == LocRec::TexKindPresent &&
            GetInt32(loc.data(), LocRec::OffKind) == LocRec::OffKindPresent &&
            SVDBGetNELoc(wsn, nullptr))
            fullLocation = true;
        for (std::int32_t next = 0; SVDBPdTestGet(next, 0, wsn, test.data()); next = 1) {
            if (GetInt32(test.data(), PdTestRec::TreatCount) > 0) treatments = true;
        }
    }
    return fullLocation && treatments;
}

// A digest of every table's rows, to compare two projects.
std::string DatabaseContent(const fs::path& db) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    std::ostringstream out;
    for (const std::string& t : tables) {
        out << "[" << t << "]";
        std::string sql = "SELECT * FROM \"" + t + "\"";
        sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const void* b = sqlite3_column_blob(s, c);
                out << "|"
                    << std::string(static_cast<const char*>(b ? b : ""),
                                   static_cast<std::size_t>(sqlite3_column_bytes(s, c)));
            }
            out << "\n";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out.str();
}

}  // namespace

// Every one of the fifteen kinds has changes in the default window, for projects
// so small that only the wells that carry a sure change of each kind provide them.
TEST(SampleProject, EveryKindChangesInTheDefaultWindow) {
    struct Case {
        std::int32_t wells;
        std::uint64_t seed;
    } cases[] = {{1, 1}, {2, 7}, {15, 3}, {60, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wells << " wells, seed " << c.seed);
        TempDir dir;
        sample::Summary sum = sample::BuildSampleProject(TinyOptions(dir.path(), c.wells, c.seed));
        EXPECT_EQ(sum.wells, c.wells);
        OpenProject p(sum.dataDir);
        ASSERT_EQ(p.result(), KOVRA_OK);
        Window w{static_cast<double>(kToday - 7), kToday + 0.5};
        auto found = ChangesInWindow(w);
        EXPECT_TRUE(HasFullLocationAndTreatments()) << "no well with all location blocks";
        for (int k = 0; k < sample::KindCount; ++k) {
            EXPECT_GT(found[k], 0) << sample::KindName(k);
            // The summary tells what a scan finds.
            EXPECT_EQ(found[k], sum.recentChanges[static_cast<std::size_t>(k)])
                << sample::KindName(k);
        }
    }
}

// Change dates outside the window lie before its first day and not on the day
// before it, where a last-days range with a time of day starts.
TEST(SampleProject, OlderChangesLieBeforeTheWindow) {
    TempDir dir;
    sample::Options o = TinyOptions(dir.path(), 80, 5);
    o.days = 3;
    o.changedShare = 0.3;
    sample::Summary sum = sample::BuildSampleProject(o);
    EXPECT_EQ(sum.firstWindowDay, kToday - 2);
    OpenProject p(sum.dataDir);
    ASSERT_EQ(p.result(), KOVRA_OK);
    auto inWindow = ChangesInWindow({static_cast<double>(kToday - 2), kToday + 0.99});
    auto withDayBefore = ChangesInWindow({static_cast<double>(kToday - 3), kToday + 0.99});
    auto dayBefore = ChangesInWindow({static_cast<double>(kToday - 3), kToday - 3 + 0.99});
    auto earlier = ChangesInWindow({static_cast<double>(kToday - 6000), kToday - 4 + 0.99});
    auto future = ChangesInWindow({static_cast<double>(kToday + 1), kToday + 400.0});
    for (int k = 0; k < sample::KindCount; ++k) {
        SCOPED_TRACE(sample::KindName(k));
        EXPECT_GT(inWindow[k], 0);
        EXPECT_EQ(withDayBefore[k], inWindow[k]);
        EXPECT_EQ(future[k], 0);
        EXPECT_EQ(dayBefore[k], 0);
        EXPECT_GT(earlier[k], 0);
    }
}

TEST(SampleProject, WithoutProjectDatesTheProjectWideEntriesAreEmpty) {
    TempDir dir;
    sample::Options o = TinyOptions(dir.path(), 30, 2);
    o.projectDates = false;
    sample::Summary sum = sample::BuildSampleProject(o);
    EXPECT_FALSE(sum.projectDates);
    OpenProject p(sum.dataDir);
    ASSERT_EQ(p.result(), KOVRA_OK);
    Window w{static_cast<double>(kToday - 7), kToday + 0.5};
    auto found = ChangesInWindow(w);
    EXPECT_EQ(found[sample::KindTop], 0);
    EXPECT_EQ(found[sample::KindZoneItem], 0);
    EXPECT_EQ(found[sample::KindLog], 0);
    EXPECT_GT(found[sample::KindCasing], 0);
    // The wells' own dates are there for the date table population to find.
    int zoneChanges = 0, logChanges = 0, entries = 0;
    for (std::int32_t zone : List([](std::int32_t* a) { return SVDBGetZoneList(50000, 999, a); })) {
        for (std::int32_t item :
             List([zone](std::int32_t* a) { return SVDBGetZoneFieldList(zone, 50000, a); })) {
            entries += SVDBGetDateChanged(0, TableId::TopsItem, item) != 0;
            entries += SVDBGetDateChanged(0, TableId::ZoneItem, item) != 0;
            for (std::int32_t wsn : Wells())
                zoneChanges += w.In(ZDataDate(zone, item, wsn));
        }
    }
    for (std::int32_t lsn : List([](std::int32_t* a) { return SVDBLogGetLSNList(50000, a); })) {
        entries += SVDBGetDateChanged(0, TableId::Log, lsn) != 0;
        for (std::int32_t wsn : Wells())
            logChanges += w.In(SVDBLogGetChangeDate(wsn, lsn));
    }
    EXPECT_EQ(entries, 0);
    EXPECT_GT(zoneChanges, 0);
    EXPECT_GT(logChanges, 0);
    EXPECT_EQ(zoneChanges,
              sum.recentChanges[sample::KindTop] + sum.recentChanges[sample::KindZoneItem]);
}

TEST(SampleProject, SameSeedAndDayGiveTheSameProject) {
    TempDir a, b, c;
    sample::Summary sa = sample::BuildSampleProject(TinyOptions(a.path(), 25, 42));
    sample::Summary sb = sample::BuildSampleProject(TinyOptions(b.path(), 25, 42));
    sample::Summary sc = sample::BuildSampleProject(TinyOptions(c.path(), 25, 43));
    std::string ca = DatabaseContent(sa.databasePath);
    EXPECT_FALSE(ca.empty());
    EXPECT_EQ(ca, DatabaseContent(sb.databasePath));
    EXPECT_NE(ca, DatabaseContent(sc.databasePath));
    EXPECT_EQ(sa.recentChanges, sb.recentChanges);
}

TEST(SampleProject, ProjectLayoutAndReplacing) {
    TempDir dir;
    sample::Options o = TinyOptions(dir.path() / "projects", 3, 1);
    o.name = "Field A";
    sample::Summary sum = sample::BuildSampleProject(o);
    EXPECT_EQ(sum.iniPath, dir.path() / "projects" / "Field A.ini");
    EXPECT_TRUE(fs::is_regular_file(sum.databasePath));
    // PublicDir is relative, so the project can move as a whole.
    std::ifstream ini(sum.iniPath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[PROJDEF]\r\nPublicDir=Field A\r\n");

    EXPECT_THROW(sample::BuildSampleProject(o), std::runtime_error);
    o.replace = true;
    o.wells = 5;
    EXPECT_EQ(sample::BuildSampleProject(o).wells, 5);
    OpenProject p(sum.dataDir);
    ASSERT_EQ(p.result(), KOVRA_OK);
    EXPECT_EQ(SVDBGetWSNCount(1), 5);
}

TEST(SampleProject, UnusableOptionsAreRefused) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(sample::Options&)> change;
    } cases[] = {
        {"no wells", [](sample::Options& o) { o.wells = 0; }},
        {"no window", [](sample::Options& o) { o.days = 0; }},
        {"share above 1", [](sample::Options& o) { o.changedShare = 1.5; }},
        {"share not a number", [](sample::Options& o) { o.logShare = std::nan(""); }},
        {"name with a folder", [](sample::Options& o) { o.name = "a/b"; }},
        {"empty name", [](sample::Options& o) { o.name = ""; }},
        {"no folder", [](sample::Options& o) { o.dir = ""; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sample::Options o = TinyOptions(dir.path(), 3, 1);
        c.change(o);
        EXPECT_THROW(sample::BuildSampleProject(o), std::runtime_error);
    }
}

TEST(SampleProject, CivilDatesAndSerialDaysAgree) {
    EXPECT_EQ(sample::SerialDay(1899, 12, 30), 0);
    EXPECT_EQ(sample::SerialDay(1900, 1, 1), 2);
    EXPECT_EQ(sample::SerialDay(1970, 1, 1), 25569);
    EXPECT_EQ(sample::SerialDay(2000, 2, 29), 36585);
    for (std::int32_t s = 0; s < 80000; s += 7) {
        int y, m, d;
        sample::CivilDate(s, y, m, d);
        ASSERT_EQ(sample::SerialDay(y, m, d), s);
    }
}

#ifdef MKPROJECT_PATH
// The command line: options are checked before anything is written.
TEST(SampleProject, CommandLine) {
    TempDir dir;
    std::string tool = MKPROJECT_PATH;
    std::string target = (dir.path() / "p").string();
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"'" + target + "' --wells 0", 2},
        {"'" + target + "' --wells 12x", 2},
        {"'" + target + "' --days", 2},
        {"'" + target + "' --changed-share 2", 2},
        {"'" + target + "' --today 2026-02-30", 2},
        {"'" + target + "' --frobnicate", 2},
        {"'" + target + "' other", 2},
        {"--help", 0},
        {"--version", 0},
        {"'" + target + "' --wells 4 --seed 9 --days 3 --today 2026-03-18 --name t", 0},
        {"'" + target + "' --wells 4 --name t", 1},  // exists already
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        int rc = std::system((tool + " " + c.args + " >/dev/null 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), c.status);
    }
    EXPECT_TRUE(fs::exists(dir.path() / "p" / "t.ini"));
    EXPECT_FALSE(fs::exists(dir.path() / "p" / "sample.ini"));

    // --version answers on standard output with the program's name and version.
    const std::string out = (dir.path() / "version.txt").string();
    ASSERT_EQ(std::system((tool + " --version >'" + out + "'").c_str()), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("kovra-mkproject ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::string("kovra-mkproject ").size());
}
#endif
