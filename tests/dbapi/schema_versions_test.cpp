// Projects of an older schema version: what later versions added reads as empty
// at the open (both stores), scans, exports and copies as such; what the
// project's own version holds is still required, and a newer project is refused.
//
// A later version is simulated with a test history: the program's version is one
// above kSchemaVersion, and that version "added" the cores table, the casings'
// weight (a number without a default: it reads NULL) and the perforations'
// comment (a text NOT NULL DEFAULT ''). A project of kSchemaVersion is made from a
// sample project by dropping them.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "batch_scan_run.h"
#include "kovradb.h"
#include "kovradb_internal.h"
#include "pg_test_server.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "project_builder_records.h"
#include "sample_project.h"
#include "scan_context.h"
#include "schema_versions.h"
#include "server_project.h"
#include "test_store.h"

namespace fs = std::filesystem;
using kovra::detail::kSchemaVersion;

namespace {

constexpr std::int32_t kOld = kSchemaVersion;       // the project's version
constexpr std::int32_t kNew = kSchemaVersion + 1;  // the program's version
const std::int32_t kToday = sample::SerialDay(2026, 3, 18);

// What kNew added.
kovra::detail::SchemaHistory LaterHistory() {
    return {kNew,
            {{kNew, "cores", nullptr}, {kNew, "casings", "weight"}, {kNew, "perforations", "comment"}}};
}

// Makes the library a program of kNew while it lives.
class LaterProgram {
  public:
    LaterProgram() {
        const kovra::detail::SchemaHistory h = LaterHistory();
        kovra::detail::SetSchemaHistoryForTests(&h);
    }
    ~LaterProgram() { kovra::detail::SetSchemaHistoryForTests(nullptr); }
};


using rovaz_test::ExecSql;

// The first value of a query of an SQLite file, as text ("" for none, "NULL").
std::string Value(const fs::path& db, const std::string& sql) {
    sqlite3* h = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(h);
    } else if (sqlite3_step(s) == SQLITE_ROW) {
        const unsigned char* t = sqlite3_column_text(s, 0);
        out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    sqlite3_finalize(s);
    sqlite3_close(h);
    return out;
}

// A connection to a server schema, as an editing application or an
// administrator has it.
class Server {
  public:
    Server(const std::string& conninfo, const std::string& schema)
        : conn_(PQconnectdb(conninfo.c_str())) {
        EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
        char* quoted = PQescapeIdentifier(conn_, schema.c_str(), schema.size());
        Run("SET client_min_messages = warning");
        Run(std::string("SET search_path TO ") + quoted);
        PQfreemem(quoted);
    }
    ~Server() { PQfinish(conn_); }
    std::string Run(const std::string& sql) {
        PGresult* r = PQexec(conn_, sql.c_str());
        const ExecStatusType st = PQresultStatus(r);
        EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
            << sql << ": " << PQresultErrorMessage(r);
        std::string v = st == PGRES_TUPLES_OK && PQntuples(r) > 0
                            ? (PQgetisnull(r, 0, 0) ? "NULL" : PQgetvalue(r, 0, 0))
                            : "";
        PQclear(r);
        return v;
    }

