// Tests of the well data file writer: file name, header, projection block, well
// block opening, dispatch order, progress, abort, write failures and the change
// file written back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data_types.h"
#include "export_fixture.h"
#include "output_file.h"

namespace {

using export_test::ExportFixture;
namespace fs = std::filesystem;
using scan::wdf::SplitProjectionItems;
using scan::wdf::WellDataFileName;

// ---- pieces ----

TEST(WellDataFileNameRule, ReplacesTheExtensionOfTheFileName) {
    // A change file name and the well data file name derived from it.
    struct Case {
        const char* Change;
        const char* Kov;
    };
    // Only a dot in the last path part counts as the extension. The text from it on is replaced by
    // ".kov", and a name with no dot gets ".kov" added.
    const Case cases[] = {
        {"RovazAvivChanges.txt", "RovazAvivChanges.kov"},
        {"/data/proj/RovazAvivChanges.txt", "/data/proj/RovazAvivChanges.kov"},
        {"a/b.c.txt", "a/b.c.kov"},
        {"noext", "noext.kov"},
        {"dir.v2/changes", "dir.v2/changes.kov"},  // a dot in a folder is not an extension
        {"name.", "name.kov"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WellDataFileName(c.Change), c.Kov) << c.Change;
}

// Items are separated by ";" or by blanks, and blanks around a ";" add no item. A doubled quote
// inside quotes gives one quote, and an unclosed quote runs to the end. Control characters are
// dropped, and text with nothing but blanks gives no items.
TEST(ProjectionTextSplit, FollowsTheItemRule) {
    struct Case {
        const char* Text;
        std::vector<std::string> Items;
    };
    const std::vector<Case> cases = {
        {"UTM;NAD83", {"UTM", "NAD83"}},
        {"three blank separated", {"three", "blank", "separated"}},
        {"a;b;", {"a", "b", ""}},  // a text ending in ";" gives a last, empty item
        {"a;;b", {"a", "", "b"}},
        {" a ; b ", {"a", "b"}},
        {"\"Zone 14N\";\"say \"\"hi\"\"\"", {"Zone 14N", "say \"hi\""}},
        {"\"unclosed item", {"unclosed item"}},
        {"\"\";x", {"", "x"}},
        {";", {"", ""}},
        {"", {}},
        {"  \t ", {}},
        {"\x01\x1f"
         "a\tb",
         {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitProjectionItems(c.Text), c.Items) << c.Text;
}

TEST(ProjectionBlock, TextEndingInSemicolonEndsWithAnEmptyItemLine) {
    scan::ScanContext ctx;
    std::string bytes;
    // Collects every write in a string, so the projection block's exact bytes can be checked
    // without a file.
    struct Memory : scan::wdf::OutputStream {
        std::string* bytes;
        bool Write(const char* d, std::size_t n) override {
            bytes->append(d, n);
            return true;
        }
        bool Close() override { return true; }
    } out;
    out.bytes = &bytes;
    scan::wdf::ExportState st(ctx, &out);
    scan::wdf::WriteProjectionBlock(st.Out, "UTM;Zone;");
    // The block opens with an empty line and ends with one. The trailing ";" gives a last "!   "
    // line with nothing after the prefix.
    EXPECT_EQ(bytes, "\r\n!MAP PROJECTION INFO:\r\n!   UTM\r\n!   Zone\r\n!   \r\n\r\n");
}

// ---- whole exports ----

class ExportWriter : public ExportFixture {};

// Only the two types counted by AddChange are listed under "!Data Scanned:". The banner is framed
// by 64 "=" above and 63 below.
TEST_F(ExportWriter, HeaderListsOnlyTheScannedTypesAndEndsWithVersion) {
    AddSimpleWell(100);
    Project().AddZone(1, "TOPS");
    Project().AddZoneField(1, 7, 'Z', "Dakota", "DKTA");
    Project().SetZoneValue(1, 7, 100, {1234.5, "", ""}, EditDate());
    AddChange(100, scan::kWellHeader);
    AddChange(100, scan::kFmTop, 1, 7);
    RunExport();
    const std::vector<std::string> lines = KovLines();
    ASSERT_GE(lines.size(), 19u);
    EXPECT_EQ(lines[0], "! KOVRA ASCII WELL DATA FILE");
    EXPECT_EQ(lines[1], "!" + std::string(64, '='));
    EXPECT_EQ(lines[1].size(), 65u);
    for (int i = 2; i <= 7; ++i) {
        const bool bang = i == 3;
        if (bang) {
            EXPECT_EQ(lines[static_cast<std::size_t>(i)], "!");
        } else {
            EXPECT_EQ(lines[static_cast<std::size_t>(i)].rfind("! ", 0), 0u)
                << lines[static_cast<std::size_t>(i)];
        }
    }
    EXPECT_EQ(lines[8], "!" + std::string(63, '='));
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "!Project: /golden/project");
    // The locale "M/d/yy" supplies only the "/" separator; the dates still come out year first
    // with four digits.
    EXPECT_EQ(lines[11], "!Data Modified From: 2024/01/01   Thru: 2024/01/31");
    EXPECT_EQ(lines[12], "!Data Scanned:");
    EXPECT_EQ(lines[13], "!  Well Headers");
    EXPECT_EQ(lines[14], "!  Fm Tops");
    // 13:45:30 with "h:mm:ss AP" gives "1:45:30 PM".
    EXPECT_EQ(lines[15], "!Output By \"ROVAZAVIV\" Utility - 2/1/2024 1:45:30 PM");
    EXPECT_EQ(lines[16], "");
    EXPECT_EQ(lines[17], "VERSION,1.2");
    EXPECT_EQ(lines[18], "!");  // no projection: "!" follows at once
    EXPECT_EQ(lines[19], "!Well Data");
}

// The "." separator of "dd.MM.yyyy" is used in the Data Modified line, while its date keeps
// year-month-day order.
TEST_F(ExportWriter, HeaderDatesUseTheLocaleDateSeparatorAndMidnightHasNoTime) {
    scan::EnglishLocale dotted{"dd.MM.yyyy", "HH:mm:ss"};
    ctx.DateLocale = &dotted;
    // A clock exactly at midnight has no time part, so the Output By line ends after the date.
    ctx.Clock = [] { return scan::EncodeDate(2024, 2, 1); };
    AddSimpleWell(5);
    AddChange(5, scan::kWellHeader);
    RunExport();
    const std::vector<std::string> lines = KovLines();
    ASSERT_GE(lines.size(), 15u);
    EXPECT_EQ(lines[11], "!Data Modified From: 2024.01.01   Thru: 2024.01.31");
    // Only one type line is listed here, so the Output By line is at 14 rather than 15.
    EXPECT_EQ(lines[14], "!Output By \"ROVAZAVIV\" Utility - 01.02.2024");
}

// Every code's count is raised here, and AddChange raises kWellHeader once more. Each type then
// has a nonzero count and is listed once.
TEST_F(ExportWriter, EveryTypeLineInTableOrder) {
    AddSimpleWell(1);
    // counted in the reverse of report order: the header keeps its own order
    const std::vector<scan::DataType> codes = scan::DataTypeCodes();
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        ++ctx.TypeCounts[static_cast<std::size_t>(*code)];
    AddChange(1, scan::kWellHeader);
    RunExport();
    const std::vector<std::string> lines = KovLines();
    const std::vector<std::string> want = {
        "!Data Scanned:", "!  Well Headers", "!  Locations",     "!  Dir Survey",
        "!  Casing",      "!  Liner",        "!  Cement",        "!  Perfs",
        "!  Pd Tests",    "!  Fm Tests",     "!  Shows",         "!  Cores",
        "!  Fm Tops",     "!  Zone Items",   "!  Mo Production", "!  Logs"};
    ASSERT_GE(lines.size(), 12 + want.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 12,
                                       lines.begin() + 12 + static_cast<long>(want.size())),
              want);
}

// The change file is written back sorted by WSN. Its lines show kWellHeader as code 10 and
// kLocation as code 20, each followed by the two subkeys and the edit date as yyyymmdd.
TEST_F(ExportWriter, RunLogOfACompletedExportAndTheChangeFileSorted) {
    for (std::int32_t wsn : {300, 100, 200})
        AddSimpleWell(wsn);
    AddChange(300, scan::kLocation);
    AddChange(100, scan::kWellHeader);
    AddChange(200, scan::kWellHeader);
    RunExport();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{
                              "Write Well Data to RovazAvivChanges.kov",
                              "Loading Change Records...",
                              "Sorting...",
                              "Sorting Complete...",
                              "Writing Kovra Ascii Well Data File...",
                              "File Completed",
                              "RovazAvivChanges.kov",
                              "Writing Sorted Change Records to Disk",
                          }));
    EXPECT_EQ(ChangeFileText(),
              "100,10,0,0,20240115\r\n200,10,0,0,20240115\r\n"
              "300,20,0,0,20240115\r\n");
    EXPECT_EQ(ctx.ErrorCount, 0);
}

