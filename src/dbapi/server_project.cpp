// Server projects: the schema on the server and copying a project's database
// between SQLite files and servers (see server_project.h).
//
// The table definitions come from an in-memory SQLite database made with the
// builder's own schema calls, read back through sqlite_master and the table and
// index pragmas. Rows move through one loop for every pair of locations: a source
// hands out one row at a time (an SQLite statement, or the server's binary COPY
// output parsed as it arrives) and a destination takes it (an SQLite insert, or
// the server's binary COPY input sent in blocks).
#include "server_project.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "ini_profile.h"
#include "kovradb_internal.h"
#include "output_file.h"
#include "project_builder.h"
#include "schema_versions.h"

namespace fs = std::filesystem;

namespace kovra {

namespace {

// ---------------------------------------------------------------------------
// The project database's tables, read from SQLite
// ---------------------------------------------------------------------------

using Kind = detail::ColumnKind;

struct Column {
    std::string name;
    Kind kind = Kind::Blob;
    bool notNull = false;
    std::optional<std::string> sqliteDefault;  // the default's SQL text as SQLite keeps it
};

struct IndexDef {
    std::string name;
    bool unique = false;
    std::vector<std::pair<std::string, bool>> columns;  // (column, descending)
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::string> primaryKey;  // in key order; empty when none
    std::vector<IndexDef> indexes;        // those of CREATE INDEX and UNIQUE constraints
};

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

SqliteStmt PrepareLite(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_finalize(s);
        throw std::runtime_error(msg);
    }
    return SqliteStmt(s);
}

std::string ColumnString(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
}

// Rows of a one-parameter pragma query; throws on failure.
template <typename Fn>
void EachRow(sqlite3* db, const char* sql, const std::string& arg, Fn fn) {
    SqliteStmt s = PrepareLite(db, sql);
    sqlite3_bind_text(s.get(), 1, arg.data(), static_cast<int>(arg.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        fn(s.get());
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::vector<Table> ReadSqliteSchema(sqlite3* db) {
    std::vector<Table> tables;
    {
        SqliteStmt s = PrepareLite(db,
                                   "SELECT name FROM sqlite_master WHERE type = 'table'"
                                   " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            tables.push_back(Table{ColumnString(s.get(), 0), {}, {}, {}});
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    }
    for (Table& t : tables) {
        std::vector<std::pair<int, std::string>> key;
        EachRow(db,
                "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)"
                " ORDER BY cid",
                t.name, [&](sqlite3_stmt* s) {
                    Column c;
                    c.name = ColumnString(s, 0);
                    c.kind = detail::KindOfDeclaredType(t.name, c.name, ColumnString(s, 1));
                    c.notNull = sqlite3_column_int(s, 2) != 0;
                    if (sqlite3_column_type(s, 3) != SQLITE_NULL)
                        c.sqliteDefault = ColumnString(s, 3);
                    if (int pk = sqlite3_column_int(s, 4); pk > 0) key.emplace_back(pk, c.name);
                    t.columns.push_back(std::move(c));
                });
        std::sort(key.begin(), key.end());
        for (auto& k : key)
            t.primaryKey.push_back(std::move(k.second));

        std::vector<IndexDef> indexes;
        EachRow(
            db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY name",
            t.name, [&](sqlite3_stmt* s) {
                const std::string origin = ColumnString(s, 2);
                if (origin == "pk") return;  // the primary key, made as such
                if (sqlite3_column_int(s, 3) != 0)
                    throw std::runtime_error("index " + ColumnString(s, 0) + " of table " + t.name +
                                             " is partial, which is not copied");
                indexes.push_back(IndexDef{ColumnString(s, 0), sqlite3_column_int(s, 1) != 0, {}});
            });
        for (IndexDef& ix : indexes) {
            EachRow(db,
                    "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key = 1"
                    " ORDER BY seqno",
                    ix.name, [&](sqlite3_stmt* s) {
                        if (sqlite3_column_type(s, 0) == SQLITE_NULL)
                            throw std::runtime_error("index " + ix.name +
                                                     " holds an expression, which is not copied");
                        if (Upper(ColumnString(s, 2)) != "BINARY")
                            throw std::runtime_error("index " + ix.name + " has the collation " +
                                                     ColumnString(s, 2) + ", which is not copied");
                        ix.columns.emplace_back(ColumnString(s, 0), sqlite3_column_int(s, 1) != 0);
                    });
        }
        t.indexes = std::move(indexes);
    }
    return tables;
}

// A database in memory holding what the builder writes into a new project.
SqliteDb NewProjectInMemory() {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(raw);
        throw std::runtime_error("cannot open a database in memory");
    }
    SqliteDb db(raw);
    detail::CreateCoreTables(db.get());
    detail::CreateRecordTables(db.get());
    return db;
}

// The project database's tables, read once per process.
const std::vector<Table>& ProjectTables() {
    static const std::vector<Table> tables = [] {
        SqliteDb db = NewProjectInMemory();
        return ReadSqliteSchema(db.get());
    }();
    return tables;
}

// ---------------------------------------------------------------------------
// Server connections
// ---------------------------------------------------------------------------

struct PgFinisher {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConn = std::unique_ptr<PGconn, PgFinisher>;

struct PgClearer {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgClearer>;

// libpq's and the server's messages on one line.
std::string Trimmed(const char* message) {
    return store::OneLine(message ? message : "");
}

std::string ConnError(PGconn* c) {
    return Trimmed(PQerrorMessage(c));
}

// The longest name the server keeps whole; a longer one it shortens with only a notice.
constexpr std::size_t kMaxIdentifierBytes = 63;

void CheckSchemaName(const std::string& schema) {
    if (schema.empty()) throw std::runtime_error("no schema name given");
    if (schema.size() > kMaxIdentifierBytes)
        throw std::runtime_error("schema name \"" + schema + "\" is longer than " +
                                 std::to_string(kMaxIdentifierBytes) +
                                 " bytes, which the server would shorten");
    if (schema.find('\0') != std::string::npos)
        throw std::runtime_error("schema name holds a NUL byte");
}

// Connects as the library does (secrets and invalid strings refused before
// connecting, the connect bounded by its timeout); messages name the server by
// DescribeServer, never by the string.
PgConn Connect(const std::string& conninfo) {
    std::int32_t code = 0;
    std::string message;
    PgConn c(store::PgConnect(conninfo, code, message));
    if (!c && code == KOVRA_ERR_PASSWORD_IN_INI)
        throw std::runtime_error(PasswordRefusal(store::ConninfoSecret(conninfo)));
    if (!c)
        throw std::runtime_error("cannot connect to the server (" +
                                 store::DescribeServer(conninfo, "") + "): " + message);
    // Notices (a schema that exists already, ...) are not the user's business.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    return c;
}

// Runs a statement without parameters; throws with the server's message.
void Run(PGconn* c, const std::string& sql) {
    PgResult r(PQexec(c, sql.c_str()));
    ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(r ? Trimmed(PQresultErrorMessage(r.get())) : ConnError(c));
}

// Runs a query with text parameters; throws with the server's message.
PgResult Query(PGconn* c, const char* sql, std::initializer_list<std::string> params) {
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    PgResult r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0));
    ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw std::runtime_error(r ? Trimmed(PQresultErrorMessage(r.get())) : ConnError(c));
    return r;
}

// An identifier quoted by libpq.
std::string Quote(PGconn* c, const std::string& name) {
    char* q = PQescapeIdentifier(c, name.data(), name.size());
    if (!q) throw std::runtime_error("cannot quote the name \"" + name + "\": " + ConnError(c));
    std::string out = q;
    PQfreemem(q);
    return out;
}

std::string ColumnList(PGconn* c, const Table& t) {
    std::string list;
    for (const Column& col : t.columns) {
        if (!list.empty()) list += ", ";
        list += Quote(c, col.name);
    }
    return list;
}

// The columns a copy out of the server sorts by: the primary key, else the first
// unique index, so that a copy into SQLite adds rows in key order.
std::vector<std::string> CopyOrder(const Table& t) {
    if (!t.primaryKey.empty()) return t.primaryKey;
    for (const IndexDef& ix : t.indexes) {
        if (!ix.unique) continue;
        std::vector<std::string> cols;
        for (const auto& [name, desc] : ix.columns)
            cols.push_back(name);
        return cols;
    }
    return {};
}

// ---------------------------------------------------------------------------
// The server schema's statements
// ---------------------------------------------------------------------------

// The server's DEFAULT clause for an SQLite column default ("" for none).
std::string ServerDefault(const Table& t, const Column& c) {
    detail::SchemaColumn column;
    column.name = c.name;
    column.kind = c.kind;
    column.defaultSql = c.sqliteDefault;
    const std::string value = detail::ServerDefaultSql(t.name, column);
    return value.empty() ? value : " DEFAULT " + value;
}

// Refuses a schema that holds tables (or views).
void CheckSchemaEmpty(PGconn* c, const std::string& schema) {
    CheckSchemaName(schema);
    PgResult held = Query(c,
                          "SELECT count(*) FROM pg_catalog.pg_class k"
                          " JOIN pg_catalog.pg_namespace n ON n.oid = k.relnamespace"
                          " WHERE n.nspname = $1 AND k.relkind IN ('r', 'p', 'v', 'm', 'f')",
                          {schema});
    const std::string count = PQgetvalue(held.get(), 0, 0);
    if (count != "0")
        throw std::runtime_error("schema \"" + schema + "\" already holds " + count +
                                 " tables: a server project is made only in a new or empty schema");
}

// Creates the schema (when missing), the tables without keys or indexes, and the
// identity table with its row; inside the caller's transaction.
void CreateTables(PGconn* c, const std::string& schema) {
    CheckSchemaEmpty(c, schema);
    const std::string s = Quote(c, schema);
    Run(c, "SET LOCAL standard_conforming_strings = on");
    Run(c, "CREATE SCHEMA IF NOT EXISTS " + s);
    for (const Table& t : ProjectTables()) {
        std::string sql = "CREATE TABLE " + s + "." + Quote(c, t.name) + " (";
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const Column& col = t.columns[i];
            sql += (i ? ", " : "") + Quote(c, col.name) + " " + detail::ServerType(col.kind);
            if (col.notNull) sql += " NOT NULL";
            sql += ServerDefault(t, col);
        }
        Run(c, sql + ")");
    }
    const std::string identity = s + "." + Quote(c, store::kIdentityTable);
    Run(c, "CREATE TABLE " + identity +
               " (application_id bigint NOT NULL, user_version bigint NOT NULL)");
    Query(c,
          ("INSERT INTO " + identity + " (application_id, user_version) VALUES ($1, $2)").c_str(),
          {std::to_string(detail::kApplicationId), std::to_string(detail::ProgramSchemaVersion())});
}

// Adds the primary keys and indexes (after the rows: building an index once is
// faster than keeping it up to date row by row) and gathers the planner's
// statistics of the new tables; inside the caller's transaction.
void FinishTables(PGconn* c, const std::string& schema) {
    const std::string s = Quote(c, schema);
    for (const Table& t : ProjectTables()) {
        const std::string table = s + "." + Quote(c, t.name);
        if (!t.primaryKey.empty()) {
            std::string cols;
            for (const std::string& k : t.primaryKey)
                cols += (cols.empty() ? "" : ", ") + Quote(c, k);
            Run(c, "ALTER TABLE " + table + " ADD PRIMARY KEY (" + cols + ")");
        }
        for (const IndexDef& ix : t.indexes) {
            std::string cols;
            for (const auto& [name, desc] : ix.columns)
                cols += (cols.empty() ? "" : ", ") + Quote(c, name) + (desc ? " DESC" : "");
            // SQLite keeps a table's key in each of its indexes (the rowid, or the
            // primary key of a table without one), so a read of the indexed and
            // key columns never visits the table: the server index carries the
            // key columns it lacks as included columns to the same end.
            std::string include;
            for (const std::string& k : t.primaryKey) {
                const bool inIndex =
                    std::any_of(ix.columns.begin(), ix.columns.end(),
                                [&](const auto& col) { return col.first == k; });
                if (!inIndex) include += (include.empty() ? "" : ", ") + Quote(c, k);
            }
            Run(c, std::string(ix.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                       Quote(c, ix.name) + " ON " + table + " (" + cols + ")" +
                       (include.empty() ? "" : " INCLUDE (" + include + ")"));
        }
        Run(c, "ANALYZE " + table);
    }
}

// ---------------------------------------------------------------------------
// Rows in transit
// ---------------------------------------------------------------------------

// One value of a row. Bytes stay valid until the source's next row.
struct Cell {
    bool null = true;
    std::int64_t i = 0;
    double d = 0;
    std::string_view bytes;
};
using Row = std::vector<Cell>;

class RowSource {
  public:
    virtual ~RowSource() = default;
    virtual void OpenTable(const Table& t) = 0;
    // The next row of the open table; false after the last.
    virtual bool Next(Row& row) = 0;
    // Ends the snapshot once every table was read.
    virtual void Finish() = 0;
};

class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void OpenTable(const Table& t) = 0;
    virtual void Put(const Row& row) = 0;
    virtual void CloseTable() = 0;
    // Makes the copy lasting; a sink destroyed without it leaves nothing behind.
    virtual void Commit() = 0;
};

[[noreturn]] void BadValue(const Table& t, std::size_t col, std::int64_t row, const char* what) {
    throw std::runtime_error("table " + t.name + ", column " + t.columns[col].name + ", row " +
                             std::to_string(row) + ": " + what);
}

// ---- SQLite ----

fs::path DatabaseFile(const fs::path& dataDir) {
    return dataDir / detail::kDatabaseFileName;
}

// How a source project of `version` holding `have` reads as the program's schema;
// throws, naming `where`, for a version the program does not read or a table or
// column of the project's own version that is missing.
detail::SchemaFit FitSource(const std::string& where, std::int64_t version,
                            const detail::ProjectColumns& have) {
    detail::SchemaFit fit = detail::FitProjectSchema(detail::LibrarySchema(), version, have);
    if (fit.code != KOVRA_OK) throw std::runtime_error(where + ": " + fit.detail);
    return fit;
}

// The source's select list of t: what a later version added and the project
// lacks reads as its default.
std::string SourceColumns(const detail::SchemaFit& fit, const Table& t, detail::Dialect dialect) {
    const detail::SchemaTable* table = detail::LibrarySchema().Find(t.name);
    if (!table) throw std::runtime_error("the schema has no table " + t.name);
    return detail::SelectColumnsSql(*table, fit.HeldColumns(t.name), dialect);
}

// Checks the file's identity; its schema version.
std::int64_t CheckSqliteIdentity(sqlite3* db, const fs::path& file) {
    auto pragma = [&](const char* sql) {
        SqliteStmt s = PrepareLite(db, sql);
        if (sqlite3_step(s.get()) != SQLITE_ROW)
            throw std::runtime_error("cannot read " + file.string() + ": " + sqlite3_errmsg(db));
        return sqlite3_column_int64(s.get(), 0);
    };
    if (pragma("PRAGMA application_id") != detail::kApplicationId)
        throw std::runtime_error(file.string() + " is not a KOVRA project database");
    return pragma("PRAGMA user_version");
}

class SqliteSource final : public RowSource {
  public:
    explicit SqliteSource(const fs::path& dataDir) : file_(DatabaseFile(dataDir)) {
        if (!fs::is_regular_file(file_))
            throw std::runtime_error("no project database " + file_.string());
        // Opened for writing where the file allows it, as the scans open a project,
        // though nothing is written (query_only): the last connection to close a
        // database in write-ahead log mode removes the log and its index, which a
        // read-only connection would leave behind.
        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_close_v2(raw);
            raw = nullptr;
            rc = sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        }
        db_.reset(raw);
        if (rc != SQLITE_OK)
            throw std::runtime_error("cannot open " + file_.string() + ": " +
                                     (raw ? sqlite3_errmsg(raw) : "out of memory"));
        detail::Exec(db_.get(), "PRAGMA query_only = ON");
        sqlite3_busy_timeout(db_.get(), detail::kBusyTimeoutMs);
        // One read transaction: every table is read in the same snapshot.
        detail::Exec(db_.get(), "BEGIN");
        const std::int64_t version = CheckSqliteIdentity(db_.get(), file_);
        int read = SQLITE_OK;
        const store::TableColumns have = store::ReadSqliteSchema(db_.get(), read);
        if (read != SQLITE_OK)
            throw std::runtime_error("cannot read " + file_.string() + ": " +
                                     sqlite3_errmsg(db_.get()));
        fit_ = FitSource(file_.string(), version, have);
    }

    void OpenTable(const Table& t) override {
        table_ = &t;
        row_ = 0;
        stmt_.reset();
        // A table a later version added that the project lacks has no rows.
        if (fit_.IsAbsent(t.name)) return;
        stmt_ = PrepareLite(db_.get(), "SELECT " + SourceColumns(fit_, t, detail::Dialect::Sqlite) +
                                           " FROM \"" + t.name + "\"");
    }

    bool Next(Row& row) override {
        sqlite3_stmt* s = stmt_.get();
        if (!s) return false;
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) {
            stmt_.reset();
            return false;
        }
        if (rc != SQLITE_ROW)
            throw std::runtime_error("reading table " + table_->name + " of " + file_.string() +
                                     ": " + sqlite3_errmsg(db_.get()));
        ++row_;
        const Table& t = *table_;
        row.resize(t.columns.size());
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            Cell& c = row[i];
            const int col = static_cast<int>(i);
            const int type = sqlite3_column_type(s, col);
            c.null = type == SQLITE_NULL;
            if (c.null) continue;
            switch (t.columns[i].kind) {
                case Kind::Int:
                    if (type != SQLITE_INTEGER) BadValue(t, i, row_, "not an integer");
                    c.i = sqlite3_column_int64(s, col);
                    break;
                case Kind::Real:
                    if (type == SQLITE_FLOAT) {
                        c.d = sqlite3_column_double(s, col);
                    } else if (type == SQLITE_INTEGER) {
                        // A REAL column keeps a whole number as an integer on disk only
                        // when it converts back exactly; take it when it does.
                        const std::int64_t v = sqlite3_column_int64(s, col);
                        c.d = static_cast<double>(v);
                        if (c.d >= 9223372036854775808.0 || static_cast<std::int64_t>(c.d) != v)
                            BadValue(t, i, row_, "an integer no double holds exactly");
                    } else {
                        BadValue(t, i, row_, "not a number");
                    }
                    break;
                case Kind::Text:
                case Kind::Blob: {
                    if (type != SQLITE_TEXT && type != SQLITE_BLOB)
                        BadValue(t, i, row_, "a number where the column holds bytes");
                    // The stored bytes as they are, without any conversion.
                    const void* b = sqlite3_column_blob(s, col);
                    const int n = sqlite3_column_bytes(s, col);
                    c.bytes = std::string_view(static_cast<const char*>(b ? b : ""),
                                               static_cast<std::size_t>(n));
                    break;
                }
            }
        }
        return true;
    }

