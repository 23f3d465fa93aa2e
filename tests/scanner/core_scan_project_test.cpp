// ScanProject on projects built with the project builder: the run log block and the
// change file compared exactly, the failure paths, list and all-wells modes, the
// time-of-day edges, aborts, and two projects in a row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

#include "change_sort.h"
#include "data_types.h"
#include "output_file.h"
#include "project_open.h"
#include "scan_fixture.h"
#include "well_list.h"

namespace scan {
namespace {

using namespace scan::testing;
using Lines = std::vector<std::string>;

// The whole part of each value is a day and the fraction is a time of day. kFrom's fraction puts
// FromDate after midnight, which the time-of-day edge test relies on. Both days print as
// 01-Mar-2026 and 08-Mar-2026, matching Head's default texts.
const double kFrom = EncodeDate(2026, 3, 1) + 0.48338778936;  // the pickers' design times
const double kThru = EncodeDate(2026, 3, 8) + 0.48355574074;
// Every project block opens with this line, so counting it in an accumulated log counts the
// projects run through one harness (four in the two-projects test).
const std::string kSeparator(72, '-');

// Joins the expected line groups in order, so a whole block can be checked with one EXPECT_EQ. An
// empty group adds nothing.
Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each test gets a fresh temp directory, a record of the working directory at setup (cwd.Saved(),
// which tests compare with after a run) and one harness h. Every run made through h appends to the
// same log.
class ScanProjectTest : public ::testing::Test {
  protected:
    // The lines from the separator to "Opening Project...".
    static Lines Head(const std::string& ini, const Lines& optionLines,
                      const std::string& from = "01-Mar-2026",
                      const std::string& thru = "08-Mar-2026") {
        // The block's first five lines: separator, the INI path exactly as passed (a relative path
        // stays relative), the fixed "now" text, a blank, and the date range as dd-Mon-yyyy. One
        // line per selected type follows before the blank and "Opening Project...".
        Lines l = {kSeparator, "PROJECT: " + ini, kFixedNowText, "",
                   "SCAN OPTIONS: FROM " + from + "  THRU " + thru};
        l.insert(l.end(), optionLines.begin(), optionLines.end());
        l.push_back("");
        l.push_back("Opening Project...");
        return l;
    }
    // Written after "Projected Closed" and after an open failure. While the clock stands still the
    // total reads 00:00:00; AScanOfMoreThanADayShowsHoursModulo24 moves it.
    static Lines Trailer() { return {"", kFixedNowText, "Total Elapse Time 00:00:00"}; }
    // The change file of a project built by MakeProject in dir under name.
    std::string ChangeFileOf(const std::string& name) const {
        // Canonicalised so the string equals the one the scan reports, both in the "Report File:"
        // line and in ctx.ChangeFileName.
        return (fs::canonical(dir / (name + "_data")) / "RovazAvivChanges.txt").string();
    }
    // Four wells: three headers changed in the range, one before it.
    fs::path FourWellProject(const std::string& name = "p") {
        // Wells 30, 10 and 20 change inside the range and 40 long before it. The WSNs are given
        // out of order so that sorting by well visibly reorders the records.
        return MakeProject(dir.Path(), name,
                           {{30, EncodeDate(2026, 3, 2) + 0.25},
                            {10, EncodeDate(2026, 3, 3) + 0.75},
                            {20, EncodeDate(2026, 3, 4)},
                            {40, EncodeDate(2026, 1, 1)}});
    }

    LibraryScope library;
    CwdGuard cwd;
    TempDir dir;
    // Reused for several runs in the two-projects test: ctx.ErrorCount starts again for each
    // project, while runErrorCount keeps summing.
    ScanHarness h;
};

TEST_F(ScanProjectTest, WellHeadersOfANormalProjectGiveTheFullBlock) {
    const std::string ini = FourWellProject().string();
    // The four-argument Run gives the default flags. The expected block has the sort step and no
    // well data file step.
    h.Run(ini, Options({kWellHeader}), kFrom, kThru);
    const std::string changes = ChangeFileOf("p");
    EXPECT_EQ(h.Lines(), Concat({Head(ini, {"   WELL HDRS"}),
                                 {"Project Opened Successfully",
                                  FixedTiming("Project Opened"),
                                  "Report File: " + changes,
                                  FixedTiming("===> Retrieving WSN List..."),
                                  "4 Wells Scanned (All Wells)",
                                  "Scan for Data Changed Between Mar 01, 2026 and Mar 08, 2026",
                                  "Number Wells Scanned = 4",
                                  FixedTiming("===> Scanning Well Headers"),
                                  "Pulling Well Header Change Dates for 3 Wells",
                                  FixedTiming("Number Well Headers Changed = 3"),
                                  "3 Change Records Written",
                                  FixedTiming("===> Sorting Change Records..."),
                                  "Sorting Changes By Well",
                                  "Sorting...",
                                  "Sorting Complete...",
                                  "Writing Sorted Change Records to Disk",
                                  FixedTiming("Complete"),
                                  "",
                                  "DATA CHANGES BASED ON SCAN RESULTS:",
                                  "   WELL HDRS  = 3",
                                  FixedTiming(""),
                                  "Projected Closed"},
                                 Trailer()}));
    // Each record is WSN, type 10, 0, 0 and the change day as yyyymmdd, ended by CRLF. The records
    // are sorted 10, 20, 30 although the project holds them as 30, 10, 20. The time-of-day part of
    // a change never reaches the file.
    EXPECT_EQ(ReadFileText(changes),
              "10,10,0,0,20260303\r\n20,10,0,0,20260304\r\n30,10,0,0,20260302\r\n");
    EXPECT_EQ(h.ctx.ChangeFileName, changes);
    EXPECT_EQ(h.ctx.ChangeCount, 3);
    EXPECT_EQ(h.ctx.ErrorCount, 0);
    EXPECT_EQ(h.runErrorCount, 0);
    EXPECT_TRUE(h.ctx.AllWellsMode);
    // A handle back at 0 means the change file was closed by the end of the run.
    EXPECT_EQ(h.ctx.ChangeFileHandle, 0);
    EXPECT_TRUE(h.ctx.WellList.empty());         // released after the last scan
    EXPECT_EQ(fs::current_path(), cwd.Saved());  // closing the project restored it
    // The abort button is left enabled once the run is over.
    EXPECT_TRUE(h.log.AbortEnabled());
}

TEST_F(ScanProjectTest, EveryTypeIsListedAndSummarisedInReportOrder) {
    const std::string ini = FourWellProject().string();
    // The two false flags turn off both the well data file step and the sort; only the report
    // lines are checked here.
    h.Run(ini, EveryDataType(), kFrom, kThru, false, false);
    const Lines lines = h.Lines();
    const Lines optionLines = {"   WELL HDRS", "   LOCATIONS", "   DIR SURVEY", "   CASING",
                               "   LINER",     "   CEMENT",    "   PERFS",      "   PDTESTS",
                               "   FMTESTS",   "   SHOWS",     "   CORES",      "   FM TOPS",
                               "   ZONE DATA", "   LOGS",      "   MO PROD"};
    ASSERT_GT(lines.size(), 20u);
    // Index 5 skips the five lines Head puts before the options (separator, PROJECT, now text,
    // blank, SCAN OPTIONS). The next 15 lines are the 15 selected types in report order.
    EXPECT_EQ(Lines(lines.begin() + 5, lines.begin() + 20), optionLines);
    const auto summary =
        std::find(lines.begin(), lines.end(), "DATA CHANGES BASED ON SCAN RESULTS:");
    ASSERT_NE(summary, lines.end());
    // The summary labels are padded so the "=" signs line up, and some differ from the option
    // labels (PDTESTS becomes PDTEST, FMTESTS becomes FMTEST).
    const Lines prefixes = {
        "   WELL HDRS  = ", "   LOCATIONS  = ", "   DIR SURVEY = ", "   CASING     = ",
        "   LINER      = ", "   CEMENT     = ", "   PERFS      = ", "   PDTEST     = ",
        "   FMTEST     = ", "   SHOWS      = ", "   CORES      = ", "   FM TOPS    = ",
        "   ZONE DATA  = ", "   LOGS       = ", "   MO PROD    = "};
    // codes[i] is the type whose count belongs on prefixes[i]'s line. TypeCounts is indexed by the
    // code itself; 10 is the well header type, the same value written as the second field of each
    // change record.
    const std::int32_t codes[] = {10, 20, 21, 40, 42, 44, 34, 30, 32, 36, 38, 60, 65, 75, 70};
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        EXPECT_EQ(
            *(summary + 1 + static_cast<std::ptrdiff_t>(i)),
            prefixes[i] + std::to_string(h.ctx.TypeCounts[static_cast<std::size_t>(codes[i])]));
    }
    // After the 15 count lines comes the timing line with empty text, at summary + 16.
    EXPECT_EQ(*(summary + 16), FixedTiming(""));
}

TEST_F(ScanProjectTest, ListModeScansTheListedWellsAndTheSortBringsThemTogether) {
    const std::string ini = FourWellProject().string();
    // blank lines are ignored; 99 is no well of the project
    WriteFileText(dir / "wells.txt", "30\r\n\r\n10\r\n99\r\n40\r\n20\r\n");
    // a relative name means the folder the run started in, although opening the
    // project changes the current directory
    fs::current_path(dir.Path());
    // Five WSNs are read (30, 10, 99, 40, 20). The blank line is dropped, but 99 is counted
    // although the project has no such well. Only 30, 10 and 20 change in range, which gives 3
    // headers changed.
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, false, false, "wells.txt");
    const Lines lines = h.Lines();
    // In list mode no "Pulling Well Header Change Dates" line sits between the two header timing
    // lines. With sorting off, no sort lines follow the record count either.
    const Lines expectedMiddle = {
        FixedTiming("===> Retrieving WSN List..."),
        "5 Wells Scanned Using WSN List wells.txt",
        "Scan for Data Changed Between Mar 01, 2026 and Mar 08, 2026",
        "Number Wells Scanned = 5",
        FixedTiming("===> Scanning Well Headers"),
        FixedTiming("Number Well Headers Changed = 3"),
        "3 Change Records Written",
        "",
        "DATA CHANGES BASED ON SCAN RESULTS:",
        "   WELL HDRS  = 3",
    };
    // The retrieve timing line appears once in the block, so it anchors the slice compared below.
    const auto at = std::find(lines.begin(), lines.end(), expectedMiddle[0]);
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(Lines(at, at + static_cast<std::ptrdiff_t>(expectedMiddle.size())), expectedMiddle);
    EXPECT_FALSE(h.ctx.AllWellsMode);
    // sorting off: the change file keeps the list's order, with the full dates' days
    EXPECT_EQ(ReadLines(ChangeFileOf("p")),
              (Lines{"30,10,0,0,20260302", "10,10,0,0,20260303", "20,10,0,0,20260304"}));

