// Shared test fixture for the project scanner: temporary folders, file helpers,
// projects built with the project builder, and a harness that runs ScanProject with
// a plain run log and a fixed clock so that every report line compares exactly.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "dates.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "project_builder.h"
#include "scan_context.h"

namespace scan::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "rovaz-scan-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Restores the current directory when it goes out of scope.
class CwdGuard {
  public:
    CwdGuard() : saved_(fs::current_path()) {}
    ~CwdGuard() {
        std::error_code ec;
        fs::current_path(saved_, ec);
    }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;
    const fs::path& Saved() const { return saved_; }

  private:
    fs::path saved_;
};

inline std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFileText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Lines joined with CR LF, each line ended (the form the utility library writes).
inline std::string CrLfText(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

// The lines of a file written with CR LF (or LF) line ends.
inline std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileText(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A scan option set with the given codes selected.
inline ScanOptionSet Options(std::initializer_list<std::int32_t> codes) {
    ScanOptionSet o{};
    for (std::int32_t c : codes)
        o[static_cast<std::size_t>(c)] = true;
    return o;
}

// A timing line as LogTiming writes it under a fixed clock.
inline std::string FixedTiming(const std::string& message) {
    std::string s = message;
    if (s.size() < 50) s.append(50 - s.size(), ' ');
    return s + "Time: Elaps=00:00:00    Int=00:00:00:000";
}

// Starts the database library for a test and stops it afterwards.
class LibraryScope {
  public:
    LibraryScope() { kovra::KOVRA_Init(nullptr, ""); }
    ~LibraryScope() { kovra::KOVRA_Term(); }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;
};

// The fixed moment of every harness run: 9 March 2026, 08:00:00.
inline double FixedNow() {
    return EncodeDate(2026, 3, 9) + EncodeTime(8, 0, 0, 0);
}
// The date and time line of a harness run, in the default English locale.
inline const char* kFixedNowText = "3/9/2026 8:00:00 AM";

// Runs ScanProject with a plain run log and a fixed clock; keeps the run's error count.
struct ScanHarness {
    ScanHarness() {
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrorCount;
        ctx.Clock = [this] { return clock; };
    }
    void Run(const std::string& iniFile, const ScanOptionSet& options, double fromDate,
             double thruDate, bool writeWellDataFile = false, bool sortRecords = true,
             const std::string& wsnListFile = "") {
        ScanProject(ctx, iniFile, options, fromDate, thruDate, writeWellDataFile, sortRecords,
                    wsnListFile);
    }
    std::vector<std::string> Lines() const { return log.Lines(); }

    PlainRunLog log;
    ScanContext ctx;
    std::int32_t runErrorCount = 0;
    double clock = FixedNow();
};

// A well's header with readable texts.
inline kovra::WellHeader Header(std::int32_t wsn) {
    kovra::WellHeader h;
    h.wsn = wsn;
    h.wellId = "W" + std::to_string(wsn);
    h.name1 = "Well " + std::to_string(wsn);
    return h;
}

struct WellSpec {
    std::int32_t wsn;
    double headerChangeDate;
};

// Builds a project: the INI file at dir/name.ini naming dir/name_data, and the wells.
inline fs::path MakeProject(const fs::path& dir, const std::string& name,
                            const std::vector<WellSpec>& wells) {
    const fs::path ini = dir / (name + ".ini");
    kovra::ProjectBuilder b = kovra::ProjectBuilder::Create(ini, dir / (name + "_data"));
    b.Begin();
    for (const WellSpec& w : wells)
        b.AddWell(Header(w.wsn), w.headerChangeDate);
    b.Commit();
    b.Close();
    return ini;
}

}  // namespace scan::testing
