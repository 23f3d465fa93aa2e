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

#include <gtest/gtest.h>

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
// SQLite file itself, or its server copy. The copy is made at the first open and
// kept for the rest of the test program, so that what the library wrote there
// is read again; it is made anew when the SQLite file has changed since (the
// test edited the project through the builder).
std::int32_t OpenOnTestStore(const std::filesystem::path& dataDir);

// For tests that open a project through its INI file: on the server store,
// points the INI's DBServer and DBSchema at the server copy of the project
// that its PublicDir names (made or kept as above); nothing on SQLite.
void PointIniAtTestStore(const std::filesystem::path& iniFile);

}  // namespace rovaz_test

// At the start of a test of what only an SQLite file does (another connection
// editing the file while the project is open, damage, locks): on the server
// store the test is skipped, saying so.
#define ROVAZ_SQLITE_ONLY(why)                                                      \
    do {                                                                            \
        if (::rovaz_test::ServerStore()) GTEST_SKIP() << "SQLite file only: " << why; \
    } while (0)
