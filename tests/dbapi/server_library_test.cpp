// What only a project on a server meets: other editors committing on the server
// while the project is open, a lost connection, a row another editor holds locked.
// Each test copies a small project to a schema of the test server of its own.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_types.h"
#include "pg_store.h"
#include "pg_test_server.h"
#include "project_builder.h"
#include "server_project.h"
#include "test_store.h"

namespace fs = std::filesystem;
using namespace kovra;

namespace {

constexpr std::int32_t kZone = 4;

// A second connection to the test server: an editing application.
class Editor {
  public:
    Editor(const std::string& conninfo, const std::string& schema)
        : conn_(PQconnectdb(conninfo.c_str())) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        char* quoted = PQescapeIdentifier(conn_, schema.c_str(), schema.size());
        Run(std::string("SET search_path TO ") + quoted);
        PQfreemem(quoted);
    }
    ~Editor() { PQfinish(conn_); }
    // Runs a statement; its first value, or "" when it gives none.
    std::string Run(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
            << sql << ": " << PQresultErrorMessage(r);
        std::string v = st == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return v;
    }

  private:
    PGconn* conn_;
};

class ServerLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conninfo_ = rovaz_test::ServerConninfo();
        ASSERT_FALSE(conninfo_.empty());
        KOVRA_Init(nullptr, "");
        {
            ProjectBuilder b = ProjectBuilder::Create(dir_.path() / "p.ini", dir_.path() / "data");
            b.Begin();
            b.AddZone(kZone, "Reservoir");
            b.AddZoneField(kZone, 1, 'Z', "Porosity", "PHI");
            for (std::int32_t w = 1; w <= 300; ++w) {
                WellHeader h;
                h.wsn = w;
                h.wellId = "W" + std::to_string(w);
                b.AddWell(h, 45000);
                b.SetZoneValue(kZone, 1, w, ZoneValue{0.1 * w, "T", "r"}, 45000 + w);
                b.SetDateChanged(w, TableId::Casing, 0, 45000 + w);
            }
            b.Commit();
        }
        schema_ = std::make_unique<rovaz_test::ServerSchema>(conninfo_);
        CopyProject(ProjectLocation::InDirectory(dir_.path() / "data"),
                    ProjectLocation::OnServer(conninfo_, schema_->Name()));
    }
    void TearDown() override {
        KOVRA_Close();
        KOVRA_Term();
        detail::SetBusyTimeoutMs(0);
        store::SetReplyTimeoutMs(0);
    }
    // Opens the server project; extra settings go after the connection string.
    void Open(const std::string& extra = "") {
        const std::string info = conninfo_ + (extra.empty() ? "" : " " + extra);
        ASSERT_EQ(KOVRA_OpenServer((dir_.path() / "data").c_str(), info.c_str(),
                                   schema_->Name().c_str()),
                  KOVRA_OK)
            << KOVRA_OpenServerMessage();
    }
    double ValueOf(std::int32_t wsn) {
        std::vector<char> rec(ZDataRec::Size);
        SVDBGetZData(kZone, 1, wsn, rec.data());
        return GetFloat64(rec.data(), ZDataRec::Value);
    }

    rovaz_test::TempFolder dir_;
    std::string conninfo_;
    std::unique_ptr<rovaz_test::ServerSchema> schema_;
};

// Another editor's commits show from the next list call on; inside a read
// transaction the scan keeps reading the state it began with.
TEST_F(ServerLibraryTest, OtherEditorsCommitsAreSeenFromTheNextScanOnNotInsideOne) {
    Open();
    Editor editor(conninfo_, schema_->Name());
    // Read in ascending order, so the values come from a window of wells that
    // holds well 150 too.
    for (std::int32_t w = 1; w < 150; ++w)
        ASSERT_DOUBLE_EQ(ValueOf(w), 0.1 * w);
    editor.Run("UPDATE zdata SET value = 99.5 WHERE wsn = 150 AND zone_id = 4 AND item_id = 1");
    EXPECT_GT(SVDBGetWSNCount(1), 0);  // a scan starts with a list call
    EXPECT_EQ(ValueOf(150), 99.5);

    ASSERT_EQ(KOVRA_BeginRead(), KOVRA_DB_OK);
    EXPECT_EQ(ValueOf(150), 99.5);
    editor.Run("UPDATE zdata SET value = 7.25 WHERE wsn = 150 AND zone_id = 4 AND item_id = 1");
    editor.Run("DELETE FROM zdata WHERE wsn = 151");
    EXPECT_GT(SVDBGetWSNCount(1), 0);
    EXPECT_EQ(ValueOf(150), 99.5) << "one snapshot for the whole read";
    EXPECT_NEAR(ValueOf(151), 15.1, 1e-12);
    KOVRA_EndRead();
    EXPECT_GT(SVDBGetWSNCount(1), 0);
    EXPECT_EQ(ValueOf(150), 7.25);
    EXPECT_EQ(ValueOf(151), NullValue);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
}

// A connection the server drops (restart, network, an administrator) makes every
// later read a kept error, never an empty answer.
TEST_F(ServerLibraryTest, LostConnectionIsAnErrorNeverNoData) {
    const std::string app = "rovaz_lost_" + std::to_string(::getpid());
    Open("application_name=" + app);
    ASSERT_EQ(KOVRA_BeginRead(), KOVRA_DB_OK);
    std::vector<WellDate> before;
    ASSERT_EQ(KOVRA_ZDataChangesInRange(kZone, 1, 45000, 45400, &before), 300);
    Editor admin(conninfo_, schema_->Name());
    EXPECT_EQ(admin.Run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                        " WHERE application_name = '" + app + "'"),
              "1");
    std::vector<WellDate> after;
    EXPECT_EQ(KOVRA_ZDataChangesInRange(kZone, 1, 45000, 45400, &after), -1);
    char message[512], file[512];
    EXPECT_EQ(KOVRA_LastError(message, sizeof message, file, sizeof file), KOVRA_DB_ERROR);
    EXPECT_NE(std::string(message), "");
    EXPECT_NE(std::string(file).find(schema_->Name()), std::string::npos) << file;
    KOVRA_EndRead();
}

