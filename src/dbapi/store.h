// Storage layer of the project database library: one connection to a project's
// database and its prepared statements, over an SQLite file or a PostgreSQL
// server. The entry points (kovradb*.cpp) hold their SQL and caches and run every
// statement through this layer; each store's connection handling lives in its
// own file (store.cpp for SQLite, pg_store.cpp for the server).
//
// Statements are written once for both stores: parameters as ?1, ?2, ... (the
// server's store numbers them $1, $2, ...), columns counted from 0. Texts are
// bytes: whatever a text held when stored is what reads back, valid UTF-8 or not
// (the server keeps texts as bytea).
//
// A statement's failure (one that does not prepare, a step that is neither a row
// nor the end) is passed to the connection's error sink, which the library keeps
// as the open project's error; the caller then answers "nothing".
//
// The SQLite path is inline and costs one predictable branch per call over the
// bare C API.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kovra::store {

// Step results; anything else is a failure (kept through the error sink).
inline constexpr int kRow = SQLITE_ROW;
inline constexpr int kDone = SQLITE_DONE;
// The step result of a server statement that failed (its kind is in the fault).
inline constexpr int kFailed = SQLITE_ERROR;

enum class Fault {
    Error,  // a statement failed: damaged data, altered schema, lost connection, failed write
    Busy,   // a lock held by another connection past the wait
};

class Connection;
struct PgConnection;  // pg_store.cpp
struct PgStatement;   // pg_store.cpp

// ---- the server store's statement calls (pg_store.cpp) ----
void PgFree(PgStatement* s);
void PgReset(PgStatement* s);
void PgBindInt(PgStatement* s, int i, std::int64_t v);
void PgBindDouble(PgStatement* s, int i, double v);
void PgBindNull(PgStatement* s, int i);
void PgBindBytes(PgStatement* s, int i, const void* data, std::size_t n);
int PgStep(PgStatement* s);
bool PgIsNull(const PgStatement* s, int col);
std::int64_t PgInt(const PgStatement* s, int col);
double PgDouble(const PgStatement* s, int col);
std::string_view PgBytes(const PgStatement* s, int col);
int PgRowIndex(const PgStatement* s);
void PgMoveTo(PgStatement* s, int row);

