// Tests of server projects against the test PostgreSQL server: the schema made on
// the server, copying a project's database between SQLite files and the server
// byte for byte, what a failed copy leaves, project INI files of either kind, and
// kovra-mkproject's server and copy options.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_test_util.h"
#include "pg_test_server.h"
#include "project_builder.h"
#include "server_project.h"

namespace fs = std::filesystem;
using kovra::ProjectLocation;
using kovra::test::TempDir;

namespace {

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> FilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.insert(fs::relative(e.path(), dir).string());
    return names;
}

// ---- the server, as a test sees it ----

struct PgConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct PgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, PgConnDeleter>;
using Result = std::unique_ptr<PGresult, PgResultDeleter>;

Conn Connect(const std::string& conninfo) {
    Conn c(PQconnectdb(conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("test connection: ") + PQerrorMessage(c.get()));
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

// A query with text parameters; binary results when asked.
Result Query(PGconn* c, const std::string& sql, const std::vector<std::string>& params = {},
             bool binary = false) {
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    Result r(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, binary ? 1 : 0));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(r.get()));
    return r;
}

// Rows of a text-result query, each row's values joined with "|".
std::vector<std::string> Rows(PGconn* c, const std::string& sql,
                              const std::vector<std::string>& params = {}) {
    Result r = Query(c, sql, params);
    std::vector<std::string> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::string row;
        for (int j = 0; j < PQnfields(r.get()); ++j)
            row += (j ? "|" : "") +
                   std::string(PQgetisnull(r.get(), i, j) ? "NULL" : PQgetvalue(r.get(), i, j));
        rows.push_back(row);
    }
    return rows;
}

std::string QuoteIdent(PGconn* c, const std::string& name) {
    char* q = PQescapeIdentifier(c, name.data(), name.size());
    std::string out = q;
    PQfreemem(q);
    return out;
}

bool SchemaExists(PGconn* c, const std::string& schema) {
    return !Rows(c, "SELECT 1 FROM pg_namespace WHERE nspname = $1", {schema}).empty();
}

// Schema names unique to this process, dropped at the end of the test.
class Schemas {
  public:
    explicit Schemas(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    ~Schemas() {
        if (names_.empty()) return;
        try {
            Conn c = Connect(conninfo_);
            for (const std::string& s : names_)
                Query(c.get(), "DROP SCHEMA IF EXISTS " + QuoteIdent(c.get(), s) + " CASCADE");
        } catch (const std::exception& e) {
            ADD_FAILURE() << "dropping the test schemas: " << e.what();
        }
    }
    std::string New(const std::string& stem) {
        static int counter = 0;
        names_.push_back("t_" + stem + "_" + std::to_string(::getpid()) + "_" +
                         std::to_string(++counter));
        return names_.back();
    }
    // A name given by the test itself, dropped as well.
    std::string Keep(const std::string& name) {
        names_.push_back(name);
        return name;
    }

  private:
    std::string conninfo_;
    std::vector<std::string> names_;
};

// ---- table contents, for comparing two databases table by table ----

// Each value as its kind and exact bytes: i integer, r the double's 64 bits, t a
// text's bytes, b a blob's bytes, n NULL.
using TableRows = std::vector<std::string>;
using Contents = std::map<std::string, TableRows>;

std::string Hex64(std::uint64_t v) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

struct SqliteColumn {
    std::string name;
    std::string type;  // declared: INTEGER, REAL, TEXT, BLOB
    bool notNull = false;
    std::optional<std::string> dflt;
    int pk = 0;
};

std::vector<std::string> SqliteTables(sqlite3* db) {
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name FROM sqlite_master WHERE type = 'table'"
                       " AND name NOT LIKE 'sqlite%' ORDER BY name",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return tables;
}

std::vector<SqliteColumn> SqliteColumns(sqlite3* db, const std::string& table) {
    std::vector<SqliteColumn> cols;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)"
                       " ORDER BY cid",
                       -1, &s, nullptr);
    sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(s) == SQLITE_ROW) {
        SqliteColumn c;
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        c.type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        c.notNull = sqlite3_column_int(s, 2) != 0;
        if (sqlite3_column_type(s, 3) != SQLITE_NULL)
            c.dflt = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
        c.pk = sqlite3_column_int(s, 4);
        cols.push_back(c);
    }
    sqlite3_finalize(s);
    return cols;
}

std::string OrderByAll(const std::vector<SqliteColumn>& cols, bool nullsFirst) {
    std::string order;
    for (const SqliteColumn& c : cols)
        order += (order.empty() ? "" : ", ") + ("\"" + c.name + "\"") +
                 (nullsFirst ? " NULLS FIRST" : "");
    return order;
}

// Opened for writing even to read: a read-only connection leaves the write-ahead
// log and its index behind, which the checks of a source's folder would see.
sqlite3* OpenLite(const fs::path& file, int flags = SQLITE_OPEN_READWRITE) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open " + file.string() + ": " + msg);
    }
    return db;
}

