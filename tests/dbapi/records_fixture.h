// Shared pieces of the record tests: a project in a temporary directory that the
// tests fill with the builder and then open with KOVRA_Open, and a checker that
// compares a whole record buffer with a list of expected fields.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_store.h"

#include "kovradb.h"
#include "kovradb_types.h"
#include "project_builder.h"
#include "project_builder_records.h"

namespace records_test {

namespace fs = std::filesystem;

// A text of `len` characters that starts with `tag`, so fields can be told apart.
inline std::string Txt(char tag, int len) {
    std::string s;
    for (int i = 0; i < len; ++i)
        s += i == 0 ? tag : static_cast<char>('a' + (i * 7 + tag) % 26);
    return s;
}

// One expected field of a record.
struct Field {
    enum Kind { F64, I32, Char, Text } kind;
    int offset;
    int width = 0;  // Text
    double d = 0;
    std::int32_t i = 0;
    std::string s;  // Text: the stored text (cut to width - 1 on reading); Char: one character
};
inline Field F64(int off, double v) {
    return {Field::F64, off, 8, v, 0, {}};
}
inline Field I32(int off, std::int32_t v) {
    return {Field::I32, off, 4, 0, v, {}};
}
inline Field Chr(int off, char c) {
    return {Field::Char, off, 1, 0, 0, std::string(1, c)};
}
inline Field Text(int off, int width, const std::string& s) {
    return {Field::Text, off, width, 0, 0, s};
}

// Checks every expected field of rec and that every byte outside them is zero.
inline void CheckRecord(const char* rec, int size, const std::vector<Field>& fields,
                        const std::string& what) {
    std::vector<bool> covered(static_cast<std::size_t>(size), false);
    for (const Field& f : fields) {
        ASSERT_LE(f.offset + f.width, size) << what << " field at " << f.offset;
        for (int k = 0; k < f.width; ++k) {
            EXPECT_FALSE(covered[f.offset + k]) << what << ": fields overlap at " << f.offset + k;
            covered[f.offset + k] = true;
        }
        switch (f.kind) {
            case Field::F64:
                EXPECT_EQ(kovra::GetFloat64(rec, f.offset), f.d)
                    << what << " float64 at " << f.offset;
                break;
            case Field::I32:
                EXPECT_EQ(kovra::GetInt32(rec, f.offset), f.i) << what << " int32 at " << f.offset;
                break;
            case Field::Char:
                EXPECT_EQ(rec[f.offset], f.s[0]) << what << " character at " << f.offset;
                break;
            case Field::Text: {
                std::string want = f.s.substr(0, static_cast<std::size_t>(f.width - 1));
                std::string got(rec + f.offset, static_cast<std::size_t>(f.width));
                std::string expect = want + std::string(f.width - want.size(), '\0');
                EXPECT_EQ(got, expect) << what << " text at " << f.offset << " width " << f.width;
                break;
            }
        }
    }
    int stray = 0;
    for (int k = 0; k < size; ++k)
        if (!covered[k] && rec[k] != 0 && stray++ < 5)
            ADD_FAILURE() << what << ": byte " << k << " outside every field is "
                          << static_cast<int>(static_cast<unsigned char>(rec[k]));
}

// A project in a fresh temporary directory. Build it with Builder() and
// Records(), then call Open() to read it through the library; the destructor
// closes everything and removes the directory.
class ProjectFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("kovra_records_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
        fs::create_directories(dir_);
        builder_ = std::make_unique<kovra::ProjectBuilder>(
            kovra::ProjectBuilder::CreateInDirectory(dir_ / "data"));
        records_ = std::make_unique<kovra::RecordBuilder>(*builder_);
    }
    void TearDown() override {
        kovra::KOVRA_Close();
        kovra::KOVRA_Term();
        records_.reset();
        builder_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    kovra::ProjectBuilder& Builder() { return *builder_; }
    kovra::RecordBuilder& Records() { return *records_; }

    void AddWell(std::int32_t wsn) {
        kovra::WellHeader h;
        h.wsn = wsn;
        h.wellId = "W" + std::to_string(wsn);
        builder_->AddWell(h, 45000.0);
    }

    // Opens the project with the library (the builder's connection stays open,
    // as an editing application's would).
    void Open() {
        kovra::KOVRA_Init(nullptr, "");
        ASSERT_EQ(rovaz_test::OpenOnTestStore(dir_ / "data"), kovra::KOVRA_OK);
        kovra::SVSetPublicDir();
    }
    void Close() { kovra::KOVRA_Close(); }

    fs::path dir_;
    std::unique_ptr<kovra::ProjectBuilder> builder_;
    std::unique_ptr<kovra::RecordBuilder> records_;
};

}  // namespace records_test