// Neither line parses. ChangeCount is set by hand so the export still starts; with no record
// loaded it stops after sorting, writes no .kov and leaves the change file unsorted as written.
TEST_F(ExportWriter, NoValidChangeLineCreatesNoFile) {
    AddChangeLine("not,a,change");
    AddChangeLine("");
    ctx.ChangeCount = 2;
    RunExport();
    EXPECT_FALSE(KovExists());
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back(), "Sorting Complete...");
    EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "Loading Change Records..."), 1);
    EXPECT_EQ(ChangeFileText(), WrittenChangeText());
}

// AddChangeLine does not count, so ChangeCount stays 0. The export then logs nothing and writes
// nothing, even though the file holds a valid line.
TEST_F(ExportWriter, ZeroChangeCountDoesNothing) {
    AddSimpleWell(1);
    AddChangeLine("1,10,0,0,20240115");
    RunExport();
    EXPECT_TRUE(LogLines().empty());
    EXPECT_FALSE(KovExists());
}

// The WELL line carries the well ID, "ID-7", not the WSN.
TEST_F(ExportWriter, WellWhoseFirstRecordIsNotAHeaderGetsSeparatorAndWellLineOnly) {
    Project().AddWell(SimpleWell(7), EditDate());
    AddChange(7, 99);  // a code without a section writer
    RunExport();
    EXPECT_EQ(WellBlockLines(), (std::vector<std::string>{
                                    "!" + std::string(53, '-'),
                                    "WELL,\"ID-7\"",
                                }));
}