  private:
    PGconn* conn_;
};

using Outputs = rovaz_test::ScanOutputs;

// A batch scan of every data type over the last seven days, with the .kov.
Outputs Scan(const fs::path& ini, const fs::path& dataDir) {
    return rovaz_test::ScanEveryType(kToday, ini, dataDir, true);
}

// Where a project lives for one test: its INI file and data directory (named as
// the sample's, since the .kov names the project by it).
struct Place {
    fs::path ini, dataDir;
    fs::path Db() const { return dataDir / kovra::kProjectDatabaseFileName; }
};

// SQL that turns a project of kNew into one of kOld: what kNew added goes.
std::string AgeSql() {
    return "DROP TABLE cores; ALTER TABLE casings DROP COLUMN weight;"
           " ALTER TABLE perforations DROP COLUMN comment;"
           " UPDATE project_info SET value = '" + std::to_string(kOld) +
           "' WHERE key = 'schema_version'; PRAGMA user_version = " + std::to_string(kOld) + ";";
}

class OlderProjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conninfo_ = rovaz_test::ServerConninfo();
        ASSERT_FALSE(conninfo_.empty());
        sample::Options o;
        o.dir = dir_.path() / "full";
        o.wells = 120;
        o.seed = 5;
        o.today = kToday;
        sum_ = sample::BuildSampleProject(o);
        full_ = {sum_.iniPath, sum_.dataDir};
        // The sample holds what kNew added, so that its absence shows.
        ASSERT_NE(Value(full_.Db(), "SELECT count(*) FROM cores"), "0");
        ASSERT_NE(Value(full_.Db(), "SELECT count(*) FROM casings WHERE weight IS NOT NULL"), "0");
        ASSERT_NE(Value(full_.Db(), "SELECT count(*) FROM perforations WHERE comment <> ''"), "0");
        ExecSql(full_.Db(), "PRAGMA user_version = " + std::to_string(kNew));
        // The project as a program of kOld holds it...
        old_ = SqliteCopy("old");
        ExecSql(old_.Db(), AgeSql());
        // ...and what a program of kNew reads of it: no cores, no weights, no comments.
        reference_ = SqliteCopy("reference");
        ExecSql(reference_.Db(),
             "DELETE FROM cores; UPDATE casings SET weight = NULL;"
             " UPDATE perforations SET comment = '';");
    }

    // A copy of the full project's database in a folder of its own.
    Place SqliteCopy(const std::string& folder) {
        Place p{dir_.path() / folder / "p.ini", dir_.path() / folder / sum_.dataDir.filename()};
        kovra::CopyProject(kovra::ProjectLocation::InDirectory(full_.dataDir),
                           kovra::ProjectLocation::InDirectory(p.dataDir));
        kovra::WriteProjectIni(p.ini, p.dataDir.filename(), kovra::ProjectLocation::InDirectory(p.dataDir));
        return p;
    }

    // A server project in a fresh schema, with its INI file and data directory.
    Place ServerPlace(const std::string& folder, std::unique_ptr<rovaz_test::ServerSchema>& schema) {
        schema = std::make_unique<rovaz_test::ServerSchema>(conninfo_);
        Place p{dir_.path() / folder / "p.ini", dir_.path() / folder / sum_.dataDir.filename()};
        fs::create_directories(p.dataDir);
        kovra::WriteProjectIni(p.ini, p.dataDir.filename(),
                               kovra::ProjectLocation::OnServer(conninfo_, schema->Name()));
        return p;
    }

    // The full project on the server, turned into one of kOld there.
    Place OldServerProject(std::unique_ptr<rovaz_test::ServerSchema>& schema) {
        Place p = ServerPlace("old-server", schema);
        kovra::CopyProject(kovra::ProjectLocation::InDirectory(full_.dataDir),
                           kovra::ProjectLocation::OnServer(conninfo_, schema->Name()));
        Server s(conninfo_, schema->Name());
        s.Run("DROP TABLE cores; ALTER TABLE casings DROP COLUMN weight;"
              " ALTER TABLE perforations DROP COLUMN comment;"
              " UPDATE db_identity SET user_version = " + std::to_string(kOld));
        return p;
    }

    // Scans the project and expects it to read as the reference does.
    void ExpectReadsAsReference(const Place& p, const Outputs& want) {
        const Outputs got = Scan(p.ini, p.dataDir);
        EXPECT_EQ(got.errors, 0) << got.report;
        EXPECT_TRUE(got.changes == want.changes) << got.report;
        EXPECT_TRUE(got.kov == want.kov) << got.report;
    }

    LaterProgram later_;
    rovaz_test::TempFolder dir_;
    std::string conninfo_;
    sample::Summary sum_;
    Place full_, old_, reference_;
};

