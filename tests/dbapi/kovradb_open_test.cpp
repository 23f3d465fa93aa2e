// Opening and closing projects, the current directory, WSN list files and the
// confirmation boxes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_test_util.h"
#include "project_builder.h"

namespace fs = std::filesystem;
using namespace kovra;
using namespace kovra::test;

namespace {

// Opens its own connection to the file, runs the SQL and closes the connection before asserting,
// so a failing statement still releases the file and the failure shows SQLite's message.
void SqlExec(const fs::path& db, const char* sql) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(h, sql, nullptr, nullptr, &err);
    // The message is copied before sqlite3_free releases err; a null err, which is what success
    // gives here, becomes an empty string.
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(h);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Builds a small valid project in dir/data and returns the data directory.
fs::path MakeProject(const fs::path& dir, int wells = 5) {
    // Builds a project with wells 1 to wells, each with the id "WELL-n", 300 characters of remarks
    // and the date 45000 + n, inside dir/data beside the ini file.
    auto b = ProjectBuilder::Create(dir / "p.ini", "data");
    b.Begin();
    for (int w = 1; w <= wells; ++w) {
        WellHeader h;
        h.wsn = w;
        h.wellId = "WELL-" + std::to_string(w);
        h.remarks = std::string(300, 'r');
        b.AddWell(h, 45000 + w);
    }
    b.Commit();
    b.Close();
    return dir / "data";
}

// Each test starts with the library initialized. TearDown closes before it terminates, so the
// cleanup also holds for a test that leaves a project open or already terminated the library.
class OpenTest : public ::testing::Test {
  protected:
    void SetUp() override { KOVRA_Init(nullptr, ""); }
    void TearDown() override {
        KOVRA_Close();
        KOVRA_Term();
    }
    CwdGuard cwd_;
    TempDir dir_;
};

// The data directory becomes current at open and stays current through SVSetPublicDir. Close puts
// back the exact former path, compared without canonical, and leaves no project to count.
TEST_F(OpenTest, OpensValidProjectAndMakesDataDirectoryCurrentUntilClose) {
    fs::path data = MakeProject(dir_.path());
    fs::path before = fs::current_path();
    ASSERT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK);
    // Both sides go through canonical so that symlinks or other spellings of the temporary path do
    // not make equal directories compare unequal.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(data));
    SVSetPublicDir();
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(data));
    EXPECT_EQ(SVDBGetWSNCount(1), 5);
    KOVRA_Close();
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(SVDBGetWSNCount(1), 0) << "no project is open after close";
}

// A relative path is resolved against the current directory, so "data" here means dir_/data. Close
// then returns to dir_.
TEST_F(OpenTest, RelativeProjectPathIsTakenFromCurrentDirectory) {
    MakeProject(dir_.path());
    fs::current_path(dir_.path());
    ASSERT_EQ(KOVRA_Open("data"), KOVRA_OK);
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir_.path() / "data"));
    KOVRA_Close();
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir_.path()));
}

// A second open while one project is open is refused with KOVRA_ERR_ALREADY_OPEN and leaves the
// first project current. After a close, the other project opens and shows its own count of 2
// wells.
TEST_F(OpenTest, TwoProjectsOneAfterTheOtherEachBecomeCurrent) {
    TempDir other;
    fs::path a = MakeProject(dir_.path());
    fs::path b = MakeProject(other.path(), 2);
    fs::path start = fs::current_path();
    ASSERT_EQ(KOVRA_Open(a.c_str()), KOVRA_OK);
    EXPECT_EQ(KOVRA_Open(b.c_str()), KOVRA_ERR_ALREADY_OPEN);
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(a));
    KOVRA_Close();
    ASSERT_EQ(KOVRA_Open(b.c_str()), KOVRA_OK);
    EXPECT_EQ(SVDBGetWSNCount(1), 2);
    KOVRA_Close();
    EXPECT_EQ(fs::current_path(), start);
}

// After KOVRA_Term, KOVRA_Open is refused until KOVRA_Init runs again. TearDown's close and term
// then run on a library that is initialized again.
TEST_F(OpenTest, NotInitializedIsRefused) {
    fs::path data = MakeProject(dir_.path());
    KOVRA_Term();
    EXPECT_EQ(KOVRA_Open(data.c_str()), KOVRA_ERR_NOT_INITIALIZED);
    KOVRA_Init(nullptr, "");
    EXPECT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK);
}