// A second header record of the same well adds neither a second WELL line nor repeated header
// lines.
TEST_F(ExportWriter, TwoHeaderRecordsOfOneWellWriteOneHeaderBlock) {
    AddSimpleWell(8);
    AddChange(8, scan::kWellHeader);
    AddChange(8, scan::kWellHeader);
    RunExport();
    const std::vector<std::string> lines = WellBlockLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "WELL,\"ID-8\""), 1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("WELLNAME,", 0) == 0; }),
              1);
}

// The casing change comes first in the file, yet the block writes the survey before the casing.
// find gives an index, or lines.size() when nothing matches.
TEST_F(ExportWriter, SurveyComesBeforeCasingWhateverTheFileOrder) {
    AddSimpleWell(9);
    kovra::CasingData casing;
    casing.depth = 1000;
    casing.diameter = 9.625;
    Records().SetCasing(9, {casing}, EditDate());
    kovra::SurveyData survey;
    survey.stations.push_back({0, 0, 0, 0, 0, 0});
    Records().SetSurvey(9, survey, EditDate());
    AddChange(9, scan::kCasing);
    AddChange(9, scan::kDirSurvey);
    RunExport();
    const std::vector<std::string> lines = WellBlockLines();
    auto find = [&](const std::string& prefix) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }) -
               lines.begin();
    };
    ASSERT_LT(find("CASING,"), static_cast<long>(lines.size()));
    // Index 0 is the separator, so WELL is at 1 and, with no header change, the survey opens at 2.
    EXPECT_EQ(find("WELL,"), 1);
    EXPECT_EQ(find("SURVEY,"), 2);
    EXPECT_LT(find("SURVEND"), find("CASING,"));
}

