// Schema versions of a project database (see schema_versions.h).
#include "schema_versions.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "pg_store.h"
#include "store.h"

namespace kovra::detail {

namespace {

// Tables the library itself writes (the date table population): a later column
// of one would make an older project read it through a view, which takes no
// writes, so the history refuses one.
constexpr const char* kLibraryWrittenTables[] = {"datechgd"};

// Compares names without regard to ASCII letter case, so "DateChgd" matches "datechgd". Only A to
// Z are folded, so other bytes must match exactly. The sizes are compared first because std::equal
// with three iterators reads b only for the length of a.
bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Returns an ASCII-uppercased copy. It is used to test declared types and to recognise a default
// written as null in any case, e.g. "Null" becomes "NULL".
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Reads the column as the byte count SQLite reports, so embedded zero bytes are kept. A NULL
// column gives a null pointer, which reads as an empty string, the same as empty text.
std::string Text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string();
}

// Runs sql (parameter ?1 = arg when given) and calls fn for each row; throws on failure.
template <typename Fn>
void EachRow(sqlite3* db, const char* sql, const std::string* arg, Fn fn) {
    // The statement is finalized on every path, including a failed prepare. Finalizing a null
    // statement is a no-op in SQLite. The error message is copied before finalize so the text
    // thrown is the one for this failure.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_finalize(s);
        throw std::runtime_error(msg);
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so arg need not outlive the bind. A length of
    // -1 takes the text up to its first zero byte.
    if (arg) sqlite3_bind_text(s, 1, arg->c_str(), -1, SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        fn(s);
    // Any step result other than SQLITE_DONE ends the loop and throws. By then fn may already have
    // run for earlier rows.
    std::string msg = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(msg);
}

// The tables of the schema, undated.
std::vector<SchemaTable> ReadTables(sqlite3* db) {
    // Lists user tables by name, skipping SQLite's own sqlite_ tables; the underscore is escaped
    // because it is a LIKE wildcard. For each table it then reads the columns in declaration order
    // and the indexes by name. Indexes with NULL sql are the ones SQLite makes itself for PRIMARY
    // KEY and UNIQUE constraints, which the table's create SQL already brings, so they are left
    // out.
    std::vector<SchemaTable> tables;
    EachRow(db,
            "SELECT name, sql FROM sqlite_master WHERE type = 'table'"
            " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
            nullptr, [&](sqlite3_stmt* s) {
                SchemaTable t;
                t.name = Text(s, 0);
                t.createSql = Text(s, 1);
                tables.push_back(std::move(t));
            });
    for (SchemaTable& t : tables) {
        EachRow(db,
                "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)"
                " ORDER BY cid",
                &t.name, [&](sqlite3_stmt* s) {
                    SchemaColumn c;
                    c.name = Text(s, 0);
                    c.declaredType = Text(s, 1);
                    // KindOfDeclaredType throws for a type it cannot map, so one such column makes
                    // reading the whole schema fail.
                    c.kind = KindOfDeclaredType(t.name, c.name, c.declaredType);
                    c.notNull = sqlite3_column_int(s, 2) != 0;
                    // defaultSql stays unset when the column has no DEFAULT clause. Otherwise it
                    // holds the default's SQL text as written, with its quotes.
                    if (sqlite3_column_type(s, 3) != SQLITE_NULL) c.defaultSql = Text(s, 3);
                    // table_info reports pk as the column's 1-based position in the primary key
                    // and 0 outside it, so any positive value marks a key column.
                    c.key = sqlite3_column_int(s, 4) > 0;
                    t.columns.push_back(std::move(c));
                });
        EachRow(db,
                "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1"
                " AND sql IS NOT NULL ORDER BY name",
                &t.name, [&](sqlite3_stmt* s) { t.indexes.emplace_back(Text(s, 0), Text(s, 1)); });
    }
    return tables;
}

// A default counts only when present and not the literal NULL in any case. So "DEFAULT NULL"
// counts as no default, both for the NOT NULL checks and for what SelectColumnsSql selects for a
// missing column.
bool HasDefault(const SchemaColumn& c) {
    return c.defaultSql && Upper(*c.defaultSql) != "NULL";
}

// The library's schema, with what building it met (a history the checks refuse).
struct Built {
    VersionedSchema schema;
    // Empty when the history built. Otherwise it holds the message FitProjectSchema reports for
    // the library's schema.
    std::string error;
};

// Recursive: building the schema stamps a database in memory with the program's
// version, which takes the lock again.
std::recursive_mutex g_mutex;
// When set, this replaces the built-in history for both LibraryBuilt and ProgramSchemaVersion.
std::optional<SchemaHistory> g_testHistory;
std::shared_ptr<const Built> g_built;
// Schemas replaced by a test's history stay alive: references handed out before
// remain valid.
std::vector<std::shared_ptr<const Built>> g_retired;

// Builds the library schema once per history, under the lock, and caches it in g_built. A failed
// build does not throw. It is kept as error text, so every later call returns the same failed
// Built without retrying. References returned here outlive SetSchemaHistoryForTests, because that
// function moves the old Built into g_retired instead of freeing it.
const Built& LibraryBuilt() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (!g_built) {
        auto built = std::make_shared<Built>();
        try {
            built->schema =
                BuildVersionedSchema(g_testHistory ? *g_testHistory : BuiltInSchemaHistory());
        } catch (const std::exception& e) {
            built->error = std::string("the program's schema history is not valid: ") + e.what();
        }
        g_built = std::move(built);
    }
    return *g_built;
}

// Gives the expression a server view selects for a column the project lacks: the column's default
// in server form, or NULL, cast to its server type. For example, an INTEGER column with default 0
// gives "CAST(0 AS bigint)", and a TEXT column with no default gives "CAST(NULL AS bytea)".
std::string ServerExpr(const std::string& table, const SchemaColumn& c) {
    std::string value = ServerDefaultSql(table, c);
    return "CAST(" + (value.empty() ? std::string("NULL") : value) + " AS " + ServerType(c.kind) +
           ")";
}

// Accepts an optional sign, digits with an optional fraction (at least one digit overall), and an
// optional exponent that must itself have digits. The whole string must be used up. "-1.5e3", ".5"
// and "5." pass; "e3", "1e", "." and " 1" fail.
bool IsNumericLiteral(const std::string& s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// "12" and "-3" pass; "1.0" and "1e2" fail because they contain '.' or 'e'.
bool IsIntegerLiteral(const std::string& s) {
    return IsNumericLiteral(s) && s.find_first_of(".eE") == std::string::npos;
}

// Writes bytes as a PostgreSQL bytea hex literal, two lowercase digits per byte, so "AB" becomes
// '\x4142'::bytea. Iterating as unsigned char keeps bytes above 127 from shifting as negative
// values.
std::string HexBytea(std::string_view bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "'\\x";
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out + "'::bytea";
}

}  // namespace

// ---- the history ----

void SetSchemaHistoryForTests(const SchemaHistory* history) {
    // A null history returns to the built-in one. Dropping g_built makes the next LibraryBuilt
    // rebuild from the history now in force. The old Built is retired rather than freed, so
    // earlier references from LibrarySchema stay usable.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (history)
        g_testHistory = *history;
    else
        g_testHistory.reset();
    if (g_built) g_retired.push_back(std::move(g_built));
    g_built.reset();
}

std::int32_t ProgramSchemaVersion() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_testHistory ? g_testHistory->version : kSchemaVersion;
}