    // sorting on: the same records by well
    ScanHarness again;
    // A fresh harness and log with sorting on. The run rewrites the same project's change file, so
    // only the new order is read back.
    again.Run(ini, Options({kWellHeader}), kFrom, kThru, false, true, "wells.txt");
    EXPECT_EQ(ReadLines(ChangeFileOf("p")),
              (Lines{"10,10,0,0,20260303", "20,10,0,0,20260304", "30,10,0,0,20260302"}));
    EXPECT_EQ(again.runErrorCount, 0);
}

TEST_F(ScanProjectTest, TimeOfDayEdgesAreTheSameInBothModes) {
    // FromDate carries 11:36: a header changed on its day is out, even late that day;
    // a header changed any time on ThruDate's day is in.
    const double fromDay = EncodeDate(2026, 3, 1), thruDay = EncodeDate(2026, 3, 8);
    // WSN 1 changes late on FromDate's day, after its time, so it is out. WSN 2 is the next day
    // and is in. WSNs 3 and 4 are on ThruDate's day, the second at its last millisecond, and both
    // are in. WSN 5 is the day after ThruDate and WSN 6 the day before FromDate, so both are out.
    const std::string ini = MakeProject(dir.Path(), "edges",
                                        {{1, fromDay + EncodeTime(23, 59, 59, 0)},
                                         {2, fromDay + 1},
                                         {3, thruDay},
                                         {4, thruDay + EncodeTime(23, 59, 59, 999)},
                                         {5, thruDay + 1},
                                         {6, fromDay - 1 + 0.9}})
                                .string();
    WriteFileText(dir / "all.txt", "1\n2\n3\n4\n5\n6\n");
    const Lines expected = {"2,10,0,0,20260302", "3,10,0,0,20260308", "4,10,0,0,20260308"};
    // An empty list name scans all wells; all.txt lists the same six wells. Both modes must pick
    // the same three records.
    for (const char* list : {"", "all.txt"}) {
        ScanHarness run;
        // The working directory is not moved to dir here, so StartDir is what makes the relative
        // name all.txt resolve inside dir.
        run.ctx.StartDir = dir.Path().string();
        run.Run(ini, Options({kWellHeader}), kFrom, kThru, false, true, list);
        EXPECT_EQ(ReadLines(ChangeFileOf("edges")), expected) << "list '" << list << "'";
        EXPECT_EQ(run.ctx.TypeCounts[kWellHeader], 3);
    }
    // with FromDate at midnight its own day is in
    for (const char* list : {"", "all.txt"}) {
        ScanHarness run;
        run.ctx.StartDir = dir.Path().string();
        // fromDay has no time part, so WSN 1's change late that day is now in range, giving four
        // records.
        run.Run(ini, Options({kWellHeader}), fromDay, kThru, false, true, list);
        EXPECT_EQ(ReadLines(ChangeFileOf("edges")),
                  (Lines{"1,10,0,0,20260301", "2,10,0,0,20260302", "3,10,0,0,20260308",
                         "4,10,0,0,20260308"}))
            << "list '" << list << "'";
    }
}

TEST_F(ScanProjectTest, AProjectWithoutWellsCountsZeroAndWarnsForTheWellDataFile) {
    const std::string ini = MakeProject(dir.Path(), "empty", {}).string();
    // With no wells, the block goes straight from the retrieve timing line to the record count. It
    // has no "Wells Scanned" lines and no scan lines. The well data file step prints only its
    // warning, and the sort never appears.
    h.Run(ini, Options({kWellHeader, kCasing}), kFrom, kThru, true, true);
    EXPECT_EQ(h.Lines(),
              Concat({Head(ini, {"   WELL HDRS", "   CASING"}),
                      {"Project Opened Successfully", FixedTiming("Project Opened"),
                       "Report File: " + ChangeFileOf("empty"),
                       FixedTiming("===> Retrieving WSN List..."), "0 Change Records Written",
                       "WARNING - KOVRA Ascii Well Data File - No Changes Found", "",
                       "DATA CHANGES BASED ON SCAN RESULTS:", "   WELL HDRS  = 0",
                       "   CASING     = 0", FixedTiming(""), "Projected Closed"},
                      Trailer()}));
    // The change file is still created even when no record is written.
    EXPECT_EQ(ReadFileText(ChangeFileOf("empty")), "");  // created, and empty
    EXPECT_EQ(h.runErrorCount, 0);
}

TEST_F(ScanProjectTest, NothingSelectedStillListsTheWells) {
    const std::string ini = FourWellProject().string();
    // With no types selected, no option lines appear and the summary heading is followed directly
    // by the empty timing line.
    h.Run(ini, Options({}), kFrom, kThru);
    EXPECT_EQ(h.Lines(),
              Concat({Head(ini, {}),
                      {"Project Opened Successfully", FixedTiming("Project Opened"),
                       "Report File: " + ChangeFileOf("p"),
                       FixedTiming("===> Retrieving WSN List..."), "4 Wells Scanned (All Wells)",
                       "Scan for Data Changed Between Mar 01, 2026 and Mar 08, 2026",
                       "Number Wells Scanned = 4", "0 Change Records Written", "",
                       "DATA CHANGES BASED ON SCAN RESULTS:", FixedTiming(""), "Projected Closed"},
                      Trailer()}));
    // Only two polls: no per-well loop runs when nothing is selected.
    EXPECT_EQ(h.log.PollCount(), 2);  // after the open, and before the abort line
}

TEST_F(ScanProjectTest, OneChangeRecordIsNotSorted) {
    // Well 6 changes on day 1.0, far before the range, so only WSN 5 yields a record.
    const std::string ini =
        MakeProject(dir.Path(), "one", {{5, EncodeDate(2026, 3, 5)}, {6, 1.0}}).string();
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, false, true);
    const Lines lines = h.Lines();
    // With a single record, neither the sort timing line nor the sort messages appear, even though
    // sorting is requested.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sorting Changes By Well"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), FixedTiming("===> Sorting Change Records...")),
              0);
    EXPECT_EQ(ReadFileText(ChangeFileOf("one")), "5,10,0,0,20260305\r\n");
}