// Every table of an SQLite project database, rows sorted by all their columns.
Contents SqliteContents(const fs::path& file) {
    sqlite3* db = OpenLite(file);
    Contents out;
    for (const std::string& t : SqliteTables(db)) {
        auto cols = SqliteColumns(db, t);
        sqlite3_stmt* s = nullptr;
        const std::string sql = "SELECT * FROM \"" + t + "\" ORDER BY " + OrderByAll(cols, false);
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
        TableRows& rows = out[t];
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                switch (sqlite3_column_type(s, i)) {
                    case SQLITE_NULL:
                        row += "|n";
                        break;
                    case SQLITE_INTEGER:
                        row += "|i" + std::to_string(sqlite3_column_int64(s, i));
                        break;
                    case SQLITE_FLOAT:
                        row +=
                            "|r" + Hex64(std::bit_cast<std::uint64_t>(sqlite3_column_double(s, i)));
                        break;
                    default: {
                        const char kind = sqlite3_column_type(s, i) == SQLITE_TEXT ? 't' : 'b';
                        const void* b = sqlite3_column_blob(s, i);
                        row += "|" + std::string(1, kind) +
                               std::string(static_cast<const char*>(b ? b : ""),
                                           static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                    }
                }
            }
            rows.push_back(row);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return out;
}

// The same tables of a server schema, read as binary values, with the SQLite
// column types of the builder's schema telling a text's bytes from a blob's.
Contents ServerContents(PGconn* c, const std::string& schema, const fs::path& sqliteSchemaOf) {
    sqlite3* db = OpenLite(sqliteSchemaOf);
    Contents out;
    for (const std::string& t : SqliteTables(db)) {
        auto cols = SqliteColumns(db, t);
        Result r = Query(c,
                         "SELECT * FROM " + QuoteIdent(c, schema) + "." + QuoteIdent(c, t) +
                             " ORDER BY " + OrderByAll(cols, true),
                         {}, true);
        TableRows& rows = out[t];
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            std::string row;
            for (int j = 0; j < PQnfields(r.get()); ++j) {
                if (PQgetisnull(r.get(), i, j)) {
                    row += "|n";
                    continue;
                }
                const char* v = PQgetvalue(r.get(), i, j);
                const auto n = static_cast<std::size_t>(PQgetlength(r.get(), i, j));
                std::uint64_t be = 0;
                for (std::size_t k = 0; k < 8 && k < n; ++k)
                    be = (be << 8) | static_cast<unsigned char>(v[k]);
                const std::string& type = cols[static_cast<std::size_t>(j)].type;
                if (type == "INTEGER")
                    row += "|i" + std::to_string(static_cast<std::int64_t>(be));
                else if (type == "REAL")
                    row += "|r" + Hex64(be);
                else
                    row += "|" + std::string(1, type == "TEXT" ? 't' : 'b') + std::string(v, n);
            }
            rows.push_back(row);
        }
    }
    sqlite3_close_v2(db);
    return out;
}

// Compares table by table, so that a failure names the table.
void ExpectSameContents(const Contents& want, const Contents& got) {
    std::vector<std::string> wantTables, gotTables;
    for (const auto& [t, rows] : want)
        wantTables.push_back(t);
    for (const auto& [t, rows] : got)
        gotTables.push_back(t);
    EXPECT_EQ(wantTables, gotTables);
    for (const auto& [t, rows] : want) {
        auto it = got.find(t);
        if (it == got.end()) continue;
        EXPECT_EQ(rows.size(), it->second.size()) << "rows of table " << t;
        EXPECT_TRUE(rows == it->second) << "table " << t << " differs";
    }
}

// ---- a project that holds every awkward value in every table ----

const double kDoubles[] = {
    5e-324,                   // the smallest denormal
    2.2250738585072009e-308,  // the largest denormal
    DBL_MIN,
    1e308,
    DBL_MAX,
    -DBL_MAX,
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.1,
    -1.0 / 3,
    46006.52222673825599,  // a change date with a time of day
    -999.25,
    1e-300,
    0.0,
};

std::vector<std::string> AwkwardTexts() {
    std::string every;
    for (int i = 0; i < 256; ++i)
        every += static_cast<char>(i);
    return {
        "",
        "plain",
        "\xff\xfe\x80 not UTF-8",
        std::string("before\0after", 12),
        std::string("\0", 1),
        "\xc3\x28\xa0\xa1",
        "\xc3\xbc\xc3\xaf valid UTF-8",
        "' quoted \" \\x00 \\\\",
        every + every,
        std::string(20000, 'w'),
    };
}

// Fills every table of the SQLite database with `rows` rows: integers at both
// ends of the range, the doubles above, NULL in every nullable column now and
// then, texts with bytes that are not UTF-8 and NUL, blobs of every byte. Key
// columns (of the primary key and unique indexes) take a value of their own per
// row.
void FillEveryTable(sqlite3* db, int rows) {
    const std::vector<std::string> texts = AwkwardTexts();
    const std::int64_t ints[] = {0, -1, 1, INT64_MIN, INT64_MAX, 2147483648LL, -7};
    ASSERT_EQ(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const std::string& t : SqliteTables(db)) {
        auto cols = SqliteColumns(db, t);
        std::set<std::string> keys;
        for (const auto& c : cols)
            if (c.pk) keys.insert(c.name);
        sqlite3_stmt* ix = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT ii.name FROM pragma_index_list(?1) il,"
                           " pragma_index_info(il.name) ii WHERE il.\"unique\"",
                           -1, &ix, nullptr);
        sqlite3_bind_text(ix, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(ix) == SQLITE_ROW)
            keys.insert(reinterpret_cast<const char*>(sqlite3_column_text(ix, 0)));
        sqlite3_finalize(ix);

        std::string sql = "INSERT INTO \"" + t + "\" VALUES (";
        for (std::size_t i = 0; i < cols.size(); ++i)
            sql += i ? ", ?" : "?";
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &s, nullptr), SQLITE_OK) << t;
        for (int r = 0; r < rows; ++r) {
            // Key values: both ends of the range first, then around zero.
            const std::int64_t key = r == 0 ? INT64_MIN : r == 1 ? INT64_MAX : r - rows / 2;
            for (std::size_t i = 0; i < cols.size(); ++i) {
                const SqliteColumn& c = cols[i];
                const int p = static_cast<int>(i) + 1;
                const std::size_t pick = static_cast<std::size_t>(r) + i;
                if (keys.count(c.name)) {
                    if (c.type == "TEXT") {
                        std::string k = "key \xff" + std::to_string(key);
                        sqlite3_bind_text(s, p, k.data(), static_cast<int>(k.size()),
                                          SQLITE_TRANSIENT);
                    } else {
                        sqlite3_bind_int64(s, p, key);
                    }
                } else if (!c.notNull && pick % 5 == 3) {
                    sqlite3_bind_null(s, p);
                } else if (c.type == "INTEGER") {
                    sqlite3_bind_int64(s, p, ints[pick % std::size(ints)]);
                } else if (c.type == "REAL") {
                    sqlite3_bind_double(s, p, kDoubles[pick % std::size(kDoubles)]);
                } else if (c.type == "TEXT") {
                    const std::string& v = texts[pick % texts.size()];
                    sqlite3_bind_text(s, p, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                } else {
                    std::string blob;
                    if (pick % 3 != 1)
                        for (std::size_t k = 0; k < 8 * (pick % 7); ++k)
                            blob += static_cast<char>((k * 37 + pick) & 0xff);
                    sqlite3_bind_blob(s, p, blob.data(), static_cast<int>(blob.size()),
                                      SQLITE_TRANSIENT);
                }
            }
            ASSERT_EQ(sqlite3_step(s), SQLITE_DONE) << t << ": " << sqlite3_errmsg(db);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
    }
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

// A project database with every table filled, in dir/name.
fs::path MakeAwkwardProject(const fs::path& dataDir, int rows = 24) {
    kovra::ProjectBuilder b = kovra::ProjectBuilder::CreateInDirectory(dataDir);
    FillEveryTable(b.Db(), rows);
    b.Close();
    return dataDir / kovra::kProjectDatabaseFileName;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + msg);
    }
}