// Term alone also closes the open project and restores the directory, and a new Init lets the same
// project open again.
TEST_F(OpenTest, TermClosesAnOpenProjectAndRestoresDirectory) {
    fs::path data = MakeProject(dir_.path());
    fs::path before = fs::current_path();
    ASSERT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK);
    KOVRA_Term();
    EXPECT_EQ(fs::current_path(), before);
    KOVRA_Init(nullptr, "");
    EXPECT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK);
}

// Each damaged or missing project gives its own code, leaves nothing open and
// the current directory unchanged.
struct FailCase {
    // The name is passed to SCOPED_TRACE, so a failing expectation says which case broke.
    const char* name;
    // The exact KOVRA_Open result expected for this case.
    std::int32_t code;
    // Prepares dir (holding a valid project in dir/data) and returns the path to open.
    std::string (*prepare)(const fs::path& dir);
    // What KOVRA_OpenFailureDetail names (the table or column a schema lacks).
    const char* detail = "";
};

std::string DataOf(const fs::path& dir) {
    return (dir / "data").string();
}
fs::path DbOf(const fs::path& dir) {
    return dir / "data" / kProjectDatabaseFileName;
}

// Every prepare starts from a valid 400-well project in dir/data and damages it or points
// elsewhere. The lambdas capture nothing, so they convert to the plain function pointer in
// FailCase.
const FailCase kFailCases[] = {
    {"missing directory", KOVRA_ERR_NO_DIRECTORY,
     [](const fs::path& dir) { return (dir / "nowhere").string(); }},
    {"empty path", KOVRA_ERR_NO_DIRECTORY, [](const fs::path&) { return std::string(); }},
    {"path is a file", KOVRA_ERR_NO_DIRECTORY,
     [](const fs::path& dir) { return DbOf(dir).string(); }},
    {"missing database file", KOVRA_ERR_NO_DATABASE,
     [](const fs::path& dir) {
         // The directory exists but holds no database file, which must give NO_DATABASE rather
         // than NO_DIRECTORY.
         fs::remove(DbOf(dir));
         return DataOf(dir);
     }},
    {"text file renamed to the database name", KOVRA_ERR_NOT_KOVRA,
     [](const fs::path& dir) {
         fs::remove(DbOf(dir));
         WriteFile(DbOf(dir),
                   "PublicDir=C:\\KOVRA\\DATA\r\nthis is plain text, not a database\r\n");
         return DataOf(dir);
     }},
    {"empty database file", KOVRA_ERR_NOT_KOVRA,
     [](const fs::path& dir) {
         fs::remove(DbOf(dir));
         WriteFile(DbOf(dir), "");
         return DataOf(dir);
     }},
    {"directory in place of the database file", KOVRA_ERR_NOT_KOVRA,
     [](const fs::path& dir) {
         fs::remove(DbOf(dir));
         fs::create_directory(DbOf(dir));
         return DataOf(dir);
     }},
    {"SQLite database of another application", KOVRA_ERR_NOT_KOVRA,
     [](const fs::path& dir) {
         fs::remove(DbOf(dir));
         // A well-formed SQLite file that lacks the project tables is refused as NOT_KOVRA, not as
         // a schema error.
         SqlExec(DbOf(dir), "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
         return DataOf(dir);
     }},
    {"KOVRA database missing a table", KOVRA_ERR_SCHEMA,
     [](const fs::path& dir) {
         // Only this table is gone, so the open is refused as SCHEMA and the detail names the
         // missing table.
         SqlExec(DbOf(dir), "DROP TABLE zdata;");
         return DataOf(dir);
     },
     "no table \"zdata\""},
    {"KOVRA database missing a column", KOVRA_ERR_SCHEMA,
     [](const fs::path& dir) {
         SqlExec(DbOf(dir), "ALTER TABLE wells DROP COLUMN name2;");
         return DataOf(dir);
     },
     "no column \"name2\" in table \"wells\""},
    {"path longer than SQLite takes", KOVRA_ERR_PATH_TOO_LONG,
     [](const fs::path& dir) {
         // Three nested components of 200 characters each give a path of more than 600 characters
         // below dir. The directories really exist, so the refusal comes from the length and not
         // from a missing directory.
         fs::path deep = dir;
         for (char c : {'a', 'b', 'c'})
             deep /= std::string(200, c);
         fs::create_directories(deep);
         return deep.string();
     }},
    {"newer schema version", KOVRA_ERR_NEWER_SCHEMA,
     [](const fs::path& dir) {
         // user_version 99 is above the readable range 1 to 1, so the open reports NEWER_SCHEMA;
         // version 0 in the next case falls below the range and gets its own code.
         SqlExec(DbOf(dir), "PRAGMA user_version = 99;");
         return DataOf(dir);
     },
     "the project is of schema version 99; this program reads versions 1 to 1"},
    {"no schema version", KOVRA_ERR_SCHEMA_VERSION,
     [](const fs::path& dir) {
         SqlExec(DbOf(dir), "PRAGMA user_version = 0;");
         return DataOf(dir);
     },
     "the project is of schema version 0; this program reads versions 1 to 1"},
    {"truncated database", KOVRA_ERR_DAMAGED,
     [](const fs::path& dir) {
         // Cutting the file to half its size keeps a valid header, yet the open must report
         // DAMAGED.
         auto size = fs::file_size(DbOf(dir));
         fs::resize_file(DbOf(dir), size / 2);
         return DataOf(dir);
     }},
    {"garbage over the schema page", KOVRA_ERR_DAMAGED,
     [](const fs::path& dir) {
         std::fstream f(DbOf(dir), std::ios::in | std::ios::out | std::ios::binary);
         // Offset 100 is just past SQLite's 100-byte file header, so the header stays intact while
         // the rest of page 1, which holds the schema, is overwritten.
         f.seekp(100);
         std::string junk(3000, '\xA5');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
         return DataOf(dir);
     }},
};

// Each case gets a fresh temporary project. After the refusal the test checks the code, the detail
// text, the unchanged directory and that nothing is open. It then opens a good project to show
// that the failure left the library usable.
TEST_F(OpenTest, EachFailureHasItsCodeAndLeavesNothingOpen) {
    for (const FailCase& c : kFailCases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        MakeProject(d.path(), 400);
        std::string path = c.prepare(d.path());
        fs::path before = fs::current_path();
        EXPECT_EQ(KOVRA_Open(path.c_str()), c.code);
        EXPECT_STREQ(KOVRA_OpenFailureDetail(), c.detail);
        EXPECT_EQ(fs::current_path(), before);
        EXPECT_EQ(SVDBGetWSNCount(1), 0);
        // The library is still usable: a valid project opens next.
        TempDir ok;
        fs::path good = MakeProject(ok.path());
        ASSERT_EQ(KOVRA_Open(good.c_str()), KOVRA_OK);
        KOVRA_Close();
        EXPECT_EQ(fs::current_path(), before);
    }
}

// Damaged pages anywhere in the file: the open either refuses with a code or
// succeeds, and every read afterwards answers without crashing.
TEST_F(OpenTest, RandomlyDamagedDatabasesNeverCrash) {
    TempDir src;
    {
        auto b = ProjectBuilder::Create(src.path() / "p.ini", "data");
        b.Begin();
        b.AddZone(1, "TOPS");
        b.AddZoneField(1, 1, 'Z', "A", "a");
        b.AddLog(1, "GR");
        b.AddProdStream(1, "OIL");
        for (int w = 1; w <= 300; ++w) {
            WellHeader h;
            h.wsn = w;
            h.name1 = "WELL " + std::to_string(w);
            h.remarks = std::string(w % 50, 'x');
            b.AddWell(h, 45000 + w % 10);
            b.SetLocationChangeDate(w, 45000 + w % 7);
            b.SetDateChanged(w, TableId::Casing, 0, 45000 + w % 5);
            b.SetZoneValue(1, 1, w, ZoneValue{1.0 * w, "t", ""}, 45000 + w % 3);
            LogData d;
            d.samples.assign(40, 1.5);
            b.SetLogData(w, 1, d, 45000 + w % 4);
            ProdMonths m;
            m.fill(1);
            b.SetProdYear(w, 1, 2020, m, 45000);
        }
        b.Commit();
    }
    const fs::path clean = src.path() / "data" / kProjectDatabaseFileName;
    const auto size = fs::file_size(clean);
    // The fixed seed makes the 30 rounds of damage the same on every run, so a crash can be
    // reproduced.
    std::mt19937 rng(99);
    const std::int32_t allowed[] = {KOVRA_OK,          KOVRA_ERR_NOT_KOVRA,   KOVRA_ERR_SCHEMA_VERSION,
                                    KOVRA_ERR_CANNOT_OPEN, KOVRA_ERR_DAMAGED, KOVRA_ERR_SCHEMA,
                                    KOVRA_ERR_NEWER_SCHEMA};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        TempDir d;
        fs::create_directory(d.path() / "data");
        const fs::path db = d.path() / "data" / kProjectDatabaseFileName;
        fs::copy_file(clean, db);
        {
            std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
            // Each copy gets 40 random bytes written at random offsets. The offsets may repeat or
            // land in the header, so a round can end in any of the allowed codes.
            for (int k = 0; k < 40; ++k) {
                f.seekp(static_cast<std::streamoff>(rng() % size));
                char c = static_cast<char>(rng());
                f.write(&c, 1);
            }
        }
        // Any code outside allowed fails the round. Only a round that opened goes on to the reads.
        std::int32_t rc = KOVRA_Open((d.path() / "data").c_str());
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), rc), std::end(allowed)) << rc;
        if (rc != KOVRA_OK) continue;
        std::int32_t n = SVDBGetWSNCount(1);
        // A negative count is treated as zero, and the extra slot keeps the buffer from being
        // empty, so data() always points at storage.
        std::vector<std::int32_t> list(static_cast<std::size_t>(std::max(n, 0)) + 1);
        // The list call's own result drives the loop below, not the earlier count.
        n = SVDBGetWSNListC(list.data());
        std::vector<unsigned char> rec(WellRec::Size);
        for (std::int32_t i = 0; i < n; ++i) {
            SVDBGetWellRec(list[i], rec.data());
            SVDBGetZData(1, 1, list[i], rec.data());
            SVDBGetDateChanged(list[i], TableId::Casing, 0);
            SVDBLogGetChangeDate(list[i], 1);
            KDate dt;
            SVDBGetLocChangeDate(list[i], &dt);
            SVDBLogGetDataHdr(list[i], 1, rec.data());
            std::vector<double> samples(40);
            SVDBLogGetData(list[i], 1, 40, nullptr, nullptr, nullptr, nullptr, nullptr,
                           samples.data());
            SVDBMoProdGetData(list[i], 1, 2020, rec.data());
        }
        std::vector<std::int32_t> out(list.size());
        // The date range 0 to 1e6 is wide enough to take every stored date. These calls need only
        // return without crashing; their answers are not checked.
        SVDBQueryDateChanged(TableId::Casing, 0, n, 0, 1e6, out.data());
        SVDBQueryDataModifiedByDate(1, n, 0, 1e6, out.data(), 0, 0);
        SVDBFindWellsWithZoneItem(1, 1, -n, list.data());
        KOVRA_Close();
    }
}