TEST_F(ScanProjectTest, TheWellDataFileStepTakesThePlaceOfTheSort) {
    const std::string ini = FourWellProject().string();
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, true, true);
    const Lines lines = h.Lines();
    const auto written = std::find(lines.begin(), lines.end(), "3 Change Records Written");
    ASSERT_NE(written, lines.end());
    // With the well data file flag on, its timing line follows the record count directly, and no
    // sort lines appear anywhere although sorting was also requested.
    EXPECT_EQ(*(written + 1), FixedTiming("===> Writing Kovra ASCII File..."));
    const auto complete = std::find(written, lines.end(), FixedTiming("Complete"));
    ASSERT_NE(complete, lines.end());
    EXPECT_EQ(*(complete + 1), "");
    EXPECT_EQ(*(complete + 2), "DATA CHANGES BASED ON SCAN RESULTS:");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Sorting Changes By Well"), 0);
}

// ---- opening failures ----

struct OpenFailureCase {
    const char* name;
    std::function<std::string(const fs::path& dir)> makeIni;  // returns the INI path to pass
    // Builds the lines expected between Head and Trailer from the case's temp directory, so
    // messages that carry paths can be spelled out.
    std::function<Lines(const fs::path& dir)> errors;
};

// Each case gets its own TempDir and harness, so neither files nor counters carry over from one
// case to the next.
TEST_F(ScanProjectTest, OpeningFailuresWriteTheirErrorsAndTheTrailer) {
    const OpenFailureCase cases[] = {
        {"missing INI file", [](const fs::path& d) { return (d / "nope.ini").string(); },
         [](const fs::path&) { return Lines{"####ERROR#### Project INI File Does Not Exist"}; }},
        {"empty INI path", [](const fs::path&) { return std::string(); },
         [](const fs::path&) { return Lines{"####ERROR#### Project INI File Does Not Exist"}; }},
        {"INI path is a folder", [](const fs::path& d) { return d.string(); },
         [](const fs::path&) { return Lines{"####ERROR#### Project INI File Does Not Exist"}; }},
        {"INI without PROJDEF",
         [](const fs::path& d) {
             // The INI has no [PROJDEF] section, so no PublicDir is read and the "Path From INI"
             // line ends empty.
             WriteFileText(d / "x.ini", "[OTHER]\r\nPublicDir=" + d.string() + "\r\n");
             return (d / "x.ini").string();
         },
         [](const fs::path&) {
             return Lines{"####ERROR#### Project Path Not Found", "####ERROR#### Path From INI: "};
         }},
        {"empty PublicDir",
         [](const fs::path& d) {
             WriteFileText(d / "x.ini", "[PROJDEF]\r\nPublicDir=\r\n");
             return (d / "x.ini").string();
         },
         [](const fs::path&) {
             return Lines{"####ERROR#### Project Path Not Found", "####ERROR#### Path From INI: "};
         }},
        {"missing data directory",
         [](const fs::path& d) {
             // An absolute PublicDir that does not exist is echoed exactly as written.
             WriteFileText(d / "x.ini", "[PROJDEF]\r\nPublicDir=" + (d / "gone").string() + "\r\n");
             return (d / "x.ini").string();
         },
         [](const fs::path& d) {
             return Lines{"####ERROR#### Project Path Not Found",
                          "####ERROR#### Path From INI: " + (d / "gone").string()};
         }},
        {"relative data directory missing",
         [](const fs::path& d) {
             // The quotes around the value do not appear in the message, which shows just gone.
             WriteFileText(d / "x.ini", "[PROJDEF]\r\nPublicDir=\"gone\"\r\n");
             return (d / "x.ini").string();
         },
         [](const fs::path&) {
             return Lines{"####ERROR#### Project Path Not Found",
                          "####ERROR#### Path From INI: gone"};
         }},
        {"open refused: no database",
         [](const fs::path& d) {
             fs::create_directory(d / "nodb");
             // The data directory exists but holds no database file, so the open itself is refused
             // with KOVRA_ERR_NO_DATABASE and a reason line follows.
             WriteFileText(d / "x.ini", "[PROJDEF]\r\nPublicDir=nodb\r\n");
             return (d / "x.ini").string();
         },
         [](const fs::path&) {
             return Lines{"####ERROR#### DB API Open Failed rc=" +
                              std::to_string(kovra::KOVRA_ERR_NO_DATABASE),
                          "Reason: the data directory holds no project database file"};
         }},
        {"open refused: not a database",
         [](const fs::path& d) {
             fs::create_directory(d / "junk");
             // A text file under the database's file name gives the second refusal code,
             // KOVRA_ERR_NOT_KOVRA.
             WriteFileText(d / "junk" / kovra::kProjectDatabaseFileName, "just some text\n");
             WriteFileText(d / "x.ini", "[PROJDEF]\r\nPublicDir=junk\r\n");
             return (d / "x.ini").string();
         },
         [](const fs::path&) {
             return Lines{"####ERROR#### DB API Open Failed rc=" +
                              std::to_string(kovra::KOVRA_ERR_NOT_KOVRA),
                          "Reason: the file is not a project database"};
         }},
    };
    for (const OpenFailureCase& c : cases) {
        TempDir d;
        const std::string ini = c.makeIni(d.Path());
        ScanHarness run;
        // A value set beforehand checks that an open failure leaves ChangeFileName alone.
        run.ctx.ChangeFileName = "before.txt";
        run.Run(ini, Options({kWellHeader}), kFrom, kThru, true, true);
        // No "Projected Closed" appears in these blocks: the error lines lead straight into the
        // Trailer.
        EXPECT_EQ(run.Lines(), Concat({Head(ini, {"   WELL HDRS"}), c.errors(d.Path()), Trailer()}))
            << c.name;
        // Only lines with the error prefix count, so a refused open adds one error, not two.
        const Lines expected = c.errors(d.Path());
        // the reason after a refused open is a plain line, not counted
        const auto errors = static_cast<std::int32_t>(
            std::count_if(expected.begin(), expected.end(),
                          [](const std::string& l) { return l.rfind("####ERROR#### ", 0) == 0; }));
        EXPECT_EQ(run.ctx.ErrorCount, errors) << c.name;
        EXPECT_EQ(run.runErrorCount, errors) << c.name;
        EXPECT_EQ(run.ctx.ChangeFileName, "before.txt") << c.name;  // untouched on failure
        EXPECT_EQ(fs::current_path(), cwd.Saved()) << c.name;
    }
}