void ExpectThrowsWith(const std::function<void()>& fn, const std::string& part) {
    try {
        fn();
        ADD_FAILURE() << "no exception; expected one saying \"" << part << "\"";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
}

class ServerProject : public ::testing::Test {
  protected:
    void SetUp() override {
        conninfo_ = rovaz_test::ServerConninfo();
        if (conninfo_.empty()) GTEST_SKIP() << "no test server (the failure above says why)";
        conn_ = Connect(conninfo_);
        schemas_.emplace(conninfo_);
    }
    void TearDown() override { schemas_.reset(); }

    std::string conninfo_;
    Conn conn_;
    std::optional<Schemas> schemas_;
};

// ---------------------------------------------------------------------------
// The schema on the server
// ---------------------------------------------------------------------------

// The server's form of an SQLite column default, as the server shows it back.
std::string ServerDefaultOf(const SqliteColumn& c) {
    if (!c.dflt) return "NULL";
    const std::string& d = *c.dflt;
    if (c.type == "TEXT" && d.size() >= 2 && d.front() == '\'') {
        std::string hex;
        for (std::size_t i = 1; i + 1 < d.size(); ++i) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(d[i]));
            hex += b;
        }
        return "'\\x" + hex + "'::bytea";
    }
    return d;
}

// Every table and column of the builder's SQLite schema is on the server with the
// server type of its SQLite type, its NOT NULL and its default, and every primary
// key and index with its columns in order and its uniqueness; nothing more but the
// identity table.
TEST_F(ServerProject, SchemaMatchesTheSqliteSchemaTableByTable) {
    const std::string schema = schemas_->New("schema");
    kovra::CreateServerSchema(conninfo_, schema);

    TempDir dir;
    kovra::ProjectBuilder::CreateInDirectory(dir.path()).Close();
    sqlite3* db = OpenLite(dir.path() / kovra::kProjectDatabaseFileName);
    const std::map<std::string, std::string> typeOf = {
        {"INTEGER", "bigint"}, {"REAL", "double precision"}, {"TEXT", "bytea"}, {"BLOB", "bytea"}};

    std::vector<std::string> want;
    for (const std::string& t : SqliteTables(db)) {
        std::string pk;
        std::vector<std::pair<int, std::string>> keyCols;
        for (const SqliteColumn& c : SqliteColumns(db, t)) {
            ASSERT_TRUE(typeOf.count(c.type)) << t << "." << c.name << " " << c.type;
            want.push_back("column " + t + "." + c.name + " " + typeOf.at(c.type) +
                           (c.notNull || c.pk ? " NOT NULL" : "") + " DEFAULT " +
                           ServerDefaultOf(c));
            if (c.pk) keyCols.emplace_back(c.pk, c.name);
        }
        std::sort(keyCols.begin(), keyCols.end());
        for (const auto& [n, name] : keyCols)
            pk += (pk.empty() ? "" : ",") + name;
        if (!pk.empty()) want.push_back("index " + t + "_pkey primary (" + pk + ")");
        // Each index's key columns, then the table key SQLite keeps in it besides
        // (the rowid under its column's name, or a primary key's columns), which
        // the server index includes.
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT il.name, il.\"unique\", ii.key, ii.name"
                           " FROM pragma_index_list(?1) il, pragma_index_xinfo(il.name) ii"
                           " WHERE il.origin <> 'pk' ORDER BY il.name, ii.seqno",
                           -1, &s, nullptr);
        sqlite3_bind_text(s, 1, t.c_str(), -1, SQLITE_TRANSIENT);
        std::map<std::string, std::pair<std::string, std::string>> indexes;  // keys, included
        std::map<std::string, bool> unique;
        while (sqlite3_step(s) == SQLITE_ROW) {
            const std::string ix = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            unique[ix] = sqlite3_column_int(s, 1) != 0;
            const char* col = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
            // The rowid: the integer primary key's column, if the table has one.
            const std::string name = col ? col : keyCols.size() == 1 ? keyCols[0].second : "";
            if (name.empty()) continue;
            auto& [keys, included] = indexes[ix];
            const bool key = sqlite3_column_int(s, 2) != 0;
            // A key column SQLite keeps again as the rowid is there once.
            if (!key && ("," + keys + ",").find("," + name + ",") != std::string::npos) continue;
            std::string& list = key ? keys : included;
            list += (list.empty() ? "" : ",") + name;
        }
        sqlite3_finalize(s);
        for (const auto& [ix, cols] : indexes)
            want.push_back("index " + ix + (unique[ix] ? " unique (" : " (") + cols.first + ")" +
                           (cols.second.empty() ? "" : " include (" + cols.second + ")"));
    }
    sqlite3_close_v2(db);
    want.push_back("column db_identity.application_id bigint NOT NULL DEFAULT NULL");
    want.push_back("column db_identity.user_version bigint NOT NULL DEFAULT NULL");

    std::vector<std::string> got;
    for (const std::string& row :
         Rows(conn_.get(),
              "SELECT 'column ' || table_name || '.' || column_name || ' ' || data_type ||"
              " CASE WHEN is_nullable = 'NO' THEN ' NOT NULL' ELSE '' END ||"
              " ' DEFAULT ' || coalesce(column_default, 'NULL')"
              " FROM information_schema.columns WHERE table_schema = $1",
              {schema}))
        got.push_back(row);
    // Indexes with their columns in index order (a key's columns in key order).
    for (const std::string& row :
         Rows(conn_.get(),
              "SELECT 'index ' || ic.relname ||"
              " CASE WHEN x.indisprimary THEN ' primary' WHEN x.indisunique THEN ' unique'"
              " ELSE '' END || ' (' ||"
              " (SELECT string_agg(a.attname, ',' ORDER BY k.n)"
              "  FROM unnest(x.indkey) WITH ORDINALITY k(attnum, n)"
              "  JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum"
              "  WHERE k.n <= x.indnkeyatts) || ')' ||"
              " coalesce(' include (' ||"
              " (SELECT string_agg(a.attname, ',' ORDER BY k.n)"
              "  FROM unnest(x.indkey) WITH ORDINALITY k(attnum, n)"
              "  JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = k.attnum"
              "  WHERE k.n > x.indnkeyatts) || ')', '')"
              " FROM pg_index x JOIN pg_class ic ON ic.oid = x.indexrelid"
              " JOIN pg_class tc ON tc.oid = x.indrelid"
              " JOIN pg_namespace n ON n.oid = tc.relnamespace WHERE n.nspname = $1",
              {schema}))
        got.push_back(row);
    // What is missing and what is there besides, line by line.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                        std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    auto lines = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& l : v)
            out += "\n  " + l;
        return out;
    };
    EXPECT_TRUE(missing.empty()) << "missing on the server:" << lines(missing);
    EXPECT_TRUE(extra.empty()) << "on the server besides:" << lines(extra);
    EXPECT_GT(want.size(), 200u);

    // A few columns spelled out, so that a fault shared by the schema reading
    // above and the derivation cannot hide.
    std::set<std::string> gotSet(got.begin(), got.end());
    for (const char* line : {
             "column wells.well_id bytea NOT NULL DEFAULT '\\x'::bytea",
             "column wells.hdr_chgd double precision DEFAULT NULL",
             "column wells.wsn bigint NOT NULL DEFAULT NULL",
             "column zone_fields.kind bytea NOT NULL DEFAULT '\\x5a'::bytea",
             "column log_data.samples bytea DEFAULT NULL",
             "column zdata.chgd double precision NOT NULL DEFAULT 0",
             "index datechgd_pkey primary (table_id,sub_key,wsn)",
             "index log_data_key unique (lsn,wsn)",
             "index wells_dates (wsn,hdr_chgd,loc_chgd,survey_chgd,deviated)",
         })
        EXPECT_TRUE(gotSet.count(line)) << line;

    // The identity row, and the rows a new project database starts with.
    EXPECT_EQ(Rows(conn_.get(), "SELECT application_id, user_version FROM " +
                                    QuoteIdent(conn_.get(), schema) + ".db_identity"),
              std::vector<std::string>{"1263490642|1"});
    EXPECT_EQ(
        Rows(conn_.get(), "SELECT convert_from(key, 'UTF8'), convert_from(value, 'UTF8') FROM " +
                              QuoteIdent(conn_.get(), schema) + ".project_info ORDER BY key"),
        (std::vector<std::string>{"format|KOVRA project database", "schema_version|1"}));
}