// The scan and the export of an older project, on SQLite and on the server, give
// byte for byte what the same project gives with the later table empty and the
// later columns at their defaults; the open changes nothing in the project.
TEST_F(OlderProjectTest, ScansAndExportsAsItsContentReadsOnBothStores) {
    const Outputs want = Scan(reference_.ini, reference_.dataDir);
    ASSERT_EQ(want.errors, 0) << want.report;
    ASSERT_FALSE(want.kov.empty()) << want.report;
    // What kNew added reaches the .kov when it is there.
    const Outputs full = Scan(full_.ini, full_.dataDir);
    ASSERT_EQ(full.errors, 0) << full.report;
    ASSERT_FALSE(full.kov == want.kov);

    ExpectReadsAsReference(old_, want);
    EXPECT_EQ(Value(old_.Db(), "PRAGMA user_version"), std::to_string(kOld));
    EXPECT_EQ(Value(old_.Db(), "SELECT count(*) FROM sqlite_master WHERE name = 'cores'"), "0");

    std::unique_ptr<rovaz_test::ServerSchema> schema;
    const Place server = OldServerProject(schema);
    ExpectReadsAsReference(server, want);
    Server s(conninfo_, schema->Name());
    EXPECT_EQ(s.Run("SELECT user_version FROM db_identity"), std::to_string(kOld));
    EXPECT_EQ(s.Run("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = '" +
                    schema->Name() + "' AND tablename = 'cores'"),
              "0");
}

// Through the library: an absent table has no rows, an absent column reads NULL
// (no default) or its default, on both stores.
TEST_F(OlderProjectTest, AbsentTablesReadEmptyAndAbsentColumnsReadTheirDefault) {
    std::unique_ptr<rovaz_test::ServerSchema> schema;
    const Place server = OldServerProject(schema);
    struct Read {
        const char* sql;
        std::string want;
    };
    const std::string casings = Value(old_.Db(), "SELECT count(*) FROM casings");
    const std::string perfs = Value(old_.Db(), "SELECT count(*) FROM perforations");
    const Read reads[] = {
        {"SELECT count(*) FROM cores", "0"},
        {"SELECT count(*) FROM casings WHERE weight IS NULL", casings},
        {"SELECT count(*) FROM perforations WHERE comment IS NOT NULL AND length(comment) = 0",
         perfs},
        // The columns kOld has read as before.
        {"SELECT count(*) FROM casings WHERE depth IS NOT NULL", casings},
    };
    // SQLite; the server; the server for a login whose transactions are read-only
    // unless they say otherwise (the temporary tables are still made).
    const std::string readOnly = conninfo_ + " options='-c default_transaction_read_only=on'";
    const std::vector<const std::string*> stores = {nullptr, &conninfo_, &readOnly};
    for (const std::string* onServer : stores) {
        SCOPED_TRACE(onServer ? *onServer : "SQLite");
        kovra::KOVRA_Init(nullptr, "");
        const fs::path saved = fs::current_path();
        const std::int32_t rc =
            onServer ? kovra::KOVRA_OpenServer(server.dataDir.c_str(), onServer->c_str(),
                                               schema->Name().c_str())
                     : kovra::KOVRA_Open(old_.dataDir.c_str());
        ASSERT_EQ(rc, kovra::KOVRA_OK) << kovra::KOVRA_OpenFailureDetail();
        for (const Read& r : reads) {
            SCOPED_TRACE(r.sql);
            auto s = kovra::detail::Conn()->Prepare(r.sql);
            ASSERT_TRUE(s);
            ASSERT_EQ(s->Step(), kovra::store::kRow);
            EXPECT_EQ(std::to_string(s->Int64(0)), r.want);
        }
        kovra::KOVRA_Close();
        kovra::KOVRA_Term();
        fs::current_path(saved);
    }
    EXPECT_NE(casings, "0");
    EXPECT_NE(perfs, "0");
}