// A backend that stops answering in the middle of a scan (stopped with SIGSTOP)
// makes the read a kept error within the reply timeout, and every later read
// fails at once. The error names the project by host, port, database, user and
// schema, never by the connection string.
TEST_F(ServerLibraryTest, ABackendStoppedMidScanIsAKeptErrorWithinTheReplyTimeout) {
    Open("application_name=Zq9marker");
    ASSERT_EQ(KOVRA_BeginRead(), KOVRA_DB_OK);
    std::vector<WellDate> zdata;
    ASSERT_EQ(KOVRA_ZDataChangesInRange(kZone, 1, 45000, 45400, &zdata), 300);
    pid_t backend = 0;
    {
        auto pid = detail::Conn()->Prepare("SELECT pg_backend_pid()");
        ASSERT_TRUE(pid);
        ASSERT_EQ(pid->Step(), store::kRow);
        backend = static_cast<pid_t>(pid->Int(0));
    }
    store::SetReplyTimeoutMs(2000);
    struct GoOn {
        pid_t pid;
        ~GoOn() { ::kill(pid, SIGCONT); }
    } goOn{backend};
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);

    const auto start = std::chrono::steady_clock::now();
    std::vector<WellDate> casing;
    EXPECT_EQ(KOVRA_DatesChangedInRange(static_cast<std::int32_t>(TableId::Casing), 0, 45000, 45400,
                                        &casing),
              -1);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(waited, 6.0) << "the reply timeout bounds the wait";
    char message[512], file[512];
    EXPECT_EQ(KOVRA_LastError(message, sizeof message, file, sizeof file), KOVRA_DB_ERROR);
    EXPECT_STREQ(message, "no answer from the database server within 2 s; the connection was given up");
    const std::string named = file;
    EXPECT_NE(named.find("schema \"" + schema_->Name() + "\""), std::string::npos) << named;
    EXPECT_NE(named.find("database \"postgres\""), std::string::npos) << named;
    EXPECT_EQ(named.find("Zq9marker"), std::string::npos) << "not the connection string: " << named;

    const auto again = std::chrono::steady_clock::now();
    KOVRA_ClearError();
    EXPECT_EQ(KOVRA_ZDataChangesInRange(kZone, 1, 45000, 45400, &zdata), -1);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_ERROR);
    KOVRA_EndRead();
    KOVRA_Close();
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 1.0)
        << "a given-up connection does not wait again";
}

// The open names the table or column a server project's schema lacks.
TEST_F(ServerLibraryTest, ASchemaLackingATableOrColumnIsNamedAtTheOpen) {
    Editor editor(conninfo_, schema_->Name());
    const std::string data = (dir_.path() / "data").string();
    editor.Run("ALTER TABLE wells DROP COLUMN name2");
    EXPECT_EQ(KOVRA_OpenServer(data.c_str(), conninfo_.c_str(), schema_->Name().c_str()),
              KOVRA_ERR_SCHEMA);
    EXPECT_STREQ(KOVRA_OpenFailureDetail(), "no column \"name2\" in table \"wells\"");
    editor.Run("DROP TABLE cores");
    EXPECT_EQ(KOVRA_OpenServer(data.c_str(), conninfo_.c_str(), schema_->Name().c_str()),
              KOVRA_ERR_SCHEMA);
    EXPECT_STREQ(KOVRA_OpenFailureDetail(), "no table \"cores\"");
    // A success leaves nothing to add.
    EXPECT_EQ(KOVRA_OpenServer(data.c_str(), conninfo_.c_str(), "rovaz_no_such_schema"),
              KOVRA_ERR_NO_SCHEMA);
    EXPECT_STREQ(KOVRA_OpenFailureDetail(), "");
}

// The date table population's write waits for a row another editor holds, up
// to the lock wait, and then keeps the failure as busy; nothing is stored.
TEST_F(ServerLibraryTest, WriteBlockedByAnotherEditorPastTheWaitIsBusy) {
    detail::SetBusyTimeoutMs(300);
    Open();
    Editor editor(conninfo_, schema_->Name());
    editor.Run("BEGIN");
    editor.Run("UPDATE datechgd SET date = 1 WHERE wsn = 7 AND table_id = 5");
    SVDBStartTransaction();
    SVDBSetDateChanged(7, TableId::Casing, 0, 46000);
    SVDBCommit(1);
    char message[512];
    EXPECT_EQ(KOVRA_LastError(message, sizeof message, nullptr, 0), KOVRA_DB_BUSY) << message;
    editor.Run("ROLLBACK");
    KOVRA_ClearError();
    EXPECT_EQ(SVDBGetDateChanged(7, TableId::Casing, 0), 45007) << "the blocked write stored nothing";

    // Once the row is free the same write is stored, for every connection.
    SVDBStartTransaction();
    SVDBSetDateChanged(7, TableId::Casing, 0, 46000);
    SVDBCommit(1);
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_OK);
    EXPECT_EQ(editor.Run("SELECT date FROM datechgd WHERE wsn = 7 AND table_id = 5"), "46000");
}

}  // namespace