TEST_F(ScanProjectTest, RelativePathsOfTheIniAndItsDataDirectory) {
    // the INI names its data directory relative to its own folder; the INI itself
    // is given relative to the folder the run started in
    fs::create_directories(dir / "projects");
    const fs::path ini = dir / "projects" / "rel.ini";
    {
        // The builder lives only in this block, so it is gone before the INI is overwritten below
        // and before the scan opens the project.
        kovra::ProjectBuilder b = kovra::ProjectBuilder::Create(ini, dir / "projects" / "data");
        b.AddWell(Header(7), EncodeDate(2026, 3, 3));
    }
    // The INI is rewritten to give a relative PublicDir, with blanks around "=", read relative to
    // the INI's own folder.
    WriteFileText(ini, "[PROJDEF]\r\nPublicDir = data\r\n");
    fs::current_path(dir.Path());
    h.Run("projects/rel.ini", Options({kWellHeader}), kFrom, kThru);
    EXPECT_EQ(h.runErrorCount, 0) << h.log.Text();
    // ProjectPath keeps the INI's text as written, not the resolved path.
    EXPECT_EQ(h.ctx.ProjectPath, "data");
    EXPECT_EQ(ReadFileText(fs::canonical(dir / "projects" / "data") / "RovazAvivChanges.txt"),
              "7,10,0,0,20260303\r\n");
    // The PROJECT line shows the INI path exactly as it was passed.
    EXPECT_EQ(h.Lines()[1], "PROJECT: projects/rel.ini");
}