// Copies of an older project, to the server and back and from an older server
// project, are projects of the program's version holding the later table empty
// and the later columns at their defaults: they open as they are and read as
// the reference.
TEST_F(OlderProjectTest, CopiesToTheServerAndBackAtTheProgramsVersion) {
    const Outputs want = Scan(reference_.ini, reference_.dataDir);
    ASSERT_EQ(want.errors, 0) << want.report;

    std::unique_ptr<rovaz_test::ServerSchema> there, olderThere;
    const Place server = ServerPlace("server", there);
    kovra::CopyProject(kovra::ProjectLocation::InDirectory(old_.dataDir),
                       kovra::ProjectLocation::OnServer(conninfo_, there->Name()));
    {
        Server s(conninfo_, there->Name());
        EXPECT_EQ(s.Run("SELECT user_version FROM db_identity"), std::to_string(kNew));
        EXPECT_EQ(s.Run("SELECT count(*) FROM cores"), "0");
        EXPECT_EQ(s.Run("SELECT count(*) FROM casings WHERE weight IS NOT NULL"), "0");
        EXPECT_EQ(s.Run("SELECT count(*) FROM perforations WHERE comment <> ''::bytea"), "0");
    }
    ExpectReadsAsReference(server, want);

    const Place back{dir_.path() / "back" / "p.ini", dir_.path() / "back" / sum_.dataDir.filename()};
    kovra::CopyProject(kovra::ProjectLocation::OnServer(conninfo_, there->Name()),
                       kovra::ProjectLocation::InDirectory(back.dataDir));
    kovra::WriteProjectIni(back.ini, back.dataDir.filename(),
                           kovra::ProjectLocation::InDirectory(back.dataDir));
    EXPECT_EQ(Value(back.Db(), "PRAGMA user_version"), std::to_string(kNew));
    ExpectReadsAsReference(back, want);

    // An older project on the server copies to a file the same way.
    const Place olderServer = OldServerProject(olderThere);
    const Place down{dir_.path() / "down" / "p.ini", dir_.path() / "down" / sum_.dataDir.filename()};
    kovra::CopyProject(kovra::ProjectLocation::OnServer(conninfo_, olderThere->Name()),
                       kovra::ProjectLocation::InDirectory(down.dataDir));
    kovra::WriteProjectIni(down.ini, down.dataDir.filename(),
                           kovra::ProjectLocation::InDirectory(down.dataDir));
    EXPECT_EQ(Value(down.Db(), "PRAGMA user_version"), std::to_string(kNew));
    EXPECT_EQ(Value(down.Db(), "SELECT count(*) FROM casings WHERE weight IS NOT NULL"), "0");
    ExpectReadsAsReference(down, want);
}

