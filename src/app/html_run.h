// The program's side of the HTML report (an addition: HTMLREPORT, --html): what one
// project of a run leaves in the page, taken where the run summary takes its figures
// (the scan context right after the project's ScanProject), the project's changed
// wells read back from its change file, its last runs from the run history, and its
// wells' values before and after from its well images. The page itself is
// html_report.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "change_model.h"
#include "html_report.h"
#include "scan_context.h"

namespace app {

inline constexpr const char* kKeyHtmlReport = "HTMLREPORT";

// Reads the changes of a project's last run with images on from its image store, wells
// in ascending WSN order; fn returns false to stop. The form of changes::ReadLastChanges.
using LastChangesReader =
    std::function<bool(const std::string& imagesFile,
                       const std::function<bool(const changes::WellChange&)>& fn,
                       std::string* error)>;

// One project of the run, from the scan context right after its ScanProject: its
// counts as the text report's closing summary gives them, its errors and files, and
// its changed wells read back from the change file it published. from and thru: the
// range the project scanned.
report::HtmlProject HtmlProjectOf(const std::string& projectIni, const scan::ScanContext& ctx,
                                  const scan::ScanOptionSet& options, double from, double thru);

// The changed wells of a change file: the first `limit` by WSN with the names of
// their changed data types in report order, the number of distinct wells and of
// records read. Memory is bounded by limit and the number of wells, not records.
bool ReadChangedWells(const std::string& changeFile, std::size_t limit,
                      std::vector<report::HtmlWell>* wells, std::int64_t* wellCount,
                      std::int64_t* records, std::string* error);

// With well images on: the project's last changes from the image store beside its
// change file, at most report::kHtmlWellLimit wells that differ.
void AddWellChanges(report::HtmlProject* project, const std::string& changeFile,
                    const LastChangesReader& reader);

// Each project's last runs (at most report::kHtmlHistoryRuns, oldest first) from the
// run history at historyPath; projectKeys[i] is project i's key in the history (its
// absolute INI path).
void AddProjectHistory(report::HtmlRun* run, const std::string& historyPath,
                       const std::vector<std::string>& projectKeys);

// Writes the page as a new file that replaces path only when written whole, never
// through a link. False with *reason on failure.
bool WriteHtmlReport(const std::string& path, const report::HtmlRun& run, std::string* reason);

}  // namespace app