// The schema's name reaches the server as one quoted name, whatever it holds; a
// schema that exists but is empty is taken; one holding tables, a name the server
// would shorten and an empty name are refused.
TEST_F(ServerProject, SchemaNamesAndExistingSchemas) {
    const std::string odd =
        schemas_->Keep("Odd \"name\"; DROP SCHEMA public " + std::to_string(::getpid()));
    kovra::CreateServerSchema(conninfo_, odd);
    EXPECT_EQ(Rows(conn_.get(),
                   "SELECT count(*) FROM information_schema.tables WHERE table_schema = $1", {odd}),
              std::vector<std::string>{"27"});
    EXPECT_TRUE(SchemaExists(conn_.get(), "public"));

    const std::string empty = schemas_->New("empty");
    Query(conn_.get(), "CREATE SCHEMA " + QuoteIdent(conn_.get(), empty));
    kovra::CreateServerSchema(conninfo_, empty);
    EXPECT_EQ(Rows(conn_.get(),
                   "SELECT user_version FROM " + QuoteIdent(conn_.get(), empty) + ".db_identity"),
              std::vector<std::string>{"1"});

    ExpectThrowsWith([&] { kovra::CreateServerSchema(conninfo_, empty); }, "already holds");
    ExpectThrowsWith([&] { kovra::CreateServerSchema(conninfo_, std::string(64, 's')); },
                     "longer than 63");
    ExpectThrowsWith([&] { kovra::CreateServerSchema(conninfo_, ""); }, "no schema name");
    EXPECT_FALSE(SchemaExists(conn_.get(), std::string(64, 's')));
    EXPECT_FALSE(SchemaExists(conn_.get(), std::string(63, 's')));
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

// A project holding every awkward value in every table goes to the server and
// back unchanged, and the server holds the source's exact bytes and doubles in
// between; the source file and its folder stay as they were.
TEST_F(ServerProject, SqliteToServerToSqliteGivesBackEveryRow) {
    TempDir dir;
    const fs::path srcDir = dir.path() / "src";
    const fs::path srcFile = MakeAwkwardProject(srcDir);
    const std::string before = ReadBytes(srcFile);
    const auto filesBefore = FilesIn(srcDir);
    const Contents source = SqliteContents(srcFile);
    ASSERT_GE(source.size(), 25u);
    for (const auto& [t, rows] : source)
        EXPECT_GE(rows.size(), 24u) << t;

    const std::string schema = schemas_->New("round");
    kovra::CopyStats up = kovra::CopyProject(ProjectLocation::InDirectory(srcDir),
                                             ProjectLocation::OnServer(conninfo_, schema));
    EXPECT_EQ(up.tables, static_cast<std::int64_t>(source.size()));
    std::int64_t rows = 0;
    for (const auto& [t, r] : source)
        rows += static_cast<std::int64_t>(r.size());
    EXPECT_EQ(up.rows, rows);
    ExpectSameContents(source, ServerContents(conn_.get(), schema, srcFile));

    const fs::path backDir = dir.path() / "back";
    kovra::CopyProject(ProjectLocation::OnServer(conninfo_, schema),
                       ProjectLocation::InDirectory(backDir));
    const fs::path backFile = backDir / kovra::kProjectDatabaseFileName;
    ExpectSameContents(source, SqliteContents(backFile));

    EXPECT_TRUE(ReadBytes(srcFile) == before) << "the source database changed";
    EXPECT_EQ(FilesIn(srcDir), filesBefore);

    // The copy is a project database like the builder's: identity, write-ahead
    // log, and the library opens it.
    sqlite3* db = OpenLite(backFile);
    for (const auto& [pragma, value] : std::vector<std::pair<std::string, std::string>>{
             {"application_id", "1263490642"}, {"user_version", "1"}, {"journal_mode", "wal"}}) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, ("PRAGMA " + pragma).c_str(), -1, &s, nullptr);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))), value)
            << pragma;
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    kovra::KOVRA_Init(nullptr, "");
    EXPECT_EQ(kovra::KOVRA_Open(backDir.c_str()), kovra::KOVRA_OK);
    kovra::KOVRA_Close();
    kovra::KOVRA_Term();
}