// What the project's own version holds must be there, and a project newer than
// the program is refused with its own code: at the open of either store and at
// the copy, each naming what it missed.
TEST_F(OlderProjectTest, WhatItsOwnVersionHoldsIsRequiredAndANewerProjectIsRefused) {
    struct Case {
        const char* what;
        std::string sqlite, server;  // turns the older project into the case
        std::int32_t code;
        std::string detail;
    };
    const std::string newer = std::to_string(kNew + 1);
    const std::vector<Case> cases = {
        {"a table of its own version", "DROP TABLE liners", "DROP TABLE liners",
         kovra::KOVRA_ERR_SCHEMA, "no table \"liners\""},
        {"a column of its own version", "ALTER TABLE casings DROP COLUMN grade",
         "ALTER TABLE casings DROP COLUMN grade", kovra::KOVRA_ERR_SCHEMA,
         "no column \"grade\" in table \"casings\""},
        {"what the later version added, in a project of that version",
         "PRAGMA user_version = " + std::to_string(kNew),
         "UPDATE db_identity SET user_version = " + std::to_string(kNew), kovra::KOVRA_ERR_SCHEMA,
         "no column \"weight\" in table \"casings\""},
        {"a table the later version added, in a project of that version",
         "PRAGMA user_version = " + std::to_string(kNew) +
             "; ALTER TABLE casings ADD COLUMN weight REAL;"
             " ALTER TABLE perforations ADD COLUMN comment TEXT NOT NULL DEFAULT ''",
         "UPDATE db_identity SET user_version = " + std::to_string(kNew) +
             "; ALTER TABLE casings ADD COLUMN weight double precision;"
             " ALTER TABLE perforations ADD COLUMN comment bytea",
         kovra::KOVRA_ERR_SCHEMA, "no table \"cores\""},
        {"a newer project", "PRAGMA user_version = " + newer,
         "UPDATE db_identity SET user_version = " + newer, kovra::KOVRA_ERR_NEWER_SCHEMA,
         "the project is of schema version " + newer + "; this program reads versions 1 to " +
             std::to_string(kNew)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Place lite = SqliteCopy(std::string("case-") + std::to_string(&c - cases.data()));
        ExecSql(lite.Db(), AgeSql());
        ExecSql(lite.Db(), c.sqlite);
        std::unique_ptr<rovaz_test::ServerSchema> schema;
        const Place server = OldServerProject(schema);
        Server(conninfo_, schema->Name()).Run(c.server);

        kovra::KOVRA_Init(nullptr, "");
        EXPECT_EQ(kovra::KOVRA_Open(lite.dataDir.c_str()), c.code);
        EXPECT_EQ(kovra::KOVRA_OpenFailureDetail(), c.detail);
        EXPECT_EQ(kovra::KOVRA_OpenServer(server.dataDir.c_str(), conninfo_.c_str(),
                                          schema->Name().c_str()),
                  c.code);
        EXPECT_EQ(kovra::KOVRA_OpenFailureDetail(), c.detail);
        kovra::KOVRA_Term();

        const fs::path nowhere = dir_.path() / "nowhere";
        for (const auto& from : {kovra::ProjectLocation::InDirectory(lite.dataDir),
                                 kovra::ProjectLocation::OnServer(conninfo_, schema->Name())}) {
            try {
                kovra::CopyProject(from, kovra::ProjectLocation::InDirectory(nowhere));
                ADD_FAILURE() << "copied from " << from.Describe();
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
            }
            EXPECT_FALSE(fs::exists(nowhere)) << "a refused copy leaves nothing behind";
        }
    }
}

// The builder brings an older project up to the program's version before it
// edits it: the later table is made (empty), the later columns added with their
// defaults, and a record of the later table is written and read back.
TEST_F(OlderProjectTest, TheBuilderBringsAnOlderProjectUpToTheProgramsVersion) {
    const std::string perfs = Value(old_.Db(), "SELECT count(*) FROM perforations");
    {
        auto b = kovra::ProjectBuilder::OpenExisting(old_.dataDir);
        kovra::RecordBuilder rb(b);
        kovra::CoreData core;
        core.name = "LATER";
        core.top = 1000;
        rb.AddCore(1001, core, kToday);  // the sample's first well
    }
    EXPECT_EQ(Value(old_.Db(), "PRAGMA user_version"), std::to_string(kNew));
    EXPECT_EQ(Value(old_.Db(), "SELECT value FROM project_info WHERE key = 'schema_version'"),
              std::to_string(kNew));
    EXPECT_EQ(Value(old_.Db(), "SELECT group_concat(name) FROM cores"), "LATER");
    EXPECT_EQ(Value(old_.Db(), "SELECT count(*) FROM casings WHERE weight IS NOT NULL"), "0");
    EXPECT_EQ(Value(old_.Db(), "SELECT count(*) FROM perforations WHERE comment = ''"), perfs);
    EXPECT_EQ(Value(old_.Db(), "PRAGMA integrity_check"), "ok");
    // Now of the program's version, it opens without anything standing in.
    kovra::KOVRA_Init(nullptr, "");
    const fs::path saved = fs::current_path();
    ASSERT_EQ(kovra::KOVRA_Open(old_.dataDir.c_str()), kovra::KOVRA_OK)
        << kovra::KOVRA_OpenFailureDetail();
    auto s = kovra::detail::Conn()->Prepare(
        "SELECT count(*) FROM sqlite_temp_master WHERE type IN ('table', 'view')");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Step(), kovra::store::kRow);
    EXPECT_EQ(s->Int(0), 0);
    s.reset();
    kovra::KOVRA_Close();
    kovra::KOVRA_Term();
    fs::current_path(saved);

    // A newer project is not edited.
    ExecSql(reference_.Db(), "PRAGMA user_version = " + std::to_string(kNew + 1));
    EXPECT_THROW(kovra::ProjectBuilder::OpenExisting(reference_.dataDir), std::runtime_error);
}