// The other connection keeps an exclusive lock and holds an uncommitted write. The open must fail
// as BUSY, without changing the directory, and succeed once that connection commits and closes.
TEST_F(OpenTest, LockedDatabaseCannotBeOpened) {
    fs::path data = MakeProject(dir_.path());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((data / kProjectDatabaseFileName).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
                           " UPDATE wells SET symbol = 'x' WHERE wsn = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::path before = fs::current_path();
    detail::SetBusyTimeoutMs(200);  // the real wait is half a minute
    EXPECT_EQ(KOVRA_Open(data.c_str()), KOVRA_ERR_BUSY);
    // The timeout is reset before the second open, so that open runs with a busy timeout of 0
    // rather than 200 ms.
    detail::SetBusyTimeoutMs(0);
    EXPECT_EQ(fs::current_path(), before);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK) << "opens once the lock is gone";
}

// The builder keeps its connection to the file while KOVRA_Open runs. The open succeeds and the
// date the builder wrote is already visible.
TEST_F(OpenTest, ProjectOpenInAnEditingApplicationCanBeScanned) {
    fs::path data = MakeProject(dir_.path());
    auto editor = ProjectBuilder::OpenExisting(data);
    editor.SetDateChanged(3, TableId::Casing, 0, 45010);
    ASSERT_EQ(KOVRA_Open(data.c_str()), KOVRA_OK);
    EXPECT_EQ(SVDBGetDateChanged(3, TableId::Casing, 0), 45010);
}