TEST_F(ScanProjectTest, AChangeFileThatCannotBeCreatedEndsTheBlockWithoutTrailer) {
    const std::string ini = FourWellProject().string();
    const std::string changes = ChangeFileOf("p");
    // A directory sitting at the change file's path makes creating the file fail.
    fs::create_directory(changes);  // a folder takes the change file's name
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, true, true);
    // After this failure the block ends at "Projected Closed". It has no record count, no summary
    // and no Trailer, and both error lines are counted.
    EXPECT_EQ(h.Lines(), Concat({Head(ini, {"   WELL HDRS"}),
                                 {"Project Opened Successfully", FixedTiming("Project Opened"),
                                  "####ERROR#### Unable To Open Project Report File:",
                                  "####ERROR#### " + changes, "Projected Closed"}}));
    EXPECT_EQ(h.ctx.ErrorCount, 2);
    EXPECT_EQ(h.runErrorCount, 2);
    EXPECT_EQ(fs::current_path(), cwd.Saved());
}

TEST_F(ScanProjectTest, AnIncompleteChangeFileIsAnErrorAndTheEarlierOneStays) {
    // the file size limit stops the change file part way: the failure must show, and
    // nothing of the cut file takes the earlier one's place
    const std::vector<WellSpec> wells = [] {
        std::vector<WellSpec> w;
        for (int i = 0; i < 6000; ++i)
            w.push_back({6000 - i, EncodeDate(2026, 3, 2 + i % 5)});
        return w;
    }();
    const std::string ini = MakeProject(dir.Path(), "big", wells).string();
    const std::string changes = ChangeFileOf("big");
    // Earlier content that must survive the failed run unchanged.
    WriteFileText(changes, "1,10,0,0,20260101\r\n");
    rlimit saved{};
    // The limit in force is saved so it can be restored once the run is over.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, writing past the limit fails with EFBIG ("File too large") instead of
    // ending the test process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // 40000 bytes is far below 6000 records of about 20 bytes each (roughly 120000 bytes), so the
    // write fails part way through.
    small.rlim_cur = 40000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, true, true, "");
    // The limit and the handler are restored before any assertion, so a failing ASSERT cannot
    // leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    const Lines lines = h.Lines();
    const auto at =
        std::find(lines.begin(), lines.end(), "####ERROR#### Unable To Write Project Report File:");
    ASSERT_NE(at, lines.end()) << h.log.Text();
    // The system's error text is appended to the file name in parentheses.
    EXPECT_EQ(*(at + 1), "####ERROR#### " + changes + " (File too large)");
    // The count still reports every record handed to the writer, not the bytes that reached disk.
    EXPECT_EQ(*(at + 2), "6000 Change Records Written");
    // the refusal came while writing (6000 lines overflow the library's buffer), and
    // the write flag alone must have caught it, not only the close
    EXPECT_TRUE(h.ctx.ChangeFileWriteFailed);
    // Two errors are summed in this line before the blank and the summary.
    EXPECT_EQ(*(at + 3), "### 2 ERRORS ###");
    // errors: no well data file, and no sort of the earlier change file either
    EXPECT_EQ(*(at + 4), "");
    EXPECT_EQ(*(at + 5), "DATA CHANGES BASED ON SCAN RESULTS:");
    EXPECT_EQ(h.runErrorCount, 2);
    EXPECT_EQ(ReadFileText(changes), "1,10,0,0,20260101\r\n");
    // No file with a temporary name may be left in the data directory after the failed write.
    for (const auto& e : fs::directory_iterator(fs::path(changes).parent_path()))
        EXPECT_FALSE(files::IsTempName(e.path().filename().string())) << e.path();
}

