// The kept database error of the open project and the read transaction: a read
// that fails is kept with SQLite's message and the database file, whatever entry
// point met it; a read transaction sees one state of the database; a lock held
// by another connection is waited for, then kept as busy.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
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

struct KeptError {
    std::int32_t kind;
    std::string message;
    std::string file;
};

KeptError LastError() {
    char message[512];
    char file[1024];
    std::memset(message, 'x', sizeof message);
    std::memset(file, 'x', sizeof file);
    const std::int32_t kind = KOVRA_LastError(message, sizeof message, file, sizeof file);
    return {kind, message, file};
}

// Runs SQL on the project database through a connection of another program.
class Other {
  public:
    explicit Other(const fs::path& db) { sqlite3_open(db.c_str(), &db_); }
    ~Other() {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) & 0xff; }

  private:
    sqlite3* db_ = nullptr;
};

class KeptErrorTest : public ProjectFixture {
  protected:
    void SetUp() override {
        ROVAZ_SQLITE_ONLY("damage, locks and schema changes made to the file");
        ProjectFixture::SetUp();
        B().Begin();
        B().AddZone(1, "TOPS");
        B().AddZoneField(1, 1, 'Z', "A", "a");
        B().AddLog(7, "GR");
        B().Commit();
        AddWells(1, 2000);
        B().SetDateChanged(5, TableId::Casing, 0, 45100);
    }
    void TearDown() override {
        detail::SetBusyTimeoutMs(0);
        ProjectFixture::TearDown();
    }
    fs::path Db() const { return DataDir() / kProjectDatabaseFileName; }
};

TEST_F(KeptErrorTest, CleanReadsKeepNoError) {
    Open();
    std::vector<std::int32_t> wells(static_cast<std::size_t>(SVDBGetWSNCount(1)));
    EXPECT_EQ(SVDBGetWSNListC(wells.data()), 2000);
    std::vector<char> rec(WellRec::Size);
    for (std::int32_t w : wells)
        SVDBGetWellRec(w, rec.data());
    EXPECT_EQ(SVDBGetDateChanged(5, TableId::Casing, 0), 45100);
    EXPECT_EQ(SVDBGetDateChanged(6, TableId::Casing, 0), 0) << "no entry is no error";
    const KeptError e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_OK);
    EXPECT_EQ(e.message, "");
    EXPECT_EQ(fs::path(e.file), fs::absolute(Db()));
}

// A table dropped by another program while the project is open: the statement
// no longer prepares, the entry point answers "nothing", and the error is kept.
// Only the first error is kept; clearing it makes room for the next.
TEST_F(KeptErrorTest, FailedPrepareIsKeptFirstErrorWinsAndClearingResets) {
    Open();
    {
        Other other(Db());
        ASSERT_EQ(other.Exec("DROP TABLE log_defs; DROP TABLE zones"), SQLITE_OK);
    }
    std::int32_t lsns[4];
    EXPECT_EQ(SVDBLogGetLSNList(4, lsns), 0);
    std::int32_t zones[4];
    EXPECT_EQ(SVDBGetZoneList(4, 0, zones), 0);
    KeptError e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_ERROR);
    EXPECT_EQ(e.message, "no such table: log_defs");
    EXPECT_EQ(fs::path(e.file), fs::absolute(Db()));

    KOVRA_ClearError();
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
    std::vector<char> def(ZoneDefRec::Size);
    SVDBGetZoneDef(1, def.data());
    e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_ERROR);
    EXPECT_EQ(e.message, "no such table: zones");

    // Buffers too small get a cut, terminated text.
    char small[8];
    EXPECT_EQ(KOVRA_LastError(small, sizeof small, nullptr, 0), KOVRA_DB_ERROR);
    EXPECT_EQ(std::string(small), "no such");
}

