// The storage layer's connection over SQLite, and its hand-over to the server
// store (pg_store.cpp) for a server connection.
#include "store.h"

#include <cstring>
#include <fstream>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "schema_versions.h"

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

// ---- opening a project's SQLite file ----

namespace {

using detail::kApplicationId;
namespace fs = std::filesystem;

// Reads the 100-byte SQLite header. Returns KOVRA_OK when it looks like an
// SQLite database that is not shorter than its header says, else the open code.
std::int32_t CheckFileHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return KOVRA_ERR_CANNOT_OPEN;
    unsigned char h[100];
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (in.gcount() != static_cast<std::streamsize>(sizeof h)) return KOVRA_ERR_NOT_KOVRA;
    if (std::memcmp(h, "SQLite format 3", 16) != 0) return KOVRA_ERR_NOT_KOVRA;
    auto be32 = [&](int o) {
        return (static_cast<std::uint32_t>(h[o]) << 24) |
               (static_cast<std::uint32_t>(h[o + 1]) << 16) |
               (static_cast<std::uint32_t>(h[o + 2]) << 8) | h[o + 3];
    };
    std::uint32_t pageSize = (static_cast<std::uint32_t>(h[16]) << 8) | h[17];
    if (pageSize == 1) pageSize = 65536;
    std::uint32_t pages = be32(28);
    // The page count in the header is valid when the "version valid for" number
    // equals the change counter.
    if (pageSize >= 512 && pages > 0 && be32(92) == be32(24)) {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        if (!ec && size < static_cast<std::uintmax_t>(pages) * pageSize) return KOVRA_ERR_DAMAGED;
    }
    return KOVRA_OK;
}

std::int32_t CodeOfSqliteError(int rc) {
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
            return KOVRA_ERR_NOT_KOVRA;
        case SQLITE_CORRUPT:
            return KOVRA_ERR_DAMAGED;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return KOVRA_ERR_BUSY;
        default:
            return KOVRA_ERR_CANNOT_OPEN;  // I/O error, permission
    }
}


// Checks that the open connection holds a KOVRA database of a schema version
// this library reads, holding every table and column of its own version, and
// makes it read as the library's schema (schema_versions.h).
std::int32_t CheckDatabase(sqlite3* db, std::string& detail) {
    auto pragmaInt = [&](const char* sql, std::int64_t& v) -> int {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                v = sqlite3_column_int64(s, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(s);
        return rc;
    };
    std::int64_t appId = 0, version = 0;
    int rc = pragmaInt("PRAGMA application_id", appId);
    if (rc != SQLITE_OK) return CodeOfSqliteError(rc);
    if (appId != kApplicationId) return KOVRA_ERR_NOT_KOVRA;
    rc = pragmaInt("PRAGMA user_version", version);
    if (rc != SQLITE_OK) return CodeOfSqliteError(rc);
    // Every table and column the library reads must be there, or be one a later
    // version added: a statement that does not prepare later would make its
    // entry point answer "nothing".
    int src = SQLITE_OK;
    const TableColumns have = ReadSqliteSchema(db, src);
    if (src != SQLITE_OK) return CodeOfSqliteError(src);
    const detail::SchemaFit fit = detail::FitProjectSchema(detail::LibrarySchema(), version, have);
    if (fit.code != KOVRA_OK) {
        detail = fit.detail;
        return fit.code;
    }
    if (const std::string shadows = detail::ShadowSql(fit, detail::Dialect::Sqlite, "main");
        !shadows.empty()) {
        rc = sqlite3_exec(db, shadows.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            detail = std::string("the tables of later schema versions: ") + sqlite3_errmsg(db);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return CodeOfSqliteError(rc);
        }
    }
    // Read every table once: a damaged page in a table's first pages shows here.
    for (const auto& table : detail::LibrarySchema().tables) {
        const std::string sql =
            "SELECT count(*) FROM (SELECT 1 FROM " + detail::QuoteName(table.name) + " LIMIT 1)";
        sqlite3_stmt* s = nullptr;
        rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc == SQLITE_ERROR) detail = "table \"" + table.name + "\": " + sqlite3_errmsg(db);
        sqlite3_finalize(s);
        if (rc == SQLITE_ERROR) return KOVRA_ERR_SCHEMA;
        if (rc != SQLITE_OK) return CodeOfSqliteError(rc);
    }
    return KOVRA_OK;
}

}  // namespace

TableColumns ReadSqliteSchema(sqlite3* db, int& rc) {
    TableColumns schema;
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db,
                            "SELECT m.name, c.name FROM sqlite_master m, pragma_table_info(m.name) c"
                            " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'"
                            " ORDER BY m.name, c.cid",
                            -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const char* table = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            const char* column = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            if (!table || !column) continue;
            if (schema.empty() || schema.back().first != table) schema.push_back({table, {}});
            schema.back().second.emplace_back(column);
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    return schema;
}


sqlite3* OpenSqliteProject(const std::filesystem::path& file, int busyTimeoutMs,
                           std::int32_t& code, std::string& detail) {
    detail.clear();
    code = CheckFileHeader(file);
    if (code != KOVRA_OK) return nullptr;
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        code = CodeOfSqliteError(rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    code = CheckDatabase(db, detail);
    if (code != KOVRA_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

}  // namespace kovra::store
