// Server projects: a project's database kept in a schema of a PostgreSQL
// database instead of the SQLite file kovra.db, and copying a project's database
// between the two.
//
// A server project's schema holds the tables and indexes of the SQLite project
// database under the same names, derived from the schema the project builder
// creates (so a table or column added there is never missed):
//  - TEXT and BLOB columns become bytea (every byte kept, invalid UTF-8 and NUL
//    included), INTEGER bigint, REAL double precision;
//  - NOT NULL, the defaults (a text default 'Z' becomes '\x5a'::bytea), the
//    primary keys and every index (multi-column and unique ones too) are kept;
//  - the table db_identity (application_id bigint, user_version bigint) holds one
//    row standing for the SQLite file's PRAGMA application_id and user_version
//    (the schema version: a new server project is of the program's version).
//
// Its project INI file names the server in [PROJDEF]: DBServer (a libpq connection
// string or "service=NAME", never a password) and DBSchema (default "kovra");
// PublicDir still names the data directory, where the outputs go.
//
// Every failure throws std::runtime_error with the database's (or libpq's) message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "pg_store.h"

namespace kovra {

// Where a project's database lives.
struct ProjectLocation {
    enum class Kind { Sqlite, Server };
    Kind kind = Kind::Sqlite;
    // SQLite: the data directory holding kovra.db. Server: the project's data
    // directory (outputs only), when known; copying does not use it.
    std::filesystem::path dataDir;
    std::string conninfo;  // server: the libpq connection string
    std::string schema;    // server: the project's schema

    static ProjectLocation InDirectory(std::filesystem::path dataDir);
    static ProjectLocation OnServer(std::string conninfo,
                                    std::string schema = store::kDefaultServerSchema,
                                    std::filesystem::path dataDir = {});
    bool IsServer() const { return kind == Kind::Server; }
    // For messages: the database file, or the server project by its host, port,
    // database, user and schema (store::DescribeServer), never the string.
    std::string Describe() const;
};

// True when the connection string (key=value or URI form) gives a value to an
// option libpq keeps secret (password, sslpassword, ...). A string libpq cannot
// parse reads as setting none: connecting then refuses it with libpq's reason.
bool ConninfoSetsPassword(const std::string& conninfo);
// Why such a string is refused, naming the option (key): where secrets belong.
std::string PasswordRefusal(const std::string& key = "password");

// Creates a server project's schema in one transaction: the schema when it does
// not exist, every table and index of the project database, the identity row
// and the rows a new project database starts with. Refuses a schema that already
// holds tables, a connection string with a password, and a schema name the
// server would shorten (longer than 63 bytes) or cannot take (empty).
void CreateServerSchema(const std::string& conninfo, const std::string& schema);

// Connects and checks that a server project could be made in the schema (as
// CreateServerSchema checks it), without making anything: for a caller that has
// long work to do before it copies.
void CheckNewServerSchema(const std::string& conninfo, const std::string& schema);

struct CopyStats {
    std::int64_t tables = 0;
    std::int64_t rows = 0;
    double seconds = 0;
};

// Copies every table of a project's database from one location to another (SQLite
// to server, server to SQLite, server to server, SQLite to SQLite), byte for byte:
// texts' bytes, blobs, exact doubles, NULLs. The tables and columns are those of
// the project database's schema; tables of other programs in the source are not
// copied. A source of an older schema version copies as the library reads it
// (schema_versions.h): a table or column a later version added that it lacks
// arrives empty (the column at its default, or NULL), and the destination is of
// the program's version. A source lacking a table or column of its own version,
// or of a newer version than the program's, fails the copy (the message names
// what was missed, or both versions). The source is only read, in one
// consistent snapshot. The destination is made new (SQLite: kovra.db with the
// builder's schema in dataDir, which may exist but must hold no database; server:
// as CreateServerSchema) and filled in one transaction; after a failure nothing of
// it stays. Rows stream through: memory does not grow with the project.
//
// What a destination cannot hold is refused rather than changed: NaN into an
// SQLite project (which would store NULL), a value of another type than its
// column's into a server project. (SQLite itself keeps a REAL -0.0 as 0.)
CopyStats CopyProject(const ProjectLocation& from, const ProjectLocation& to);

// ---- project INI files ----

struct ProjectIni {
    std::filesystem::path publicDir;  // PublicDir as written
    ProjectLocation location;  // dataDir: PublicDir, a relative one taken from the INI's folder
};

// Reads a project INI file: PublicDir, and DBServer / DBSchema for a server
// project. Throws when the file cannot be read or names no PublicDir.
ProjectIni ReadProjectIni(const std::filesystem::path& iniPath);

// Writes a new project INI file (replacing one that exists) with [PROJDEF]
// PublicDir = publicDir and, for a server location, DBServer and DBSchema, through
// the program's INI module and output writer (CR LF line ends). A value that would
// not read back as written (a line break, more than the INI module reads) is
// refused, as is a connection string with a password.
void WriteProjectIni(const std::filesystem::path& iniPath, const std::filesystem::path& publicDir,
                     const ProjectLocation& database);

}  // namespace kovra