// A project copied to the server is read at full speed from the start: every page
// of its tables is marked all-visible, so that a read of an index's columns (the
// well list, a range of change dates) never visits the table, as it would until
// the server first vacuums it.
TEST_F(ServerProject, ACopiedProjectsPagesAreAllVisible) {
    TempDir dir;
    const fs::path srcDir = dir.path() / "src";
    MakeAwkwardProject(srcDir);
    const std::string schema = schemas_->New("visible");
    kovra::CopyProject(ProjectLocation::InDirectory(srcDir),
                       ProjectLocation::OnServer(conninfo_, schema));
    const std::vector<std::string> pages = Rows(
        conn_.get(),
        "SELECT c.relname, c.relpages, c.relallvisible FROM pg_class c JOIN pg_namespace n"
        " ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relkind = 'r' ORDER BY 1",
        {schema});
    ASSERT_GE(pages.size(), 25u);
    bool anyPages = false;
    for (const std::string& row : pages) {
        const std::size_t a = row.find('|'), b = row.rfind('|');
        const std::string relpages = row.substr(a + 1, b - a - 1), allVisible = row.substr(b + 1);
        EXPECT_EQ(allVisible, relpages) << row;
        anyPages = anyPages || relpages != "0";
    }
    EXPECT_TRUE(anyPages);
    Query(conn_.get(), "SET enable_seqscan = off");
    const std::vector<std::string> plan = Rows(
        conn_.get(), "EXPLAIN (ANALYZE) SELECT wsn FROM " + schema + ".wells ORDER BY wsn");
    Query(conn_.get(), "RESET enable_seqscan");
    std::string text;
    for (const std::string& line : plan)
        text += line + "\n";
    EXPECT_NE(text.find("Index Only Scan"), std::string::npos) << text;
    EXPECT_NE(text.find("Heap Fetches: 0"), std::string::npos) << text;
}

// Server to server keeps what SQLite cannot hold (-0.0, NaN); server to SQLite
// refuses NaN rather than storing NULL, and leaves no database behind.
TEST_F(ServerProject, ServerToServerKeepsEveryDoubleAndSqliteRefusesNaN) {
    TempDir dir;
    const fs::path srcFile = MakeAwkwardProject(dir.path() / "src", 12);
    const std::string a = schemas_->New("a"), b = schemas_->New("b");
    kovra::CopyProject(ProjectLocation::InDirectory(dir.path() / "src"),
                       ProjectLocation::OnServer(conninfo_, a));
    const std::string qa = QuoteIdent(conn_.get(), a);
    Query(conn_.get(), "UPDATE " + qa +
                           ".wells SET hdr_chgd = '-0', loc_chgd = 'NaN',"
                           " survey_chgd = '4.9406564584124654e-324'");
    Query(conn_.get(), "UPDATE " + qa + ".zdata SET value = 'NaN'");

    kovra::CopyProject(ProjectLocation::OnServer(conninfo_, a),
                       ProjectLocation::OnServer(conninfo_, b));
    ExpectSameContents(ServerContents(conn_.get(), a, srcFile),
                       ServerContents(conn_.get(), b, srcFile));
    Result r = Query(conn_.get(),
                     "SELECT float8send(hdr_chgd), float8send(loc_chgd) FROM " +
                         QuoteIdent(conn_.get(), b) + ".wells LIMIT 1",
                     {}, true);
    ASSERT_EQ(PQntuples(r.get()), 1);
    EXPECT_EQ(std::string(PQgetvalue(r.get(), 0, 0), 8), std::string("\x80\0\0\0\0\0\0\0", 8));
    double nan;
    std::uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits = (bits << 8) | static_cast<unsigned char>(PQgetvalue(r.get(), 0, 1)[k]);
    nan = std::bit_cast<double>(bits);
    EXPECT_TRUE(std::isnan(nan));

    const fs::path target = dir.path() / "nan";
    ExpectThrowsWith(
        [&] {
            kovra::CopyProject(ProjectLocation::OnServer(conninfo_, b),
                               ProjectLocation::InDirectory(target));
        },
        "NaN");
    EXPECT_FALSE(fs::exists(target));
}