// Linear search by case-insensitive name; returns null when no table matches.
const SchemaTable* VersionedSchema::Find(std::string_view table) const {
    for (const SchemaTable& t : tables)
        if (SameName(t.name, table)) return &t;
    return nullptr;
}

// Creates the current tables in a fresh in-memory database and reads them back. It then dates
// tables and columns from the history's additions. A table or column the history never names keeps
// the since value ReadTables left it.
VersionedSchema BuildVersionedSchema(const SchemaHistory& history) {
    if (history.version < 1)
        throw std::runtime_error("schema version " + std::to_string(history.version) +
                                 " is below 1");
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed on failure
    // too.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open a database in memory");
    }
    VersionedSchema out;
    out.version = history.version;
    try {
        CreateCoreTables(db);
        CreateRecordTables(db);
        out.tables = ReadTables(db);
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    sqlite3_close_v2(db);

    auto name = [](const SchemaAddition& a) {
        return std::string(a.table) + (a.column ? std::string(".") + a.column : "");
    };
    // Tables first, so that a column's check sees its table's version.
    for (const bool tables : {true, false}) {
        for (const SchemaAddition& a : history.additions) {
            if (!a.table) throw std::runtime_error("a history row names no table");
            if ((a.column == nullptr) != tables) continue;
            // Version 1 is the base schema, so an addition must be dated from 2 up to the
            // history's version. With a history of version 5, a row dated 1 or 6 throws.
            if (a.version < 2 || a.version > history.version)
                throw std::runtime_error(name(a) + " is dated version " +
                                         std::to_string(a.version) + ", outside 2 to " +
                                         std::to_string(history.version));
            auto t = std::find_if(out.tables.begin(), out.tables.end(),
                                  [&](const SchemaTable& x) { return SameName(x.name, a.table); });
            if (t == out.tables.end())
                throw std::runtime_error("the schema has no table " + std::string(a.table));
            if (tables) {
                t->since = a.version;
                for (SchemaColumn& c : t->columns)
                    c.since = a.version;
                continue;
            }
            auto c = std::find_if(t->columns.begin(), t->columns.end(),
                                  [&](const SchemaColumn& x) { return SameName(x.name, a.column); });
            if (c == t->columns.end())
                throw std::runtime_error("the schema has no column " + name(a));
            // A column cannot predate its table. A column dated the same as its table arrived with
            // the table, so it needs no check of its own.
            if (a.version < t->since)
                throw std::runtime_error(name(a) + " is dated version " +
                                         std::to_string(a.version) + ", before its table (" +
                                         std::to_string(t->since) + ")");
            if (a.version == t->since) continue;
            for (const char* written : kLibraryWrittenTables)
                if (SameName(t->name, written))
                    throw std::runtime_error(name(a) + ": the library writes " + t->name +
                                             ", which in an older project would be a view");
            // UpgradeProject adds later columns with ALTER TABLE ADD COLUMN. SQLite's ADD COLUMN
            // takes neither a PRIMARY KEY column nor a NOT NULL column without a non-null default,
            // so such columns are refused here.
            if (c->key)
                throw std::runtime_error(name(a) + " is a key column, which a later version "
                                                   "cannot add to an existing table");
            if (c->notNull && !HasDefault(*c))
                throw std::runtime_error(name(a) + " is NOT NULL without a default, which a "
                                                   "later version cannot add to an existing table");
            c->since = a.version;
        }
    }
    return out;
}