// ---- WSN list files ----

TEST_F(ScanProjectTest, BadWsnListFilesWriteOneErrorAndScanNothing) {
    const std::string ini = FourWellProject().string();
    struct Case {
        const char* name;
        const char* content;  // null: no file
        const char* error;
        // The default is the real capacity; two cases shrink it so an overlong list needs only a
        // few lines.
        std::int32_t capacity = kWsnListCapacity;
    };
    // For the junk case, one non-number line makes the whole list read as zero wells, although 10
    // and 20 are valid.
    const Case cases[] = {
        {"missing", nullptr, "Unknown WSN List File - "},
        {"empty", "", "ZERO Wells Read From WSN List File - "},
        {"blank lines only", "\r\n  \r\n\r\n", "ZERO Wells Read From WSN List File - "},
        {"junk", "10\r\nabc\r\n20\r\n", "ZERO Wells Read From WSN List File - "},
        {"one more than the capacity", "10\r\n20\r\n30\r\n", "WSN List Longer Than 2 Entries: ",
         2},
        {"far longer", "10\n20\n30\n40\n50\n", "WSN List Longer Than 1 Entries: ", 1},
    };
    for (const Case& c : cases) {
        const fs::path list = dir / (std::string(c.name) + ".lst");
        // The missing case writes no file at all.
        if (c.content) WriteFileText(list, c.content);
        ScanHarness run;
        run.ctx.WsnListCapacity = c.capacity;
        run.Run(ini, Options({kWellHeader, kCasing}), kFrom, kThru, true, true, list.string());
        // After the list error no well lines or scan lines appear. Each selected type is
        // summarised as 0, and "### 1 ERRORS ###" comes before the blank.
        EXPECT_EQ(run.Lines(),
                  Concat({Head(ini, {"   WELL HDRS", "   CASING"}),
                          {"Project Opened Successfully", FixedTiming("Project Opened"),
                           "Report File: " + ChangeFileOf("p"),
                           FixedTiming("===> Retrieving WSN List..."),
                           "####ERROR#### " + std::string(c.error) + list.string(),
                           "0 Change Records Written", "### 1 ERRORS ###", "",
                           "DATA CHANGES BASED ON SCAN RESULTS:", "   WELL HDRS  = 0",
                           "   CASING     = 0", FixedTiming(""), "Projected Closed"},
                          Trailer()}))
            << c.name;
        EXPECT_EQ(run.ctx.ErrorCount, 1) << c.name;
        EXPECT_EQ(run.runErrorCount, 1) << c.name;
        // A bad list still counts as list mode, not all wells.
        EXPECT_FALSE(run.ctx.AllWellsMode) << c.name;
    }
}

