// The HTML report: one self-contained page of a scan run, written beside the text
// report (HTMLREPORT, --html). The run and its errors come first; then, per project,
// a bar chart of the changes per data type, a chart of the project's last runs from
// the run history, the changed wells with their data types and, when well images are
// kept, each well's values before and after (collapsed).
//
// The page is inline SVG and CSS only: no script, nothing fetched (no font, image,
// style sheet or link to another file), readable printed and in a dark theme. Every
// text is escaped, and a text that is not valid UTF-8 shows its bad bytes as U+FFFD.
// The markup is well-formed XML (XHTML-compatible), so that a plain XML reader can
// check it.
//
// The generator knows nothing of the window or the scanner: it is fed a plain
// description of the run (HtmlRun), which the program builds where the text report
// and the run summary take their figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "change_model.h"

namespace report {

// The most changed wells a project lists in full; the rest are counted and the page
// says where they are (the JSON and the diff file).
inline constexpr std::size_t kHtmlWellLimit = 2000;
// The runs of a project the history chart shows.
inline constexpr std::size_t kHtmlHistoryRuns = 30;

// The fill of the bars of the per-type chart, and of the history chart's runs
// without errors / with errors. Named so that a test can find them in the pixels.
inline const char* const kBarColour = "#2f6fb0";
inline const char* const kHistoryColour = "#3a9a5b";
inline const char* const kHistoryErrorColour = "#c0392b";

// One data type's count, as the text report's closing summary gives it.
struct HtmlTypeCount {
    std::int32_t code = 0;
    std::string name;  // "CASING", "WELL HDRS", ...
    std::int32_t count = 0;
    bool finished = true;  // false: the type's scan did not run to its end
};

// One changed well: its WSN and the names of its changed data types, in report order.
struct HtmlWell {
    std::int32_t wsn = 0;
    std::vector<std::string> types;
};

// One earlier (or this) run of the project, from the run history.
struct HtmlHistoryRun {
    std::string when;  // "YYYY-MM-DD HH:MM"
    std::int32_t records = 0;
    std::int32_t errors = 0;
};

struct HtmlProject {
    std::string ini;
    bool opened = false;
    std::string from;  // the range the project scanned ("YYYY-MM-DD"); empty: the run's
    std::string thru;
    std::int32_t wellsScanned = 0;
    std::vector<HtmlTypeCount> counts;  // the selected types, in report order
    std::vector<std::string> errors;
    std::string changeFile;  // empty: none published
    std::int32_t changeRecords = 0;
    std::string kovFile;  // empty: none written
    std::int32_t kovWells = 0;
    std::string diffFile;  // the diff file beside the change file; empty: none
    // The changed wells, ascending WSN, at most kHtmlWellLimit; changedWellCount
    // counts them all. wellsNote says why the list is missing when it could not be
    // read (empty otherwise).
    std::vector<HtmlWell> wells;
    std::int64_t changedWellCount = 0;
    std::string wellsNote;
    // The project's last runs from the run history, oldest first (at most
    // kHtmlHistoryRuns); historyNote says why there are none when the history could
    // not be read.
    std::vector<HtmlHistoryRun> history;
    std::string historyNote;
    // Well images on: each listed well's changes, ascending WSN (wells without a
    // difference may be missing). imagesNote: why they could not be read.
    bool imagesOn = false;
    std::vector<changes::WellChange> wellChanges;
    std::string imagesNote;
};

struct HtmlRun {
    std::string title = "KOVRA Project Scan";
    std::string commandFile;  // empty: a run from the window
    std::string started;      // "YYYY-MM-DD HH:MM:SS"
    std::string finished;
    std::string from;  // the range the settings asked for
    std::string thru;
    std::string reportFile;   // the text report beside the page; empty: none
    std::string changesJson;  // where the JSON of every well's changes went; empty: none
    std::vector<std::string> errors;  // the run's failures outside its projects
    std::int32_t errorCount = 0;      // the "ERRORS Listed" of the text report
    bool aborted = false;
    std::vector<HtmlProject> projects;
};

// The whole page, UTF-8.
std::string HtmlReport(const HtmlRun& run);

// A text as HTML character data or attribute value: & < > " ' escaped, invalid
// UTF-8 and characters XML cannot hold (controls other than tab, line feed and
// carriage return; U+FFFE, U+FFFF) replaced by U+FFFD.
std::string HtmlText(const std::string& bytes);

// True when bytes are valid UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(const std::string& bytes);

// The file name of the page beside a text report: its extension replaced by ".html"
// ("/r/RovazAvivChanges.TXT" -> "/r/RovazAvivChanges.html").
std::string HtmlNameBeside(const std::string& reportFile);

}  // namespace report