// Damaged pages met while reading rows: the reads that hit them answer fewer
// rows or nothing, and the error is kept.
TEST_F(KeptErrorTest, DamagedPageMetWhileReadingIsKept) {
    builder_->Close();
    builder_.reset();
    {
        Other other(Db());
        ASSERT_EQ(other.Exec("PRAGMA journal_mode = DELETE"), SQLITE_OK);
    }
    // zeros over the last leaf page of the wells (the open reads the first only)
    std::vector<std::int64_t> pages;
    {
        sqlite3* h = nullptr;
        sqlite3_open(Db().c_str(), &h);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "SELECT pageno FROM dbstat WHERE name = 'wells' AND pagetype = 'leaf'",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            pages.push_back(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        sqlite3_close(h);
    }
    ASSERT_GE(pages.size(), 3u);
    {
        std::fstream f(Db(), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char header[18] = {};
        f.read(reinterpret_cast<char*>(header), sizeof header);
        const std::int64_t pageSize = (header[16] << 8) | header[17];
        std::string zeros(static_cast<std::size_t>(pageSize), '\0');
        f.seekp((pages.back() - 1) * pageSize);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    ASSERT_EQ(KOVRA_Open(DataDir().c_str()), KOVRA_OK);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
    std::vector<char> rec(WellRec::Size);
    int read = 0;
    for (std::int32_t w = 1; w <= 2000; ++w) {
        SVDBGetWellRec(w, rec.data());
        if (GetInt32(rec.data(), 0) == w) ++read;
    }
    EXPECT_LT(read, 2000);
    const KeptError e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_ERROR);
    EXPECT_EQ(e.message, "database disk image is malformed");
    EXPECT_EQ(fs::path(e.file), fs::absolute(Db()));
    // The next open starts without it.
    KOVRA_Close();
    ASSERT_EQ(KOVRA_Open(DataDir().c_str()), KOVRA_OK);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
}

// Inside a read transaction the reads see the state at its start, whatever
// another connection commits; after it they see the change.
TEST_F(KeptErrorTest, ReadTransactionSeesOneStateUntilItEnds) {
    Open();
    ASSERT_EQ(KOVRA_BeginRead(), KOVRA_DB_OK);
    EXPECT_EQ(SVDBGetDateChanged(5, TableId::Casing, 0), 45100);
    {
        Other other(Db());
        ASSERT_EQ(other.Exec("UPDATE datechgd SET date = 45200 WHERE wsn = 5;"
                             " DELETE FROM wells WHERE wsn > 1000"),
                  SQLITE_OK);
    }
    EXPECT_EQ(SVDBGetWSNCount(1), 2000);
    EXPECT_EQ(SVDBGetDateChanged(5, TableId::Casing, 0), 45100);
    std::int32_t found[4];
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Casing, 0, 4, 45100, 45100, found), 1);
    KOVRA_EndRead();
    EXPECT_EQ(SVDBGetWSNCount(1), 1000);
    EXPECT_EQ(SVDBGetDateChanged(5, TableId::Casing, 0), 45200);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
}

// A rollback-journal database whose write lock another connection holds past
// the wait: the read transaction does not begin and the error is kept as busy.
TEST_F(KeptErrorTest, ReadTransactionWaitsThenKeepsBusy) {
    builder_->Close();
    builder_.reset();
    {
        Other other(Db());
        ASSERT_EQ(other.Exec("PRAGMA journal_mode = DELETE"), SQLITE_OK);
    }
    ASSERT_EQ(KOVRA_Open(DataDir().c_str()), KOVRA_OK);
    detail::SetBusyTimeoutMs(150);
    Other other(Db());
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(KOVRA_BeginRead(), KOVRA_DB_BUSY);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
        << "the lock is waited for";
    const KeptError e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_BUSY);
    EXPECT_EQ(e.message, "database is locked");
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    KOVRA_ClearError();
    EXPECT_EQ(KOVRA_BeginRead(), KOVRA_DB_OK);
    EXPECT_EQ(SVDBGetWSNCount(1), 2000);
    KOVRA_EndRead();
}

// The write transaction takes the write lock at its start: held by another
// connection past the wait, the start fails as busy and no write follows.
TEST_F(KeptErrorTest, WriteTransactionTakesTheLockAtItsStart) {
    Open();
    detail::SetBusyTimeoutMs(150);
    Other other(Db());
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    SVDBStartTransaction();
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_BUSY);
    ASSERT_EQ(other.Exec("ROLLBACK"), SQLITE_OK);
    KOVRA_ClearError();
    SVDBStartTransaction();
    SVDBSetDateChanged(0, TableId::Log, 7, 45300);
    SVDBCommit(1);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::Log, 7), 45300);
}

// SQLite meets some damage only while comparing keys during a seek; it reports
// it through its error log (sqlite3_log) and the seek answers "not found"
// without failing the statement. Such a report while the project is open is
// its error too; one before the open is not.
TEST_F(KeptErrorTest, CorruptionReportedOnlyThroughSqlitesLogIsKept) {
    sqlite3_log(SQLITE_CORRUPT, "damage met by another file before the open");
    Open();
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
    sqlite3_log(SQLITE_WARNING, "only a warning");
    sqlite3_log(SQLITE_BUSY, "a lock another connection met");
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
    sqlite3_log(SQLITE_CORRUPT, "database corruption at line 1 of [test]");
    const KeptError e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_ERROR);
    EXPECT_EQ(e.message, "database disk image is malformed");
    KOVRA_ClearError();
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
}

// A failed write is kept like a failed read.
TEST_F(KeptErrorTest, FailedWriteIsKept) {
    Open();
    {
        Other other(Db());
        ASSERT_EQ(other.Exec("CREATE TRIGGER no_writes BEFORE INSERT ON datechgd"
                             " BEGIN SELECT RAISE(ABORT, 'read only project'); END"),
                  SQLITE_OK);
    }
    SVDBStartTransaction();
    SVDBSetDateChanged(0, TableId::Log, 7, 45300);
    SVDBCommit(1);
    const KeptError e = LastError();
    EXPECT_EQ(e.kind, KOVRA_DB_ERROR);
    EXPECT_EQ(e.message, "read only project");
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::Log, 7), 0);
}

}  // namespace