const VersionedSchema& LibrarySchema() {
    return LibraryBuilt().schema;
}

// ---- a project's fit ----

std::int32_t JudgeSchemaVersion(std::int64_t projectVersion, std::int32_t programVersion,
                                std::string& detail) {
    // Versions 1 through the program's version are readable. With program version 4, project 0
    // gives KOVRA_ERR_SCHEMA_VERSION and project 5 gives KOVRA_ERR_NEWER_SCHEMA. detail is written
    // only on failure.
    if (projectVersion >= 1 && projectVersion <= programVersion) return KOVRA_OK;
    detail = "the project is of schema version " + std::to_string(projectVersion) +
             "; this program reads versions 1 to " + std::to_string(programVersion);
    return projectVersion < 1 ? KOVRA_ERR_SCHEMA_VERSION : KOVRA_ERR_NEWER_SCHEMA;
}

bool SchemaFit::IsAbsent(std::string_view table) const {
    return std::any_of(absentTables.begin(), absentTables.end(),
                       [&](const SchemaTable& t) { return SameName(t.name, table); });
}

// Returns the held flags of a partial table, one per schema column in order. Returns null when the
// table is not among the partial tables.
const std::vector<bool>* SchemaFit::HeldColumns(std::string_view table) const {
    for (const auto& [t, held] : partialTables)
        if (SameName(t.name, table)) return &held;
    return nullptr;
}

