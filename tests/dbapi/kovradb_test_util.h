// Helpers for the project database library tests: temporary folders, dates,
// and a fixture that builds a project and opens it through the library.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kovradb.h"
#include "project_builder.h"
#include "test_store.h"

namespace kovra::test {

// Days since 1899-12-30 of a civil date.
inline double Date(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days1970 = era * 146097L + static_cast<long>(doe) - 719468L;
    return static_cast<double>(days1970 + 25569);
}

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "kovradb-test-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        if (!p) throw std::runtime_error("mkdtemp failed");
        path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Keeps the current directory as found and restores it at the end of a test.
class CwdGuard {
  public:
    CwdGuard() : saved_(std::filesystem::current_path()) {}
    ~CwdGuard() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    const std::filesystem::path& saved() const { return saved_; }

  private:
    std::filesystem::path saved_;
};

// Builds a project in a temp folder (INI file + data directory "data"); Open()
// closes the builder and opens the project through the library.
class ProjectFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        KOVRA_Init(nullptr, "");
        builder_.emplace(ProjectBuilder::Create(IniPath(), "data"));
    }
    void TearDown() override {
        KOVRA_Close();
        KOVRA_Term();
        builder_.reset();
    }
    std::filesystem::path IniPath() const { return dir_.path() / "project.ini"; }
    std::filesystem::path DataDir() const { return dir_.path() / "data"; }
    ProjectBuilder& B() { return *builder_; }
    void Open() {
        if (builder_) builder_->Close();
        ASSERT_EQ(rovaz_test::OpenOnTestStore(DataDir()), KOVRA_OK);
        SVSetPublicDir();
    }
    void AddWells(int first, int count, double hdrDate = 45000) {
        B().Begin();
        for (int w = first; w < first + count; ++w) {
            WellHeader h;
            h.wsn = w;
            h.wellId = "W" + std::to_string(w);
            B().AddWell(h, hdrDate);
        }
        B().Commit();
    }

    CwdGuard cwd_;
    TempDir dir_;
    std::optional<ProjectBuilder> builder_;
};

}  // namespace kovra::test