// A copy that fails leaves nothing: no schema on the server (the transaction
// rolls back, the schema's creation with it), no new database file, and the
// source and any existing destination as they were.
TEST_F(ServerProject, AFailedCopyLeavesNothing) {
    TempDir dir;
    const fs::path srcDir = dir.path() / "src";
    const fs::path srcFile = MakeAwkwardProject(srcDir, 8);
    const std::string srcBytes = ReadBytes(srcFile);

    // A source the server cannot take: a fraction in an integer column.
    const fs::path fractionDir = dir.path() / "fraction";
    MakeAwkwardProject(fractionDir, 8);
    {
        sqlite3* db = OpenLite(fractionDir / kovra::kProjectDatabaseFileName);
        Exec(db,
             "UPDATE log_data SET field6 = 1.5 WHERE rowid = (SELECT max(rowid) FROM log_data)");
        sqlite3_close_v2(db);
    }
    // A source that lacks a table of the schema (the last one copied).
    const fs::path lackingDir = dir.path() / "lacking";
    MakeAwkwardProject(lackingDir, 8);
    {
        sqlite3* db = OpenLite(lackingDir / kovra::kProjectDatabaseFileName);
        Exec(db, "DROP TABLE zones");
        sqlite3_close_v2(db);
    }
    // A database of another program.
    const fs::path foreignDir = dir.path() / "foreign";
    MakeAwkwardProject(foreignDir, 2);
    {
        sqlite3* db = OpenLite(foreignDir / kovra::kProjectDatabaseFileName);
        Exec(db, "PRAGMA application_id = 7");
        sqlite3_close_v2(db);
    }
    // A schema that holds a project already, with a row of its own.
    const std::string taken = schemas_->New("taken");
    kovra::CreateServerSchema(conninfo_, taken);
    Query(conn_.get(), "INSERT INTO " + QuoteIdent(conn_.get(), taken) +
                           ".zones (zone_id, name) VALUES (77, '\\x6b'::bytea)");
    // An SQLite destination that holds a database already.
    const fs::path occupied = dir.path() / "occupied";
    fs::create_directories(occupied);
    kovra::test::WriteFile(occupied / kovra::kProjectDatabaseFileName, "not touched");

    const std::string fresh = schemas_->New("fresh");
    struct Case {
        const char* name;
        ProjectLocation from, to;
        const char* message;
        std::string schemaLeftOut;  // must not exist afterwards ("" = none)
    } cases[] = {
        {"schema holds tables", ProjectLocation::InDirectory(srcDir),
         ProjectLocation::OnServer(conninfo_, taken), "already holds", ""},
        {"unreachable server", ProjectLocation::InDirectory(srcDir),
         ProjectLocation::OnServer("host=/nonexistent/rovaz dbname=postgres connect_timeout=5",
                                   fresh),
         "cannot connect", fresh},
        {"password in the connection string", ProjectLocation::InDirectory(srcDir),
         ProjectLocation::OnServer(conninfo_ + " password=secret", fresh), "password file", fresh},
        {"value of another type", ProjectLocation::InDirectory(fractionDir),
         ProjectLocation::OnServer(conninfo_, fresh), "not an integer", fresh},
        {"source lacks a table", ProjectLocation::InDirectory(lackingDir),
         ProjectLocation::OnServer(conninfo_, fresh), "zones", fresh},
        {"not a project database", ProjectLocation::InDirectory(foreignDir),
         ProjectLocation::OnServer(conninfo_, fresh), "not a KOVRA project", fresh},
        {"no such source schema", ProjectLocation::OnServer(conninfo_, fresh),
         ProjectLocation::InDirectory(dir.path() / "none"), "no schema", fresh},
        {"no source database", ProjectLocation::InDirectory(dir.path() / "missing"),
         ProjectLocation::OnServer(conninfo_, fresh), "no project database", fresh},
        {"destination database exists", ProjectLocation::InDirectory(srcDir),
         ProjectLocation::InDirectory(occupied), "exists already", ""},
        {"onto itself", ProjectLocation::InDirectory(srcDir),
         ProjectLocation::InDirectory(srcDir / "."), "onto itself", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectThrowsWith([&] { kovra::CopyProject(c.from, c.to); }, c.message);
        if (!c.schemaLeftOut.empty()) {
            EXPECT_FALSE(SchemaExists(conn_.get(), c.schemaLeftOut));
        }
    }
    EXPECT_TRUE(ReadBytes(srcFile) == srcBytes);
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
    EXPECT_EQ(ReadBytes(occupied / kovra::kProjectDatabaseFileName), "not touched");
    EXPECT_EQ(Rows(conn_.get(), "SELECT zone_id FROM " + QuoteIdent(conn_.get(), taken) +
                                    ".zones WHERE zone_id = 77"),
              std::vector<std::string>{"77"});

    // A failure after rows went into a new SQLite database removes it, and the
    // data directory when the copy made it; an existing directory stays.
    const std::string nan = schemas_->New("nan");
    kovra::CopyProject(ProjectLocation::InDirectory(srcDir),
                       ProjectLocation::OnServer(conninfo_, nan));
    Query(conn_.get(), "UPDATE " + QuoteIdent(conn_.get(), nan) + ".prod_years SET m12 = 'NaN'");
    const fs::path outputs = dir.path() / "outputs";
    fs::create_directories(outputs);
    kovra::test::WriteFile(outputs / "report.txt", "kept");
    for (const fs::path& target : {dir.path() / "made", outputs}) {
        ExpectThrowsWith(
            [&] {
                kovra::CopyProject(ProjectLocation::OnServer(conninfo_, nan),
                                   ProjectLocation::InDirectory(target));
            },
            "prod_years");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "made"));
    EXPECT_EQ(FilesIn(outputs), std::set<std::string>{"report.txt"});
}

