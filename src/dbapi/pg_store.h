// The PostgreSQL store of the project database library: connecting to a server
// project and what is particular to it. Statements run through store.h.
//
// A server project is a schema of a PostgreSQL database holding the same tables
// as a project's SQLite file, texts and blobs as bytea (every byte kept),
// integers as bigint, numbers and dates as double precision, plus the table
// db_identity (application_id, user_version) with one row, which stands for the
// SQLite file's application_id and user_version.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store.h"

namespace kovra::store {

// The schema of a server project when none is named.
inline constexpr const char* kDefaultServerSchema = "kovra";
// The identity table of a server project (see above).
inline constexpr const char* kIdentityTable = "db_identity";

// True when the connection string (key=value or URI form) sets a password,
// which the library refuses: passwords belong in the user's password file
// (~/.pgpass, PGPASSFILE) or service file. A string libpq cannot parse reads as
// having none (the connection then fails with libpq's own message).
bool ConninfoHasPassword(const std::string& conninfo);

struct PgOpenResult {
    PgConnection* conn = nullptr;  // owned by the caller (wrap it in a Connection)
    std::int32_t code = 0;         // a KovraOpenResult
    std::string message;           // the server's or libpq's message when code != 0
};

// Connects to the server and selects the project schema: the connection's
// search_path is set to schema alone (quoted by libpq). Codes: KOVRA_ERR_PASSWORD_IN_INI
// (checked before connecting), KOVRA_ERR_SERVER_UNREACHABLE, KOVRA_ERR_LOGIN,
// KOVRA_ERR_NO_SCHEMA, KOVRA_ERR_NOT_KOVRA (no identity table or another
// application id), KOVRA_ERR_SCHEMA_VERSION, KOVRA_ERR_CANNOT_OPEN (anything
// else). lockTimeoutMs sets the server's lock_timeout for the connection (0 or
// less: no limit). The message of a failure is the server's or libpq's, with
// what the library found (the schema, the identity) where it checked itself.
PgOpenResult PgOpen(const std::string& conninfo, const std::string& schema, int lockTimeoutMs);

// The number of requests the connection has sent to the server and waited on
// (each a round trip) since it was opened.
std::uint64_t PgRoundTrips(const PgConnection* pg);
// The same summed over every server connection the process has opened.
std::uint64_t PgTotalRoundTrips();

// The tables of the connection's schema and their columns in column order, as
// (table, columns) pairs sorted by table name; false after a failure passed to
// conn's error sink.
bool PgReadSchema(Connection* conn,
                  std::vector<std::pair<std::string, std::vector<std::string>>>& out);

}  // namespace kovra::store