// ---- confirmation boxes ----

TEST(ConfirmTest, WithoutHandlerBothBoxesAnswerCancel) {
    // Without a handler both boxes answer -1, which the tests treat as cancel.
    SetConfirmHandler(nullptr);
    EXPECT_EQ(GetOKCancel(nullptr, "Start Project Scan?", "x"), -1);
    EXPECT_EQ(GetYesNoCancel(nullptr, "Save Default Command File?", "x"), -1);
}

// The handler gets the owner pointer, the box kind and both texts unchanged, carriage return
// included. Its answer is then normalized per box. OK/Cancel keeps only 1 and turns any other
// value into -1. Yes/No/Cancel keeps 1 and 0 and turns the rest into -1, so 2 or -7 gives -1 in
// both.
TEST(ConfirmTest, HandlerReceivesOwnerKindAndTextsAndAnswersAreNormalized) {
    struct Seen {
        WindowHandle owner;
        ConfirmKind kind;
        std::string q, t;
    };
    std::vector<Seen> seen;
    std::int32_t answer = 1;
    SetConfirmHandler(
        [&](WindowHandle o, ConfirmKind k, const std::string& q, const std::string& t) {
            seen.push_back({o, k, q, t});
            return answer;
        });
    int owner = 0;
    EXPECT_EQ(GetOKCancel(&owner, "Populate Date Table?", "line1\rline2"), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].owner, &owner);
    EXPECT_EQ(seen[0].kind, ConfirmKind::OKCancel);
    EXPECT_EQ(seen[0].q, "Populate Date Table?");
    EXPECT_EQ(seen[0].t, "line1\rline2");

    struct Case {
        std::int32_t handler, okCancel, yesNoCancel;
    };
    const Case cases[] = {{1, 1, 1}, {0, -1, 0}, {-1, -1, -1}, {2, -1, -1}, {-7, -1, -1}};
    for (const Case& c : cases) {
        answer = c.handler;
        EXPECT_EQ(GetOKCancel(nullptr, "q", "t"), c.okCancel) << c.handler;
        EXPECT_EQ(GetYesNoCancel(nullptr, "q", "t"), c.yesNoCancel) << c.handler;
    }
    EXPECT_EQ(seen.back().kind, ConfirmKind::YesNoCancel);
    // Null texts reach the handler as empty strings.
    GetOKCancel(nullptr, nullptr, nullptr);
    EXPECT_EQ(seen.back().q, "");
    SetConfirmHandler(nullptr);
}

