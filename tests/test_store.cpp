// The store of the project tests: SQLite, or copies on the test server.
#include "test_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "ini_profile.h"
#include "kovradb.h"
#include "pg_test_server.h"
#include "server_project.h"

namespace fs = std::filesystem;

namespace rovaz_test {

bool ServerStore() {
    const char* v = std::getenv("ROVAZ_TEST_STORE");
    return v && std::string(v) == "server";
}

TempFolder::TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "rovaz-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ServerSchema::ServerSchema(std::string conninfo) : conninfo_(std::move(conninfo)) {
    static std::atomic<int> counter{0};
    name_ = "rvz_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

ServerSchema::~ServerSchema() {
    PGconn* c = PQconnectdb(conninfo_.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        if (char* quoted = PQescapeIdentifier(c, name_.c_str(), name_.size())) {
            const std::string sql = std::string("DROP SCHEMA IF EXISTS ") + quoted + " CASCADE";
            PQfreemem(quoted);
            PQclear(PQexec(c, "SET client_min_messages = warning"));
            PQclear(PQexec(c, sql.c_str()));
        }
    }
    PQfinish(c);
}

StoreCopy::StoreCopy(const fs::path& dataDir) {
    const std::string conninfo = ServerConninfo();
    schema_ = std::make_unique<ServerSchema>(conninfo);
    if (conninfo.empty()) return;
    try {
        kovra::CopyProject(kovra::ProjectLocation::InDirectory(dataDir),
                           kovra::ProjectLocation::OnServer(conninfo, schema_->Name()));
        ok_ = true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "copying " << dataDir << " to the test server: " << e.what();
    }
}

std::int32_t OpenOnTestStore(const fs::path& dataDir, std::unique_ptr<StoreCopy>& copy) {
    if (!ServerStore()) return kovra::KOVRA_Open(dataDir.c_str());
    copy.reset();
    copy = std::make_unique<StoreCopy>(dataDir);
    if (!copy->Ok()) return kovra::KOVRA_ERR_CANNOT_OPEN;
    return kovra::KOVRA_OpenServer(dataDir.c_str(), copy->Conninfo().c_str(),
                                   copy->Schema().c_str());
}

void PointIniAtTestStore(const fs::path& iniFile, std::unique_ptr<StoreCopy>& copy) {
    if (!ServerStore()) return;
    const kovra::ProjectIni ini = kovra::ReadProjectIni(iniFile);
    copy.reset();
    copy = std::make_unique<StoreCopy>(ini.location.dataDir);
    if (!copy->Ok()) return;
    kovra::WriteProjectIni(iniFile, ini.publicDir,
                           kovra::ProjectLocation::OnServer(copy->Conninfo(), copy->Schema(),
                                                            ini.location.dataDir));
}

}  // namespace rovaz_test