TEST_F(ScanProjectTest, AWsnListAsLongAsTheCapacityIsScannedWhole) {
    const std::string ini = FourWellProject().string();
    // three entries, two wells: a repeated WSN takes no room in the list
    WriteFileText(dir / "w.lst", "30\r\n10\r\n30\r\n");
    ScanHarness run;
    run.ctx.WsnListCapacity = 2;
    run.Run(ini, Options({kWellHeader}), kFrom, kThru, false, false, (dir / "w.lst").string());
    const Lines lines = run.Lines();
    EXPECT_EQ(run.ctx.ErrorCount, 0) << run.log.Text();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "2 Wells Scanned Using WSN List " + (dir / "w.lst").string()),
              lines.end());
    // Sorting is off, so the records keep the list's order, 30 then 10.
    EXPECT_EQ(ReadLines(ChangeFileOf("p")), (Lines{"30,10,0,0,20260302", "10,10,0,0,20260303"}));
}

TEST_F(ScanProjectTest, AWsnListNameIsShownAsGiven) {
    const std::string ini = FourWellProject().string();
    fs::create_directories(dir / "lists");
    WriteFileText(dir / "lists" / "w.txt", "20\n10\n");
    ScanHarness run;
    // The relative list name resolves against StartDir, while the log shows it exactly as given.
    run.ctx.StartDir = dir.Path().string();
    run.Run(ini, Options({kWellHeader}), kFrom, kThru, false, false, "lists/w.txt");
    const Lines lines = run.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2 Wells Scanned Using WSN List lists/w.txt"),
              lines.end());
    EXPECT_EQ(ReadLines(ChangeFileOf("p")), (Lines{"20,10,0,0,20260304", "10,10,0,0,20260303"}));
    // A StartDir set before the run is left as it was.
    EXPECT_EQ(run.ctx.StartDir, dir.Path().string());
    // a path of blanks means all wells
    ScanHarness blanks;
    // A name made only of blanks switches to all wells. StartDir, left unset here, is empty again
    // after the run.
    blanks.Run(ini, Options({}), kFrom, kThru, false, false, "   ");
    EXPECT_TRUE(blanks.ctx.AllWellsMode);
    EXPECT_EQ(blanks.ctx.StartDir, "");  // filled for the scan only
}

// ---- aborts ----

TEST_F(ScanProjectTest, AbortRightAfterTheOpenClosesTheProject) {
    const std::string ini = FourWellProject().string();
    // The flag is raised as this line is written and is seen at the poll right after the open. The
    // block then skips to "Projected Closed" without any timing line.
    h.log.AbortAtLine("Project Opened Successfully");
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, true, true);
    EXPECT_EQ(h.Lines(), Concat({Head(ini, {"   WELL HDRS"}),
                                 {"Project Opened Successfully", "Projected Closed"},
                                 Trailer()}));
    // The abort comes before the change file is created, so no file is left behind.
    EXPECT_FALSE(fs::exists(ChangeFileOf("p")));
    EXPECT_EQ(h.runErrorCount, 0);
}

TEST_F(ScanProjectTest, AbortInTheHeaderPassKeepsTheCountLineAndTheClosingSteps) {
    const std::string ini = FourWellProject().string();
    // poll 1 follows the open; polls 2 and 3 are the header loop's first two passes
    h.log.AbortAtPoll(3);
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, false, true);
    const std::string changes = ChangeFileOf("p");
    EXPECT_EQ(h.Lines(),
              Concat({Head(ini, {"   WELL HDRS"}),
                      {"Project Opened Successfully", FixedTiming("Project Opened"),
                       "Report File: " + changes, FixedTiming("===> Retrieving WSN List..."),
                       "4 Wells Scanned (All Wells)",
                       "Scan for Data Changed Between Mar 01, 2026 and Mar 08, 2026",
                       "Number Wells Scanned = 4", FixedTiming("===> Scanning Well Headers"),
                       "Pulling Well Header Change Dates for 3 Wells",
                       FixedTiming("Number Well Headers Changed = 3"), "1 Change Records Written",
                       "############# ABORTED BY USER ##############", "",
                       "DATA CHANGES BASED ON SCAN RESULTS:", "   WELL HDRS  = 1", FixedTiming(""),
                       "Projected Closed"},
                      Trailer()}));
    // Only one record reached the file before poll 3 aborted. The count line above still says 3,
    // since it reports the headers found in range rather than the records written.
    EXPECT_EQ(ReadFileText(changes), "10,10,0,0,20260303\r\n");
    EXPECT_EQ(h.runErrorCount, 0);
}

TEST_F(ScanProjectTest, AbortAfterTheHeaderPassStartsNoFurtherScanButStillSorts) {
    const std::string ini = FourWellProject().string();
    WriteFileText(dir / "w.txt", "30\n20\n10\n");
    // The flag is raised when the header count line is written. The poll before the next type's
    // scan sees it, so no other type is scanned, yet the sort still runs.
    h.log.AbortAtLine(FixedTiming("Number Well Headers Changed = 3"));
    h.Run(ini, Options({kWellHeader, kLocation, kCasing, kFmTop, kLog, kMoProd}), kFrom, kThru,
          false, true, (dir / "w.txt").string());
    const Lines lines = h.Lines();
    const auto count =
        std::find(lines.begin(), lines.end(), FixedTiming("Number Well Headers Changed = 3"));
    ASSERT_NE(count, lines.end());
    // no scan ran: the next line is the driver's count
    EXPECT_EQ(*(count + 1), "3 Change Records Written");
    EXPECT_EQ(*(count + 2), "############# ABORTED BY USER ##############");
    EXPECT_EQ(*(count + 3), FixedTiming("===> Sorting Change Records..."));
    EXPECT_EQ(ReadLines(ChangeFileOf("p")),
              (Lines{"10,10,0,0,20260303", "20,10,0,0,20260304", "30,10,0,0,20260302"}));
    // The Trailer still closes the block after an abort.
    EXPECT_EQ(lines.back(), "Total Elapse Time 00:00:00");
}