SchemaFit FitProjectSchema(const VersionedSchema& schema, std::int64_t projectVersion,
                           const ProjectColumns& have) {
    SchemaFit fit;
    // The library history's build error is checked only when the schema passed is the library's
    // own, recognised by its address.
    if (&schema == &LibrarySchema() && !LibraryBuilt().error.empty()) {
        fit.code = KOVRA_ERR_SCHEMA;
        fit.detail = LibraryBuilt().error;
        return fit;
    }
    fit.code = JudgeSchemaVersion(projectVersion, schema.version, fit.detail);
    if (fit.code != KOVRA_OK) return fit;
    // A missing table is allowed only when dated after the project's version; it then joins
    // absentTables. A missing column is likewise allowed only when dated later; it is then marked
    // not held. For example, with project version 3, a table since 4 becomes absent, while a
    // missing column since 2 fails with "no column". Checking stops at the first failure. Project
    // tables and columns unknown to the schema are ignored.
    for (const SchemaTable& table : schema.tables) {
        auto t = std::find_if(have.begin(), have.end(),
                              [&](const auto& h) { return SameName(h.first, table.name); });
        if (t == have.end()) {
            if (table.since > projectVersion) {
                fit.absentTables.push_back(table);
                continue;
            }
            fit.code = KOVRA_ERR_SCHEMA;
            fit.detail = "no table \"" + table.name + "\"";
            return fit;
        }
        std::vector<bool> held(table.columns.size(), true);
        bool partial = false;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            const SchemaColumn& c = table.columns[i];
            if (std::any_of(t->second.begin(), t->second.end(),
                            [&](const std::string& h) { return SameName(h, c.name); }))
                continue;
            if (c.since > projectVersion) {
                held[i] = false;
                partial = true;
                continue;
            }
            fit.code = KOVRA_ERR_SCHEMA;
            fit.detail = "no column \"" + c.name + "\" in table \"" + table.name + "\"";
            return fit;
        }
        // Only tables missing at least one column are listed as partial.
        if (partial) fit.partialTables.emplace_back(table, std::move(held));
    }
    return fit;
}

// Double-quotes an identifier and doubles any quote inside it, so a"b becomes "a""b".
std::string QuoteName(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

// Builds the select list in schema column order. A null held means every column is held. Held
// columns are selected by name. A missing column is selected as its default, or NULL, under the
// column's own name. For example, with column b missing and a local default of 0, the list is "a",
// (0) AS "b".
std::string SelectColumnsSql(const SchemaTable& table, const std::vector<bool>* held,
                             Dialect dialect) {
    std::string sql;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const SchemaColumn& c = table.columns[i];
        if (i) sql += ", ";
        if (!held || (*held)[i]) {
            sql += QuoteName(c.name);
            continue;
        }
        if (dialect == Dialect::Server)
            sql += ServerExpr(table.name, c);
        else
            sql += HasDefault(c) ? "(" + *c.defaultSql + ")" : std::string("NULL");
        sql += " AS " + QuoteName(c.name);
    }
    return sql;
}

// Builds one transaction that creates an empty temp table for each absent table and a temp view
// for each partial table. Each view selects from the table qualified by the schema name real. The
// result is an empty string when nothing is missing.
std::string ShadowSql(const SchemaFit& fit, Dialect dialect, const std::string& real) {
    if (fit.Complete()) return {};
    // READ WRITE: a login whose transactions are read-only by default may still
    // make temporary tables.
    std::string sql = dialect == Dialect::Server ? "BEGIN READ WRITE;\n" : "BEGIN;\n";
    for (const SchemaTable& t : fit.absentTables) {
        sql += "CREATE TEMP TABLE " + QuoteName(t.name) + " (";
        for (std::size_t i = 0; i < t.columns.size(); ++i) {
            const SchemaColumn& c = t.columns[i];
            // The local dialect keeps the declared type, while the server gets the mapped server
            // type.
            sql += (i ? ", " : "") + QuoteName(c.name) + " " +
                   (dialect == Dialect::Server ? std::string(ServerType(c.kind)) : c.declaredType);
        }
        sql += ");\n";
    }
    for (const auto& [t, held] : fit.partialTables)
        sql += "CREATE TEMP VIEW " + QuoteName(t.name) + " AS SELECT " +
               SelectColumnsSql(t, &held, dialect) + " FROM " + QuoteName(real) + "." +
               QuoteName(t.name) + ";\n";
    return sql + "COMMIT;";
}