// The date table population of an older project writes its dates as on the
// reference.
TEST_F(OlderProjectTest, ThePopulationRunsOnAnOlderProject) {
    const std::string clear = "DELETE FROM datechgd WHERE wsn = 0";
    ExecSql(old_.Db(), clear);
    ExecSql(reference_.Db(), clear);
    for (const Place* p : {&old_, &reference_}) {
        std::int32_t errors = 0;
        const std::string report = rovaz_test::RunStep(
            kToday, errors, [&](scan::ScanContext& ctx) { scan::PopulateDateTable(ctx, p->ini.string()); });
        EXPECT_EQ(errors, 0) << report;
    }
    const std::string entries =
        "SELECT count(*) || ' ' || total(date) FROM datechgd WHERE wsn = 0";
    EXPECT_NE(Value(old_.Db(), "SELECT count(*) FROM datechgd WHERE wsn = 0"), "0");
    EXPECT_EQ(Value(old_.Db(), entries), Value(reference_.Db(), entries));
}

// ---- the history's checks ----

TEST(SchemaHistoryTest, TheProgramsOwnHistoryHolds) {
    const kovra::detail::VersionedSchema schema =
        kovra::detail::BuildVersionedSchema(kovra::detail::BuiltInSchemaHistory());
    EXPECT_EQ(schema.version, kSchemaVersion);
    EXPECT_EQ(kovra::detail::ProgramSchemaVersion(), kSchemaVersion);
    ASSERT_NE(schema.Find("wells"), nullptr);
    ASSERT_NE(schema.Find("cores"), nullptr);
    for (const auto& t : schema.tables)
        for (const auto& c : t.columns)
            EXPECT_LE(c.since, kSchemaVersion) << t.name << "." << c.name;
    // A later history dates what it names, and only that.
    const kovra::detail::VersionedSchema later =
        kovra::detail::BuildVersionedSchema(LaterHistory());
    EXPECT_EQ(later.Find("cores")->since, kNew);
    EXPECT_EQ(later.Find("casings")->since, kOld);
    for (const auto& c : later.Find("casings")->columns)
        EXPECT_EQ(c.since, c.name == "weight" ? kNew : kOld) << c.name;
}

