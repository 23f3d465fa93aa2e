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
#include <string_view>
#include <utility>
#include <vector>

#include "store.h"

typedef struct pg_conn PGconn;  // libpq-fe.h

namespace kovra::store {

// The schema of a server project when none is named.
inline constexpr const char* kDefaultServerSchema = "kovra";
// The identity table of a server project (see above).
inline constexpr const char* kIdentityTable = "db_identity";

// The first connection option that libpq marks as a secret (its option table's
// display character "*": password, sslpassword, ...) to which the connection
// string (key=value or URI form) gives a value; empty when it sets none. The
// library refuses such a string before connecting: secrets belong in the user's
// password file (~/.pgpass, PGPASSFILE) or service file. A string libpq cannot
// parse reads as setting none (ConninfoError says why it is not valid).
std::string ConninfoSecret(const std::string& conninfo);
// True when ConninfoSecret finds one.
bool ConninfoHasPassword(const std::string& conninfo);
// Why libpq cannot parse the connection string; empty when it can.
std::string ConninfoError(const std::string& conninfo);

// A server project named for lines, reports and messages: the host (or host
// address), port, database, user and schema, each as the connection string
// (or libpq's defaults) gives it, never the string itself, so that nothing else
// it holds is shown. A value that is not known without connecting (a service
// file's) is left out, and the service's name is given instead. An empty schema
// is left out.
std::string DescribeServer(const std::string& conninfo, const std::string& schema);

// A message on one line: each run of line breaks, tabs and the blanks around
// them becomes one blank, and blanks at the ends go. Every message of the
// server or libpq passes through it before it reaches a report line or a file.
std::string OneLine(std::string_view message);

// How long a connection waits for the server's answer to one request before it
// gives up (the connection then fails every later request at once), in
// milliseconds; the store's default is kDefaultReplyTimeoutMs. Tests lower it.
inline constexpr int kDefaultReplyTimeoutMs = 90000;
void SetReplyTimeoutMs(int ms);  // 0 or less: the default
int ReplyTimeoutMs();
// The connect timeout added to a connection string that sets none, in seconds.
inline constexpr int kDefaultConnectTimeoutS = 10;

struct PgOpenResult {
    PgConnection* conn = nullptr;  // owned by the caller (wrap it in a Connection)
    std::int32_t code = 0;         // a KovraOpenResult
    std::string message;           // the server's or libpq's message when code != 0
    std::string description;       // the connection, as DescribeServer names it
    std::int64_t schemaVersion = 0;  // the project's (db_identity.user_version)
    std::string detail;  // KOVRA_ERR_SCHEMA_VERSION, KOVRA_ERR_NEWER_SCHEMA: both versions
};

// Connects to the server and selects the project schema: the connection's
// search_path is set to schema alone (quoted by libpq). Codes: KOVRA_ERR_PASSWORD_IN_INI
// (a secret, checked before connecting), KOVRA_ERR_BAD_CONNINFO (checked before
// connecting), KOVRA_ERR_SERVER_UNREACHABLE (no answer within the connect
// timeout too), KOVRA_ERR_TLS_REFUSED, KOVRA_ERR_LOGIN, KOVRA_ERR_NO_SERVER_DATABASE,
// KOVRA_ERR_NO_SCHEMA, KOVRA_ERR_SCHEMA_DENIED, KOVRA_ERR_NOT_KOVRA (no identity
// table or another application id), KOVRA_ERR_SCHEMA_VERSION (a version below 1),
// KOVRA_ERR_NEWER_SCHEMA (newer than the library's), KOVRA_ERR_SERVER_TIMEOUT
// (a request of the open cancelled by the server's statement timeout or not
// answered within the reply timeout), KOVRA_ERR_CANNOT_OPEN (anything else).
// lockTimeoutMs sets the server's lock_timeout for the connection (0 or less:
// no limit). The message of a failure is the server's or libpq's (on one line),
// with what the library found (the schema, the identity) where it checked
// itself; it never holds the connection string. description receives
// the connection as DescribeServer names it, from the connection's own values
// once libpq has them.
PgOpenResult PgOpen(const std::string& conninfo, const std::string& schema, int lockTimeoutMs);

// Connects as PgOpen does (secrets refused, the string checked, the default
// connect timeout, the connect bounded by it) and returns the connection in
// libpq's blocking mode for a caller of its own; nullptr with the open code
// and the message (one line) otherwise.
PGconn* PgConnect(const std::string& conninfo, std::int32_t& code, std::string& message);

// True when a request of the connection went unanswered past the reply timeout
// (the connection is given up; every later request fails at once).
bool PgGaveUp(const PgConnection* pg);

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
