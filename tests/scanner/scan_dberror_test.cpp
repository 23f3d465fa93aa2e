// Database errors during a project's scan, export and date table population:
// damaged and altered databases, a database locked by another connection, and
// the reason line after a refused open. A read that fails must give an error
// line, never fewer change records that pass for a complete answer.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_types.h"
#include "db_damage.h"
#include "ini_profile.h"
#include "kovradb_internal.h"
#include "pg_store.h"
#include "sample_project.h"
#include "scan_context.h"
#include "scans_test_util.h"

namespace scan::testing {
namespace {

using TypeLabelCode = std::int32_t;
const std::vector<DataType> kEveryCode = DataTypeCodes();
const ScanOptionSet kEveryType = EveryDataType();

constexpr const char* kErrorPrefix = "####ERROR#### ";

// A plain run log that runs a hook on every line, before keeping it.
class HookLog : public PlainRunLog {
  public:
    void LogLine(const std::string& text) override {
        if (onLine) onLine(text);
        PlainRunLog::LogLine(text);
    }
    std::function<void(const std::string&)> onLine;
};

// A connection of another program to the project database.
class OtherConnection {
  public:
    explicit OtherConnection(const fs::path& db) {
        if (sqlite3_open(db.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    }
    ~OtherConnection() {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    int Exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) & 0xff;
    }
    sqlite3* Db() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

// Sets the library's wait for a lock for one test.
class BusyWait {
  public:
    explicit BusyWait(int ms) { kovra::detail::SetBusyTimeoutMs(ms); }
    ~BusyWait() { kovra::detail::SetBusyTimeoutMs(0); }
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;
};

struct ScanResult {
    std::vector<std::string> lines;
    std::vector<std::string> records;  // the change file, sorted
    std::int32_t changeCount = 0;
    std::int32_t errorCount = 0;
    std::int32_t runErrorCount = 0;
    bool wellDataFile = false;
    bool changeFile = false;        // a change file is there
    ScanOptionSet finished{};       // the scan context's TypesFinished
    std::vector<std::string> temps;  // temporary output files left in the data folder

    std::vector<std::string> Errors() const {
        std::vector<std::string> e;
        for (const std::string& l : lines)
            if (l.rfind(kErrorPrefix, 0) == 0) e.push_back(l.substr(std::string(kErrorPrefix).size()));
        return e;
    }
    bool HasLine(const std::string& text) const {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// One sample project with data of every type, built once for the whole suite,
// and its clean scan.
class DbErrorTest : public ::testing::Test {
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
        cleanScan_ = new ScanResult(Scan(*clean_));
    }
    static void TearDownTestSuite() {
        delete cleanScan_;
        delete clean_;
        delete summary_;
        delete dir_;
    }

    // A fresh copy of the clean project (rollback journal) in its own folder.
    damage::ProjectCopy Copy(const std::string& name) {
        damage::ProjectCopy c;
        c.ini = dir_->Path() / name / clean_->ini.filename();
        c.db = dir_->Path() / name / clean_->db.parent_path().filename() / clean_->db.filename();
        fs::create_directories(c.db.parent_path());
        fs::copy_file(clean_->ini, c.ini, fs::copy_options::overwrite_existing);
        damage::CopyFile(clean_->db, c.db);
        return c;
    }

    // ScanProject over the recent window with every type, sorting and the well
    // data file; `hook` sees every report line as it is written.
    static ScanResult Scan(const damage::ProjectCopy& c,
                           std::function<void(const std::string&)> hook = nullptr) {
        CwdGuard cwd;
        LibraryScope library;
        ScanHarness h;
        HookLog log;
        log.onLine = std::move(hook);
        h.ctx.Log = &log;
        h.Run(c.ini.string(), kEveryType, summary_->firstWindowDay, summary_->today + 0.75, true,
              true);
        ScanResult r;
        r.lines = log.Lines();
        r.changeCount = h.ctx.ChangeCount;
        r.errorCount = h.ctx.ErrorCount;
        r.runErrorCount = h.runErrorCount;
        r.finished = h.ctx.TypesFinished;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(c.db.parent_path(), ec)) {
            if (e.path().extension() == ".kov") r.wellDataFile = true;
            if (e.path().filename().string().find(".rovaz-tmp") != std::string::npos)
                r.temps.push_back(e.path().filename().string());
        }
        const fs::path changes = ChangeFile(c);
        r.changeFile = fs::exists(changes);
        if (r.changeFile) r.records = ReadLines(changes);
        std::sort(r.records.begin(), r.records.end());
        return r;
    }

    // Runs check in a child process without root's rights: as root, the child
    // drops to nobody, whose way into the copy's folders is opened first. 0 when
    // check held, 1 when not, 2 when the child could not start.
    static int AsUnprivileged(const damage::ProjectCopy& c, const std::function<bool()>& check) {
        const bool root = ::geteuid() == 0;
        if (root) {
            for (const fs::path& p : {dir_->Path(), c.ini.parent_path(), c.db.parent_path()})
                fs::permissions(p, fs::perms::all, fs::perm_options::add);
            fs::permissions(c.ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                            fs::perm_options::add);
        }
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            ::_exit(check() ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
        return WEXITSTATUS(status);
    }

    static fs::path ChangeFile(const damage::ProjectCopy& c) {
        return c.db.parent_path() / "RovazAvivChanges.txt";
    }
    // The error line that says the change file was held back.
    static std::string NotWritten(const damage::ProjectCopy& c) {
        return "Change File Not Written: " + fs::canonical(c.db.parent_path()).string() +
               "/RovazAvivChanges.txt (database error)";
    }

    static TempDir* dir_;
    static sample::Summary* summary_;
    static damage::ProjectCopy* clean_;
    static ScanResult* cleanScan_;
};

TempDir* DbErrorTest::dir_ = nullptr;
sample::Summary* DbErrorTest::summary_ = nullptr;
damage::ProjectCopy* DbErrorTest::clean_ = nullptr;
ScanResult* DbErrorTest::cleanScan_ = nullptr;

TEST_F(DbErrorTest, CleanCopyScansWholeWithoutErrors) {
    EXPECT_EQ(cleanScan_->errorCount, 0);
    EXPECT_GT(cleanScan_->changeCount, 100);
    EXPECT_TRUE(cleanScan_->wellDataFile);
    EXPECT_TRUE(cleanScan_->HasLine("File Completed"));
}

// ---- damaged and altered databases ----

enum class Expect {
    ScanError,    // "Database Error: " during the scans
    ExportError,  // "Database Error: " after the export began; no .kov
    OpenRefused,  // "DB API Open Failed rc=<code>"
    Whole,        // the damage touches nothing the answer needs: the clean answer
};

struct DamageCase {
    const char* name;
    Expect expect;
    std::int32_t openCode;  // for OpenRefused
    std::function<void(const damage::ProjectCopy&, std::mt19937&)> damage;
};

// Leaf pages of a table or index after its first (the open reads the first).
std::vector<std::uint32_t> LaterLeaves(const fs::path& db, const std::string& name) {
    std::vector<std::uint32_t> pages = damage::LeafPagesOf(db, name);
    if (pages.size() > 1) pages.erase(pages.begin(), pages.begin() + 1);
    return pages;
}

void OverwriteMiddleLeaf(const damage::ProjectCopy& c, const std::string& table, damage::Fill fill,
                         std::mt19937& rng) {
    const std::vector<std::uint32_t> pages = LaterLeaves(c.db, table);
    ASSERT_GE(pages.size(), 2u) << table << " is too small to damage past its first page";
    damage::OverwritePage(c.db, pages[pages.size() / 2], fill, rng);
}

void OverwriteLaterLeaves(const damage::ProjectCopy& c, const std::string& table, damage::Fill fill,
                          std::mt19937& rng) {
    const std::vector<std::uint32_t> pages = LaterLeaves(c.db, table);
    ASSERT_GE(pages.size(), 2u) << table << " is too small to damage past its first page";
    for (std::uint32_t p : pages)
        damage::OverwritePage(c.db, p, fill, rng);
}

const DamageCase kDamageCases[] = {
    {"random bytes over a page of the wells", Expect::ScanError, 0,
     [](const damage::ProjectCopy& c, std::mt19937& rng) {
         OverwriteMiddleLeaf(c, "wells", damage::Fill::Random, rng);
     }},
    {"zeros over a page of the wells", Expect::ScanError, 0,
     [](const damage::ProjectCopy& c, std::mt19937& rng) {
         OverwriteMiddleLeaf(c, "wells", damage::Fill::Zeros, rng);
     }},
    {"zeros over the date table's later pages", Expect::ScanError, 0,
     [](const damage::ProjectCopy& c, std::mt19937& rng) {
         OverwriteLaterLeaves(c, "datechgd", damage::Fill::Zeros, rng);
     }},
    {"random bytes over the casing rows only the export reads", Expect::ExportError, 0,
     [](const damage::ProjectCopy& c, std::mt19937& rng) {
         OverwriteLaterLeaves(c, "casings", damage::Fill::Random, rng);
     }},
    // The seed is fixed, so each damage lands on the same bytes every run: the
    // scans are whole and the export meets the damaged page and says so.
    {"random bytes over a page of zone data", Expect::ExportError, 0,
     [](const damage::ProjectCopy& c, std::mt19937& rng) {
         OverwriteMiddleLeaf(c, "zdata", damage::Fill::Random, rng);
     }},
    {"random bytes over the last page", Expect::ExportError, 0,
     [](const damage::ProjectCopy& c, std::mt19937& rng) {
         damage::OverwritePage(c.db, damage::PageCount(c.db), damage::Fill::Random, rng);
     }},
    {"file cut to half its pages", Expect::OpenRefused, kovra::KOVRA_ERR_DAMAGED,
     [](const damage::ProjectCopy& c, std::mt19937&) {
         damage::Truncate(c.db, damage::PageCount(c.db) / 2);
     }},
    {"dropped table of casings", Expect::OpenRefused, kovra::KOVRA_ERR_SCHEMA,
     [](const damage::ProjectCopy& c, std::mt19937&) { damage::Exec(c.db, "DROP TABLE casings"); }},
    {"dropped date table", Expect::OpenRefused, kovra::KOVRA_ERR_SCHEMA,
     [](const damage::ProjectCopy& c, std::mt19937&) { damage::Exec(c.db, "DROP TABLE datechgd"); }},
    {"renamed column of the wells", Expect::OpenRefused, kovra::KOVRA_ERR_SCHEMA,
     [](const damage::ProjectCopy& c, std::mt19937&) {
         damage::Exec(c.db, "ALTER TABLE wells RENAME COLUMN hdr_chgd TO header_changed");
     }},
    {"renamed column of the log data", Expect::OpenRefused, kovra::KOVRA_ERR_SCHEMA,
     [](const damage::ProjectCopy& c, std::mt19937&) {
         damage::Exec(c.db, "ALTER TABLE log_data RENAME COLUMN samples TO curve");
     }},
    {"renamed table of shows", Expect::OpenRefused, kovra::KOVRA_ERR_SCHEMA,
     [](const damage::ProjectCopy& c, std::mt19937&) {
         damage::Exec(c.db, "ALTER TABLE shows RENAME TO shows_old");
     }},
    // An index is a matter of speed only: without it the answer is the same.
    {"dropped index of the date table", Expect::Whole, 0,
     [](const damage::ProjectCopy& c, std::mt19937&) {
         damage::Exec(c.db, "DROP INDEX datechgd_range");
     }},
};

TEST_F(DbErrorTest, DamagedAndAlteredDatabasesGiveAnErrorLineNeverFewerRecords) {
    std::mt19937 rng(20261214);
    int index = 0;
    for (const DamageCase& dc : kDamageCases) {
        SCOPED_TRACE(dc.name);
        const damage::ProjectCopy c = Copy("damage" + std::to_string(index++));
        dc.damage(c, rng);
        if (::testing::Test::HasFatalFailure()) return;
        const ScanResult r = Scan(c);
        const std::vector<std::string> errors = r.Errors();
        const std::string dbError = "Database Error: ";
        auto isDbError = [&](const std::string& e) {
            return e.rfind(dbError, 0) == 0 && e.find(" (" + c.db.string() + ")") != std::string::npos;
        };
        // Every error is counted for the project and the run (a batch run then exits 1).
        EXPECT_EQ(r.errorCount, static_cast<std::int32_t>(errors.size()));
        EXPECT_EQ(r.runErrorCount, r.errorCount);
        switch (dc.expect) {
            case Expect::ScanError: {
                ASSERT_EQ(errors.size(), 2u);
                EXPECT_TRUE(isDbError(errors[0])) << errors[0];
                EXPECT_NE(errors[0].find("malformed"), std::string::npos) << errors[0];
                EXPECT_EQ(errors[1], NotWritten(c));
                EXPECT_FALSE(r.wellDataFile);
                EXPECT_FALSE(r.changeFile);
                EXPECT_TRUE(r.HasLine("### 2 ERRORS ###"));
                break;
            }
            case Expect::ExportError: {
                ASSERT_EQ(errors.size(), 2u);
                EXPECT_TRUE(isDbError(errors[0])) << errors[0];
                EXPECT_EQ(errors[1], NotWritten(c));
                // The scans were whole; the export met the damage and left no file,
                // and the change file that would go with it is held back as well.
                EXPECT_FALSE(r.changeFile);
                for (const TypeLabelCode code : kEveryCode)
                    EXPECT_TRUE(r.finished[static_cast<std::size_t>(code)]) << code;
                auto exportAt = std::find_if(r.lines.begin(), r.lines.end(), [](const auto& l) {
                    return l.rfind("===> Writing Kovra ASCII File...", 0) == 0;
                });
                auto errorAt = std::find(r.lines.begin(), r.lines.end(), kErrorPrefix + errors[0]);
                EXPECT_LT(exportAt, errorAt);
                EXPECT_FALSE(r.HasLine("File Completed"));
                EXPECT_FALSE(r.wellDataFile);
                break;
            }
            case Expect::OpenRefused:
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_EQ(errors[0], "DB API Open Failed rc=" + std::to_string(dc.openCode));
                EXPECT_FALSE(r.wellDataFile);
                EXPECT_EQ(r.changeCount, 0);
                break;
            case Expect::Whole:
                EXPECT_TRUE(errors.empty());
                EXPECT_EQ(r.records, cleanScan_->records);
                EXPECT_TRUE(r.wellDataFile);
                break;
        }
    }
}

// Damage that SQLite reports only through its error log (met while comparing
// keys during a seek, the statement going on as if the key were absent) is a
// database error of the scan as well.
TEST_F(DbErrorTest, DamageSqliteOnlyLogsIsAnErrorLine) {
    const damage::ProjectCopy c = Copy("logged");
    const ScanResult r = Scan(c, [](const std::string& line) {
        if (line.rfind("===> Scanning Tops Records", 0) == 0)
            sqlite3_log(SQLITE_CORRUPT, "database corruption at line 1 of [test]");
    });
    EXPECT_EQ(r.Errors(), (std::vector<std::string>{"Database Error: database disk image is "
                                                    "malformed (" + c.db.string() + ")",
                                                    NotWritten(c)}));
    EXPECT_EQ(r.errorCount, 2);
    EXPECT_FALSE(r.wellDataFile);
}

// A database error that cuts the tops pass short, after the passes before it ran
// whole: the earlier change file stays byte for byte (no short one takes its
// place), the cut pass writes no count line (the error line stands in its place),
// the summary keeps the counts so far, and the passes that were cut or never ran
// are not finished.
TEST_F(DbErrorTest, ErrorCuttingThePassShortLeavesTheEarlierChangeFile) {
    const damage::ProjectCopy c = Copy("cut-at-tops");
    const std::string earlier = "1,10,0,0,20250101\r\n2,40,0,0,20250102\r\n";
    WriteFileText(ChangeFile(c), earlier);
    const ScanResult r = Scan(c, [](const std::string& line) {
        if (line.rfind("===> Scanning Tops Records", 0) == 0)
            sqlite3_log(SQLITE_CORRUPT, "database corruption at line 1 of [test]");
    });
    ASSERT_EQ(r.Errors().size(), 2u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(r.Errors()[1], NotWritten(c));
    EXPECT_EQ(ReadFileText(ChangeFile(c)), earlier);
    EXPECT_EQ(r.temps, std::vector<std::string>{});
    EXPECT_FALSE(r.wellDataFile);
    auto startsWith = [&](const std::string& head) {
        return std::any_of(r.lines.begin(), r.lines.end(),
                           [&](const std::string& l) { return l.rfind(head, 0) == 0; });
    };
    // the passes before the tops counted; the tops pass and those after it did not
    EXPECT_TRUE(startsWith("Number Casings Changed = "));
    EXPECT_TRUE(startsWith("Number Cores Changed = "));
    EXPECT_FALSE(startsWith("Number Tops Changed = "));
    EXPECT_FALSE(startsWith("===> Scanning Zone"));
    EXPECT_TRUE(startsWith("   FM TOPS    = "));
    EXPECT_TRUE(startsWith("   CASING     = "));
    // the scans run in the table's order: those before the tops finished
    bool beforeTops = true;
    for (const DataTypeInfo& type : DataTypes()) {
        if (type.code == kFmTop) beforeTops = false;
        EXPECT_EQ(r.finished[static_cast<std::size_t>(type.code)], beforeTops) << type.code;
    }
    // the error line and the withheld change file are the project's two errors
    EXPECT_TRUE(r.HasLine("### 2 ERRORS ###"));
}

// The same on a server: another connection takes the tops' zone items table with
// an ACCESS EXCLUSIVE lock just before the tops pass and holds it past the wait.
TEST_F(DbErrorTest, ServerLockHeldPastTheWaitInTheTopsPassLeavesTheEarlierChangeFile) {
    if (!rovaz_test::ServerStore()) GTEST_SKIP() << "the server store's run; SQLite: above";
    const damage::ProjectCopy c = Copy("server-lock-at-tops");
    rovaz_test::PointIniAtTestStore(c.ini);
    const std::string conninfo = ini::ReadProfileString(c.ini, "PROJDEF", "DBServer").value_or("");
    const std::string schema = ini::ReadProfileString(c.ini, "PROJDEF", "DBSchema").value_or("");
    ASSERT_FALSE(conninfo.empty());
    const std::string earlier = "3,10,0,0,20250101\r\n";
    WriteFileText(ChangeFile(c), earlier);
    PGconn* other = PQconnectdb(conninfo.c_str());
    ASSERT_EQ(PQstatus(other), CONNECTION_OK) << PQerrorMessage(other);
    BusyWait wait(300);
    bool locked = false;
    const ScanResult r = Scan(c, [&](const std::string& line) {
        if (line.rfind("===> Scanning Tops Records", 0) != 0) return;
        char* quoted = PQescapeIdentifier(other, schema.c_str(), schema.size());
        const std::string sql = "BEGIN; LOCK TABLE " + std::string(quoted) +
                                ".zone_fields IN ACCESS EXCLUSIVE MODE";
        PQfreemem(quoted);
        PGresult* res = PQexec(other, sql.c_str());
        locked = PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    });
    PQclear(PQexec(other, "ROLLBACK"));
    PQfinish(other);
    ASSERT_TRUE(locked);
    const std::vector<std::string> errors = r.Errors();
    ASSERT_EQ(errors.size(), 2u) << ::testing::PrintToString(r.lines);
    EXPECT_EQ(errors[0].rfind("Project Database Busy: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1], NotWritten(c));
    EXPECT_EQ(ReadFileText(ChangeFile(c)), earlier);
    EXPECT_EQ(r.temps, std::vector<std::string>{});
    EXPECT_FALSE(std::any_of(r.lines.begin(), r.lines.end(), [](const std::string& l) {
        return l.rfind("Number Tops Changed = ", 0) == 0;
    }));
    EXPECT_TRUE(r.finished[kCasing]);
    EXPECT_FALSE(r.finished[kFmTop]);
    EXPECT_FALSE(r.finished[kZoneItem]);
}

// ---- a database locked by another connection ----

TEST_F(DbErrorTest, WriterHoldingTheLockWhenTheScanBeginsMakesTheProjectBusy) {
    const damage::ProjectCopy c = Copy("busy-at-start");
    const std::string earlier = "7,10,0,0,20250101\r\n";
    WriteFileText(ChangeFile(c), earlier);
    BusyWait wait(300);
    OtherConnection other(c.db);
    bool locked = false;
    const ScanResult r = Scan(c, [&](const std::string& line) {
        // Right after the open, another program takes the write lock of the
        // rollback-journal database, which keeps readers out.
        if (line == "Project Opened Successfully") locked = other.Exec("BEGIN EXCLUSIVE") == SQLITE_OK;
    });
    ASSERT_TRUE(locked);
    EXPECT_EQ(r.Errors(), (std::vector<std::string>{"Project Database Busy: " + c.db.string(),
                                                    NotWritten(c)}));
    EXPECT_EQ(r.errorCount, 2);
    EXPECT_EQ(r.runErrorCount, 2);
    EXPECT_EQ(r.changeCount, 0);
    EXPECT_FALSE(r.wellDataFile);
    // no empty change file in place of the earlier one, and no count line for a
    // pass that never read
    EXPECT_EQ(ReadFileText(ChangeFile(c)), earlier);
    EXPECT_FALSE(r.HasLine("Number Well Headers Changed = 0"));
    EXPECT_EQ(r.finished, ScanOptionSet{});
}

// A writer arriving while the scan runs cannot lock the scan out, and what it
// commits meanwhile does not show in this scan: the scan and the export read one
// state. For both journal modes.
TEST_F(DbErrorTest, WriterArrivingDuringTheScanChangesNothingOfIt) {
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        const damage::ProjectCopy c = Copy(std::string("busy-midway-") + mode);
        damage::Exec(c.db, std::string("PRAGMA journal_mode = ") + mode);
        BusyWait wait(300);
        OtherConnection other(c.db);
        int exclusive = -1, commit = -1;
        const ScanResult r = Scan(c, [&](const std::string& line) {
            if (line.rfind("===> Scanning Casing Records", 0) != 0) return;
            exclusive = other.Exec("BEGIN EXCLUSIVE");
            if (exclusive == SQLITE_OK) other.Exec("ROLLBACK");
            // then it removes every change date and the wells' header dates
            ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
            ASSERT_EQ(other.Exec("DELETE FROM datechgd; UPDATE wells SET hdr_chgd = NULL,"
                                 " loc_chgd = NULL"),
                      SQLITE_OK);
            commit = other.Exec("COMMIT");
        });
        // The scan's read lock (rollback journal) keeps the exclusive lock away and
        // makes the commit wait; with a write-ahead log the commit goes in.
        EXPECT_EQ(exclusive, std::string(mode) == "WAL" ? SQLITE_OK : SQLITE_BUSY);
        EXPECT_EQ(commit, std::string(mode) == "WAL" ? SQLITE_OK : SQLITE_BUSY);
        EXPECT_TRUE(r.Errors().empty());
        EXPECT_EQ(r.records, cleanScan_->records);
        EXPECT_TRUE(r.wellDataFile);
        if (commit == SQLITE_BUSY) {
            ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
        }
        // The next scan sees the change: the writer's work was real.
        const ScanResult after = Scan(c);
        EXPECT_TRUE(after.Errors().empty());
        EXPECT_LT(after.changeCount, cleanScan_->changeCount / 2);
    }
}

// A server that stops answering in the middle of a scan (the project's backend
// stopped with SIGSTOP after the open) ends the project with an error line
// within the reply timeout, naming the server project by its place.
TEST_F(DbErrorTest, AServerThatStopsAnsweringMidScanEndsTheProjectWithAnErrorLine) {
    if (!rovaz_test::ServerStore()) GTEST_SKIP() << "a server's backend only";
    const damage::ProjectCopy c = Copy("stalled");
    rovaz_test::PointIniAtTestStore(c.ini);
    struct Guard {
        pid_t backend = 0;
        ~Guard() {
            if (backend) ::kill(backend, SIGCONT);
            kovra::store::SetReplyTimeoutMs(0);
        }
    } guard;
    kovra::store::SetReplyTimeoutMs(2000);
    const auto start = std::chrono::steady_clock::now();
    const ScanResult r = Scan(c, [&](const std::string& line) {
        if (guard.backend || line.rfind("===> Scanning Casing Records", 0) != 0) return;
        auto pid = kovra::detail::Conn()->Prepare("SELECT pg_backend_pid()");
        if (pid && pid->Step() == kovra::store::kRow) guard.backend = static_cast<pid_t>(pid->Int(0));
        if (guard.backend) ::kill(guard.backend, SIGSTOP);
    });
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(guard.backend, 0);
    const std::vector<std::string> errors = r.Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Database Error: no answer from the database server within 2 s; the "
                              "connection was given up (host ",
                              0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find("schema \""), std::string::npos) << errors[0];
    EXPECT_LT(took, 30.0) << "a given-up connection fails every later request at once";
}

// ---- the reason after a refused open ----

struct OpenCase {
    const char* name;
    std::int32_t code;
    const char* reason;
    std::function<void(const damage::ProjectCopy&, std::unique_ptr<OtherConnection>&)> prepare;
};

TEST_F(DbErrorTest, RefusedOpenIsFollowedByItsReasonAsAPlainLine) {
    const OpenCase cases[] = {
        {"no database file", kovra::KOVRA_ERR_NO_DATABASE,
         "Reason: the data directory holds no project database file",
         [](const damage::ProjectCopy& c, auto&) { fs::remove(c.db); }},
        {"not a database", kovra::KOVRA_ERR_NOT_KOVRA, "Reason: the file is not a project database",
         [](const damage::ProjectCopy& c, auto&) { WriteFileText(c.db, "plain text\r\n"); }},
        {"damaged", kovra::KOVRA_ERR_DAMAGED, "Reason: the project database is damaged",
         [](const damage::ProjectCopy& c, auto&) { damage::Truncate(c.db, 3); }},
        {"altered schema", kovra::KOVRA_ERR_SCHEMA,
         "Reason: the project database lacks a table or column (altered schema): no table "
         "\"cores\"",
         [](const damage::ProjectCopy& c, auto&) { damage::Exec(c.db, "DROP TABLE cores"); }},
        {"column dropped", kovra::KOVRA_ERR_SCHEMA,
         "Reason: the project database lacks a table or column (altered schema): no column "
         "\"well_id\" in table \"wells\"",
         [](const damage::ProjectCopy& c, auto&) {
             damage::Exec(c.db, "ALTER TABLE wells DROP COLUMN well_id");
         }},
        {"locked", kovra::KOVRA_ERR_BUSY, "Reason: the project database is locked by another program",
         [](const damage::ProjectCopy& c, std::unique_ptr<OtherConnection>& other) {
             other = std::make_unique<OtherConnection>(c.db);
             ASSERT_EQ(other->Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
         }},
        {"unreadable", kovra::KOVRA_ERR_CANNOT_OPEN,
         "Reason: the project database cannot be read (permission or I/O error)",
         [](const damage::ProjectCopy& c, auto&) {
             fs::permissions(c.db, fs::perms::none);
         }},
    };
    BusyWait wait(200);
    int index = 0;
    for (const OpenCase& oc : cases) {
        SCOPED_TRACE(oc.name);
        const damage::ProjectCopy c = Copy("open" + std::to_string(index++));
        std::unique_ptr<OtherConnection> other;
        oc.prepare(c, other);
        if (::testing::Test::HasFatalFailure()) return;
        const std::string failed =
            std::string(kErrorPrefix) + "DB API Open Failed rc=" + std::to_string(oc.code);
        // The open's error line, its reason right after it, and one error counted
        // (the reason is no error line of its own).
        auto holds = [&](const ScanResult& r) {
            auto at = std::find(r.lines.begin(), r.lines.end(), failed);
            return at != r.lines.end() && at + 1 != r.lines.end() && *(at + 1) == oc.reason &&
                   r.errorCount == 1 && r.runErrorCount == 1;
        };
        if (std::string(oc.name) == "unreadable" && ::access(c.db.c_str(), R_OK) == 0) {
            // Root reads any file: the case runs in a child without root's rights,
            // as the program's users run it.
            EXPECT_EQ(AsUnprivileged(c, [&] { return holds(Scan(c)); }), 0);
            fs::permissions(c.db, fs::perms::owner_all);
            continue;
        }
        const ScanResult r = Scan(c);
        EXPECT_TRUE(holds(r)) << ::testing::PrintToString(r.lines);
        std::error_code ec;
        fs::permissions(c.db, fs::perms::owner_all, ec);
    }
}

// Every open code has a text of its own.
TEST(OpenResultTextTest, EachCodeHasItsOwnText) {
    std::vector<std::string> texts;
    for (std::int32_t code = 0; code <= kovra::KOVRA_ERR_SERVER_TIMEOUT; ++code)
        texts.emplace_back(kovra::KOVRA_OpenResultText(code));
    texts.emplace_back(kovra::KOVRA_OpenResultText(999));
    for (const std::string& t : texts)
        EXPECT_FALSE(t.empty());
    std::vector<std::string> sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

// ---- the date table population ----

class PopulationDbErrorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sample::Options o;
        o.dir = dir_.Path();
        o.name = "pop";
        o.wells = 120;
        o.today = sample::SerialDay(2026, 3, 9);
        o.changedShare = 0.3;
        o.logShare = 0.3;
        o.projectDates = false;  // leave the population work to do
        summary_ = sample::BuildSampleProject(o);
    }
    // Project-wide entries (WSN 0) of the zone items and logs.
    int ProjectWideEntries() {
        OtherConnection c(summary_.databasePath);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(c.Db(), "SELECT count(*) FROM datechgd WHERE wsn = 0", -1, &s, nullptr);
        int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        return n;
    }
    std::vector<std::string> Populate(std::int32_t& errors) {
        CwdGuard cwd;
        LibraryScope library;
        ScanHarness h;
        PopulateDateTable(h.ctx, summary_.iniPath.string());
        errors = h.ctx.ErrorCount;
        return h.Lines();
    }

    TempDir dir_;
    sample::Summary summary_;
};

TEST_F(PopulationDbErrorTest, WriterHoldingTheLockPastTheWaitIsAnErrorAndNothingIsStored) {
    const int before = ProjectWideEntries();
    BusyWait wait(300);
    OtherConnection other(summary_.databasePath);
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE; UPDATE wells SET symbol = symbol WHERE wsn < 0"),
              SQLITE_OK);
    std::int32_t errors = 0;
    const std::vector<std::string> lines = Populate(errors);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         kErrorPrefix + ("Project Database Busy: " + summary_.databasePath.string())),
              1);
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    EXPECT_EQ(ProjectWideEntries(), before);
}

// A writer that lets go within the wait is waited for: the population stores
// its entries as if nobody had been there.
TEST_F(PopulationDbErrorTest, WriterLettingGoWithinTheWaitIsWaitedFor) {
    BusyWait wait(20000);
    OtherConnection other(summary_.databasePath);
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE; UPDATE wells SET symbol = 'x' WHERE wsn = 1"), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        other.Exec("COMMIT");
    });
    std::int32_t errors = 0;
    const std::vector<std::string> lines = Populate(errors);
    release.join();
    EXPECT_EQ(errors, 0);
    for (const std::string& l : lines)
        EXPECT_EQ(l.rfind(kErrorPrefix, 0), std::string::npos) << l;
    EXPECT_GT(ProjectWideEntries(), 0);
}

TEST_F(PopulationDbErrorTest, DamagedZoneDataIsAnErrorLine) {
    // Rollback journal, so the file alone holds the pages damaged below.
    damage::Exec(summary_.databasePath, "PRAGMA journal_mode = DELETE");
    std::mt19937 rng(7);
    const std::vector<std::uint32_t> pages = LaterLeaves(summary_.databasePath, "zdata");
    ASSERT_GE(pages.size(), 2u);
    for (std::uint32_t p : pages)
        damage::OverwritePage(summary_.databasePath, p, damage::Fill::Zeros, rng);
    std::int32_t errors = 0;
    const std::vector<std::string> lines = Populate(errors);
    EXPECT_EQ(errors, 1);
    const std::string expected =
        std::string(kErrorPrefix) + "Database Error: database disk image is malformed (" +
        summary_.databasePath.string() + ")";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace scan::testing
