// Whole exports of small projects for the survey, casing, liner, cement,
// perforation, test, show, core, top, zone item, production and log sections,
// compared with golden files (tests/export/golden/sections_*.kov). Each test also
// checks by hand the lines that show its point, so a golden file written anew
// cannot hide a wrong line.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "field_forms.h"
#include "svcutil.h"

using namespace kovra;

namespace {

using kovra::NullValue;

// Remarks with a double quote, a comma and three kinds of line break.
const char* const kRemarks = "Run by \"Acme\", gyro\r\nsecond line\nthird\rfourth";

// Returns the remark text as the exporter's own encoder writes it, so the expected lines follow
// that encoder and do not spell out its escaping of quotes and line breaks by hand.
std::string Enc(const std::string& text) {
    return scan::wdf::EncodeText(text);
}

// Formats a date value with the same date-field routine the exporter uses; the buffer of
// DateTextSize bytes is read as a string up to its first NUL.
std::string DateOf(double d) {
    char buf[DateTextSize];
    PutDateField(d, buf);
    return buf;
}

// The lines of the well block of wsn (from its separator line up to the next one).
std::vector<std::string> WellBlock(const std::vector<std::string>& lines, std::int32_t wsn) {
    // A block opens with the separator line ("!" and 53 dashes) that is followed directly by the
    // well's WELL line; the block runs from that separator up to, but not including, the next
    // separator or the end of the file.
    const std::string sep = "!" + std::string(53, '-');
    // The closing quote in the prefix keeps well 1 from matching "ID-100" or any other well whose
    // number only starts with the same digits.
    const std::string wellPrefix = "WELL,\"ID-" + std::to_string(wsn) + "\"";
    std::vector<std::string> block;
    // i stops one line short of the end because each match also reads lines[i + 1]; when no
    // separator is followed by this well's WELL line, the result is empty.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == sep && lines[i + 1].rfind(wellPrefix, 0) == 0) {
            // j == i lets the opening separator itself into the block; the next separator ends it.
            for (std::size_t j = i; j < lines.size() && (j == i || lines[j] != sep); ++j)
                block.push_back(lines[j]);
            break;
        }
    }
    return block;
}

// The keywords of lines (the text up to the first comma), comment lines as "!".
std::vector<std::string> Keywords(const std::vector<std::string>& lines) {
    std::vector<std::string> keys;
    // A line with no comma (such as "SURVEND" or "LOGEND") gives the whole line as its keyword,
    // since find returns npos and substr then takes everything; an empty line counts as a comment.
    for (const std::string& l : lines)
        keys.push_back(l.empty() || l[0] == '!' ? "!" : l.substr(0, l.find(',')));
    return keys;
}

// lines[from, to) sorted, and a list sorted.
std::vector<std::string> Sorted(const std::vector<std::string>& lines, std::size_t from,
                                std::size_t to) {
    // to is clamped to the line count, but from is not, so callers must pass a from no greater
    // than lines.size().
    std::vector<std::string> part(lines.begin() + static_cast<long>(from),
                                  lines.begin() + static_cast<long>(std::min(to, lines.size())));
    std::sort(part.begin(), part.end());
    return part;
}
// Sorts a copy, so a braced list of expected lines can be compared with a sorted slice of the
// file.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Adds to the export fixture a check that runs the whole export once for every failing write,
// shared by the golden tests below.
class SectionsGolden : public export_test::ExportFixture {
  protected:
    // Runs the export again with the output failing at its N-th write, for every N
    // from 1 to the number of lines of the complete file: each run reports one error,
    // leaves the earlier well data file as it was and the change file as the scan
    // wrote it.
    void ExpectEveryWriteFailureEndsTheExport() {
        // The line count of the complete file, read before any rerun, is the upper bound for the
        // failing write.
        const std::vector<std::string> full = KovLines();
        ASSERT_FALSE(full.empty());
        // n starts at 1 because FailingOpener fails from its n-th write on, so every value from
        // the first write up to the file's line count is tried.
        for (std::size_t n = 1; n <= full.size(); ++n) {
            // The rerun starts from an earlier file holding only "earlier\r\n"; that text must
            // survive each failure, with exactly one error logged and the change file equal to
            // what the scan wrote.
            RerunExportOver("earlier\r\n",
                            export_test::FailingOpener(static_cast<std::int64_t>(n)));
            EXPECT_EQ(KovText(), "earlier\r\n") << "failing at write " << n;
            EXPECT_EQ(runErrors, 1) << n;
            EXPECT_EQ(ChangeFileText(), WrittenChangeText()) << n;
        }
    }
};

// ---- surveys, casing, liners, cement, perforations ----

