// The store of the project tests: SQLite, or copies on the test server.
#include "test_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "ini_profile.h"
#include "kovradb.h"
#include "pg_test_server.h"
#include "server_project.h"

namespace fs = std::filesystem;

namespace rovaz_test {

// Only the exact value "server" selects the test server; an unset or any other value keeps tests
// on the SQLite file.
bool ServerStore() {
    const char* v = std::getenv("ROVAZ_TEST_STORE");
    return v && std::string(v) == "server";
}

TempFolder::TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "rovaz-test-XXXXXX").string();
    // mkdtemp overwrites the trailing six X characters in place, so the template must be a
    // writable buffer ending in them.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind silently.
    fs::remove_all(path_, ec);
}

ServerSchema::ServerSchema(std::string conninfo) : conninfo_(std::move(conninfo)) {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart and the counter keeps schemas within one
    // process apart, e.g. rvz_test_4242_1 then rvz_test_4242_2.
    name_ = "rvz_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

ServerSchema::~ServerSchema() {
    // A fresh connection is opened just for the drop; if it cannot connect, the schema stays on
    // the server.
    PGconn* c = PQconnectdb(conninfo_.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        if (char* quoted = PQescapeIdentifier(c, name_.c_str(), name_.size())) {
            const std::string sql = std::string("DROP SCHEMA IF EXISTS ") + quoted + " CASCADE";
            PQfreemem(quoted);
            // Lowers the notice level so the CASCADE drop does not print a notice for each dropped
            // object.
            PQclear(PQexec(c, "SET client_min_messages = warning"));
            PQclear(PQexec(c, sql.c_str()));
        }
    }
    PQfinish(c);
}

StoreCopy::StoreCopy(const fs::path& dataDir) {
    const std::string conninfo = ServerConninfo();
    // The schema name is made even without a server, so Schema() is usable, but ok_ stays false
    // and nothing is copied.
    schema_ = std::make_unique<ServerSchema>(conninfo);
    if (conninfo.empty()) return;
    try {
        kovra::CopyProject(kovra::ProjectLocation::InDirectory(dataDir),
                           kovra::ProjectLocation::OnServer(conninfo, schema_->Name()));
        ok_ = true;
    } catch (const std::exception& e) {
        // A non-fatal failure: the test goes on, ok_ stays false and CopyOf hands out nullptr.
        ADD_FAILURE() << "copying " << dataDir << " to the test server: " << e.what();
    }
}

namespace {

// The server copies of the test program's projects, by data directory, with the
// state of the SQLite file they were copied from.
struct Kept {
    std::unique_ptr<StoreCopy> copy;
    std::string fingerprint;
};

std::map<std::string, Kept>& Copies() {
    // Built on first use and kept until program exit, when each copy's schema is dropped.
    static std::map<std::string, Kept> copies;
    return copies;
}

// The size and time of change of the SQLite file and its write-ahead log.
std::string Fingerprint(const fs::path& dataDir) {
    std::string f;
    for (const char* name : {"kovra.db", "kovra.db-wal"}) {
        std::error_code ec;
        const fs::path p = dataDir / name;
        const auto size = fs::file_size(p, ec);
        // A missing file adds nothing, so a project without a write-ahead log gives just the
        // "kovra.db:size:time;" part.
        if (ec) continue;
        const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
        f += std::string(name) + ":" + std::to_string(size) + ":" + std::to_string(time) + ";";
    }
    return f;
}

// The server copy of the project of dataDir, made or kept; nullptr after a
// failure (a test failure says why).
const StoreCopy* CopyOf(const fs::path& dataDir) {
    // Normalizing lets different spellings of one directory share a single copy.
    const fs::path key = fs::absolute(dataDir).lexically_normal();
    Kept& kept = Copies()[key.string()];
    const std::string now = Fingerprint(key);
    if (!kept.copy || kept.fingerprint != now) {
        // The old copy is destroyed, dropping its schema, before the new one is made; a failed
        // copy is kept and retried only once the file changes.
        kept.copy.reset();
        kept.copy = std::make_unique<StoreCopy>(key);
        kept.fingerprint = now;
    }
    return kept.copy->Ok() ? kept.copy.get() : nullptr;
}

}  // namespace

std::int32_t OpenOnTestStore(const fs::path& dataDir) {
    if (!ServerStore()) return kovra::KOVRA_Open(dataDir.c_str());
    const StoreCopy* copy = CopyOf(dataDir);
    if (!copy) return kovra::KOVRA_ERR_CANNOT_OPEN;
    // Opens the project on the server copy instead of its SQLite file.
    return kovra::KOVRA_OpenServer(dataDir.c_str(), copy->Conninfo().c_str(),
                                   copy->Schema().c_str());
}

void PointIniAtTestStore(const fs::path& iniFile) {
    if (!ServerStore()) return;
    const kovra::ProjectIni ini = kovra::ReadProjectIni(iniFile);
    const StoreCopy* copy = CopyOf(ini.location.dataDir);
    if (!copy) return;
    // Rewrites the ini so the project's location names the server copy, keeping its public and
    // data directories.
    kovra::WriteProjectIni(iniFile, ini.publicDir,
                           kovra::ProjectLocation::OnServer(copy->Conninfo(), copy->Schema(),
                                                            ini.location.dataDir));
}

}  // namespace rovaz_test