// ---------------------------------------------------------------------------
// Connection strings and project INI files
// ---------------------------------------------------------------------------

TEST(ServerConninfo, PasswordsAreFoundInBothForms) {
    struct Case {
        const char* conninfo;
        bool password;
    } cases[] = {
        {"host=/run/pg dbname=wells user=geo", false},
        {"service=kovra", false},
        {"host=db password=secret", true},
        {"host=db password = 'two words'", true},
        {"postgresql://geo:secret@db.example/wells", true},
        {"postgres://geo@db.example/wells?password=secret", true},
        {"postgresql://geo@db.example/wells?sslmode=require", false},
        {"postgresql:///wells?host=/run/pg", false},
        {"host='unterminated", false},  // libpq refuses it when connecting
        {"host=db sslpassword=secret", true},
        {"postgresql://geo@db.example/wells?sslpassword=secret", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kovra::ConninfoSetsPassword(c.conninfo), c.password) << c.conninfo;
    EXPECT_NE(kovra::PasswordRefusal().find("~/.pgpass"), std::string::npos);
    EXPECT_NE(kovra::PasswordRefusal().find("PGPASSFILE"), std::string::npos);
    EXPECT_NE(kovra::PasswordRefusal().find("service"), std::string::npos);
    EXPECT_NE(kovra::PasswordRefusal("sslpassword").find("\"sslpassword\""), std::string::npos);
}

TEST(ProjectIni, WritesAndReadsBothKinds) {
    TempDir dir;
    const fs::path ini = dir.path() / "north.ini";
    struct Case {
        const char* name;
        fs::path publicDir;
        ProjectLocation location;
        std::string text;
    } cases[] = {
        {"sqlite", "north", ProjectLocation::InDirectory(dir.path() / "north"),
         "[PROJDEF]\r\nPublicDir=north\r\n"},
        {"server", "north",
         ProjectLocation::OnServer("host=/run/pg dbname=wells", "kovra", dir.path() / "north"),
         "[PROJDEF]\r\nPublicDir=north\r\nDBServer=host=/run/pg "
         "dbname=wells\r\nDBSchema=kovra\r\n"},
        {"absolute folder and a quoted value", dir.path() / "out",
         ProjectLocation::OnServer("dbname='my wells' ", " x", dir.path() / "out"),
         "[PROJDEF]\r\nPublicDir=" + (dir.path() / "out").string() +
             "\r\nDBServer=\"dbname='my wells' \"\r\nDBSchema=\" x\"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kovra::WriteProjectIni(ini, c.publicDir, c.location);
        EXPECT_EQ(ReadBytes(ini), c.text);
        const kovra::ProjectIni got = kovra::ReadProjectIni(ini);
        EXPECT_EQ(got.publicDir, c.publicDir);
        EXPECT_EQ(got.location.kind, c.location.kind);
        EXPECT_EQ(got.location.dataDir, c.location.dataDir);
        EXPECT_EQ(got.location.conninfo, c.location.conninfo);
        EXPECT_EQ(got.location.schema, c.location.schema);
    }

    // DBSchema absent reads as the default schema.
    kovra::test::WriteFile(ini, "[PROJDEF]\nPublicDir=data\nDBServer=service=kovra\n");
    EXPECT_EQ(kovra::ReadProjectIni(ini).location.schema, "kovra");
    EXPECT_TRUE(kovra::ReadProjectIni(ini).location.IsServer());

    ExpectThrowsWith([&] { kovra::ReadProjectIni(dir.path() / "missing.ini"); }, "cannot read");
    kovra::test::WriteFile(ini, "[PROJDEF]\nDBServer=service=kovra\n");
    ExpectThrowsWith([&] { kovra::ReadProjectIni(ini); }, "PublicDir");
    ExpectThrowsWith(
        [&] {
            kovra::WriteProjectIni(ini, "d", ProjectLocation::OnServer("host=a\nhost=b", "kovra"));
        },
        "cannot be written");
    ExpectThrowsWith(
        [&] {
            kovra::WriteProjectIni(ini, "d", ProjectLocation::OnServer("host=a password=x", "k"));
        },
        "password file");
    EXPECT_EQ(ReadBytes(ini), "[PROJDEF]\nDBServer=service=kovra\n");
}

// ---------------------------------------------------------------------------
// kovra-mkproject
// ---------------------------------------------------------------------------

#ifdef MKPROJECT_PATH
struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

ToolRun RunTool(const std::vector<std::string>& args, const fs::path& scratch) {
    std::string cmd = MKPROJECT_PATH;
    for (const std::string& a : args)
        cmd += " " + ShellQuote(a);
    const fs::path out = scratch / "tool.out", err = scratch / "tool.err";
    cmd += " >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string());
    ToolRun r;
    const int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadBytes(out);
    r.err = ReadBytes(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

// Wrong server and copy options are refused before anything is written.
TEST_F(ServerProject, MkprojectRefusesWrongServerAndCopyOptions) {
    TempDir scratch, dir;
    const std::string d = (dir.path() / "p").string();
    const std::string schema = schemas_->New("refused");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{d, "--server", "host=/run/pg password=secret"}, 2, "password file"},
        {{d, "--server", "postgresql://geo:secret@localhost/wells"}, 2, "password file"},
        {{d, "--copy", (dir.path() / "x.ini").string(), "--server", conninfo_ + " password=s"},
         2,
         "password file"},
        {{d, "--server", "host=/run/pg sslpassword=Zq9Secret"}, 2, "\"sslpassword\""},
        {{d, "--copy", (dir.path() / "x.ini").string(), "--server",
          conninfo_ + " sslpassword=Zq9Secret"},
         2,
         "\"sslpassword\""},
        {{d, "--name", "copy", "--copy", (dir.path() / "leak.ini").string()},
         1,
         "\"sslpassword\""},
        {{d, "--server"}, 2, "needs a value"},
        {{d, "--server", ""}, 2, "needs a connection string"},
        {{d, "--schema", schema}, 2, "--schema needs --server"},
        {{d, "--copy", (dir.path() / "x.ini").string(), "--wells", "5"}, 2, "--wells"},
        {{d, "--copy", (dir.path() / "x.ini").string(), "--today", "2026-03-18"}, 2, "--today"},
        {{d, "--copy", (dir.path() / "missing.ini").string()}, 1, "cannot read the project INI"},
        {{d, "--copy", (dir.path() / "missing.ini").string(), "--server", conninfo_, "--schema",
          schema},
         1,
         "cannot read the project INI"},
        {{d, "--wells", "3", "--server", "host=/nonexistent/rovaz dbname=x connect_timeout=5",
          "--schema", schema},
         1,
         "cannot connect"},
    };
    // A project INI holding a secret, as an outside hand could write it.
    kovra::test::WriteFile(dir.path() / "leak.ini",
                           "[PROJDEF]\r\nPublicDir=leak\r\nDBServer=" + conninfo_ +
                               " sslpassword=Zq9Secret\r\nDBSchema=kovra\r\n");
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        ToolRun r = RunTool(c.args, scratch.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Zq9Secret"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Zq9Secret"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(dir.path() / "p" / "copy.ini"));
        EXPECT_FALSE(fs::exists(dir.path() / "p" / "sample.ini"));
        EXPECT_FALSE(fs::exists(dir.path() / "p" / "x.ini"));
        EXPECT_FALSE(fs::exists(dir.path() / "p" / "missing.ini"));
    }
    // A failed server build leaves neither its scratch folder nor a project.
    if (fs::exists(d)) {
        EXPECT_TRUE(fs::is_empty(d));
    }
    EXPECT_FALSE(SchemaExists(conn_.get(), schema));
}

// A sample project built on the server and copied back into SQLite is, row by
// row, the project the plain SQLite build makes from the same seed and day; a
// copy back to the server gives the same server rows again.
TEST_F(ServerProject, MkprojectServerBuildAndCopyBackMatchThePlainBuild) {
    TempDir scratch, dir;
    const fs::path onServer = dir.path() / "server", back = dir.path() / "back",
                   plain = dir.path() / "plain", again = dir.path() / "again";
    const std::string schema = schemas_->New("mk"), schema2 = schemas_->New("mk2");
    const std::vector<std::string> sampleArgs = {"--wells", "40",         "--seed",          "9",
                                                 "--today", "2026-03-18", "--changed-share", "0.2"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), sampleArgs.begin(), sampleArgs.end());
        return args;
    };

    ToolRun r = RunTool(
        with({onServer.string(), "--server", conninfo_, "--schema", schema, "--name", "north"}),
        scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("40 wells"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("schema \"" + schema + "\""), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(onServer / "north.ini"), "[PROJDEF]\r\nPublicDir=north\r\nDBServer=" +
                                                     conninfo_ + "\r\nDBSchema=" + schema + "\r\n");
    // The data directory is there for the outputs, without a database; the
    // building folder is gone.
    EXPECT_EQ(FilesIn(onServer), (std::set<std::string>{"north", "north.ini"}));

    r = RunTool(with({plain.string(), "--name", "north"}), scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path plainFile = plain / "north" / kovra::kProjectDatabaseFileName;

    // Back to SQLite; NAME defaults to the name of FROM.ini.
    r = RunTool({back.string(), "--copy", (onServer / "north.ini").string()}, scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(back / "north.ini"), "[PROJDEF]\r\nPublicDir=north\r\n");
    ExpectSameContents(SqliteContents(plainFile),
                       SqliteContents(back / "north" / kovra::kProjectDatabaseFileName));
    ExpectSameContents(SqliteContents(plainFile), ServerContents(conn_.get(), schema, plainFile));

    // The plain build to the server under another name and schema.
    r = RunTool({again.string(), "--copy", (plain / "north.ini").string(), "--server", conninfo_,
                 "--schema", schema2, "--name", "south"},
                scratch.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(again), (std::set<std::string>{"south", "south.ini"}));
    ExpectSameContents(ServerContents(conn_.get(), schema, plainFile),
                       ServerContents(conn_.get(), schema2, plainFile));

    // Nothing is made twice: an existing project INI, a schema holding a project.
    r = RunTool({back.string(), "--copy", (onServer / "north.ini").string()}, scratch.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    r = RunTool({again.string(), "--copy", (plain / "north.ini").string(), "--server", conninfo_,
                 "--schema", schema2, "--name", "west"},
                scratch.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already holds"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(again / "west.ini"));
    // --replace never removes the project being copied.
    r = RunTool({plain.string(), "--copy", (plain / "north.ini").string(), "--replace"},
                scratch.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("being copied"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(plainFile));
}
#endif

}  // namespace