// ---- WSN list files ----

struct WsnCase {
    const char* name;
    std::string content;
    std::vector<std::int32_t> expected;  // empty: the file yields 0 wells
};

// A file gives either its whole list or nothing at all: a single bad line, such as junk, a
// decimal, WSN 0 or a value outside 32 bits, empties the result. Blanks, tabs, CR LF, blank lines
// and a leading byte order mark are skipped. A duplicate is kept only at its first place.
const WsnCase kWsnCases[] = {
    {"one per line", "1\n2\n3\n", {1, 2, 3}},
    {"CR LF, blank lines, blanks and tabs", "\r\n1\r\n\r\n  2  \r\n\t3\t\r\n   \r\n", {1, 2, 3}},
    {"last line without line end", "10\n20", {10, 20}},
    {"signs and 32-bit bounds",
     "+4\n-5\n2147483647\n-2147483648\n",
     {4, -5, 2147483647, -2147483647 - 1}},
    {"file order kept", "30\n10\n20\n", {30, 10, 20}},
    {"duplicates taken once at first place", "5\n3\n5\n3\n7\n", {5, 3, 7}},
    {"byte order mark skipped",
     "\xEF\xBB\xBF"
     "7\n8\n",
     {7, 8}},
    {"empty file", "", {}},
    {"only blank lines", "\n\r\n  \n\t\n", {}},
    {"junk line", "1\nabc\n3\n", {}},
    {"number with trailing junk", "1\n2x\n", {}},
    {"two numbers on a line", "1 2\n", {}},
    {"decimal number", "1.5\n", {}},
    {"WSN 0", "1\n0\n", {}},
    {"above 32 bits", "2147483648\n", {}},
    {"below 32 bits", "-2147483649\n", {}},
    {"sign alone", "-\n", {}},
};