TEST_F(ScanProjectTest, AbortInTheListedHeaderPassStopsAtTheNextWell) {
    const std::string ini = FourWellProject().string();
    WriteFileText(dir / "w.txt", "30\n10\n20\n");
    // Poll 1 follows the open, and polls 2 and 3 come before wells 30 and 10. Only 30's record is
    // written before the abort.
    h.log.AbortAtPoll(3);
    h.Run(ini, Options({kWellHeader}), kFrom, kThru, false, true, (dir / "w.txt").string());
    const Lines lines = h.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), FixedTiming("Number Well Headers Changed = 1")),
              lines.end());
    EXPECT_EQ(ReadFileText(ChangeFileOf("p")), "30,10,0,0,20260302\r\n");
}

// ---- several projects ----

TEST_F(ScanProjectTest, TwoProjectsInARowCountSeparatelyAndSumTheRunErrors) {
    const std::string a = FourWellProject("a").string();
    const std::string b =
        MakeProject(dir.Path(), "b", {{1, EncodeDate(2026, 3, 5)}, {2, EncodeDate(2026, 3, 6)}})
            .string();
    // one error in the first project
    h.Run(a, Options({kWellHeader}), kFrom, kThru, false, true, (dir / "none.lst").string());
    EXPECT_EQ(h.ctx.ErrorCount, 1);
    EXPECT_EQ(h.runErrorCount, 1);
    // The new project's ErrorCount starts from 0, while runErrorCount keeps the earlier 1.
    h.Run(b, Options({kWellHeader}), kFrom, kThru, false, true);
    EXPECT_EQ(h.ctx.ErrorCount, 0);
    EXPECT_EQ(h.ctx.ChangeCount, 2);
    EXPECT_EQ(h.ctx.TypeCounts[kWellHeader], 2);
    EXPECT_EQ(h.runErrorCount, 1);
    // Without the list, project a scans all wells and yields its three records.
    h.Run(a, Options({kWellHeader}), kFrom, kThru, false, true);
    EXPECT_EQ(h.ctx.ChangeCount, 3);
    EXPECT_EQ(h.ctx.TypeCounts[kWellHeader], 3);
    // A missing INI adds one error to the project and one to the run total, making 2.
    h.Run((dir / "missing.ini").string(), Options({kWellHeader}), kFrom, kThru);
    EXPECT_EQ(h.ctx.ErrorCount, 1);
    EXPECT_EQ(h.runErrorCount, 2);
    // each project's change file lies beside it
    EXPECT_EQ(ReadLines(ChangeFileOf("b")), (Lines{"1,10,0,0,20260305", "2,10,0,0,20260306"}));
    EXPECT_EQ(ReadLines(ChangeFileOf("a")).size(), 3u);
    const Lines lines = h.Lines();
    // One separator per run, four runs in all.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kSeparator), 4);
    // Only the list error prints the total line, because an open failure goes straight to the
    // Trailer.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "### 1 ERRORS ###"), 1);
}

TEST_F(ScanProjectTest, AScanOfMoreThanADayShowsHoursModulo24) {
    const std::string ini = FourWellProject().string();
    const double later = FixedNow() + 1 + EncodeTime(2, 3, 4, 0);
    // The clock jumps only once "Projected Closed" has been logged, so every timing line before it
    // shows zero and only the Trailer sees the jump.
    h.ctx.Clock = [this, later] {
        const Lines& l = h.log.Lines();
        return std::find(l.begin(), l.end(), "Projected Closed") != l.end() ? later : FixedNow();
    };
    h.Run(ini, Options({kWellHeader}), kFrom, kThru);
    const Lines lines = h.Lines();
    ASSERT_GE(lines.size(), 2u);
    // FixedNow is 9 March 2026 08:00:00; one day plus 02:03:04 gives 10 March 10:03:04 AM, in the
    // default M/d/yyyy h:mm:ss AM format.
    EXPECT_EQ(lines[lines.size() - 2], "3/10/2026 10:03:04 AM");
    // The elapsed time is 26:03:04, shown with the hours modulo 24 as 02:03:04.
    EXPECT_EQ(lines.back(), "Total Elapse Time 02:03:04");
}

TEST_F(ScanProjectTest, TheUsersLocaleFormatsTheDateLines) {
    const std::string ini = FourWellProject().string();
    const EnglishLocale locale("dd.MM.yy", "HH:mm:ss t");
    h.ctx.DateLocale = &locale;
    h.Run((dir / "missing.ini").string(), Options({}), kFrom, kThru);
    EXPECT_EQ(h.Lines()[2], "09.03.2026 08:00:00");
    // The scan option dates keep their fixed dd-Mon-yyyy form whatever the locale.
    EXPECT_EQ(h.Lines()[4], "SCAN OPTIONS: FROM 01-Mar-2026  THRU 08-Mar-2026");
}

}  // namespace
}  // namespace scan
