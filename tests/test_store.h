// The store a test's projects live on. Fixtures build a project as an SQLite file;
// when the test program runs with ROVAZ_TEST_STORE=server (the test command runs
// the project suites a second time so), they open a copy of it in a fresh schema
// of the test server instead, so that the same tests hold the server store to
// the same answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace rovaz_test {

// True when the tests run against the test server (ROVAZ_TEST_STORE=server).
bool ServerStore();

// A fresh folder under the system temp folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A schema name of the test server no other test uses; the schema, once made,
// is dropped (with everything in it) when this goes.
class ServerSchema {
  public:
    explicit ServerSchema(std::string conninfo);
    ~ServerSchema();
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;
    const std::string& Name() const { return name_; }
    const std::string& Conninfo() const { return conninfo_; }

  private:
    std::string conninfo_;
    std::string name_;
};

// The server copy of a project while a test uses it.
class StoreCopy {
  public:
    // Copies the SQLite project database of dataDir to a fresh schema of the
    // test server (a test failure, and nothing copied, when that fails).
    explicit StoreCopy(const std::filesystem::path& dataDir);
    const std::string& Conninfo() const { return schema_->Conninfo(); }
    const std::string& Schema() const { return schema_->Name(); }
    bool Ok() const { return ok_; }

  private:
    std::unique_ptr<ServerSchema> schema_;
    bool ok_ = false;
};

// Opens the project of dataDir through the library on the test's store: the
// SQLite file itself, or a fresh server copy of it kept in `copy` (replacing
// what it held, so a test that edits and opens again reads its edits).
std::int32_t OpenOnTestStore(const std::filesystem::path& dataDir,
                             std::unique_ptr<StoreCopy>& copy);

// For tests that open a project through its INI file: on the server store,
// copies the project that the INI's PublicDir names to the server and writes
// DBServer and DBSchema into the INI; nothing on SQLite.
void PointIniAtTestStore(const std::filesystem::path& iniFile, std::unique_ptr<StoreCopy>& copy);

}  // namespace rovaz_test