TEST(SchemaHistoryTest, HistoriesThatCannotHoldAreRefused) {
    struct Case {
        kovra::detail::SchemaAddition addition;
        const char* why;
    };
    const Case cases[] = {
        {{kNew, "no_such_table", nullptr}, "no table no_such_table"},
        {{kNew, "wells", "no_such_column"}, "no column wells.no_such_column"},
        {{1, "cores", nullptr}, "outside 2 to"},
        {{kNew + 1, "cores", nullptr}, "outside 2 to"},
        {{kNew, "wells", "wsn"}, "key column"},
        {{kNew, "prod_chgd", "chgd"}, "NOT NULL without a default"},
        {{kNew, "datechgd", "date"}, "the library writes datechgd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        kovra::detail::SchemaHistory h{kNew, {c.addition}};
        try {
            kovra::detail::BuildVersionedSchema(h);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    // A column dated before its table.
    kovra::detail::SchemaHistory h{kNew + 1, {{kNew + 1, "cores", nullptr}, {kNew, "cores", "kind"}}};
    EXPECT_THROW(kovra::detail::BuildVersionedSchema(h), std::runtime_error);
}

}  // namespace

namespace {

// How a project's tables fit a small schema of three versions: version 2 added
// table b, version 3 table c and column a.z.
TEST(SchemaFitTest, EachProjectReadsOrIsRefusedByItsOwnVersion) {
    using kovra::detail::SchemaColumn;
    using kovra::detail::SchemaTable;
    kovra::detail::VersionedSchema schema;
    schema.version = 3;
    auto column = [](const char* name, std::int32_t since) {
        SchemaColumn c;
        c.name = name;
        c.since = since;
        return c;
    };
    SchemaTable a{"a", "", {column("x", 1), column("y", 1), column("z", 3)}, {}, 1};
    SchemaTable b{"b", "", {column("k", 2)}, {}, 2};
    SchemaTable c{"c", "", {column("k", 3)}, {}, 3};
    schema.tables = {a, b, c};
    struct Case {
        const char* what;
        std::int64_t version;
        kovra::detail::ProjectColumns have;
        std::int32_t code;
        std::string detail, absent;  // absent: the absent tables' names
        bool partialA;               // a lacks z
    };
    const Case cases[] = {
        {"whole, of the program's version", 3, {{"a", {"x", "y", "z"}}, {"b", {"k"}}, {"c", {"k"}}},
         kovra::KOVRA_OK, "", "", false},
        {"names in another case", 3, {{"A", {"X", "Y", "Z"}}, {"B", {"K"}}, {"C", {"k"}}},
         kovra::KOVRA_OK, "", "", false},
        {"version 1", 1, {{"a", {"x", "y"}}}, kovra::KOVRA_OK, "", "bc", true},
        {"version 2", 2, {{"a", {"y", "x"}}, {"b", {"k"}}}, kovra::KOVRA_OK, "", "c", true},
        {"version 2 holding what 3 added", 2, {{"a", {"x", "y", "z"}}, {"b", {"k"}}, {"c", {"k"}}},
         kovra::KOVRA_OK, "", "", false},
        {"version 2 lacking its table", 2, {{"a", {"x", "y"}}}, kovra::KOVRA_ERR_SCHEMA,
         "no table \"b\"", "", false},
        {"version 1 lacking a column of 1", 1, {{"a", {"x"}}}, kovra::KOVRA_ERR_SCHEMA,
         "no column \"y\" in table \"a\"", "", false},
        {"version 3 lacking a column of 3", 3, {{"a", {"x", "y"}}, {"b", {"k"}}, {"c", {"k"}}},
         kovra::KOVRA_ERR_SCHEMA, "no column \"z\" in table \"a\"", "", false},
        {"version 4", 4, {{"a", {"x", "y", "z"}}, {"b", {"k"}}, {"c", {"k"}}},
         kovra::KOVRA_ERR_NEWER_SCHEMA,
         "the project is of schema version 4; this program reads versions 1 to 3", "", false},
        {"version 0", 0, {{"a", {"x", "y", "z"}}, {"b", {"k"}}, {"c", {"k"}}},
         kovra::KOVRA_ERR_SCHEMA_VERSION,
         "the project is of schema version 0; this program reads versions 1 to 3", "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const kovra::detail::SchemaFit fit = kovra::detail::FitProjectSchema(schema, k.version, k.have);
        EXPECT_EQ(fit.code, k.code);
        EXPECT_EQ(fit.detail, k.detail);
        if (k.code != kovra::KOVRA_OK) continue;
        std::string absent;
        for (const SchemaTable& t : fit.absentTables)
            absent += t.name;
        EXPECT_EQ(absent, k.absent);
        const std::vector<bool>* held = fit.HeldColumns("a");
        ASSERT_EQ(held != nullptr, k.partialA);
        if (held) {
            EXPECT_EQ(*held, (std::vector<bool>{true, true, false}));
        }
        EXPECT_EQ(fit.Complete(), k.absent.empty() && !k.partialA);
        // What stands in for them: an empty table, and a view reading z as NULL.
        const std::string sql = kovra::detail::ShadowSql(fit, kovra::detail::Dialect::Sqlite, "main");
        EXPECT_EQ(sql.find("CREATE TEMP TABLE \"c\"") != std::string::npos,
                  k.absent.find('c') != std::string::npos)
            << sql;
        EXPECT_EQ(sql.find("CREATE TEMP VIEW \"a\" AS SELECT \"x\", \"y\", NULL AS \"z\" FROM "
                           "\"main\".\"a\"") != std::string::npos,
                  k.partialA)
            << sql;
    }
}

}  // namespace
