// Schema versions of a project database: which version added each table and
// column, and how a project of an older version is read as one of the current
// schema.
//
// A project database carries its schema version (SQLite: PRAGMA user_version;
// server: db_identity.user_version). The library reads every version from 1 up to
// its own (ProgramSchemaVersion()):
//  - what a later version added is optional in an older project: an absent table
//    reads as a table without rows, an absent column as its default (NULL for a
//    column without one), as SQLite's ALTER TABLE ADD COLUMN would fill it;
//  - what the project's own version or an earlier one defines must be there: its
//    absence is damage (KOVRA_ERR_SCHEMA, naming the table or column);
//  - a project of a newer version than the program's is refused
//    (KOVRA_ERR_NEWER_SCHEMA), so that an older program never misreads it.
//
// At the open the library makes, in the connection's temporary schema, an empty
// table of the same shape for each absent table, and for a table lacking a later
// column a view of the same name selecting its columns plus the default AS each
// missing one. Both stores look unqualified names up in the temporary schema
// first (SQLite: temp before main; PostgreSQL: pg_temp before the search_path),
// so every statement of the library reads them unchanged. Copies read absent
// tables and columns the same way (SelectColumnsSql).
//
// The history itself (which version added what) is kept beside the schema it
// dates, in kovradb_schema.cpp (BuiltInSchemaHistory).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovra::store {
class Connection;
}

namespace kovra::detail {

// ---- the history ----

// One addition after version 1: a table (column null, with every column it has)
// or one column of a table that existed before.
struct SchemaAddition {
    std::int32_t version;
    const char* table;
    const char* column;  // nullptr: the table itself
};

struct SchemaHistory {
    std::int32_t version = 1;               // the version the program writes and reads
    std::vector<SchemaAddition> additions;  // what each version after 1 added
};

// The program's own history (kovradb_schema.cpp): kSchemaVersion and its additions.
const SchemaHistory& BuiltInSchemaHistory();

// For tests: makes the library take `history` as its own (its version then is the
// program's, stamped into new projects and copies) until called again with
// nullptr. A test thus declares a table or column of the schema as added by a
// later version and opens, scans and copies a project made without it. The
// history is copied; it must pass the checks of BuildVersionedSchema.
void SetSchemaHistoryForTests(const SchemaHistory* history);

// The schema version this program reads and writes (kSchemaVersion, or the
// version of a test's history).
std::int32_t ProgramSchemaVersion();

// ---- the schema, each table and column with the version that added it ----

// Storage class of a column, by SQLite's affinity rules on its declared type.
enum class ColumnKind { Int, Real, Text, Blob };

struct SchemaColumn {
    std::string name;
    std::string declaredType;
    ColumnKind kind = ColumnKind::Blob;
    bool notNull = false;
    bool key = false;                       // part of the primary key
    std::optional<std::string> defaultSql;  // SQLite's text of the default
    std::int32_t since = 1;
};

struct SchemaTable {
    std::string name;
    std::string createSql;              // SQLite's CREATE TABLE text
    std::vector<SchemaColumn> columns;  // in column order
    std::vector<std::pair<std::string, std::string>> indexes;  // (name, CREATE INDEX text)
    std::int32_t since = 1;
};

struct VersionedSchema {
    std::int32_t version = 1;
    std::vector<SchemaTable> tables;  // sorted by name
    const SchemaTable* Find(std::string_view table) const;
};

// The schema the library's calls create (CreateCoreTables, CreateRecordTables),
// read back from a database in memory, dated by `history`. Throws
// std::runtime_error when the history names a table or column the schema lacks,
// a version outside 2..history.version, a column older than its table, a later
// key column or NOT NULL column without a default (ALTER TABLE ADD COLUMN takes
// neither), or a later column of a table the library writes (datechgd: a project
// of an older version reads it through a view, which takes no writes).
VersionedSchema BuildVersionedSchema(const SchemaHistory& history);

// The program's schema (of the test's history while one is set), built once.
const VersionedSchema& LibrarySchema();

// ---- a project's fit ----

// Tables and their columns in column order, as a project holds them.
using ProjectColumns = std::vector<std::pair<std::string, std::vector<std::string>>>;

// KOVRA_OK for a project version the program reads; KOVRA_ERR_SCHEMA_VERSION for
// one below 1 (none was ever written) and KOVRA_ERR_NEWER_SCHEMA for one above the
// program's, with `detail` naming both versions.
std::int32_t JudgeSchemaVersion(std::int64_t projectVersion, std::int32_t programVersion,
                                std::string& detail);

// How a project of `projectVersion` holding `have` (tables and columns matched
// without regard to case) reads as `schema`.
struct SchemaFit {
    std::int32_t code = 0;  // a KovraOpenResult: KOVRA_OK, or why it is refused
    std::string detail;     // the first table or column missed, or the two versions
    // Later tables the project lacks: they read as tables without rows.
    std::vector<SchemaTable> absentTables;
    // Tables lacking later columns: for each column of the schema's table, whether
    // the project holds it.
    std::vector<std::pair<SchemaTable, std::vector<bool>>> partialTables;

    bool Complete() const { return absentTables.empty() && partialTables.empty(); }
    bool IsAbsent(std::string_view table) const;
    // The columns held of a partial table; nullptr for a table held whole (or absent).
    const std::vector<bool>* HeldColumns(std::string_view table) const;
};
SchemaFit FitProjectSchema(const VersionedSchema& schema, std::int64_t projectVersion,
                           const ProjectColumns& have);

enum class Dialect { Sqlite, Server };

// The select list reading every column of `table` from a project holding the
// columns `held` (nullptr: all): a held column by its name, a missing one as its
// default (typed for the server) AS its name.
std::string SelectColumnsSql(const SchemaTable& table, const std::vector<bool>* held,
                             Dialect dialect);

// The statements (one text, in one transaction) that make the connection read the
// project as the schema: the temporary tables and views described above. `real`
// names the schema that holds the project's tables ("main" for SQLite, the
// server schema's name), quoted here. Empty when the fit is complete.
std::string ShadowSql(const SchemaFit& fit, Dialect dialect, const std::string& real);

// For the open of a server project of `version` whose schema `schema` (the
// connection's search_path) holds `have`: KOVRA_OK once it reads as the library's
// schema (the temporary tables and views made on conn), else the open code with
// `detail` saying why (a failure of the server is passed to conn's error sink).
std::int32_t FitServerProject(store::Connection& conn, const std::string& schema,
                              std::int64_t version, const ProjectColumns& have,
                              std::string& detail);

// Brings the SQLite project database open on `db` up to the program's version: an
// older project gets its absent tables (empty), its absent columns (their
// defaults) and the indexes of both, and the program's version, in one
// transaction. A project of the program's version is left as it is. Throws
// std::runtime_error for a project that is newer, of no version, or lacks a table
// or column of its own version. For the writing side (the builder): the writes of
// a later version's data then have their tables.
void UpgradeProject(sqlite3* db);

// ---- server forms of the SQLite column types (server projects, shadows) ----

// The kind of a declared type; throws std::runtime_error for a type without a
// server form (named by table and column).
ColumnKind KindOfDeclaredType(const std::string& table, const std::string& column,
                              const std::string& declared);
// bigint, double precision, bytea.
const char* ServerType(ColumnKind kind);
// The server's expression of an SQLite column default ("" for none or NULL): texts
// and blobs as bytea. Throws std::runtime_error when it has no server form.
std::string ServerDefaultSql(const std::string& table, const SchemaColumn& column);
// A name in double quotes, quotes inside doubled.
std::string QuoteName(std::string_view name);

}  // namespace kovra::detail
