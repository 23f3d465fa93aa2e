// Harness for whole-export tests: builds a small project in a temp folder with the
// project builder, writes a change file, opens the project through the library,
// runs ExportWellDataFile and gives back the .kov text, the change file and the run
// log. Golden files live in tests/export/golden; run a test with
// ROVAZ_UPDATE_GOLDEN=1 in the environment to write them anew (then read the diff).
//
// Fixed inputs keep the files stable: ProjectPath "/golden/project", dates
// 2024-01-01 to 2024-01-31, the clock at 2024-02-01 13:45:30, the English locale
// with short date "M/d/yy" and long time "h:mm:ss AP".
//
// Use:
//   class MyExport : public export_test::ExportFixture {};
//   TEST_F(MyExport, Something) {
//       Project().AddWell(...);            // kovra::ProjectBuilder
//       Records().SetCasing(...);          // kovra::RecordBuilder
//       AddChange(100, scan::kCasing);     // one change file line, counted
//       RunExport();
//       ExpectGolden("something");         // compares KovText() with golden/something.kov
//   }
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "change_file.h"
#include "dates.h"
#include "export_internal.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "project_builder_records.h"
#include "scan_context.h"
#include "test_store.h"

#ifndef EXPORT_GOLDEN_DIR
#error "EXPORT_GOLDEN_DIR must name the golden file folder"
#endif

namespace export_test {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Splits text at CR LF; a last piece without CR LF is marked "<no CRLF>".
inline std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CRLF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// A fresh folder under the system temp folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "export-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// An output over a real file that fails from its N-th write on (N from 1), or at
// Close, as on a full disk. After a failure the real output is dropped unpublished,
// as the file output drops itself after a failed write of its own.
class FailingOutput : public scan::wdf::OutputStream {
  public:
    FailingOutput(std::unique_ptr<scan::wdf::OutputStream> inner, std::int64_t failAtWrite,
                  bool failClose)
        : inner_(std::move(inner)), failAt_(failAtWrite), failClose_(failClose) {}
    bool Write(const char* data, std::size_t size) override {
        ++writes_;
        if (failAt_ > 0 && writes_ >= failAt_) {
            inner_.reset();
            return false;
        }
        return inner_->Write(data, size);
    }
    bool Close() override {
        if (!inner_ || failClose_) {
            inner_.reset();
            return false;
        }
        return inner_->Close();
    }
    std::string Error() const override { return "No space left on device"; }

  private:
    std::unique_ptr<scan::wdf::OutputStream> inner_;
    std::int64_t failAt_;
    bool failClose_;
    std::int64_t writes_ = 0;
};

// An opener for FailingOutput: the file is created for real.
inline scan::wdf::OutputOpener FailingOpener(std::int64_t failAtWrite, bool failClose = false) {
    return [=](const std::string& path,
               std::string* error) -> std::unique_ptr<scan::wdf::OutputStream> {
        auto inner = scan::wdf::OpenFileOutput(path, error);
        if (!inner) return nullptr;
        return std::make_unique<FailingOutput>(std::move(inner), failAtWrite, failClose);
    };
}

// Counts the writes (lines) a complete export makes.
class CountingOutput : public scan::wdf::OutputStream {
  public:
    explicit CountingOutput(std::int64_t* writes) : writes_(writes) {}
    bool Write(const char*, std::size_t) override {
        ++*writes_;
        return true;
    }
    bool Close() override { return true; }

  private:
    std::int64_t* writes_;
};

class ExportFixture : public ::testing::Test {
  protected:
    static constexpr const char* kChangeFile = "RovazAvivChanges.txt";
    static constexpr const char* kKovFile = "RovazAvivChanges.kov";

    void SetUp() override {
        savedCwd_ = fs::current_path();
        kovra::KOVRA_Init(nullptr, "");
        builder_.emplace(kovra::ProjectBuilder::Create(IniPath(), "data"));
        records_ = std::make_unique<kovra::RecordBuilder>(*builder_);
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrors;
        ctx.Clock = [] { return scan::EncodeDate(2024, 2, 1) + scan::EncodeTime(13, 45, 30, 0); };
        ctx.DateLocale = &locale;
        ctx.ProjectPath = "/golden/project";
        ctx.ChangeFileName = kChangeFile;
        ctx.FromDate = scan::EncodeDate(2024, 1, 1);
        ctx.ThruDate = scan::EncodeDate(2024, 1, 31);
    }

    void TearDown() override {
        kovra::KOVRA_Close();
        kovra::KOVRA_Term();
        std::error_code ec;
        fs::current_path(savedCwd_, ec);
    }

    fs::path IniPath() const { return dir_.path() / "project.ini"; }
    fs::path DataDir() const { return dir_.path() / "data"; }

    kovra::ProjectBuilder& Project() { return *builder_; }
    kovra::RecordBuilder& Records() { return *records_; }

    // A date in the scanned range, for the builder's edits.
    static double EditDate() { return scan::EncodeDate(2024, 1, 15); }