TEST_F(SectionsGolden, SurveyCasingLinerCementPerforations) {
    for (std::int32_t wsn : {100, 200, 300})
        AddSimpleWell(wsn);
    // Two different dates, so the first and second date fields of a PERF line can be told apart in
    // the expected text.
    const double d1 = scan::EncodeDate(2023, 3, 15);
    const double d2 = scan::EncodeDate(2023, 11, 2);

    // Well 100: a flagged survey (long SURVREC form) and every tabular kind.
    SurveyData s1;
    // Well 100's survey carries the long-form flag and remarks with a quote, a comma and mixed
    // line breaks.
    s1.field1 = 1;
    s1.field2 = 2;
    s1.flagWord = SurveyFlagLongForm;
    s1.remarks = kRemarks;
    // The third station has a NullValue in its third field; it is not checked by hand here and is
    // left to the golden file.
    s1.stations = {{0, 0, 0, 0, 0, 0},
                   {1000.5, 998.255, 12.125, -3.5, 2.75, 135.5},
                   {2000, 1990.004, NullValue, 0.005, 93.12345, 271.25}};
    Records().SetSurvey(100, s1, EditDate());
    // Casing rows: an ordinary one, one with an absent second field and a small fourth, and one
    // whose last text holds quotes, a comma and a semicolon.
    Records().SetCasing(100,
                        {{500.0, 13.375, "J-55", 54.5, "Surface", "cemented to surface"},
                         {3000.25, NullValue, "", 0.125, "", ""},
                         {9000, 5.5, "P-110", NullValue, "Prod", "a \"quoted\", text; ok"}},
                        EditDate());
    // The second liner has an absent date and an absent fourth field.
    Records().SetLiners(100,
                        {{8000, 9500.005, d1, 4.5, "slotted", "liner one"},
                         {9500, 9900, NullValue, NullValue, "", ""}},
                        EditDate());
    // The second cement row has no date and no text.
    Records().SetCement(100, {{0, 500, d2, "class G"}, {2500.5, 3000, NullValue, ""}}, EditDate());
    std::vector<PerfData> perfs;
    // Ten status words: none set, each single status, two pairs of statuses and a word holding
    // only bit 1; the statuses list checked below shows which name each word yields.
    const std::int32_t words[] = {0,
                                  PerfStatusWord(PerfInactive),
                                  PerfStatusWord(PerfOpenHole),
                                  PerfStatusWord(PerfBridgePlug),
                                  PerfStatusWord(PerfProposed),
                                  PerfStatusWord(PerfSqueezed),
                                  PerfStatusWord(PerfJunk),
                                  PerfStatusWord(PerfInactive) | PerfStatusWord(PerfBridgePlug),
                                  PerfStatusWord(PerfOpenHole) | PerfStatusWord(PerfJunk),
                                  1};  // bit 1 is not a status bit
    // Every perforation starts with the same filled fields, so each expected PERF line differs
    // from the first only where one entry below is changed.
    for (std::int32_t w : words) {
        PerfData p;
        p.statusWord = w;
        p.top = 1500;
        p.bottom = 1512.25;
        p.date = d1;
        p.endDate = d2;
        p.shots = 24;
        p.density = 0.5;
        p.formation = "Morrow";
        p.kind = "jet";
        p.comment = "c";
        perfs.push_back(p);
    }
    perfs[1].top = perfs[1].bottom = perfs[1].density = NullValue;  // three empty fields
    perfs[1].endDate = NullValue;                                   // first date only
    // Both dates absent on the third perforation, which also gets the remarks, a negative shot
    // count and empty texts.
    perfs[2].date = perfs[2].endDate = NullValue;
    perfs[2].remarks = kRemarks;
    perfs[2].shots = -1;
    perfs[2].formation = perfs[2].kind = perfs[2].comment = "";
    Records().SetPerforations(100, perfs, EditDate());

    // Well 200: a survey without the flag (short SURVREC form).
    SurveyData s2;
    s2.field1 = 7;
    s2.field2 = 0;
    s2.flagWord = 2;  // another flag only
    // The second station of well 200 has an absent third field, which the expected line shows as
    // "1E30".
    s2.stations = {{100, 99.5, 1, 2, 3, 4}, {200.125, 199, NullValue, -0.125, 5, 6}};
    Records().SetSurvey(200, s2, EditDate());

    // Well 300: a survey header without stations; casing changed but none left.
    SurveyData s3;
    s3.field1 = 3;
    s3.remarks = "";
    // Well 300 gets a survey with no stations and no casing at all, yet both kinds are listed as
    // changed for it.
    Records().SetSurvey(300, s3, EditDate());

    // Scan order, not sorted: casing before survey, perforations before liners.
    AddChange(300, scan::kCasing);
    AddChange(100, scan::kCasing);
    AddChange(100, scan::kDirSurvey);
    AddChange(100, scan::kCement);
    AddChange(100, scan::kPerf);
    AddChange(100, scan::kLiner);
    AddChange(200, scan::kDirSurvey);
    AddChange(300, scan::kDirSurvey);
    // The changes are queued out of order so that the fixed order of the sections in the output is
    // what gets checked.
    RunExport();
    ExpectGolden("sections_survey_casing");

    const std::vector<std::string> lines = KovLines();
    const std::vector<std::string> w100 = WellBlock(lines, 100);
    // Whatever order the changes were listed in, the sections come out as survey, perforations,
    // casing, liners, cement.
    ASSERT_EQ(Keywords(w100), (std::vector<std::string>{
                                  "!",       "WELL",   "SURVEY", "SURVREC", "SURVREC", "SURVREC",
                                  "SURVEND", "PERF",   "PERF",   "PERF",    "PERF",    "PERF",
                                  "PERF",    "PERF",   "PERF",   "PERF",    "PERF",    "CASING",
                                  "CASING",  "CASING", "LINER",  "LINER",   "CEMENT",  "CEMENT"}));
    // The azimuth text is taken from the same svc routine the exporter calls, so the expected
    // SURVREC line does not depend on that format.
    char azm[AzimuthTextSize];
    svc::CNUMTOAZM(135.5, azm);
    EXPECT_EQ(w100[2], "SURVEY,1,2,2,\"" + Enc(kRemarks) + "\"");
    // The SURVREC fields come out with two decimals for the first four numbers and four for the
    // fifth, followed by the quoted azimuth text.
    EXPECT_EQ(w100[4], "SURVREC,1000.50,998.25,12.13,-3.50,2.7500,\"" + std::string(azm) + "\"");
    EXPECT_EQ(w100[7], "PERF,\"ACTIVE\",\"1500\",\"1512.25\",\"" + DateOf(d1) + "\",\"" +
                           DateOf(d2) + "\",24,\"0.5\",\"Morrow\",\"jet\",\"\",\"c\"");
    // Absent top, bottom and density become empty quoted fields, and so does the absent end date.
    EXPECT_EQ(w100[8], "PERF,\"INACTIVE\",\"\",\"\",\"" + DateOf(d1) +
                           "\",\"\",24,\"\",\"Morrow\",\"jet\",\"\",\"c\"");
    // With both dates absent, both date fields are empty; the shot count -1 is written as it is,
    // and the remarks go into the tenth field.
    EXPECT_EQ(w100[9], "PERF,\"OPENHOLE\",\"1500\",\"1512.25\",\"\",\"\",-1,\"0.5\",\"\",\"\",\"" +
                           Enc(kRemarks) + "\",\"\"");
    // For the two combined words the expected name is INACTIVE over BRIDGEPLUG and OPENHOLE over
    // JUNK; both the empty word and bit 1 alone give ACTIVE.
    const std::vector<std::string> statuses = {"ACTIVE",   "INACTIVE", "OPENHOLE", "BRIDGEPLUG",
                                               "PROPOSED", "SQUEEZED", "JUNK",     "INACTIVE",
                                               "OPENHOLE", "ACTIVE"};
    for (std::size_t i = 0; i < statuses.size(); ++i)
        EXPECT_EQ(w100[7 + i].rfind("PERF,\"" + statuses[i] + "\",", 0), 0u) << w100[7 + i];
    EXPECT_EQ(w100[17], "CASING,500.00,13.3750,\"J-55\",54.50,\"Surface\",\"cemented to surface\"");
    // The absent second field of a casing row is written as "1E0030", and 0.125 in the fourth
    // field as "0.13".
    EXPECT_EQ(w100[18], "CASING,3000.25,1E0030,\"\",0.13,\"\",\"\"");
    // The quotes and comma inside this text are written as they stand, unlike remarks, which go
    // through the encoder.
    EXPECT_EQ(w100[19], "CASING,9000.00,5.5000,\"P-110\",1E30,\"Prod\",\"a \"quoted\", text; ok\"");
    EXPECT_EQ(w100[20],
              "LINER,8000.00,9500.00,\"" + DateOf(d1) + "\",4.500,\"slotted\",\"liner one\"");
    // An absent liner size gives "1E030" here, with an exponent of a different width than the
    // casing line shows.
    EXPECT_EQ(w100[21], "LINER,9500.00,9900.00,\"\",1E030,\"\",\"\"");
    EXPECT_EQ(w100[22], "CEMENT,0.00,500.00,\"" + DateOf(d2) + "\",\"class G\"");
    // A cement row with no date and no text gives two empty quoted fields.
    EXPECT_EQ(w100[23], "CEMENT,2500.50,3000.00,\"\",\"\"");

    const std::vector<std::string> w200 = WellBlock(lines, 200);
    ASSERT_GE(w200.size(), 2u);
    // Skipping the separator and WELL lines, well 200 shows the short form: the SURVEY line's
    // third field is 0 although its flag word is 2, and each SURVREC holds only four numbers.
    EXPECT_EQ(std::vector<std::string>(w200.begin() + 2, w200.end()),
              (std::vector<std::string>{"SURVEY,7,0,0,\"\"", "SURVREC,100.00,99.50,1.00,2.00",
                                        "SURVREC,200.13,199.00,1E30,-0.13", "SURVEND"}));
    const std::vector<std::string> w300 = WellBlock(lines, 300);
    ASSERT_GE(w300.size(), 1u);
    // A survey without stations still gives a SURVEY and SURVEND pair, and the casing change with
    // nothing stored adds no line.
    EXPECT_EQ(std::vector<std::string>(w300.begin() + 1, w300.end()),
              (std::vector<std::string>{"WELL,\"ID-300\"", "SURVEY,3,0,0,\"\"", "SURVEND"}));
    ExpectEveryWriteFailureEndsTheExport();
}