// A prepared statement of one connection. Bindings stay until they are bound
// again; Reset ends the statement's read (as sqlite3_reset does).
class Statement {
  public:
    Statement(Connection* conn, sqlite3_stmt* s) : conn_(conn), lite_(s) {}
    Statement(Connection* conn, PgStatement* s) : conn_(conn), pg_(s) {}
    ~Statement() {
        if (lite_)
            sqlite3_finalize(lite_);
        else
            PgFree(pg_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Connection* Conn() const { return conn_; }

    void Reset() {
        if (lite_)
            sqlite3_reset(lite_);
        else
            PgReset(pg_);
    }
    void BindInt(int i, std::int32_t v) {
        if (lite_)
            sqlite3_bind_int(lite_, i, v);
        else
            PgBindInt(pg_, i, v);
    }
    void BindInt64(int i, std::int64_t v) {
        if (lite_)
            sqlite3_bind_int64(lite_, i, v);
        else
            PgBindInt(pg_, i, v);
    }
    void BindDouble(int i, double v) {
        if (lite_)
            sqlite3_bind_double(lite_, i, v);
        else
            PgBindDouble(pg_, i, v);
    }
    void BindNull(int i) {
        if (lite_)
            sqlite3_bind_null(lite_, i);
        else
            PgBindNull(pg_, i);
    }
    // A text's bytes (copied).
    void BindText(int i, std::string_view bytes) {
        if (lite_)
            sqlite3_bind_text(lite_, i, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_TRANSIENT);
        else
            PgBindBytes(pg_, i, bytes.data(), bytes.size());
    }
    // A blob's bytes (copied).
    void BindBlob(int i, const void* data, std::size_t n) {
        if (lite_)
            sqlite3_bind_blob(lite_, i, data, static_cast<int>(n), SQLITE_TRANSIENT);
        else
            PgBindBytes(pg_, i, data, n);
    }

    // kRow, kDone, or a failure, which the connection's error sink has been told.
    int Step();

    bool IsNull(int col) const {
        return lite_ ? sqlite3_column_type(lite_, col) == SQLITE_NULL : PgIsNull(pg_, col);
    }
    std::int32_t Int(int col) const {
        return lite_ ? sqlite3_column_int(lite_, col) : static_cast<std::int32_t>(PgInt(pg_, col));
    }
    std::int64_t Int64(int col) const {
        return lite_ ? sqlite3_column_int64(lite_, col) : PgInt(pg_, col);
    }
    double Double(int col) const {
        return lite_ ? sqlite3_column_double(lite_, col) : PgDouble(pg_, col);
    }
    // A text column's bytes; NULL reads as empty. The bytes are followed by a
    // NUL and stay valid until the next step or reset.
    std::string_view Text(int col) const {
        if (!lite_) return PgBytes(pg_, col);
        const unsigned char* t = sqlite3_column_text(lite_, col);
        if (!t) return {};
        return {reinterpret_cast<const char*>(t),
                static_cast<std::size_t>(sqlite3_column_bytes(lite_, col))};
    }
    // A blob column's bytes; NULL reads as empty.
    std::string_view Blob(int col) const {
        if (!lite_) return PgBytes(pg_, col);
        const void* b = sqlite3_column_blob(lite_, col);
        if (!b) return {};
        return {static_cast<const char*>(b),
                static_cast<std::size_t>(sqlite3_column_bytes(lite_, col))};
    }

    // A server statement holds its result whole: the index of the current row
    // (after a step that gave a row), and a move back to an earlier row of the
    // same result, whose columns then read and after which Step goes on from
    // there. Server statements only.
    int ServerRow() const { return PgRowIndex(pg_); }
    void ServerMoveTo(int row) { PgMoveTo(pg_, row); }

  private:
    Connection* conn_;
    sqlite3_stmt* lite_ = nullptr;
    PgStatement* pg_ = nullptr;
};

// Receives each failure of a connection's statements: its kind and the
// database's message.
using ErrorSink = void (*)(void* context, Fault fault, const std::string& message);

// One connection to a project's database.
class Connection {
  public:
    // Takes over an open SQLite connection (closed with this object).
    explicit Connection(sqlite3* db) : lite_(db) {}
    // Takes over a server connection (pg_store.cpp opens it).
    explicit Connection(PgConnection* pg) : pg_(pg) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool IsServer() const { return pg_ != nullptr; }
    // The SQLite connection; nullptr for a server connection.
    sqlite3* Lite() const { return lite_; }
    PgConnection* Pg() const { return pg_; }

    // Prepares a statement kept until it is destroyed; nullptr when it does not
    // prepare (the failure went to the error sink).
    std::unique_ptr<Statement> Prepare(const char* sql);
    // Runs statements that give no rows (transaction control, settings); false
    // when one failed (the failure went to the error sink).
    bool Exec(const char* sql);
    // Runs a statement without passing a failure to the error sink (rolling
    // back after a failure, ending what may not be open).
    void ExecQuietly(const char* sql);
    // True while a transaction is open.
    bool InTransaction() const;

    void SetErrorSink(ErrorSink sink, void* context) {
        sink_ = sink;
        sinkContext_ = context;
    }
    // Passes a failure to the error sink. SQLite: rc and the connection's
    // message. Server: the statement layer calls FailWith.
    void Fail(int rc);
    void FailWith(Fault fault, const std::string& message) {
        if (sink_) sink_(sinkContext_, fault, message);
    }

  private:
    sqlite3* lite_ = nullptr;
    PgConnection* pg_ = nullptr;
    ErrorSink sink_ = nullptr;
    void* sinkContext_ = nullptr;
};

inline int Statement::Step() {
    if (lite_) {
        const int rc = sqlite3_step(lite_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) [[unlikely]]
            conn_->Fail(rc);
        return rc;
    }
    return PgStep(pg_);  // a failure is passed on by the server store itself
}

// ---- opening a project's SQLite file (store.cpp) ----
// Tables and their columns in column order.
using TableColumns = std::vector<std::pair<std::string, std::vector<std::string>>>;
// The tables of an SQLite database and their columns; rc receives SQLite's result.
TableColumns ReadSqliteSchema(sqlite3* db, int& rc);
// Opens a project's database file read-write with the lock wait busyTimeoutMs
// after checking that it is one: an SQLite file no shorter than its header says,
// of this library's application id and of a schema version it reads, holding
// every table and column of that version (schema_versions.h: what later versions
// added reads as empty, through temporary tables and views made here) and
// readable in each table's first page. nullptr with the open code in `code`
// otherwise; `detail` then names what the check missed (the table or column, the
// two schema versions, or SQLite's message about a table that does not read),
// else stays empty.
sqlite3* OpenSqliteProject(const std::filesystem::path& file, int busyTimeoutMs,
                           std::int32_t& code, std::string& detail);

// ---- the server store's connection calls (pg_store.cpp) ----
// Prepares sql (?N parameters) on the server connection of conn; nullptr after a
// failure passed to conn's error sink.
PgStatement* PgPrepare(Connection* conn, const char* sql);
bool PgExec(Connection* conn, const char* sql, bool quiet);
bool PgInTransaction(const PgConnection* pg);
void PgClose(PgConnection* pg);

}  // namespace kovra::store