    // A well with the given header fields filled from its WSN.
    kovra::WellHeader SimpleWell(std::int32_t wsn) {
        kovra::WellHeader h;
        h.wsn = wsn;
        h.wellId = "ID-" + std::to_string(wsn);
        h.name1 = "Well " + std::to_string(wsn);
        return h;
    }
    void AddSimpleWell(std::int32_t wsn) { Project().AddWell(SimpleWell(wsn), EditDate()); }

    // One change record line, counted as WriteChange counts it.
    void AddChange(std::int32_t wsn, std::int32_t code, std::int32_t subKey1 = 0,
                   std::int32_t subKey2 = 0) {
        changeText_ += scan::FormatChangeLine(wsn, code, subKey1, subKey2, EditDate()) + "\r\n";
        ++ctx.ChangeCount;
        if (code >= 0 && code < scan::kTypeSlots) ++ctx.TypeCounts[static_cast<std::size_t>(code)];
    }
    // A raw line (not counted): malformed lines and the like.
    void AddChangeLine(const std::string& line) { changeText_ += line + "\r\n"; }
    const std::string& WrittenChangeText() const { return changeText_; }

    // Closes the builder, writes the change file, opens the project through the
    // library (which makes the data directory current) and runs the export with
    // the given output. The project stays open until the test ends.
    void RunExport(const scan::wdf::OutputOpener& open = scan::wdf::OpenFileOutput) {
        OpenForExport();
        scan::wdf::ExportWellDataFile(ctx, open);
    }
    // Runs the export again on the project RunExport opened: the change file is
    // written anew and the run log, the error counts and the .kov file are cleared.
    void RerunExport(const scan::wdf::OutputOpener& open = scan::wdf::OpenFileOutput) {
        log.ClearLines();
        log.ClearAbort();
        ctx.ErrorCount = 0;
        runErrors = 0;
        std::error_code ec;
        fs::remove(DataDir() / kKovFile, ec);
        WriteBytes(DataDir() / kChangeFile, changeText_);
        scan::wdf::ExportWellDataFile(ctx, open);
    }
    // As RerunExport, with an earlier well data file in place of the .kov.
    void RerunExportOver(const std::string& earlierKov, const scan::wdf::OutputOpener& open) {
        RerunExport([&](const std::string& path, std::string* error) {
            WriteBytes(DataDir() / kKovFile, earlierKov);
            return open(path, error);
        });
    }
    // As RunExport, through the public entry point.
    void RunPublicExport() {
        OpenForExport();
        scan::ExportWellDataFile(ctx);
    }

    bool KovExists() const { return fs::exists(DataDir() / kKovFile); }
    std::string KovText() const { return ReadBytes(DataDir() / kKovFile); }
    std::vector<std::string> KovLines() const { return SplitCrLf(KovText()); }
    std::string ChangeFileText() const { return ReadBytes(DataDir() / kChangeFile); }
    const std::vector<std::string>& LogLines() const { return log.Lines(); }

    // The lines after "!Well Data" (the well blocks).
    std::vector<std::string> WellBlockLines() const {
        std::vector<std::string> lines = KovLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == "!Well Data")
                return {lines.begin() + static_cast<long>(i) + 1, lines.end()};
        }
        return {};
    }

    // Compares the .kov file with golden/<name>.kov byte for byte, or writes it when
    // ROVAZ_UPDATE_GOLDEN is set.
    void ExpectGolden(const std::string& name) {
        const fs::path golden = fs::path(EXPORT_GOLDEN_DIR) / (name + ".kov");
        const std::string actual = KovText();
        if (const char* update = std::getenv("ROVAZ_UPDATE_GOLDEN"); update && *update) {
            WriteBytes(golden, actual);
            return;
        }
        ASSERT_TRUE(fs::exists(golden)) << "missing golden file " << golden;
        const std::vector<std::string> want = SplitCrLf(ReadBytes(golden));
        const std::vector<std::string> got = SplitCrLf(actual);
        for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i) {
            ASSERT_EQ(got[i], want[i]) << "line " << i + 1 << " of " << golden;
        }
        ASSERT_EQ(got.size(), want.size()) << "line count differs from " << golden;
        EXPECT_EQ(actual, ReadBytes(golden));
    }

    scan::ScanContext ctx;
    scan::PlainRunLog log;
    std::int32_t runErrors = 0;
    scan::EnglishLocale locale{"M/d/yy", "h:mm:ss AP"};

  private:
    void OpenForExport() {
        records_.reset();
        builder_.reset();
        WriteBytes(DataDir() / kChangeFile, changeText_);
        ASSERT_EQ(rovaz_test::OpenOnTestStore(DataDir()), kovra::KOVRA_OK);
    }

    TempDir dir_;
    fs::path savedCwd_;
    std::optional<kovra::ProjectBuilder> builder_;
    std::unique_ptr<kovra::RecordBuilder> records_;
    std::string changeText_;
};

}  // namespace export_test