// ---- production tests, formation tests, shows, cores ----

TreatmentData Treatment(int k) {
    // Only the name, the second field and the eleventh field depend on k, so the treatment number
    // can be told from the line.
    TreatmentData t;
    t.f1 = "T" + std::to_string(k);
    t.f2 = 100.0 * k;
    t.f3 = 0.25;
    t.f4 = NullValue;
    t.f5 = "gal";
    t.f6 = "acid";
    t.f7 = 1e-4;
    t.f8 = "f8";
    t.f9 = "";
    // A 17-digit value; the expected TREAT line shows it written in exponent form with 15
    // significant digits.
    t.f10 = 12345678901234567.0;
    t.f11 = k;
    t.f12 = "psi";
    t.f13 = -2.5;
    return t;
}

TEST_F(SectionsGolden, ProductionFormationTestsShowsCores) {
    AddSimpleWell(100);
    AddSimpleWell(200);
    const double d1 = scan::EncodeDate(2022, 6, 30);

    // One fully filled production test, with numbers chosen to show exponent output: 2.5e20
    // becomes "2.5E020" and 0.00001 becomes "1E-005".
    PdTestData full;
    full.name = "PT-1";
    full.top = 1000;
    full.bottom = 1010.5;
    full.date = d1;
    full.formation = "Dakota";
    full.a6 = 0.25;
    full.a7 = "BOPD";
    full.a8 = 2.5e20;
    full.a9 = "";
    full.a10 = 0.00001;
    full.a11 = "MCF";
    full.remarks = kRemarks;
    for (int i = 0; i < 12; ++i)
        full.b[static_cast<std::size_t>(i)] = i + 1;  // PDTESTB field i+1 holds i+1 in the record
    full.treatments = {Treatment(1), Treatment(2), Treatment(3)};
    PdTestData empty;  // every number absent, no date, no texts, no treatments
    // A copy of the full test with no date and 25 treatments, more than a record holds.
    PdTestData many = full;
    many.name = "PT-3";
    many.date = NullValue;
    many.treatments.clear();
    for (int k = 1; k <= 25; ++k)
        many.treatments.push_back(Treatment(k));
    // The order full, empty, many fixes where each PDTESTA line falls in the well block.
    Records().SetPdTests(100, {full, empty, many}, EditDate());

    FmTestData fm1;
    fm1.name = "DST 1";
    fm1.top = 1200;
    fm1.bottom = 1230;
    fm1.date = d1;
    fm1.formation = "Morrow";
    fm1.a = {6, 7, 8, 9, 10, 11};
    fm1.a12 = 12;
    fm1.b1 = 0.5;
    fm1.b3 = "b3";
    fm1.b5 = "b5";
    fm1.remarks = "open 60 min";
    // Recoveries with an absent amount, an ordinary one, and a small negative one with empty
    // texts.
    fm1.recoveries = {{NullValue, "FT", "mud"}, {12.5, "BBL", "oil cut mud"}, {-0.005, "", ""}};
    FmTestData fm2;
    fm2.name = "DST 2";
    for (int k = 1; k <= 55; ++k)
        fm2.recoveries.push_back({static_cast<double>(k), "U", "R" + std::to_string(k)});
    Records().SetFmTests(100, {fm1, fm2}, EditDate());

    // The first show's text has leading and trailing blanks and a tab, which the expected SHOW
    // line shows trimmed; each flag word gives four 0 or 1 fields.
    Records().SetShows(100,
                       {{"  oil show \t", 1500, NullValue, ShowFlagWord(true, false, true, false)},
                        {"", NullValue, NullValue, 0},
                        {"gas \"wet\", strong", 0.5, 2.5e-7, ShowFlagWord(true, true, true, true)}},
                       EditDate());
    // A core with every field set, followed by one that has only its name.
    CoreData c1;
    c1.name = "C1";
    c1.formation = "Dakota";
    c1.top = 1800;
    c1.bottom = 1860.75;
    c1.date = d1;
    c1.recovered = 58;
    c1.description = "sandstone";
    c1.kind = "whole";
    c1.remarks = kRemarks;
    CoreData c2;  // no date after a core with one
    c2.name = "C2";
    Records().SetCores(100, {c1, c2}, EditDate());

    // Well 200 changed in every kind but holds none: the well block alone.
    AddChange(200, scan::kCore);
    AddChange(200, scan::kPdTest);
    AddChange(100, scan::kCore);
    AddChange(100, scan::kShow);
    AddChange(100, scan::kFmTest);
    AddChange(100, scan::kPdTest);
    // In the output, production tests come before formation tests, then shows, then cores,
    // although the changes were queued in the opposite order.
    RunExport();
    ExpectGolden("sections_tests_shows_cores");

    const std::vector<std::string> lines = KovLines();
    const std::vector<std::string> w100 = WellBlock(lines, 100);
    std::vector<std::string> expectKeys = {"!",       "WELL",    "PDTESTA", "PDTESTB",
                                           "TREAT",   "TREAT",   "TREAT",   "PDTESTA",
                                           "PDTESTB", "PDTESTA", "PDTESTB"};
    expectKeys.insert(expectKeys.end(), 20, "TREAT");  // 25 stored, 20 fit the record
    expectKeys.insert(expectKeys.end(),
                      {"FMTESTA", "FMTESTB", "RECOV", "RECOV", "RECOV", "FMTESTA", "FMTESTB"});
    expectKeys.insert(expectKeys.end(), 51, "RECOV");  // 55 stored, 51 fit the record
    expectKeys.insert(expectKeys.end(), {"SHOW", "SHOW", "SHOW", "CORE", "CORE"});
    // Index of each line in w100: the full test's TREAT lines are 4 to 6, the third test's are 11
    // to 30, recoveries of the second formation test are 38 to 88, shows 89 to 91 and cores 92 to
    // 93.
    ASSERT_EQ(Keywords(w100), expectKeys);

    EXPECT_EQ(w100[2],
              "PDTESTA,\"PT-1\",\"1000\",\"1010.5\",\"" + DateOf(d1) +
                  "\",\"Dakota\",\"0.25\",\"BOPD\",\"2.5E020\",\"\",\"1E-005\",\"MCF\",\"" +
                  Enc(kRemarks) + "\"");
    EXPECT_EQ(w100[3],
              "PDTESTB,\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\","
              "\"11\",\"12\"");
    // The first treatment: the absent fourth field becomes an empty quoted field, 1e-4 becomes
    // "0.0001", and the eleventh field is unquoted.
    EXPECT_EQ(w100[4],
              "TREAT,\"T1\",\"100\",\"0.25\",\"\",\"gal\",\"acid\",\"0.0001\",\"f8\",\"\","
              "\"1.23456789012346E016\",1,\"psi\",\"-2.5\"");
    // A test with no values writes every field as an empty quoted text, and no TREAT line follows.
    EXPECT_EQ(w100[7], "PDTESTA,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
    EXPECT_EQ(w100[8], "PDTESTB,\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
    // Only the start of the third test's line is checked; its absent date gives an empty field
    // between bottom and formation.
    EXPECT_EQ(w100[9].rfind("PDTESTA,\"PT-3\",\"1000\",\"1010.5\",\"\",\"Dakota\",", 0), 0u);
    // The last TREAT line written is T20, so the first 20 stored treatments are kept and the rest
    // dropped.
    EXPECT_EQ(w100[30],
              "TREAT,\"T20\",\"2000\",\"0.25\",\"\",\"gal\",\"acid\",\"0.0001\",\"f8\","
              "\"\",\"1.23456789012346E016\",20,\"psi\",\"-2.5\"");
    EXPECT_EQ(w100[31], "FMTESTA,\"DST 1\",\"1200\",\"1230\",\"" + DateOf(d1) +
                            "\",\"Morrow\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\",\"12\"");
    EXPECT_EQ(w100[32], "FMTESTB,\"0.5\",\"\",\"b3\",\"\",\"b5\",\"open 60 min\"");
    // An absent recovery amount is an empty unquoted field, while its texts stay quoted.
    EXPECT_EQ(w100[33], "RECOV,,\"FT\",\"mud\"");
    EXPECT_EQ(w100[34], "RECOV,12.50,\"BBL\",\"oil cut mud\"");
    // -0.005 is written as "-0.01" with two decimals.
    EXPECT_EQ(w100[35], "RECOV,-0.01,\"\",\"\"");
    EXPECT_EQ(w100[36], "FMTESTA,\"DST 2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
    EXPECT_EQ(w100[38], "RECOV,1.00,\"U\",\"R1\"");
    // The last recovery written is R51, the 51st stored one.
    EXPECT_EQ(w100[88], "RECOV,51.00,\"U\",\"R51\"");
    EXPECT_EQ(w100[89], "SHOW,\"oil show\",\"1500\",\"\",1,0,1,0");
    EXPECT_EQ(w100[90], "SHOW,\"\",\"\",\"\",0,0,0,0");
    // The show text's quotes and comma are written as they stand; 2.5e-7 becomes "2.5E-007".
    EXPECT_EQ(w100[91], "SHOW,\"gas \"wet\", strong\",\"0.5\",\"2.5E-007\",1,1,1,1");
    EXPECT_EQ(w100[92], "CORE,\"C1\",\"Dakota\",\"1800\",\"1860.75\",\"" + DateOf(d1) +
                            "\",\"58\",\"sandstone\",\"whole\",\"" + Enc(kRemarks) + "\"");
    // The second core's missing date and values are empty quoted fields.
    EXPECT_EQ(w100[93], "CORE,\"C2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"");
    // Changes of kinds the well has no data for still give its separator and WELL line, and
    // nothing more.
    EXPECT_EQ(Keywords(WellBlock(lines, 200)), (std::vector<std::string>{"!", "WELL"}));
    ExpectEveryWriteFailureEndsTheExport();
}

// ---- tops, zone items, production, logs ----

TEST_F(SectionsGolden, TopsZoneItemsProductionLogs) {
    for (std::int32_t wsn : {100, 200, 300})
        AddSimpleWell(wsn);
    const double d1 = scan::EncodeDate(2021, 8, 9);

    Project().AddZone(1, "TOPS");
    // Top fields of different kinds; the field with code 13 gets only an empty value and so gives
    // no line.
    Project().AddZoneField(1, 11, 'Z', "Dakota", "DKOT");
    Project().AddZoneField(1, 12, 'D', "Morrow",
                           "MRRW");  // a top writes a number whatever the kind
    Project().AddZoneField(1, 13, 'Z', "Empty", "EMP");
    Project().AddZoneField(1, 14, 'Z', "Hunton", "HNTN");
    Project().AddZone(5, "Pressures");
    Project().AddZoneField(5, 21, 'Z', "Initial", "IP");
    Project().AddZoneField(5, 22, 'D', "Tested", "TD");
    Project().AddZoneField(5, 23, 'T', "Comment", "CM");
    Project().AddZoneField(5, 24, 'Z', "Unset", "UN");

    Project().SetZoneValue(1, 11, 100, {1234.5, "picked", kRemarks}, EditDate());
    // A date stored in a top field of kind 'D' appears in the TOP line as its plain number, not as
    // a date text.
    Project().SetZoneValue(1, 12, 100, {d1, "", ""}, EditDate());
    Project().SetZoneValue(1, 14, 100, {NullValue, "eroded", ""}, EditDate());
    Project().SetZoneValue(1, 13, 100, {NullValue, "", ""}, EditDate());  // empty: no line
    Project().SetZoneValue(5, 21, 100, {0.00001, "", ""}, EditDate());
    Project().SetZoneValue(5, 22, 100, {d1, "dst", "r"}, EditDate());
    // For the 'T' field the expected ZONEITEM line leaves the value field empty and writes only
    // the text "note".
    Project().SetZoneValue(5, 23, 100, {77, "note", ""}, EditDate());
    // An absent value with a text still gives a line, with an empty value field.
    Project().SetZoneValue(5, 24, 100, {NullValue, "x", ""}, EditDate());
    Project().SetZoneValue(1, 11, 200, {-5, "", ""}, EditDate());

    Project().AddProdStream(1, "OIL");
    Project().AddProdStream(2, "GAS");
    ProdMonths y2019;
    y2019.fill(10.5);
    // A month of -NullValue counts as absent and gives an empty field, as the first and last
    // fields of the 2019 line show.
    y2019[0] = y2019[11] = -NullValue;
    ProdMonths y2020;
    y2020.fill(-NullValue);
    y2020[5] = NullValue;  // not an absent month: written in exponent form
    y2020[6] = 0.0005;
    ProdMonths y2021;
    y2021.fill(1234567.8915);
    // The years are stored in the order 2021, 2019, 2020, yet the PROD lines come out in ascending
    // year order.
    Project().SetProdYear(100, 1, 2021, y2021, EditDate());
    Project().SetProdYear(100, 1, 2019, y2019, EditDate());
    Project().SetProdYear(100, 1, 2020, y2020, EditDate());

    Project().AddLog(7, "GR");
    Project().AddLog(8, "EMPTY");
    Project().AddLog(9, "NONE");
    LogData gr;
    // 25 samples at ten per LOGDATA line give three lines of 10, 10 and 5 samples.
    gr.field6 = 2;
    gr.top = 1000;
    gr.base = 1012;
    gr.step = 0.5;
    // Sample 12 equals the log's own absent value and is written as an empty quoted field; sample
    // 20 holds NullValue and is written as "1E0030".
    gr.absent = -999.25;
    for (int j = 0; j < 25; ++j)
        gr.samples.push_back(40 + j * 0.5);
    gr.samples[12] = -999.25;
    gr.samples[20] = NullValue;
    Project().SetLogData(100, 7, gr, EditDate());
    LogData none;
    none.top = NullValue;
    // A log with an absent top, a base of 0 and no samples; its header shows a count of 0.
    none.base = 0;
    none.step = 0.1524;
    Project().SetLogData(300, 8, none, EditDate());

    // Changes of several kinds for one well, all in one list; the output groups them into tops,
    // zone items, production and logs.
    AddChange(100, scan::kLog, 7);
    AddChange(100, scan::kLog, 9);  // the well has no data of log 9: no line
    AddChange(100, scan::kMoProd, 1);
    AddChange(100, scan::kMoProd, 2);  // no data in the stream: no line
    AddChange(100, scan::kZoneItem, 5, 21);
    AddChange(100, scan::kZoneItem, 5, 22);
    AddChange(100, scan::kZoneItem, 5, 23);
    AddChange(100, scan::kZoneItem, 5, 24);
    AddChange(100, scan::kFmTop, 0, 11);
    AddChange(100, scan::kFmTop, 0, 12);
    AddChange(100, scan::kFmTop, 0, 13);
    AddChange(100, scan::kFmTop, 0, 14);
    AddChange(200, scan::kFmTop, 0, 11);
    AddChange(200, scan::kZoneItem, 5, 21);  // no value for the well: no line
    AddChange(300, scan::kLog, 8);           // a log without samples
    AddChange(300, scan::kFmTop, 0, 13);     // no value: no line
    RunExport();
    ExpectGolden("sections_tops_prod_logs");

    const std::vector<std::string> lines = KovLines();
    const std::vector<std::string> w100 = WellBlock(lines, 100);
    // Only three TOP lines come out because the empty value of field 13 writes nothing.
    ASSERT_EQ(Keywords(w100),
              (std::vector<std::string>{"!", "WELL", "TOP", "TOP", "TOP", "ZONEITEM", "ZONEITEM",
                                        "ZONEITEM", "ZONEITEM", "PROD", "PROD", "PROD", "LOGHDR",
                                        "LOGDATA", "LOGDATA", "LOGDATA", "LOGEND"}));
    // Records of one well and code come in the order the sort leaves them.
    EXPECT_EQ(Sorted(w100, 2, 5),
              Sorted({"TOP,\"Dakota\",\"DKOT\",\"1234.5\",\"picked\",\"" + Enc(kRemarks) + "\"",
                      "TOP,\"Morrow\",\"MRRW\",\"44417\",\"\",\"\"",
                      "TOP,\"Hunton\",\"HNTN\",\"\",\"eroded\",\"\""}));
    EXPECT_EQ(Sorted(w100, 5, 9),
              Sorted({"ZONEITEM,Pressures,\"Initial\",\"IP\",\"1E-005\",\"\",\"\"",
                      "ZONEITEM,Pressures,\"Tested\",\"TD\",\"" + DateOf(d1) + "\",\"dst\",\"r\"",
                      "ZONEITEM,Pressures,\"Comment\",\"CM\",\"\",\"note\",\"\"",
                      "ZONEITEM,Pressures,\"Unset\",\"UN\",\"\",\"x\",\"\""}));
    // Months of 10.5 come out with three decimals; the absent first and last months leave empty
    // fields, and so the line ends with a comma.
    EXPECT_EQ(w100[9],
              "PROD,\"OIL\",2019,,10.500,10.500,10.500,10.500,10.500,10.500,10.500,"
              "10.500,10.500,10.500,");
    // An absent month is empty, NullValue as a month is "1E030", and 0.0005 becomes "0.001".
    EXPECT_EQ(w100[10], "PROD,\"OIL\",2020,,,,,,1E030,0.001,,,,,");
    // 1234567.8915 is written as "1234567.891" in each of the twelve months.
    EXPECT_EQ(
        w100[11], "PROD,\"OIL\",2021" + [] {
            std::string s;
            for (int m = 0; m < 12; ++m)
                s += ",1234567.891";
            return s;
        }());
    // The header holds the name, the sample count 25, top and base with three decimals, the step
    // with five, the sixth field and an empty text.
    EXPECT_EQ(w100[12], "LOGHDR,\"GR\",25,1000.000,1012.000,0.50000,2,\"\"");
    EXPECT_EQ(w100[13],
              "LOGDATA,40.0000,40.5000,41.0000,41.5000,42.0000,42.5000,43.0000,"
              "43.5000,44.0000,44.5000");
    // The third field is the sample equal to the log's absent value.
    EXPECT_EQ(w100[14],
              "LOGDATA,45.0000,45.5000,\"\",46.5000,47.0000,47.5000,48.0000,48.5000,"
              "49.0000,49.5000");
    // The last line holds the NullValue sample first and only the five samples left over.
    EXPECT_EQ(w100[15], "LOGDATA,1E0030,50.5000,51.0000,51.5000,52.0000");
    EXPECT_EQ(WellBlock(lines, 200),
              (std::vector<std::string>{"!" + std::string(53, '-'), "WELL,\"ID-200\"",
                                        "TOP,\"Dakota\",\"DKOT\",\"-5\",\"\",\"\""}));
    const std::vector<std::string> w300 = WellBlock(lines, 300);
    ASSERT_EQ(Keywords(w300), (std::vector<std::string>{"!", "WELL", "LOGHDR", "LOGEND"}));
    // A log without samples writes a header whose absent top is "1E030" and a count of 0, then
    // LOGEND with no LOGDATA between.
    EXPECT_EQ(w300[2], "LOGHDR,\"EMPTY\",0,1E030,0.000,0.15240,0,\"\"");
    ExpectEveryWriteFailureEndsTheExport();
}

// ---- where the window processes its pending events ----

// Collects the lines written in memory, shared with the test.
class SharedMemoryOutput : public scan::wdf::OutputStream {
  public:
    // Holds the test's string by pointer, so the text can be read while the export is still
    // running.
    explicit SharedMemoryOutput(std::string* text) : text_(text) {}
    bool Write(const char* data, std::size_t size) override {
        text_->append(data, size);
        return true;
    }
    bool Close() override { return true; }

  private:
    std::string* text_;
};

// Nine wells each carry one section with three records, so the counts below show for each kind
// which of its lines a poll comes before.
TEST_F(SectionsGolden, PendingEventsAreProcessedBeforeTheLinesThatAskForIt) {
    const double d = scan::EncodeDate(2020, 1, 2);
    for (std::int32_t wsn = 100; wsn <= 900; wsn += 100)
        AddSimpleWell(wsn);
    Records().SetCasing(100, std::vector<CasingData>(3), EditDate());
    Records().SetLiners(200, std::vector<LinerData>(3, LinerData{1, 2, d, 3, "", ""}), EditDate());
    Records().SetCement(300, std::vector<CementData>(3), EditDate());
    Records().SetPerforations(400, std::vector<PerfData>(3), EditDate());
    Records().SetPdTests(500, std::vector<PdTestData>(3), EditDate());
    Records().SetFmTests(600, std::vector<FmTestData>(3), EditDate());
    Records().SetShows(700, std::vector<ShowData>(3), EditDate());
    Records().SetCores(800, std::vector<CoreData>(3), EditDate());
    Project().AddLog(7, "GR");
    LogData gr;
    // 35 samples give three lines of ten and one of five.
    gr.samples.assign(35, 1.0);  // four LOGDATA lines
    Project().SetLogData(900, 7, gr, EditDate());
    AddChange(100, scan::kCasing);
    AddChange(200, scan::kLiner);
    AddChange(300, scan::kCement);
    AddChange(400, scan::kPerf);
    AddChange(500, scan::kPdTest);
    AddChange(600, scan::kFmTest);
    AddChange(700, scan::kShow);
    AddChange(800, scan::kCore);
    AddChange(900, scan::kLog, 7);

    // At every poll, note how many whole lines have been written.
    std::string text;
    std::vector<std::size_t> linesAtPoll;
    // Each poll stores the count of newlines so far, which is the index of the next line to be
    // written.
    log.SetPollHook([&](std::int64_t) {
        linesAtPoll.push_back(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
        return false;
    });
    // The opener ignores its arguments and hands the export an output that writes into text.
    RunExport([&](const std::string&, std::string*) {
        return std::make_unique<SharedMemoryOutput>(&text);
    });
    // A poll taken after all lines have been written has no next line and is counted as "<end>".
    const std::vector<std::string> lines = export_test::SplitCrLf(text);
    // The keyword of the line written next after each poll ("<end>" after the last).
    std::map<std::string, int> pollsBefore;
    // Each poll is counted under the keyword of the line written next.
    for (std::size_t n : linesAtPoll) {
        const std::string key = n < lines.size() ? Keywords({lines[n]}).front() : "<end>";
        ++pollsBefore[key];
    }
    // Three casing records with three polls before CASING lines, while liners and cement get none.
    EXPECT_EQ(pollsBefore["CASING"], 3);
    EXPECT_EQ(pollsBefore["LINER"], 0);
    EXPECT_EQ(pollsBefore["CEMENT"], 0);
    EXPECT_EQ(pollsBefore["PERF"], 3);
    EXPECT_EQ(pollsBefore["PDTESTA"], 3);
    EXPECT_EQ(pollsBefore["FMTESTA"], 3);
    EXPECT_EQ(pollsBefore["SHOW"], 3);
    EXPECT_EQ(pollsBefore["CORE"], 3);
    // The first LOGDATA line of the log gets no poll before it, and the LOGHDR line gets none
    // either.
    EXPECT_EQ(pollsBefore["LOGDATA"], 3);  // before each LOGDATA line after the first
    EXPECT_EQ(pollsBefore["LOGHDR"], 0);
    // The single five-sample line is the last one of the 35-sample log.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LOGDATA,1.0000,1.0000,1.0000,1.0000,1.0000"),
              1);
}

// ---- a failing write ends the sections ----

TEST_F(SectionsGolden, WriteFailureInsideALogEndsTheExport) {
    AddSimpleWell(100);
    Project().AddLog(7, "GR");
    LogData gr;
    // 1000 samples give 100 LOGDATA lines.
    gr.samples.assign(1000, 1.0);
    Project().SetLogData(100, 7, gr, EditDate());
    AddChange(100, scan::kLog, 7);
    // Count the lines of a complete export, then fail at each of the LOGDATA lines
    // and at LOGEND.
    std::int64_t writes = 0;
    // A first run counts the writes of a complete export, so the failure points can be placed from
    // its end.
    RunExport([&](const std::string&, std::string*) {
        return std::make_unique<export_test::CountingOutput>(&writes);
    });
    // More than 102 writes keeps writes - 101, the earliest failure point, at write 2 or later.
    ASSERT_GT(writes, 102);
    // Four failure points within the last 102 writes: at writes - 101, halfway back, at the next
    // to last write and at the last one; each run must leave the earlier file, log one error and
    // keep the change file as the scan wrote it.
    for (std::int64_t failAt : {writes - 101, writes - 50, writes - 1, writes}) {
        RerunExportOver("earlier\r\n", export_test::FailingOpener(failAt));
        EXPECT_EQ(KovText(), "earlier\r\n") << failAt;
        EXPECT_EQ(runErrors, 1) << failAt;
        EXPECT_EQ(ChangeFileText(), WrittenChangeText()) << "the change file is not rewritten";
    }
}

}  // namespace
