// The storage layer's connection over SQLite, and its hand-over to the server
// store (pg_store.cpp) for a server connection.
#include "store.h"

namespace kovra::store {

Connection::~Connection() {
    if (lite_) sqlite3_close_v2(lite_);
    if (pg_) PgClose(pg_);
}

std::unique_ptr<Statement> Connection::Prepare(const char* sql) {
    if (pg_) {
        PgStatement* s = PgPrepare(this, sql);
        return s ? std::make_unique<Statement>(this, s) : nullptr;
    }
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(lite_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    if (rc != SQLITE_OK) {
        Fail(rc);
        sqlite3_finalize(s);
        return nullptr;
    }
    return std::make_unique<Statement>(this, s);
}

bool Connection::Exec(const char* sql) {
    if (pg_) return PgExec(this, sql, false);
    const int rc = sqlite3_exec(lite_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc);
    return rc == SQLITE_OK;
}

void Connection::ExecQuietly(const char* sql) {
    if (pg_)
        PgExec(this, sql, true);
    else
        sqlite3_exec(lite_, sql, nullptr, nullptr, nullptr);
}

bool Connection::InTransaction() const {
    return pg_ ? PgInTransaction(pg_) : !sqlite3_get_autocommit(lite_);
}

void Connection::Fail(int rc) {
    if (!sink_ || !lite_) return;
    const int primary = rc & 0xff;
    const Fault fault =
        primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? Fault::Busy : Fault::Error;
    const char* m = sqlite3_errmsg(lite_);
    sink_(sinkContext_, fault, m && *m ? m : sqlite3_errstr(rc));
}

}  // namespace kovra::store