class ExportProgress : public ExportFixture {
  protected:
    // Each well gets one code 99 change, which writes no section lines, so only the record count
    // drives progress.
    void RunWithRecords(int count) {
        for (int w = 1; w <= count; ++w)
            AddSimpleWell(w);
        for (int w = 1; w <= count; ++w)
            AddChange(w, 99);
        RunExport();
    }
};

// Progress is reported every tenth record starting at record 0. Nine records give one report, at
// position 0 of a 0 to 9 range.
TEST_F(ExportProgress, NineRecordsReportOnce) {
    RunWithRecords(9);
    EXPECT_EQ(log.ProgressCalls(), 1);
    EXPECT_EQ(log.ProgressMinimum(), 0);
    EXPECT_EQ(log.ProgressMaximum(), 9);
    EXPECT_EQ(log.ProgressPosition(), 0);
}

// The reports come at records 0, 10 and 20, and the last position is 20.
TEST_F(ExportProgress, TwentyFiveRecordsReportAtZeroTenAndTwenty) {
    RunWithRecords(25);
    EXPECT_EQ(log.ProgressCalls(), 3);
    EXPECT_EQ(log.ProgressMaximum(), 25);
    EXPECT_EQ(log.ProgressPosition(), 20);
}

// The changes are in descending WSN but are written in ascending order. The abort seen at record
// 10 leaves the ten blocks for WSNs 1 to 10 written. The error is counted once in both counters,
// and the change file is not rewritten, so it stays in scan order.
TEST_F(ExportWriter, AbortStopsAtTheNextTenthRecordAndKeepsTheScanOrder) {
    for (int w = 1; w <= 25; ++w)
        AddSimpleWell(w);
    for (int w = 25; w >= 1; --w)
        AddChange(w, 99);  // scan order: descending WSN
    log.AbortAtPoll(2);    // the poll at record 10
    RunExport();
    const std::vector<std::string> lines = WellBlockLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("WELL,", 0) == 0; }),
              10);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "WELL,\"ID-10\"");
    EXPECT_EQ(LogLines().back(), "####ERROR#### File Aborted");
    EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "File Completed"), 0);
    EXPECT_EQ(ctx.ErrorCount, 1);
    EXPECT_EQ(runErrors, 1);
    EXPECT_EQ(ChangeFileText(), WrittenChangeText());
}

// With one record, no later progress poll comes after the abort is set. The expected line shows it
// is still reported once the loop ends.
TEST_F(ExportWriter, AbortSeenOnlyAfterTheLoopStillReportsFileAborted) {
    AddSimpleWell(1);
    AddChange(1, scan::kWellHeader);
    log.AbortAtLine("Writing Kovra");  // set while writing; the first poll sees it
    RunExport();
    EXPECT_EQ(LogLines().back(), "####ERROR#### File Aborted");
    EXPECT_EQ(ChangeFileText(), WrittenChangeText());
}

// A write that fails at the N-th line for several N: an error line that names the
// file, counted once; no "File Completed"; the change file left as written.
class ExportWriteFailure : public ExportFixture {
  protected:
    // Two headers and one code 99 change in WSNs out of order, so failures can hit header lines,
    // separators and the sorted order.
    void BuildThreeWells() {
        for (std::int32_t wsn : {30, 10, 20})
            AddSimpleWell(wsn);
        AddChange(30, scan::kWellHeader);
        AddChange(10, scan::kWellHeader);
        AddChange(20, 99);
    }
};