std::int32_t FitServerProject(store::Connection& conn, const std::string& schema,
                              std::int64_t version, const ProjectColumns& have,
                              std::string& detail) {
    const SchemaFit fit = FitProjectSchema(LibrarySchema(), version, have);
    if (fit.code != KOVRA_OK) {
        detail = fit.detail;
        return fit.code;
    }
    std::string sql;
    try {
        // ShadowSql throws when a missing column's default has no server form. That failure is
        // reported as KOVRA_ERR_CANNOT_OPEN.
        sql = ShadowSql(fit, Dialect::Server, schema);
    } catch (const std::exception& e) {
        detail = e.what();
        return KOVRA_ERR_CANNOT_OPEN;
    }
    // A complete fit needs no SQL. When Exec fails, the transaction is rolled back quietly. A
    // server connection that PgGaveUp reports as given up yields a timeout code instead of
    // KOVRA_ERR_CANNOT_OPEN.
    if (sql.empty() || conn.Exec(sql.c_str())) return KOVRA_OK;
    detail = "the project's schema version " + std::to_string(version) +
             " lacks tables or columns of later versions, and the temporary tables that stand "
             "for them could not be made";
    conn.ExecQuietly("ROLLBACK");
    return store::PgGaveUp(conn.Pg()) ? KOVRA_ERR_SERVER_TIMEOUT : KOVRA_ERR_CANNOT_OPEN;
}