    void Finish() override {
        stmt_.reset();
        detail::Exec(db_.get(), "COMMIT");
    }

  private:
    fs::path file_;
    SqliteDb db_;
    detail::SchemaFit fit_;
    SqliteStmt stmt_;
    const Table* table_ = nullptr;
    std::int64_t row_ = 0;
};

void RemoveDatabaseFiles(const fs::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(file.string() + suffix, ec);
}

class SqliteSink final : public RowSink {
  public:
    explicit SqliteSink(const fs::path& dataDir) : file_(DatabaseFile(dataDir)) {
        std::error_code ec;
        if (fs::exists(file_, ec))
            throw std::runtime_error("a project database exists already: " + file_.string());
        createdDir_ = !fs::exists(dataDir, ec);
        dataDir_ = dataDir;
        try {
            builder_.emplace(ProjectBuilder::CreateInDirectory(dataDir));
            sqlite3* db = builder_->Db();
            // The building transaction writes through a rollback journal (each page
            // once) and the project goes back to the write-ahead log at the end.
            detail::Exec(db, "PRAGMA journal_mode = DELETE; PRAGMA cache_size = -262144");
            detail::Exec(db, "BEGIN");
            // The rows a new database starts with come from the source instead.
            for (const Table& t : ProjectTables())
                detail::Exec(db, ("DELETE FROM \"" + t.name + "\"").c_str());
        } catch (...) {
            Discard();
            throw;
        }
    }
    ~SqliteSink() override {
        if (!committed_) Discard();
    }