// A first export with CountingOutput finds how many writes, one per line, a complete file needs.
// Failures are then forced at the first write, at some middle ones and at the last two. Each run
// writes "earlier" at open time, so the checks show the failed output never replaced it and left
// no temp file behind.
TEST_F(ExportWriteFailure, CountThenFailAtEveryNthWrite) {
    BuildThreeWells();
    std::int64_t writes = 0;
    RunExport([&](const std::string&, std::string*) {
        return std::make_unique<export_test::CountingOutput>(&writes);
    });
    ASSERT_GT(writes, 30);
    const std::string changeText = WrittenChangeText();
    for (std::int64_t n : {std::int64_t{1}, std::int64_t{2}, std::int64_t{9}, std::int64_t{17},
                           std::int64_t{20}, writes - 1, writes}) {
        SCOPED_TRACE("fail at write " + std::to_string(n));
        RerunExportOver("earlier\r\n", export_test::FailingOpener(n));
        ASSERT_FALSE(LogLines().empty());
        EXPECT_EQ(LogLines().back(),
                  "####ERROR#### Unable To Write Well Data File: RovazAvivChanges.kov "
                  "(No space left on device)");
        EXPECT_EQ(std::count(LogLines().begin(), LogLines().end(), "File Completed"), 0);
        EXPECT_EQ(ctx.ErrorCount, 1);
        EXPECT_EQ(runErrors, 1);
        EXPECT_EQ(ChangeFileText(), changeText);
        // nothing of the failed file shows: the earlier one stays
        EXPECT_EQ(KovText(), "earlier\r\n");
        for (const auto& e : fs::directory_iterator(DataDir()))
            EXPECT_FALSE(files::IsTempName(e.path().filename().string())) << e.path();
    }
    // and the same project exports completely once the output works
    RerunExport();
    EXPECT_EQ(LogLines().back(), "Writing Sorted Change Records to Disk");
    // Once output works again, the file has exactly as many lines as the counted writes.
    EXPECT_EQ(static_cast<std::int64_t>(KovLines().size()), writes);
    EXPECT_EQ(ctx.ErrorCount, 0);
}

// failAt 0 lets every write through, so only Close fails, after the whole file was written.
TEST_F(ExportWriteFailure, FailureAtCloseIsReported) {
    BuildThreeWells();
    RunExport([&](const std::string& path, std::string* error) {
        export_test::WriteBytes(DataDir() / kKovFile, "earlier\r\n");
        return export_test::FailingOpener(0, /*failClose=*/true)(path, error);
    });
    EXPECT_EQ(KovText(), "earlier\r\n");
    EXPECT_EQ(LogLines().back(),
              "####ERROR#### Unable To Write Well Data File: RovazAvivChanges.kov "
              "(No space left on device)");
    EXPECT_EQ(ChangeFileText(), WrittenChangeText());
    EXPECT_EQ(ctx.ErrorCount, 1);
}

// A folder under the .kov name keeps the real file output from creating it. The parenthesised
// reason comes from the system, so only the start of the error line is compared.
TEST_F(ExportWriteFailure, FileThatCannotBeCreated) {
    BuildThreeWells();
    fs::create_directory(DataDir() / kKovFile);  // a folder holds the name
    RunPublicExport();
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().back().rfind("####ERROR#### Unable To Create Well Data File: "
                                      "RovazAvivChanges.kov (",
                                      0),
              0u)
        << LogLines().back();
    EXPECT_EQ(ctx.ErrorCount, 1);
    EXPECT_EQ(runErrors, 1);
    EXPECT_EQ(ChangeFileText(), WrittenChangeText());
}

// The public entry point uses the real file output and names the file from the change file name,
// in the data directory.
TEST_F(ExportWriter, PublicEntryPointWritesTheFileBesideTheChangeFile) {
    AddSimpleWell(4);
    AddChange(4, scan::kWellHeader);
    RunPublicExport();
    ASSERT_TRUE(KovExists());
    const std::string text = KovText();
    EXPECT_EQ(text.rfind("! KOVRA ASCII WELL DATA FILE\r\n", 0), 0u);
    // every line ends with CR LF, none with a lone LF
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // Any LF must be preceded by CR; together with the final check, every line ends in CR LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(text[i - 1], '\r') << "at byte " << i;
        }
    }
}

}  // namespace