// Reads the project's version from user_version. Versions outside 1 to the program's version fail
// through FitProjectSchema. The function adds absent tables with their create SQL and missing
// columns with ALTER TABLE, creates those tables' missing indexes, and stamps the new version. All
// of this runs in one transaction that is rolled back on any error.
void UpgradeProject(sqlite3* db) {
    std::int64_t version = 0;
    EachRow(db, "PRAGMA user_version", nullptr,
            [&](sqlite3_stmt* s) { version = sqlite3_column_int64(s, 0); });
    const VersionedSchema& schema = LibrarySchema();
    // Below 1 no version wrote it: the builder leaves such a database as it is.
    if (version < 1 || version == schema.version) return;
    ProjectColumns have;
    EachRow(db,
            "SELECT m.name, c.name FROM sqlite_master m, pragma_table_info(m.name) c"
            " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
            " ORDER BY m.name, c.cid",
            nullptr, [&](sqlite3_stmt* s) {
                const std::string table = Text(s, 0);
                // A new entry starts whenever the table name changes. This relies on ORDER BY
                // m.name keeping each table's rows together.
                if (have.empty() || have.back().first != table) have.push_back({table, {}});
                have.back().second.push_back(Text(s, 1));
            });
    const SchemaFit fit = FitProjectSchema(schema, version, have);
    if (fit.code != KOVRA_OK)
        throw std::runtime_error("the project database cannot be brought up to schema version " +
                                 std::to_string(schema.version) + ": " + fit.detail);
    // Existing index names are gathered once. An index is created only when no existing index has
    // its name, compared case-insensitively.
    std::vector<std::string> indexes;
    EachRow(db, "SELECT name FROM sqlite_master WHERE type = 'index'", nullptr,
            [&](sqlite3_stmt* s) { indexes.push_back(Text(s, 0)); });
    auto addIndexes = [&](const SchemaTable& t) {
        for (const auto& index : t.indexes) {
            const std::string& name = index.first;
            if (std::none_of(indexes.begin(), indexes.end(),
                             [&](const std::string& have) { return SameName(have, name); }))
                Exec(db, index.second.c_str());
        }
    };
    // BEGIN IMMEDIATE takes the write lock before the first change, so no other connection can
    // start writing partway through the upgrade.
    Exec(db, "BEGIN IMMEDIATE");
    try {
        for (const SchemaTable& t : fit.absentTables) {
            Exec(db, t.createSql.c_str());
            addIndexes(t);
        }
        for (const auto& [t, held] : fit.partialTables) {
            for (std::size_t i = 0; i < t.columns.size(); ++i) {
                if (held[i]) continue;
                const SchemaColumn& c = t.columns[i];
                // The column gets the declared type, NOT NULL and default recorded in the library
                // schema. Key columns and NOT NULL columns without a default were already refused
                // when the schema was dated.
                std::string sql = "ALTER TABLE " + QuoteName(t.name) + " ADD COLUMN " +
                                  QuoteName(c.name) + " " + c.declaredType;
                if (c.notNull) sql += " NOT NULL";
                if (HasDefault(c)) sql += " DEFAULT " + *c.defaultSql;
                Exec(db, sql.c_str());
            }
            addIndexes(t);
        }
        const std::string v = std::to_string(schema.version);
        Exec(db, ("PRAGMA user_version = " + v).c_str());
        // The version is written as text into project_info. If no schema_version row exists, this
        // UPDATE changes nothing.
        Exec(db, ("UPDATE project_info SET value = '" + v + "' WHERE key = 'schema_version'").c_str());
        Exec(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// ---- server forms ----

ColumnKind KindOfDeclaredType(const std::string& table, const std::string& column,
                              const std::string& declared) {
    // Maps a declared type in SQLite's affinity order: any type containing INT is Int (so "BIGINT"
    // is Int), then CHAR, CLOB or TEXT is Text, an empty type or BLOB is Blob, and REAL, FLOA or
    // DOUB is Real. So "VARCHAR(20)" gives Text and "DOUBLE PRECISION" gives Real. Types SQLite
    // would give numeric affinity, such as "NUMERIC" or "DECIMAL", throw.
    const std::string t = Upper(declared);
    auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
    if (has("INT")) return ColumnKind::Int;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return ColumnKind::Text;
    if (t.empty() || has("BLOB")) return ColumnKind::Blob;
    if (has("REAL") || has("FLOA") || has("DOUB")) return ColumnKind::Real;
    throw std::runtime_error("column " + table + "." + column + " has the type \"" + declared +
                             "\", which has no server type");
}

// Text and blob columns both become bytea on the server, so texts travel there as raw bytes.
const char* ServerType(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Int:
            return "bigint";
        case ColumnKind::Real:
            return "double precision";
        case ColumnKind::Text:
        case ColumnKind::Blob:
            return "bytea";
    }
    return "";
}

// Converts a SQLite default to server SQL, or returns empty when there is none. A quoted text
// default becomes bytea of its bytes; for example 'it''s' yields it's, then hex. A blob literal
// X'0A0B' keeps its hex digits. A number passes unchanged when it fits the kind, and integer
// columns take integer literals only. Any other default throws, for example an expression or a
// number on a text column.
std::string ServerDefaultSql(const std::string& table, const SchemaColumn& column) {
    if (!HasDefault(column)) return {};
    const std::string& d = *column.defaultSql;
    const bool bytes = column.kind == ColumnKind::Text || column.kind == ColumnKind::Blob;
    if (bytes && d.size() >= 2 && d.front() == '\'' && d.back() == '\'') {
        std::string value;
        for (std::size_t i = 1; i + 1 < d.size(); ++i) {
            value += d[i];
            // After a quote, the second quote of the pair is skipped, so only one quote is kept.
            if (d[i] == '\'') ++i;  // '' stands for one quote
        }
        return HexBytea(value);
    }
    if (bytes && d.size() >= 3 && (d[0] == 'x' || d[0] == 'X') && d[1] == '\'' && d.back() == '\'')
        return "'\\x" + d.substr(2, d.size() - 3) + "'::bytea";
    if ((column.kind == ColumnKind::Int && IsIntegerLiteral(d)) ||
        (column.kind == ColumnKind::Real && IsNumericLiteral(d)))
        return d;
    throw std::runtime_error("the default " + d + " of column " + table + "." + column.name +
                             " has no server form");
}

}  // namespace kovra::detail