    void OpenTable(const Table& t) override {
        table_ = &t;
        row_ = 0;
        std::string sql = "INSERT INTO \"" + t.name + "\" (";
        std::string values;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            sql += (i ? ", \"" : "\"") + t.columns[i].name + "\"";
            values += (i ? ", ?" : "?") + std::to_string(i + 1);
        }
        stmt_ = PrepareLite(builder_->Db(), sql + ") VALUES (" + values + ")");
    }

    void Put(const Row& row) override {
        sqlite3_stmt* s = stmt_.get();
        const Table& t = *table_;
        ++row_;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const Cell& c = row[i];
            const int p = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            if (c.null) {
                rc = sqlite3_bind_null(s, p);
            } else {
                switch (t.columns[i].kind) {
                    case Kind::Int:
                        rc = sqlite3_bind_int64(s, p, c.i);
                        break;
                    case Kind::Real:
                        if (std::isnan(c.d))
                            BadValue(t, i, row_, "NaN, which an SQLite project cannot store");
                        rc = sqlite3_bind_double(s, p, c.d);
                        break;
                    // A null pointer would bind NULL: an empty value needs one that is not.
                    case Kind::Text:
                        rc = sqlite3_bind_text64(s, p, c.bytes.data() ? c.bytes.data() : "",
                                                 c.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
                        break;
                    case Kind::Blob:
                        rc = sqlite3_bind_blob64(s, p, c.bytes.data() ? c.bytes.data() : "",
                                                 c.bytes.size(), SQLITE_STATIC);
                        break;
                }
            }
            if (rc != SQLITE_OK) Fail();
        }
        if (sqlite3_step(s) != SQLITE_DONE) Fail();
        sqlite3_reset(s);
    }

    void CloseTable() override { stmt_.reset(); }

    void Commit() override {
        sqlite3* db = builder_->Db();
        detail::Exec(db, "COMMIT");
        detail::Exec(db, "PRAGMA journal_mode = WAL");
        builder_->Close();
        committed_ = true;
    }

  private:
    [[noreturn]] void Fail() {
        std::string msg = sqlite3_errmsg(builder_->Db());
        sqlite3_reset(stmt_.get());
        throw std::runtime_error("writing table " + table_->name + " of " + file_.string() + ": " +
                                 msg);
    }

    void Discard() {
        stmt_.reset();
        if (builder_) {
            if (sqlite3* db = builder_->Db())
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            builder_->Close();
            builder_.reset();
        }
        RemoveDatabaseFiles(file_);
        std::error_code ec;
        if (createdDir_) fs::remove(dataDir_, ec);  // only when still empty
    }

    fs::path file_;
    fs::path dataDir_;
    bool createdDir_ = false;
    std::optional<ProjectBuilder> builder_;
    SqliteStmt stmt_;
    const Table* table_ = nullptr;
    std::int64_t row_ = 0;
    bool committed_ = false;
};