class WsnListTest : public ProjectFixture {};

// A null buffer makes SVLoadWSNList only count the numbers. The second call loads into a buffer
// with two extra slots set to -99, and the first of those must keep its -99.
TEST_F(WsnListTest, FileContentsGiveTheListOrNothing) {
    AddWells(1, 3);
    Open();
    for (const WsnCase& c : kWsnCases) {
        SCOPED_TRACE(c.name);
        fs::path f = dir_.path() / "list.txt";
        WriteFile(f, c.content);
        std::int32_t n = SVLoadWSNList(f.c_str(), 1000000, nullptr, 0);
        ASSERT_EQ(n, static_cast<std::int32_t>(c.expected.size()));
        std::vector<std::int32_t> got(c.expected.size() + 2, -99);
        EXPECT_EQ(SVLoadWSNList(f.c_str(), n, got.data(), 0), n);
        for (std::int32_t i = 0; i < n; ++i)
            EXPECT_EQ(got[i], c.expected[i]) << i;
        EXPECT_EQ(got[n], -99) << "nothing written past the capacity";
    }
}

// The capacity limits both counting and loading to the first entries, here 1, 2 and 3, and a
// capacity of 0 or -1 gives 0.
TEST_F(WsnListTest, CapacityCutsCountingAndLoading) {
    fs::path f = dir_.path() / "list.txt";
    WriteFile(f, "1\n2\n3\n4\n5\n");
    EXPECT_EQ(SVLoadWSNList(f.c_str(), 3, nullptr, 0), 3);
    std::vector<std::int32_t> got(4, -99);
    EXPECT_EQ(SVLoadWSNList(f.c_str(), 3, got.data(), 0), 3);
    EXPECT_EQ(got, (std::vector<std::int32_t>{1, 2, 3, -99}));
    EXPECT_EQ(SVLoadWSNList(f.c_str(), 0, got.data(), 0), 0);
    EXPECT_EQ(SVLoadWSNList(f.c_str(), -1, nullptr, 0), 0);
}

// A missing file, an empty path, a null path and a directory each give 0 instead of an error.
TEST_F(WsnListTest, MissingFileOrNoPathYieldsNothing) {
    EXPECT_EQ(SVLoadWSNList((dir_.path() / "none.txt").c_str(), 1000000, nullptr, 0), 0);
    EXPECT_EQ(SVLoadWSNList("", 1000000, nullptr, 0), 0);
    EXPECT_EQ(SVLoadWSNList(nullptr, 1000000, nullptr, 0), 0);
    EXPECT_EQ(SVLoadWSNList(dir_.path().c_str(), 1000000, nullptr, 0), 0) << "a directory";
}

// dir_ is current when the project opens, and the open then makes DataDir current. "wells.lst" is
// still read from dir_, giving 2 and 3, not the 1 from the file of the same name in the project's
// folder.
TEST_F(WsnListTest, RelativePathMeansTheFolderTheRunStartedInNotTheProject) {
    AddWells(1, 3);
    fs::current_path(dir_.path());
    WriteFile(dir_.path() / "wells.lst", "2\n3\n");
    WriteFile(DataDir() / "wells.lst", "1\n");  // the same name in the project's folder
    Open();
    ASSERT_EQ(fs::canonical(fs::current_path()), fs::canonical(DataDir()));
    std::vector<std::int32_t> got(2);
    EXPECT_EQ(SVLoadWSNList("wells.lst", 2, got.data(), 0), 2);
    EXPECT_EQ(got, (std::vector<std::int32_t>{2, 3}));
}

}  // namespace
