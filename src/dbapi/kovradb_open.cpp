// Opening and closing a project: the checks of the data directory and the
// database file (or the server), the schema check against the tables this
// library creates, and the texts of the open results.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "pg_store.h"
#include "schema_versions.h"
#include "store.h"

namespace fs = std::filesystem;

namespace kovra {

using namespace detail;

namespace {

// Makes conn the open project's connection, with dir as its data directory
// (and the current directory) and label naming its database in messages.
std::int32_t Adopt(std::unique_ptr<store::Connection> conn, const fs::path& dir,
                   const std::string& label) {
    std::error_code ec;
    auto p = std::make_unique<Project>();
    p->dataDir = dir;
    p->dbFile = label;
    // The current directory is recorded before it changes so that CloseProjectNow can return to
    // it. If it cannot be read, restoreCwd stays false: closing then leaves the directory where it
    // is, and SVLoadWSNList does not resolve relative paths against savedCwd.
    p->savedCwd = fs::current_path(ec);
    p->restoreCwd = !ec;
    fs::current_path(dir, ec);
    // On this failure the new Project and the connection held by conn are both destroyed on
    // return. The current directory has not changed, and no project is installed.
    if (ec) return KOVRA_ERR_CANNOT_OPEN;
    // The sink gets the raw Project pointer. It stays valid after p moves into Lib(), because
    // moving a unique_ptr does not move the object it owns.
    conn->SetErrorSink(KeepError, p.get());
    ApplyBusyTimeout(*conn);
    p->conn = std::move(conn);
    Lib().project = std::move(p);
    CheckFresh();
    return KOVRA_OK;
}

// What both opens check first: the library started, no project open, and the
// data directory (made absolute into dir) an existing folder.
std::int32_t StartOpen(const char* dataDir, fs::path& dir) {
    auto& lib = Lib();
    // Both texts are cleared before any check, so a failed open never leaves the message or detail
    // of an earlier open behind.
    lib.openMessage.clear();
    lib.openDetail.clear();
    if (!lib.initialized) return KOVRA_ERR_NOT_INITIALIZED;
    if (lib.project) return KOVRA_ERR_ALREADY_OPEN;
    if (!dataDir || !*dataDir) return KOVRA_ERR_NO_DIRECTORY;
    std::error_code ec;
    // ec is shared by absolute and is_directory. A filename_too_long from either one gives
    // KOVRA_ERR_PATH_TOO_LONG. Any other error, a missing path or a non-folder gives
    // KOVRA_ERR_NO_DIRECTORY.
    dir = fs::absolute(fs::path(dataDir), ec);
    const auto tooLong = std::make_error_code(std::errc::filename_too_long);
    if (ec || !fs::is_directory(dir, ec))
        return ec == tooLong ? KOVRA_ERR_PATH_TOO_LONG : KOVRA_ERR_NO_DIRECTORY;
    return KOVRA_OK;
}

}  // namespace

namespace detail {

void CloseProjectNow() {
    auto& lib = Lib();
    Project* p = lib.project.get();
    if (!p) return;
    // An open transaction or read is ended with COMMIT. If the connection is still in a
    // transaction afterwards, the COMMIT did not take effect, so ROLLBACK ends it.
    if (p->inTxn || p->inRead) {
        p->conn->ExecQuietly("COMMIT");
        if (p->conn->InTransaction()) p->conn->ExecQuietly("ROLLBACK");
    }
    // Statements, cursors and windows are released first, while the connection they were prepared
    // on still exists.
    for (auto& s : p->stmts)
        s.reset();
    p->cursors.reset();
    for (auto& w : p->windows)
        w.reset();
    p->groupWindows.clear();
    p->conn.reset();
    // The directory is restored only when it was captured at open, and a failure to change back is
    // ignored.
    if (p->restoreCwd) {
        std::error_code ec;
        fs::current_path(p->savedCwd, ec);
    }
    lib.project.reset();
}

}  // namespace detail

std::int32_t KOVRA_Open(const char* projectPath) {
    fs::path dir;
    if (const std::int32_t code = StartOpen(projectPath, dir); code != KOVRA_OK) return code;
    std::error_code ec;
    const auto tooLong = std::make_error_code(std::errc::filename_too_long);
    fs::path file = dir / detail::kDatabaseFileName;
    // SQLite refuses a longer path with a bare "unable to open"; say why instead.
    if (const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        vfs && file.native().size() >= static_cast<std::size_t>(vfs->mxPathname))
        return KOVRA_ERR_PATH_TOO_LONG;
    // fs::status with an error code: a too-long path gives PATH_TOO_LONG, and any other error or
    // an absent file gives NO_DATABASE. A folder or other non-regular entry of that name gives
    // NOT_KOVRA.
    auto st = fs::status(file, ec);
    if (ec == tooLong) return KOVRA_ERR_PATH_TOO_LONG;
    if (ec || !fs::exists(st)) return KOVRA_ERR_NO_DATABASE;
    if (!fs::is_regular_file(st)) return KOVRA_ERR_NOT_KOVRA;
    // The counter is zeroed so that only corruption logged during this open counts. A handle that
    // opened while damage was logged is closed again below.
    g_loggedCorruption.store(0, std::memory_order_relaxed);
    std::int32_t code = KOVRA_OK;
    // code is an out-parameter: when db comes back null, the value set there is the result of the
    // open.
    sqlite3* db = store::OpenSqliteProject(file, BusyTimeoutMs(), code, Lib().openDetail);
    if (db && g_loggedCorruption.load(std::memory_order_relaxed) != 0) {
        code = KOVRA_ERR_DAMAGED;  // the checks passed over damage SQLite found
        sqlite3_close_v2(db);
        db = nullptr;
    }
    if (!db) return code;

    // The file path becomes the label that names the database in messages.
    return Adopt(std::make_unique<store::Connection>(db), dir, file.string());
}

std::int32_t KOVRA_OpenServer(const char* dataDir, const char* conninfo, const char* schema) {
    fs::path dir;
    if (const std::int32_t code = StartOpen(dataDir, dir); code != KOVRA_OK) return code;
    auto& lib = Lib();
    // A null conninfo is passed as an empty string. A null or empty schema falls back to
    // store::kDefaultServerSchema.
    const std::string info = conninfo ? conninfo : "";
    const std::string name = schema && *schema ? schema : store::kDefaultServerSchema;
    store::PgOpenResult r = store::PgOpen(info, name, BusyTimeoutMs());
    // The message is stored even when the open succeeds, so KOVRA_OpenServerMessage reports on the
    // last server open either way.
    lib.openMessage = store::OneLine(r.message);
    lib.openDetail = r.detail;
    if (r.code != KOVRA_OK) return r.code;
    auto conn = std::make_unique<store::Connection>(r.conn);
    // Every table and column the library reads must be there, or be one a later
    // schema version added (schema_versions.h).
    store::TableColumns have;
    std::string failure;
    // Until Adopt installs KeepError, faults write their last message into the local failure
    // string. On the failure returns, conn is destroyed before failure, so the sink never outlives
    // it.
    conn->SetErrorSink(
        [](void* context, store::Fault, const std::string& message) {
            *static_cast<std::string*>(context) = message;
        },
        &failure);
    if (!store::PgReadSchema(conn.get(), have)) {
        lib.openMessage = store::OneLine(failure);
        // PgGaveUp tells a server that stopped answering (KOVRA_ERR_SERVER_TIMEOUT) from other
        // schema read failures (KOVRA_ERR_CANNOT_OPEN).
        return store::PgGaveUp(conn->Pg()) ? KOVRA_ERR_SERVER_TIMEOUT : KOVRA_ERR_CANNOT_OPEN;
    }
    if (std::int32_t code = detail::FitServerProject(*conn, name, r.schemaVersion, have,
                                                     lib.openDetail);
        code != KOVRA_OK) {
        lib.openMessage = store::OneLine(failure);
        return code;
    }
    // Messages name the server project by its host, port, database, user and
    // schema, never by the connection string.
    return Adopt(std::move(conn), dir, r.description);
}

void SVSetPublicDir() {
    Project* p = Proj();
    if (!p) return;
    std::error_code ec;
    // Any failure to change directory is ignored. CheckFresh still runs on the open project.
    fs::current_path(p->dataDir, ec);
    CheckFresh();
}

void KOVRA_Close() {
    // With no project open, this does nothing.
    CloseProjectNow();
}

const char* KOVRA_OpenServerMessage() {
    // The pointer stays valid until the next open clears or replaces the stored string.
    return Lib().openMessage.c_str();
}

const char* KOVRA_OpenFailureDetail() {
    return Lib().openDetail.c_str();
}

// Every code of the open functions maps to a fixed sentence, and any other value gives the default
// text.
const char* KOVRA_OpenResultText(std::int32_t code) {
    switch (code) {
        case KOVRA_OK:
            return "the project is open";
        case KOVRA_ERR_NOT_INITIALIZED:
            return "the database library was not started";
        case KOVRA_ERR_ALREADY_OPEN:
            return "another project is open already";
        case KOVRA_ERR_NO_DIRECTORY:
            return "the project's data directory does not exist";
        case KOVRA_ERR_NO_DATABASE:
            return "the data directory holds no project database file";
        case KOVRA_ERR_NOT_KOVRA:
            return "the file is not a project database";
        case KOVRA_ERR_SCHEMA_VERSION:
            return "the project database is of another schema version";
        case KOVRA_ERR_CANNOT_OPEN:
            return "the project database cannot be read (permission or I/O error)";
        case KOVRA_ERR_DAMAGED:
            return "the project database is damaged";
        case KOVRA_ERR_SCHEMA:
            return "the project database lacks a table or column (altered schema)";
        case KOVRA_ERR_BUSY:
            return "the project database is locked by another program";
        case KOVRA_ERR_PATH_TOO_LONG:
            return "the project database's path is too long";
        case KOVRA_ERR_SERVER_UNREACHABLE:
            return "the project's database server cannot be reached";
        case KOVRA_ERR_LOGIN:
            return "the project's database server refused the login";
        case KOVRA_ERR_NO_SCHEMA:
            return "the project's database server has no schema of the project's DBSchema name";
        case KOVRA_ERR_PASSWORD_IN_INI:
            return "the project INI's DBServer holds a password or another secret; a secret "
                   "belongs in the user's password file (~/.pgpass) or service file, never in "
                   "the INI";
        case KOVRA_ERR_NO_SERVER_DATABASE:
            return "the project's database server has no database of the DBServer's name";
        case KOVRA_ERR_BAD_CONNINFO:
            return "the project INI's DBServer is not a valid connection string";
        case KOVRA_ERR_TLS_REFUSED:
            return "the project's database server refused the TLS mode (sslmode) of the "
                   "connection, or TLS failed";
        case KOVRA_ERR_SCHEMA_DENIED:
            return "the login may not use the project's schema on the database server";
        case KOVRA_ERR_SERVER_TIMEOUT:
            return "the project's database server did not answer the open in time";
        case KOVRA_ERR_NEWER_SCHEMA:
            return "the project database is of a newer schema version than this program reads";
        default:
            return "unknown open failure";
    }
}

}  // namespace kovra