// ---- server: the binary COPY format ----

constexpr char kCopySignature[11] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', '\377', '\r', '\n', '\0'};

void PutBE(std::string& out, std::uint64_t v, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

std::uint64_t GetBE(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

class ServerSource final : public RowSource {
  public:
    ServerSource(const std::string& conninfo, const std::string& schema)
        : conn_(Connect(conninfo)), schema_(schema) {
        PGconn* c = conn_.get();
        PgResult ns =
            Query(c, "SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname = $1", {schema});
        if (PQntuples(ns.get()) == 0)
            throw std::runtime_error("no schema \"" + schema + "\" on the server (" +
                                     store::DescribeServer(conninfo, "") + ")");
        // One snapshot for every table, and a promise to write nothing.
        Run(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        PgResult id;
        try {
            id = Query(c,
                       ("SELECT application_id, user_version FROM " + Quote(c, schema) + "." +
                        Quote(c, store::kIdentityTable))
                           .c_str(),
                       {});
        } catch (const std::runtime_error& e) {
            throw std::runtime_error("schema \"" + schema +
                                     "\" holds no KOVRA project: " + e.what());
        }
        if (PQntuples(id.get()) != 1 ||
            std::string(PQgetvalue(id.get(), 0, 0)) != std::to_string(detail::kApplicationId))
            throw std::runtime_error("schema \"" + schema + "\" holds no KOVRA project");
        std::int64_t version = 0;
        const std::string v = PQgetisnull(id.get(), 0, 1) ? "" : PQgetvalue(id.get(), 0, 1);
        try {
            version = v.empty() ? 0 : std::stoll(v);
        } catch (const std::exception&) {
            throw std::runtime_error("schema \"" + schema + "\" has the schema version \"" + v +
                                     "\"");
        }
        // The tables and columns the schema holds, as the open reads them.
        PgResult cols = Query(c,
                              "SELECT k.relname, a.attname FROM pg_catalog.pg_class k"
                              " JOIN pg_catalog.pg_namespace n ON n.oid = k.relnamespace"
                              " JOIN pg_catalog.pg_attribute a ON a.attrelid = k.oid"
                              " WHERE n.nspname = $1 AND k.relkind IN ('r', 'p', 'v', 'm', 'f')"
                              "   AND a.attnum > 0 AND NOT a.attisdropped"
                              " ORDER BY k.relname COLLATE \"C\", a.attnum",
                              {schema});
        store::TableColumns have;
        for (int k = 0; k < PQntuples(cols.get()); ++k) {
            const std::string table = PQgetvalue(cols.get(), k, 0);
            if (have.empty() || have.back().first != table) have.push_back({table, {}});
            have.back().second.emplace_back(PQgetvalue(cols.get(), k, 1));
        }
        fit_ = FitSource("schema \"" + schema + "\"", version, have);
    }

    void OpenTable(const Table& t) override {
        PGconn* c = conn_.get();
        table_ = &t;
        row_ = 0;
        buf_.clear();
        pos_ = 0;
        header_ = false;
        // A table a later version added that the project lacks has no rows.
        absent_ = fit_.IsAbsent(t.name);
        if (absent_) return;
        std::string sql = "COPY (SELECT " + SourceColumns(fit_, t, detail::Dialect::Server) +
                          " FROM " + Quote(c, schema_) + "." + Quote(c, t.name);
        std::vector<std::string> order = CopyOrder(t);
        for (std::size_t i = 0; i < order.size(); ++i)
            sql += (i ? ", " : " ORDER BY ") + Quote(c, order[i]);
        sql += ") TO STDOUT (FORMAT binary)";
        PgResult r(PQexec(c, sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COPY_OUT)
            throw std::runtime_error("reading table " + t.name + " from the server: " +
                                     (r ? Trimmed(PQresultErrorMessage(r.get())) : ConnError(c)));
    }

    bool Next(Row& row) override {
        if (absent_) return false;
        const Table& t = *table_;
        // The previous row's bytes are no longer needed.
        buf_.erase(0, pos_);
        pos_ = 0;
        if (!header_) {
            Need(19);
            if (std::memcmp(buf_.data(), kCopySignature, sizeof kCopySignature) != 0)
                Broken("no binary copy header");
            const auto extension = static_cast<std::uint32_t>(GetBE(buf_.data() + 15, 4));
            Need(19 + static_cast<std::size_t>(extension));
            pos_ = 19 + extension;
            header_ = true;
        }
        Need(pos_ + 2);
        const auto fields = static_cast<std::int16_t>(GetBE(buf_.data() + pos_, 2));
        if (fields == -1) {
            pos_ += 2;
            EndCopy();
            return false;
        }
        if (fields != static_cast<std::int16_t>(t.columns.size())) Broken("a row of another width");
        // Every field's length first, so that the whole row is in the buffer before
        // any cell points into it.
        std::size_t p = pos_ + 2;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            Need(p + 4);
            const auto len = static_cast<std::int32_t>(GetBE(buf_.data() + p, 4));
            p += 4;
            if (len > 0)
                Need(p + static_cast<std::size_t>(len)), p += static_cast<std::size_t>(len);
        }
        ++row_;
        row.resize(t.columns.size());
        p = pos_ + 2;
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            Cell& c = row[i];
            const auto len = static_cast<std::int32_t>(GetBE(buf_.data() + p, 4));
            p += 4;
            c.null = len < 0;
            if (c.null) continue;
            const char* v = buf_.data() + p;
            p += static_cast<std::size_t>(len);
            switch (t.columns[i].kind) {
                case Kind::Int:
                    if (len != 8) Broken("an integer not of 8 bytes");
                    c.i = static_cast<std::int64_t>(GetBE(v, 8));
                    break;
                case Kind::Real:
                    if (len != 8) Broken("a double not of 8 bytes");
                    c.d = std::bit_cast<double>(GetBE(v, 8));
                    break;
                case Kind::Text:
                case Kind::Blob:
                    c.bytes = std::string_view(v, static_cast<std::size_t>(len));
                    break;
            }
        }
        pos_ = p;
        return true;
    }

    void Finish() override { Run(conn_.get(), "COMMIT"); }

  private:
    // Reads from the server until the buffer holds n bytes.
    void Need(std::size_t n) {
        while (buf_.size() < n) {
            char* data = nullptr;
            const int got = PQgetCopyData(conn_.get(), &data, 0);
            if (got > 0) {
                buf_.append(data, static_cast<std::size_t>(got));
                PQfreemem(data);
            } else if (got == -1) {
                CopyResult();  // throws the server's message when the copy failed
                Broken("the data ended early");
            } else {
                throw std::runtime_error("reading table " + table_->name +
                                         " from the server: " + ConnError(conn_.get()));
            }
        }
    }

    // After the trailer the server ends the copy.
    void EndCopy() {
        char* data = nullptr;
        const int got = PQgetCopyData(conn_.get(), &data, 0);
        if (data) PQfreemem(data);
        if (got != -1) Broken("data after the end");
        CopyResult();
    }

    // The copy's outcome once its data ended.
    void CopyResult() {
        PGconn* c = conn_.get();
        PgResult r(PQgetResult(c));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error("reading table " + table_->name + " from the server: " +
                                     (r ? Trimmed(PQresultErrorMessage(r.get())) : ConnError(c)));
        while (PGresult* rest = PQgetResult(c))
            PQclear(rest);
    }

    [[noreturn]] void Broken(const char* what) {
        throw std::runtime_error("reading table " + table_->name + " from the server: " + what +
                                 " (row " + std::to_string(row_ + 1) + ")");
    }

    PgConn conn_;
    std::string schema_;
    detail::SchemaFit fit_;
    const Table* table_ = nullptr;
    bool absent_ = false;
    std::string buf_;
    std::size_t pos_ = 0;
    bool header_ = false;
    std::int64_t row_ = 0;
};

class ServerSink final : public RowSink {
  public:
    ServerSink(const std::string& conninfo, const std::string& schema)
        : conn_(Connect(conninfo)), schema_(schema) {
        Run(conn_.get(), "BEGIN");
        CreateTables(conn_.get(), schema);
    }
    // Without Commit the connection closes inside its transaction: the server
    // rolls everything back, the schema included.

    void OpenTable(const Table& t) override {
        PGconn* c = conn_.get();
        table_ = &t;
        row_ = 0;
        // The table was made in this transaction: its rows go in frozen, and the
        // server marks their pages all-visible, so that a read of an index's
        // columns (the well list, the date ranges) never visits the table, as it
        // would until the table is first vacuumed.
        const std::string sql = "COPY " + Quote(c, schema_) + "." + Quote(c, t.name) + " (" +
                                ColumnList(c, t) + ") FROM STDIN (FORMAT binary, FREEZE)";
        PgResult r(PQexec(c, sql.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COPY_IN)
            throw std::runtime_error("writing table " + t.name + " to the server: " +
                                     (r ? Trimmed(PQresultErrorMessage(r.get())) : ConnError(c)));
        buf_.assign(kCopySignature, sizeof kCopySignature);
        PutBE(buf_, 0, 4);  // flags
        PutBE(buf_, 0, 4);  // header extension length
    }

    void Put(const Row& row) override {
        const Table& t = *table_;
        ++row_;
        PutBE(buf_, t.columns.size(), 2);
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const Cell& c = row[i];
            if (c.null) {
                PutBE(buf_, 0xffffffffu, 4);
                continue;
            }
            switch (t.columns[i].kind) {
                case Kind::Int:
                    PutBE(buf_, 8, 4);
                    PutBE(buf_, static_cast<std::uint64_t>(c.i), 8);
                    break;
                case Kind::Real:
                    PutBE(buf_, 8, 4);
                    PutBE(buf_, std::bit_cast<std::uint64_t>(c.d), 8);
                    break;
                case Kind::Text:
                case Kind::Blob:
                    if (c.bytes.size() > 0x3fffffff) BadValue(t, i, row_, "more than 1 GiB");
                    PutBE(buf_, c.bytes.size(), 4);
                    buf_.append(c.bytes);
                    break;
            }
        }
        if (buf_.size() >= kBlock) Send();
    }

    void CloseTable() override {
        PGconn* c = conn_.get();
        PutBE(buf_, 0xffff, 2);  // the trailer
        Send();
        if (PQputCopyEnd(c, nullptr) != 1)
            throw std::runtime_error("writing table " + table_->name +
                                     " to the server: " + ConnError(c));
        PgResult r(PQgetResult(c));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw std::runtime_error("writing table " + table_->name + " to the server: " +
                                     (r ? Trimmed(PQresultErrorMessage(r.get())) : ConnError(c)));
        while (PGresult* rest = PQgetResult(c))
            PQclear(rest);
    }

    void Commit() override {
        FinishTables(conn_.get(), schema_);
        Run(conn_.get(), "COMMIT");
    }

  private:
    static constexpr std::size_t kBlock = 256 * 1024;

    void Send() {
        if (buf_.empty()) return;
        if (PQputCopyData(conn_.get(), buf_.data(), static_cast<int>(buf_.size())) != 1)
            throw std::runtime_error("writing table " + table_->name +
                                     " to the server: " + ConnError(conn_.get()));
        buf_.clear();
    }

    PgConn conn_;
    std::string schema_;
    const Table* table_ = nullptr;
    std::string buf_;
    std::int64_t row_ = 0;
};

CopyStats CopyRows(RowSource& from, RowSink& to, const std::vector<Table>& tables) {
    CopyStats stats;
    Row row;
    for (const Table& t : tables) {
        from.OpenTable(t);
        to.OpenTable(t);
        while (from.Next(row)) {
            to.Put(row);
            ++stats.rows;
        }
        to.CloseTable();
        ++stats.tables;
    }
    return stats;
}

std::unique_ptr<RowSource> OpenSource(const ProjectLocation& at) {
    if (at.IsServer()) {
        CheckSchemaName(at.schema);
        return std::make_unique<ServerSource>(at.conninfo, at.schema);
    }
    return std::make_unique<SqliteSource>(at.dataDir);
}

std::unique_ptr<RowSink> CreateSink(const ProjectLocation& at) {
    if (at.IsServer()) return std::make_unique<ServerSink>(at.conninfo, at.schema);
    return std::make_unique<SqliteSink>(at.dataDir);
}

// Reads the rows a new project database starts with (those of the builder's
// schema calls) from memory.
class NewProjectSource final : public RowSource {
  public:
    NewProjectSource() : db_(NewProjectInMemory()) {}
    void OpenTable(const Table& t) override {
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < t.columns.size(); ++i)
            sql += (i ? ", \"" : "\"") + t.columns[i].name + "\"";
        stmt_ = PrepareLite(db_.get(), sql + " FROM \"" + t.name + "\"");
        table_ = &t;
    }
    bool Next(Row& row) override {
        if (sqlite3_step(stmt_.get()) != SQLITE_ROW) return false;
        row.resize(table_->columns.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            sqlite3_stmt* s = stmt_.get();
            const int col = static_cast<int>(i);
            Cell& c = row[i];
            c.null = sqlite3_column_type(s, col) == SQLITE_NULL;
            c.i = sqlite3_column_int64(s, col);
            c.d = sqlite3_column_double(s, col);
            const void* b = sqlite3_column_blob(s, col);
            c.bytes = std::string_view(static_cast<const char*>(b ? b : ""),
                                       static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
        }
        return true;
    }
    void Finish() override {}

  private:
    SqliteDb db_;
    SqliteStmt stmt_;
    const Table* table_ = nullptr;
};

bool SameSqliteDatabase(const ProjectLocation& a, const ProjectLocation& b) {
    if (a.IsServer() || b.IsServer()) return false;
    std::error_code ec;
    return fs::weakly_canonical(fs::absolute(a.dataDir), ec) ==
           fs::weakly_canonical(fs::absolute(b.dataDir), ec);
}

// ---- project INI values ----

constexpr const char* kSection = "PROJDEF";

// The INI text with key set so that it reads back as value: quoted when the INI
// reader would otherwise drop blanks or quotes at its ends.
std::string SetIniValue(const std::string& content, const char* key, const std::string& value) {
    for (const std::string& written : {value, "\"" + value + "\""}) {
        std::string text = ini::ProfileSet(content, kSection, key, written);
        if (ini::ProfileGet(text, kSection, key) == value) return text;
    }
    throw std::runtime_error(std::string("the ") + key + " value" +
                             (std::strcmp(key, "DBServer") == 0 ? "" : " \"" + value + "\"") +
                             " cannot be written to a project INI file");
}

}  // namespace

// ---------------------------------------------------------------------------
// Public calls
// ---------------------------------------------------------------------------

ProjectLocation ProjectLocation::InDirectory(fs::path dataDir) {
    ProjectLocation l;
    l.kind = Kind::Sqlite;
    l.dataDir = std::move(dataDir);
    return l;
}

ProjectLocation ProjectLocation::OnServer(std::string conninfo, std::string schema,
                                          fs::path dataDir) {
    ProjectLocation l;
    l.kind = Kind::Server;
    l.conninfo = std::move(conninfo);
    l.schema = std::move(schema);
    l.dataDir = std::move(dataDir);
    return l;
}

std::string ProjectLocation::Describe() const {
    if (IsServer()) return "the server project (" + store::DescribeServer(conninfo, schema) + ")";
    return DatabaseFile(dataDir).string();
}

bool ConninfoSetsPassword(const std::string& conninfo) {
    return store::ConninfoHasPassword(conninfo);
}

std::string PasswordRefusal(const std::string& key) {
    return "the connection string gives a value to \"" + key +
           "\", which libpq keeps secret; it is not taken: passwords and other secrets belong "
           "in the user's password file (~/.pgpass, or the file PGPASSFILE names) or in a "
           "service file (service=NAME), never on a command line or in a project INI file";
}

void CreateServerSchema(const std::string& conninfo, const std::string& schema) {
    CheckSchemaName(schema);
    PgConn c = Connect(conninfo);
    Run(c.get(), "BEGIN");
    CreateTables(c.get(), schema);
    // The rows a new project database starts with, as the builder writes them.
    struct Sink final : RowSink {
        PGconn* c;
        std::string schema;
        const Table* t = nullptr;
        void OpenTable(const Table& table) override { t = &table; }
        void Put(const Row& row) override {
            // Few rows: one INSERT each, every value a parameter sent as binary.
            std::string sql = "INSERT INTO " + Quote(c, schema) + "." + Quote(c, t->name) + " (" +
                              ColumnList(c, *t) + ") VALUES (";
            std::vector<std::string> values(row.size());
            std::vector<const char*> ptrs(row.size());
            std::vector<int> lengths(row.size()), formats(row.size(), 1);
            for (std::size_t i = 0; i < row.size(); ++i) {
                sql += (i ? ", $" : "$") + std::to_string(i + 1);
                const Cell& v = row[i];
                if (v.null) continue;
                switch (t->columns[i].kind) {
                    case Kind::Int:
                        PutBE(values[i], static_cast<std::uint64_t>(v.i), 8);
                        break;
                    case Kind::Real:
                        PutBE(values[i], std::bit_cast<std::uint64_t>(v.d), 8);
                        break;
                    default:
                        values[i].assign(v.bytes);
                }
                ptrs[i] = values[i].data();
                lengths[i] = static_cast<int>(values[i].size());
            }
            sql += ")";
            PgResult r(PQexecParams(c, sql.c_str(), static_cast<int>(row.size()), nullptr,
                                    ptrs.data(), lengths.data(), formats.data(), 0));
            if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                throw std::runtime_error(Trimmed(PQresultErrorMessage(r.get())));
        }
        void CloseTable() override {}
        void Commit() override {}
    } sink;
    sink.c = c.get();
    sink.schema = schema;
    NewProjectSource initial;
    CopyRows(initial, sink, ProjectTables());
    FinishTables(c.get(), schema);
    Run(c.get(), "COMMIT");
}

void CheckNewServerSchema(const std::string& conninfo, const std::string& schema) {
    CheckSchemaName(schema);
    PgConn c = Connect(conninfo);
    CheckSchemaEmpty(c.get(), schema);
}

CopyStats CopyProject(const ProjectLocation& from, const ProjectLocation& to) {
    const auto start = std::chrono::steady_clock::now();
    if (SameSqliteDatabase(from, to))
        throw std::runtime_error("a project cannot be copied onto itself (" + from.Describe() +
                                 ")");
    if (to.IsServer()) CheckSchemaName(to.schema);
    // The source first: a source that cannot be read leaves no destination behind.
    std::unique_ptr<RowSource> source = OpenSource(from);
    std::unique_ptr<RowSink> sink = CreateSink(to);
    CopyStats stats = CopyRows(*source, *sink, ProjectTables());
    source->Finish();
    sink->Commit();
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stats;
}

ProjectIni ReadProjectIni(const fs::path& iniPath) {
    ini::ProfileReader reader(iniPath);
    if (!reader.Exists())
        throw std::runtime_error("cannot read the project INI file " + iniPath.string());
    const std::string publicDir = reader.ReadString(kSection, "PublicDir", "");
    if (publicDir.empty())
        throw std::runtime_error(iniPath.string() +
                                 " names no data directory ([PROJDEF] PublicDir)");
    ProjectIni out;
    out.publicDir = publicDir;
    fs::path dataDir =
        out.publicDir.is_relative() ? iniPath.parent_path() / out.publicDir : out.publicDir;
    const std::string server = reader.ReadString(kSection, "DBServer", "");
    if (server.empty()) {
        out.location = ProjectLocation::InDirectory(dataDir);
    } else {
        out.location = ProjectLocation::OnServer(
            server, reader.ReadString(kSection, "DBSchema", store::kDefaultServerSchema), dataDir);
    }
    return out;
}

void WriteProjectIni(const fs::path& iniPath, const fs::path& publicDir,
                     const ProjectLocation& database) {
    std::string text = SetIniValue("", "PublicDir", publicDir.string());
    if (database.IsServer()) {
        if (database.conninfo.empty())
            throw std::runtime_error("a server project's INI file needs a connection string");
        if (ConninfoSetsPassword(database.conninfo))
            throw std::runtime_error(PasswordRefusal(store::ConninfoSecret(database.conninfo)));
        CheckSchemaName(database.schema);
        text = SetIniValue(text, "DBServer", database.conninfo);
        text = SetIniValue(text, "DBSchema", database.schema);
    }
    std::string reason;
    if (!files::WriteWholeFile(iniPath, text, {}, &reason))
        throw std::runtime_error("cannot write the project INI file " + iniPath.string() + " (" +
                                 reason + ")");
}

}  // namespace kovra
