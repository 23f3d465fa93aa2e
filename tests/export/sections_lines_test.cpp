// Tests of the section lines of the well data file for surveys, casing, liners,
// cement, perforations, production and formation tests, shows, cores, tops, zone
// items, monthly production and logs, from record buffers filled by hand. They
// cover what a project cannot easily hold: counts beyond what a record holds,
// texts that fill their whole field, failing writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kovradb.h"
#include "project_builder_records.h"
#include "section_lines.h"
#include "sections_fixture.h"
#include "svcutil.h"

using namespace kovra;
using namespace scan::wdf;
using namespace sections_test;

namespace {

using kovra::NullValue;

constexpr double kDate1 = 45000.0;  // 2023-03-15
constexpr double kDate2 = 45001.5;  // 2023-03-16 12:00:00

// Concatenates n copies of s; any n of zero or less gives an empty string. The expected lines
// below use it to build runs of identical fields.
std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// ---- perforation status ----

struct StatusCase {
    // A raw status word as the record stores it. The comments in the table count bits from 1, so 1
    // << 1 is bit 2.
    std::int32_t word;
    const char* text;
};

// The table shows that only bits 2 to 7 are tested, in the order INACTIVE, OPENHOLE, BRIDGEPLUG,
// PROPOSED, SQUEEZED, JUNK. The lowest of them that is set picks the text. For example, 0x7E sets
// bits 2..7 and gives INACTIVE. A word with none of those bits set, such as 0 or 0xFFFFFF81, gives
// ACTIVE.
TEST(PerfStatusTextTest, FirstTestedBitDecides) {
    const StatusCase cases[] = {
        {0, "ACTIVE"},
        {1 << 0, "ACTIVE"},  // bit 1 is not tested
        {1 << 1, "INACTIVE"},
        {1 << 2, "OPENHOLE"},
        {1 << 3, "BRIDGEPLUG"},
        {1 << 4, "PROPOSED"},
        {1 << 5, "SQUEEZED"},
        {1 << 6, "JUNK"},
        {1 << 7, "ACTIVE"},  // bit 8 is not tested
        {(1 << 1) | (1 << 3), "INACTIVE"},
        {(1 << 2) | (1 << 6), "OPENHOLE"},
        {(1 << 4) | (1 << 5) | (1 << 6), "PROPOSED"},
        {0x7E, "INACTIVE"},
        {-1, "INACTIVE"},                                    // every bit set
        {static_cast<std::int32_t>(0xFFFFFF81u), "ACTIVE"},  // bits 1 and 8..32 only
    };
    // The word is streamed into the failure message so a mismatch names the case.
    for (const StatusCase& c : cases)
        EXPECT_STREQ(PerfStatusText(c.word), c.text) << "word " << c.word;
    // The builder's bit numbering agrees with the status texts.
    EXPECT_STREQ(PerfStatusText(PerfStatusWord(PerfBridgePlug)), "BRIDGEPLUG");
    // JUNK is the last tested bit, so this also requires the builder's word for PerfJunk to set
    // none of bits 2 to 6.
    EXPECT_STREQ(PerfStatusText(PerfStatusWord(PerfJunk)), "JUNK");
}

// ---- survey ----

TEST(SurveyLinesTest, HeaderLineWithAndWithoutFlag) {
    Harness h;
    unsigned char* hdr = h.st->Rec.SurveyHdr;
    SetI(hdr, SurveyHdrRec::F1, 3);
    SetI(hdr, SurveyHdrRec::F2, -7);
    // The quotes and comma in the remark come out inside the surrounding quotes exactly as stored.
    SetT(hdr, SurveyHdrRec::Remarks, SurveyHdrRec::RemarksW, "gyro \"A\", run 2");
    SetI(hdr, SurveyHdrRec::FlagWord, SurveyFlagLongForm);
    // The third field of the line comes from the bool passed in, not from the stored word. With
    // the flag reported set it is 2. After the word is set to 2, the flag is reported clear and
    // the field is 0.
    EXPECT_TRUE(SurveyFlagSet(*h.st));
    WriteSurveyLine(*h.st, SurveyFlagSet(*h.st));
    SetI(hdr, SurveyHdrRec::FlagWord, 2);  // another flag only
    EXPECT_FALSE(SurveyFlagSet(*h.st));
    WriteSurveyLine(*h.st, SurveyFlagSet(*h.st));
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "SURVEY,3,-7,2,\"gyro \"A\", run 2\"",
                             "SURVEY,3,-7,0,\"gyro \"A\", run 2\"",
                         }));
}

TEST(SurveyLinesTest, StationLongAndShortForms) {
    Harness h;
    // The values show the station formats. 1000.005 becomes 1000.01 and 999.994 becomes 999.99.
    // -12.5 becomes -12.50 with two decimals. NullValue is spelled 1E30. The fifth value gets four
    // decimals, giving 3.1416.
    const double v[6] = {1000.005, 999.994, -12.5, NullValue, 3.14159265, 135.0};
    // the survey writer fills the azimuth text before it writes the station line
    svc::CNUMTOAZM(v[5], h.st->Text.AzimuthText);
    // The long form adds the fifth value and the quoted azimuth text, which must already be in the
    // azimuth text buffer. The short form stops after four values.
    WriteSurveyStationLine(*h.st, true, v);
    WriteSurveyStationLine(*h.st, false, v);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "SURVREC,1000.01,999.99,-12.50,1E30,3.1416,\"S45.00E\"",
                             "SURVREC,1000.01,999.99,-12.50,1E30",
                         }));
}

// ---- casing, liner, cement ----

TEST(TabularLinesTest, CasingLine) {
    Harness h;
    unsigned char* r = h.st->Rec.Casing;
    // 1523.456 becomes 1523.46. The second field uses four decimals, so NullValue there is spelled
    // 1E0030. -0.001 rounds to 0.00 with no sign. An empty text is written as "".
    SetF(r, CasingRec::F1, 1523.456);
    SetF(r, CasingRec::F2, NullValue);
    SetT(r, CasingRec::F3, CasingRec::F3W, "J-55");
    SetF(r, CasingRec::F4, -0.001);
    SetT(r, CasingRec::F5, CasingRec::F5W, "");
    SetT(r, CasingRec::F6, CasingRec::F6W, "set, \"cemented\"; ok");
    WriteCasingLine(*h.st);
    EXPECT_EQ(h.Line(), "CASING,1523.46,1E0030,\"J-55\",0.00,\"\",\"set, \"cemented\"; ok\"");
}

TEST(TabularLinesTest, CasingTextsFillingTheirFieldStopAtTheWidth) {
    Harness h;
    unsigned char* r = h.st->Rec.Casing;
    // Zeroing the record makes every number print as zero. FillT then writes the texts without a
    // terminating zero byte. The expected 21, 21 and 201 characters show that the writer stops
    // after a fixed count per field and never reads on into the next field.
    std::memset(r, 0, CasingRec::Size);
    FillT(r, CasingRec::F3, CasingRec::F3W, 'a');
    FillT(r, CasingRec::F5, CasingRec::F5W, 'b');
    FillT(r, CasingRec::F6, CasingRec::F6W, 'c');
    WriteCasingLine(*h.st);
    EXPECT_EQ(h.Line(), "CASING,0.00,0.0000,\"" + std::string(21, 'a') + "\",0.00,\"" +
                            std::string(21, 'b') + "\",\"" + std::string(201, 'c') + "\"");
}

TEST(TabularLinesTest, LinerDateEmptyForNullValueAfterADatedLiner) {
    Harness h;
    unsigned char* r = h.st->Rec.Liner;
    SetF(r, LinerRec::F1, 2000);
    SetF(r, LinerRec::F2, 2500.125);
    // With a date the field is written as a quoted date. The second call clears the date, giving
    // "", so nothing from the first line carries over.
    SetF(r, LinerRec::Date, kDate1);
    // The fourth field has three decimals: 4.5 becomes 4.500, and NullValue in this field is
    // spelled 1E030.
    SetF(r, LinerRec::F4, 4.5);
    SetT(r, LinerRec::F5, LinerRec::F5W, "slotted");
    SetT(r, LinerRec::F6, LinerRec::F6W, "remark");
    WriteLinerLine(*h.st);
    SetF(r, LinerRec::Date, NullValue);
    SetF(r, LinerRec::F4, NullValue);
    WriteLinerLine(*h.st);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "LINER,2000.00,2500.13,\"2023-03-15\",4.500,\"slotted\",\"remark\"",
                             "LINER,2000.00,2500.13,\"\",1E030,\"slotted\",\"remark\"",
                         }));
}

TEST(TabularLinesTest, CementLine) {
    Harness h;
    unsigned char* r = h.st->Rec.Cement;
    // 0.125 is exact in binary, so 0.13 and -0.13 show that a tie rounds away from zero for both
    // signs.
    SetF(r, CementRec::F1, 0.125);
    SetF(r, CementRec::F2, -0.125);
    // The half-day fraction of kDate2 adds a 12:00:00 time to the written date. A whole-number
    // date, as in the liner test, is written without a time.
    SetF(r, CementRec::Date, kDate2);
    SetT(r, CementRec::F4, CementRec::F4W, "class G");
    WriteCementLine(*h.st);
    SetF(r, CementRec::Date, NullValue);
    SetT(r, CementRec::F4, CementRec::F4W, "");
    WriteCementLine(*h.st);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "CEMENT,0.13,-0.13,\"2023-03-16 12:00:00\",\"class G\"",
                             "CEMENT,0.13,-0.13,\"\",\"\"",
                         }));
}

// ---- perforations ----

void FillPerf(unsigned char* r) {
    // OPENHOLE and JUNK are both set, and OPENHOLE is written because it is the lower tested bit.
    SetI(r, PerfRec::Status, PerfStatusWord(PerfOpenHole) | PerfStatusWord(PerfJunk));
    SetI(r, PerfRec::F6, 48);
    SetF(r, PerfRec::Date4, kDate1);
    SetF(r, PerfRec::Date5, kDate2);
    SetF(r, PerfRec::F2, 1500);
    SetF(r, PerfRec::F3, 1512.25);
    // A value this small is written in general form as 1E-005.
    SetF(r, PerfRec::F7, 0.00001);
    // F9 is set before F8 but written after it, so the line's order comes from the writer, not
    // from the order of these calls.
    SetT(r, PerfRec::F9, PerfRec::F9W, "jet");
    SetT(r, PerfRec::F8, PerfRec::F8W, "Morrow");
    SetT(r, PerfRec::F11, PerfRec::F11W, "last field");
    // The CR LF pair in this remark is written as the two characters \n. The inner quotes are kept
    // as they are.
    SetT(r, PerfRec::F10, PerfRec::F10W, "line one\r\nline \"two\"");
}

// The perforation line is written in this order: status, then the two depths as quoted general
// numbers, then both dates. F6 follows as an unquoted integer, then F7 quoted, then the four
// texts.
TEST(PerfLineTest, AllFieldsInOrder) {
    Harness h;
    unsigned char* r = h.st->Rec.Perf;
    FillPerf(r);
    WritePerfLine(*h.st);
    EXPECT_EQ(h.Line(),
              "PERF,\"OPENHOLE\",\"1500\",\"1512.25\",\"2023-03-15\",\"2023-03-16 "
              "12:00:00\",48,\"1E-005\",\"Morrow\",\"jet\","
              "\"line one\\nline \"two\"\",\"last field\"");
}

TEST(TabularLinesTest, LineBreaksInPlainTextFieldsAreBlanks) {
    // CR, LF and CR LF in the casing remarks and grade: each byte is a blank, so the
    // CASING line stays one line of the file
    struct Case {
        const char* text;
        const char* written;
    };
    // The last case shows that leading and trailing breaks become blanks that are kept. The plain
    // fields are never trimmed.
    const Case cases[] = {
        {"set\rcemented", "set cemented"},
        {"set\ncemented", "set cemented"},
        {"set\r\ncemented", "set  cemented"},
        {"\r\nset\n\r", "  set  "},
    };
    for (const Case& c : cases) {
        // Each case gets its own Harness, so the captured output holds only that case's single
        // line.
        Harness h;
        unsigned char* r = h.st->Rec.Casing;
        SetF(r, CasingRec::F1, 10);
        SetF(r, CasingRec::F2, 20);
        SetT(r, CasingRec::F3, CasingRec::F3W, "J\n55");
        SetF(r, CasingRec::F4, 7);
        SetT(r, CasingRec::F5, CasingRec::F5W, "");
        SetT(r, CasingRec::F6, CasingRec::F6W, c.text);
        WriteCasingLine(*h.st);
        EXPECT_EQ(h.Lines(),
                  (std::vector<std::string>{"CASING,10.00,20.0000,\"J 55\",7.00,\"\",\"" +
                                            std::string(c.written) + "\""}))
            << c.text;
    }
    // the perforation remarks keep their own encoding of line breaks
    Harness h;
    FillPerf(h.st->Rec.Perf);
    // F8 is a plain field, so its CR LF pair becomes two blanks, just as in the casing line.
    SetT(h.st->Rec.Perf, PerfRec::F8, PerfRec::F8W, "Mor\r\nrow");
    // In this remark a lone CR is written as \r, a lone LF as \l, and a CR LF pair as \n.
    SetT(h.st->Rec.Perf, PerfRec::F10, PerfRec::F10W, "a\rb\nc\r\nd");
    WritePerfLine(*h.st);
    EXPECT_EQ(h.Lines(),
              (std::vector<std::string>{
                  "PERF,\"OPENHOLE\",\"1500\",\"1512.25\",\"2023-03-15\",\"2023-03-16 12:00:00\","
                  "48,\"1E-005\",\"Mor  row\",\"jet\",\"a\\rb\\lc\\nd\",\"last field\""}));
}

TEST(PerfLineTest, AbsentNumbersAndSecondDate) {
    Harness h;
    unsigned char* r = h.st->Rec.Perf;
    FillPerf(r);
    // A status word of 0 gives ACTIVE. A negative F6 is written as it is, -3.
    SetI(r, PerfRec::Status, 0);
    SetI(r, PerfRec::F6, -3);
    // Absent numbers and an absent second date are written as empty quoted fields, not spelled as
    // 1E30.
    SetF(r, PerfRec::F2, NullValue);
    SetF(r, PerfRec::F3, NullValue);
    SetF(r, PerfRec::F7, NullValue);
    SetF(r, PerfRec::Date5, NullValue);
    SetT(r, PerfRec::F10, PerfRec::F10W, "");
    WritePerfLine(*h.st);
    EXPECT_EQ(h.Line(),
              "PERF,\"ACTIVE\",\"\",\"\",\"2023-03-15"
              "\",\"\",-3,\"\",\"Morrow\",\"jet\",\"\",\"last field\"");
}

// ---- production tests ----

void FillTreatment(unsigned char* pd, int k, const std::string& name, double v) {
    namespace T = PdTestRec::Treat;
    // Entries are numbered from 1. Entry k starts TreatSize bytes after entry k-1, and entry 1
    // starts at TreatBase.
    unsigned char* e = pd + PdTestRec::TreatBase + PdTestRec::TreatSize * (k - 1);
    // Each numeric field gets v plus a distinct step, so a field read from the wrong slot produces
    // a different line. F11 holds the entry number.
    SetT(e, T::F1, T::F1W, name);
    SetF(e, T::F2, v);
    SetF(e, T::F3, v + 1);
    SetF(e, T::F4, v + 2);
    SetT(e, T::F5, T::F5W, "f5");
    SetT(e, T::F6, T::F6W, "f6");
    SetF(e, T::F7, v + 3);
    SetT(e, T::F8, T::F8W, "f8");
    SetT(e, T::F9, T::F9W, "f9");
    SetF(e, T::F10, v + 4);
    SetI(e, T::F11, k);
    SetT(e, T::F12, T::F12W, "f12");
    SetF(e, T::F13, v + 5);
}

std::string TreatLine(const std::string& name, double v, int k) {
    // The expected line uses the same GeneralNumber formatting. This test therefore checks the
    // order and quoting of the fields, not the number formatting. The entry number is the only
    // unquoted field.
    auto g = [](double x) { return "\"" + GeneralNumber(x) + "\""; };
    return "TREAT,\"" + name + "\"," + g(v) + "," + g(v + 1) + "," + g(v + 2) + ",\"f5\",\"f6\"," +
           g(v + 3) + ",\"f8\",\"f9\"," + g(v + 4) + "," + std::to_string(k) + ",\"f12\"," +
           g(v + 5);
}

void FillPdTest(unsigned char* r) {
    // Zeroing also leaves the treatment count at 0, so no TREAT lines follow unless a test sets
    // the count.
    std::memset(r, 0, PdTestRec::Size);
    SetF(r, PdTestRec::ADate, kDate1);
    SetF(r, PdTestRec::AF2, 1000);
    SetF(r, PdTestRec::AF3, 1010.5);
    SetF(r, PdTestRec::AF6, 0.25);
    // In the A line, this NullValue and the empty text in AF9 both become "". 2.5e20 becomes
    // "2.5E020".
    SetF(r, PdTestRec::AF8, NullValue);
    SetF(r, PdTestRec::AF10, 2.5e20);
    SetT(r, PdTestRec::AF1, PdTestRec::AF1W, "PT-1");
    SetT(r, PdTestRec::AF5, PdTestRec::AF5W, "Dakota");
    SetT(r, PdTestRec::AF7, PdTestRec::AF7W, "BOPD");
    SetT(r, PdTestRec::AF9, PdTestRec::AF9W, "");
    SetT(r, PdTestRec::AF11, PdTestRec::AF11W, "MCF");
    SetT(r, PdTestRec::AF12, PdTestRec::AF12W, "flowed");
    // B field i+1 holds the value i+1, so the PDTESTB line must read 1 to 12 in order.
    const int bOffsets[12] = {PdTestRec::BF1, PdTestRec::BF2,  PdTestRec::BF3,  PdTestRec::BF4,
                              PdTestRec::BF5, PdTestRec::BF6,  PdTestRec::BF7,  PdTestRec::BF8,
                              PdTestRec::BF9, PdTestRec::BF10, PdTestRec::BF11, PdTestRec::BF12};
    for (int i = 0; i < 12; ++i)
        SetF(r, bOffsets[i], i + 1);  // field i+1 holds i+1
}

TEST(PdTestLinesTest, FirstTwoLinesAndTheFieldFiveSixOrder) {
    Harness h;
    unsigned char* r = h.st->Rec.PdTest;
    FillPdTest(r);
    // Offsets 96 and 104 as the record holds them: field 6 at 96, field 5 at 104.
    EXPECT_EQ(GetFloat64(r, 104), 5.0);
    EXPECT_EQ(GetFloat64(r, 96), 6.0);
    // The B line prints 5 before 6 even though field 6 lies at the lower offset. The writer
    // therefore follows field order, not offset order.
    WritePdTestLines(*h.st);
    EXPECT_EQ(h.Lines(),
              (std::vector<std::string>{
                  "PDTESTA,\"PT-1\",\"1000\",\"1010.5\",\"2023-03-15"
                  "\",\"Dakota\",\"0.25\",\"BOPD\",\"\",\"\",\"2.5E020\",\"MCF\",\"flowed\"",
                  "PDTESTB,\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\","
                  "\"12\"",
              }));
}

TEST(PdTestLinesTest, AllNumbersAbsent) {
    Harness h;
    unsigned char* r = h.st->Rec.PdTest;
    std::memset(r, 0, PdTestRec::Size);
    // Every 8-byte slot from ADate up to AF1 is set to NullValue. The all-empty A and B lines show
    // that this range holds all the numbers of both lines.
    for (int off = PdTestRec::ADate; off < PdTestRec::AF1; off += 8)
        SetF(r, off, NullValue);
    WritePdTestLines(*h.st);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "PDTESTA" + Repeat(",\"\"", 12),
                             "PDTESTB" + Repeat(",\"\"", 12),
                         }));
}

TEST(PdTestLinesTest, TreatmentCounts) {
    struct Case {
        std::int32_t count;
        int written;
    };
    // Counts are clamped. Zero or negative writes no entries. Above MaxTreat, which the cases show
    // to be 20, the count is cut to 20, including 1000000.
    const Case cases[] = {{0, 0}, {-5, 0}, {1, 1}, {3, 3}, {20, 20}, {21, 20}, {1000000, 20}};
    for (const Case& c : cases) {
        Harness h;
        unsigned char* r = h.st->Rec.PdTest;
        FillPdTest(r);
        // All entries are filled, so each written line can be compared whatever the count is.
        for (int k = 1; k <= PdTestRec::MaxTreat; ++k)
            FillTreatment(r, k, "T" + std::to_string(k), 100.0 * k);
        SetI(r, PdTestRec::TreatCount, c.count);
        WritePdTestLines(*h.st);
        const std::vector<std::string> lines = h.Lines();
        // This is an ASSERT so the indexing below never runs past the end. Indexes 0 and 1 are the
        // A and B lines, so entry k is at index k+1.
        ASSERT_EQ(lines.size(), 2u + c.written) << "count " << c.count;
        for (int k = 1; k <= c.written; ++k)
            EXPECT_EQ(lines[1 + k], TreatLine("T" + std::to_string(k), 100.0 * k, k));
    }
}

TEST(PdTestLinesTest, TreatmentWithAbsentNumbersAndFullTexts) {
    Harness h;
    unsigned char* r = h.st->Rec.PdTest;
    FillPdTest(r);
    namespace T = PdTestRec::Treat;
    // The last entry: its texts fill their fields and the last one runs to the
    // record's end.
    unsigned char* e = r + PdTestRec::TreatBase + PdTestRec::TreatSize * 19;
    // A name that fills its field comes out as 9 characters, and F12 filled the same way comes out
    // as 7.
    FillT(e, T::F1, T::F1W, 'n');
    for (int off : {T::F2, T::F3, T::F4, T::F7, T::F10, T::F13})
        SetF(e, off, NullValue);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int. The writer
    // prints the minimum value unchanged.
    SetI(e, T::F11, -2147483647 - 1);
    SetT(e, T::F5, T::F5W, "");
    SetT(e, T::F6, T::F6W, "");
    SetT(e, T::F8, T::F8W, "");
    SetT(e, T::F9, T::F9W, "");
    FillT(e, T::F12, T::F12W, 'z');
    SetI(r, PdTestRec::TreatCount, 20);
    WritePdTestLines(*h.st);
    const std::vector<std::string> lines = h.Lines();
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines.back(),
              "TREAT,\"nnnnnnnnn\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
              "-2147483648,\"zzzzzzz\",\"\"");
}

// ---- formation tests ----

void FillFmTest(unsigned char* r) {
    std::memset(r, 0, FmTestRec::Size);
    // An absent date is written as "" in the fourth field of the FMTESTA line.
    SetF(r, FmTestRec::ADate, NullValue);
    SetF(r, FmTestRec::AF2, 1200);
    SetF(r, FmTestRec::AF3, 1230);
    const int a[] = {FmTestRec::AF6,  FmTestRec::AF7,  FmTestRec::AF8, FmTestRec::AF9,
                     FmTestRec::AF10, FmTestRec::AF11, FmTestRec::AF12};
    // AF6..AF12 hold 6..12, so each written number names its field.
    for (int i = 0; i < 7; ++i)
        SetF(r, a[i], 6 + i);
    SetF(r, FmTestRec::BF1, 0.5);
    SetF(r, FmTestRec::BF2, NullValue);
    SetT(r, FmTestRec::AF1, FmTestRec::AF1W, "DST 1");
    SetT(r, FmTestRec::AF5, FmTestRec::AF5W, "Morrow");
    SetT(r, FmTestRec::BF3, FmTestRec::BF3W, "b3");
    SetT(r, FmTestRec::BF4, FmTestRec::BF4W, "");
    SetT(r, FmTestRec::BF5, FmTestRec::BF5W, "b5");
    SetT(r, FmTestRec::BF6, FmTestRec::BF6W, "open 60 min");
}

void FillRecovery(unsigned char* fm, int k, double v, const std::string& t2,
                  const std::string& t3) {
    // Recovery entry k is located by the same scheme as treatments: RecovBase plus (k-1) entry
    // sizes.
    unsigned char* e = fm + FmTestRec::RecovBase + FmTestRec::RecovSize * (k - 1);
    SetF(e, FmTestRec::Recov::F1, v);
    SetT(e, FmTestRec::Recov::F2, FmTestRec::Recov::F2W, t2);
    SetT(e, FmTestRec::Recov::F3, FmTestRec::Recov::F3W, t3);
}

TEST(FmTestLinesTest, FirstTwoLinesAndRecoveries) {
    Harness h;
    unsigned char* r = h.st->Rec.FmTest;
    FillFmTest(r);
    // In a RECOV line an absent value is an empty unquoted field (",,"). A present value has two
    // decimals, so -0.005 becomes -0.01.
    FillRecovery(r, 1, NullValue, "FT", "mud");
    FillRecovery(r, 2, 12.5, "BBL", "oil cut mud");
    FillRecovery(r, 3, -0.005, "", "");
    SetI(r, FmTestRec::RecovCount, 3);
    WriteFmTestLines(*h.st);
    EXPECT_EQ(h.Lines(),
              (std::vector<std::string>{
                  "FMTESTA,\"DST 1\",\"1200\",\"1230\",\"\",\"Morrow\",\"6\",\"7\",\"8\",\"9\","
                  "\"10\",\"11\",\"12\"",
                  "FMTESTB,\"0.5\",\"\",\"b3\",\"\",\"b5\",\"open 60 min\"",
                  "RECOV,,\"FT\",\"mud\"",
                  "RECOV,12.50,\"BBL\",\"oil cut mud\"",
                  "RECOV,-0.01,\"\",\"\"",
              }));
}

TEST(FmTestLinesTest, RecoveryCounts) {
    struct Case {
        std::int32_t count;
        int written;
    };
    // A count of zero or below writes none. Any count above 51, up to the int maximum, writes
    // exactly 51.
    const Case cases[] = {{0, 0}, {-1, 0}, {2, 2}, {51, 51}, {52, 51}, {2147483647, 51}};
    for (const Case& c : cases) {
        Harness h;
        unsigned char* r = h.st->Rec.FmTest;
        FillFmTest(r);
        for (int k = 1; k <= FmTestRec::MaxRecov; ++k)
            FillRecovery(r, k, k, "U" + std::to_string(k), "D" + std::to_string(k));
        // The last entry's text runs to the record's last byte.
        if (c.count >= 51)
            FillT(r, FmTestRec::RecovBase + FmTestRec::RecovSize * 50 + FmTestRec::Recov::F3,
                  FmTestRec::Recov::F3W, 'x');
        SetI(r, FmTestRec::RecovCount, c.count);
        WriteFmTestLines(*h.st);
        const std::vector<std::string> lines = h.Lines();
        ASSERT_EQ(lines.size(), 2u + c.written) << "count " << c.count;
        for (int k = 1; k <= c.written; ++k) {
            const std::string last = (k == 51) ? std::string(21, 'x') : "D" + std::to_string(k);
            // Entry k holds the value k, so its line begins RECOV,k.00.
            EXPECT_EQ(lines[1 + k], "RECOV," + std::to_string(k) + ".00,\"U" + std::to_string(k) +
                                        "\",\"" + last + "\"");
        }
    }
}

// ---- shows, cores ----

TEST(ShowLineTest, TrimmedTextAndFlagBits) {
    struct Case {
        std::string text;
        std::int32_t flags;
        std::string expected;
    };
    // Blanks and control characters are trimmed from both ends, so a text made only of them
    // becomes "". Bytes above 127, like 0xE9, are kept. Only the low four flag bits are written,
    // as 0/1 fields. 0x10 | 2 gives 0,1,0,0, and -1 gives all ones.
    const Case cases[] = {
        {"  oil show \t", ShowFlagWord(true, false, true, false),
         "SHOW,\"oil show\",\"1500\",\"\",1,0,1,0"},
        {"", 0, "SHOW,\"\",\"1500\",\"\",0,0,0,0"},
        {" \r\n\x01 ", 0xF, "SHOW,\"\",\"1500\",\"\",1,1,1,1"},
        {"\xE9t\xE9 ", 0x10 | 2, "SHOW,\"\xE9t\xE9\",\"1500\",\"\",0,1,0,0"},
        {"a \"b\", c", -1, "SHOW,\"a \"b\", c\",\"1500\",\"\",1,1,1,1"},
    };
    for (const Case& c : cases) {
        Harness h;
        unsigned char* r = h.st->Rec.Show;
        SetT(r, ShowRec::F1, ShowRec::F1W, c.text);
        SetF(r, ShowRec::F2, 1500);
        SetF(r, ShowRec::F3, NullValue);
        SetI(r, ShowRec::Flags, c.flags);
        WriteShowLine(*h.st);
        EXPECT_EQ(h.Line(), c.expected) << "text [" << c.text << "]";
    }
}

TEST(ShowLineTest, TrimHelper) {
    EXPECT_EQ(TrimControlAndBlanks("   "), "");
    EXPECT_EQ(TrimControlAndBlanks(" a b "), "a b");
    // The explicit length keeps the NUL bytes in the view. Trimming treats them as control
    // characters and removes them from both ends.
    EXPECT_EQ(TrimControlAndBlanks(std::string_view("\0x\0", 3)), "x");
}

TEST(CoreLineTest, DateFieldFormedPerRecord) {
    Harness h;
    unsigned char* r = h.st->Rec.Core;
    SetT(r, CoreRec::F1, CoreRec::F1W, "C1");
    SetT(r, CoreRec::F2, CoreRec::F2W, "Dakota");
    SetF(r, CoreRec::F3, 1800);
    SetF(r, CoreRec::F4, 1860.75);
    // The second call changes only the date to NullValue. The date field becomes "" while every
    // other field repeats unchanged.
    SetF(r, CoreRec::Date, kDate1);
    SetF(r, CoreRec::F6, NullValue);
    SetT(r, CoreRec::F7, CoreRec::F7W, "sandstone");
    SetT(r, CoreRec::F8, CoreRec::F8W, "whole");
    SetT(r, CoreRec::F9, CoreRec::F9W, "good");
    WriteCoreLine(*h.st);
    SetF(r, CoreRec::Date, NullValue);
    WriteCoreLine(*h.st);
    EXPECT_EQ(h.Lines(),
              (std::vector<std::string>{
                  "CORE,\"C1\",\"Dakota\",\"1800\",\"1860.75\",\"2023-03-15"
                  "\",\"\",\"sandstone\",\"whole\",\"good\"",
                  "CORE,\"C1\",\"Dakota\",\"1800\",\"1860.75\",\"\",\"\",\"sandstone\",\"whole\","
                  "\"good\"",
              }));
}

// ---- tops and zone items ----

void FillZone(Harness& h, char kind, double value, const std::string& text,
              const std::string& remarks) {
    SetT(h.st->Rec.ZoneDef, ZoneDefRec::Name, ZoneDefRec::NameW, "Pressures");
    // The kind is stored as a raw byte. The zone-item writer chooses how to write the value from
    // this byte.
    h.st->Rec.ZoneFieldDef[ZoneFieldDefRec::Kind] = static_cast<unsigned char>(kind);
    SetT(h.st->Rec.ZoneFieldDef, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW, "Item A");
    SetT(h.st->Rec.ZoneFieldDef, ZoneFieldDefRec::Short, ZoneFieldDefRec::ShortW, "IA");
    SetF(h.st->Rec.ZData, ZDataRec::Value, value);
    SetT(h.st->Rec.ZData, ZDataRec::Text, ZDataRec::TextW, text);
    SetT(h.st->Rec.ZData, ZDataRec::Remarks, ZDataRec::RemarksW, remarks);
}

TEST(ZoneLinesTest, EmptyRecordOnlyWhenValueAndBothTextsAbsent) {
    struct Case {
        double value;
        const char* text;
        const char* remarks;
        bool empty;
    };
    // The record counts as empty only for exactly NullValue with both texts empty. 0.0 and
    // -NullValue count as present values.
    const Case cases[] = {
        {NullValue, "", "", true},   {0.0, "", "", false},        {NullValue, "x", "", false},
        {NullValue, "", "r", false}, {-NullValue, "", "", false},
    };
    for (const Case& c : cases) {
        Harness h;
        FillZone(h, 'Z', c.value, c.text, c.remarks);
        EXPECT_EQ(ZoneDataEmpty(*h.st), c.empty) << c.value << " [" << c.text << "]";
    }
}

TEST(ZoneLinesTest, TopAlwaysWritesTheGeneralNumber) {
    Harness h;
    // TOP writes the value as a general number even for kind 'D', so 1234.5 is not turned into a
    // date. A lone LF in the remarks is written as \l.
    FillZone(h, 'D', 1234.5, "fault", "top \"picked\"\nagain");
    WriteTopLine(*h.st);
    FillZone(h, 'Z', NullValue, "eroded", "");
    WriteTopLine(*h.st);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "TOP,\"Item A\",\"IA\",\"1234.5\",\"fault\","
                             "\"top \"picked\"\\lagain\"",
                             "TOP,\"Item A\",\"IA\",\"\",\"eroded\",\"\"",
                         }));
}

TEST(ZoneLinesTest, ZoneItemValueByKind) {
    struct Case {
        char kind;
        double value;
        std::string valueText;
    };
    // 'Z' writes a general number and 'D' writes a date. Any other byte, including lowercase 'z'
    // and zero, leaves the value field empty. The zone name is written unquoted.
    const Case cases[] = {
        {'Z', 1234.5, "1234.5"}, {'Z', NullValue, ""},     {'D', kDate1, "2023-03-15"},
        {'D', NullValue, ""},    {'T', 1234.5, ""},        {'z', 1234.5, ""},
        {'\0', 1234.5, ""},      {'Z', 0.00001, "1E-005"},
    };
    for (const Case& c : cases) {
        Harness h;
        FillZone(h, c.kind, c.value, "t", "r");
        WriteZoneItemLine(*h.st);
        EXPECT_EQ(h.Line(),
                  "ZONEITEM,Pressures,\"Item A\",\"IA\",\"" + c.valueText + "\",\"t\",\"r\"")
            << "kind " << static_cast<int>(c.kind);
    }
}

// ---- production ----

TEST(ProdLineTest, AbsentMonthsAndNullValue) {
    Harness h;
    SetT(h.st->Rec.ProdDef, ProdDefRec::Name, ProdDefRec::NameW, "OIL");
    for (int m = 1; m <= 12; ++m)
        SetF(h.st->Rec.ProdYear, ProdYearRec::Month1 + 8 * (m - 1), 10.5);
    // Only -NullValue leaves a month empty and unquoted. Here that is the first and last months,
    // so the line ends with a comma.
    SetF(h.st->Rec.ProdYear, ProdYearRec::Month1, -NullValue);
    SetF(h.st->Rec.ProdYear, ProdYearRec::Month1 + 8 * 11, -NullValue);
    WriteProdLine(*h.st, 2019);
    // NullValue itself is printed as 1E030. -1.5e19 switches to exponent form. The value near
    // -1e15 is printed in fixed form with three decimals.
    SetF(h.st->Rec.ProdYear, ProdYearRec::Month1 + 8 * 5, NullValue);
    SetF(h.st->Rec.ProdYear, ProdYearRec::Month1 + 8 * 6, -1.5e19);
    SetF(h.st->Rec.ProdYear, ProdYearRec::Month1 + 8 * 7, -999999999999999.9995);
    // The year argument is written as given, even when it is -1.
    WriteProdLine(*h.st, -1);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{
                             "PROD,\"OIL\",2019,," + Repeat("10.500,", 10),
                             "PROD,\"OIL\",-1,,10.500,10.500,10.500,10.500,1E030,-1.5E019,"
                             "-1000000000000000.000,10.500,10.500,10.500,",
                         }));
}

// ---- logs ----

TEST(LogLinesTest, HeaderEndsWithAnEmptyQuotedField) {
    Harness h;
    SetT(h.st->Rec.LogDef, LogDefRec::Name, LogDefRec::NameW, "GR");
    unsigned char* hdr = h.st->Rec.LogDataHdr;
    SetI(hdr, LogDataHdrRec::SampleCount, 25);
    SetI(hdr, LogDataHdrRec::Field6, 2);
    SetF(hdr, LogDataHdrRec::Top, 1000);
    SetF(hdr, LogDataHdrRec::Base, NullValue);
    SetF(hdr, LogDataHdrRec::Step, 0.5);
    WriteLogHeaderLine(*h.st);
    // The header order is name, sample count, top with three decimals, base (NullValue spelled
    // 1E030), step with five decimals, Field6, and then the empty quoted field.
    EXPECT_EQ(h.Line(), "LOGHDR,\"GR\",25,1000.000,1E030,0.50000,2,\"\"");
}

TEST(LogLinesTest, TenSamplesPerLineAndAbsentSamples) {
    struct Case {
        int count;
        std::vector<std::string> lines;
    };
    std::vector<double> samples;
    for (int j = 0; j < 25; ++j)
        samples.push_back(j + 0.5);
    samples[12] = -999.25;  // the absent-sample value
    const std::string l10 =
        "LOGDATA,0.5000,1.5000,2.5000,3.5000,4.5000,5.5000,6.5000,7.5000,"
        "8.5000,9.5000";
    // Samples are written ten per LOGDATA line with four decimals. A sample equal to the absent
    // value becomes "". LOGEND always closes the list, even when there are no samples.
    const Case cases[] = {
        {0, {"LOGEND"}},
        {1, {"LOGDATA,0.5000", "LOGEND"}},
        {10, {l10, "LOGEND"}},
        {11, {l10, "LOGDATA,10.5000", "LOGEND"}},
        {25,
         {l10,
          "LOGDATA,10.5000,11.5000,\"\",13.5000,14.5000,15.5000,16.5000,17.5000,18.5000,"
          "19.5000",
          "LOGDATA,20.5000,21.5000,22.5000,23.5000,24.5000", "LOGEND"}},
    };
    for (const Case& c : cases) {
        Harness h;
        WriteLogDataLines(*h.st, samples.data(), c.count, -999.25);
        EXPECT_EQ(h.Lines(), c.lines) << c.count << " samples";
        // Pending events are processed before each LOGDATA line after the first.
        const std::int64_t dataLines = static_cast<std::int64_t>(c.lines.size()) - 1;
        // For example, 25 samples make three data lines and two polls. Ten or fewer samples make
        // at most one data line and no polls.
        EXPECT_EQ(h.log.PollCount(), dataLines > 1 ? dataLines - 1 : 0) << c.count;
    }
}

TEST(LogLinesTest, NullValueSampleIsWrittenInExponentForm) {
    Harness h;
    const double s[3] = {NullValue, -0.00005, 1e30};
    // With -999.25 as the absent value, NullValue is printed as 1E0030, and -0.00005 rounds to
    // -0.0001.
    WriteLogDataLines(*h.st, s, 2, -999.25);
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{"LOGDATA,1E0030,-0.0001", "LOGEND"}));
    // Clears the captured lines, so the next expectation sees only the second call.
    h.Clear();
    // With NullValue as the absent value, both the NullValue sample and the 1e30 sample are
    // written as "".
    WriteLogDataLines(*h.st, s, 3, NullValue);  // NullValue as the absent value
    EXPECT_EQ(h.Lines(), (std::vector<std::string>{"LOGDATA,\"\",-0.0001,\"\"", "LOGEND"}));
}

// ---- write failures ----

TEST(SectionWriteFailureTest, LaterLinesAreDroppedAndTheWriterStaysFailed) {
    for (int failAt = 1; failAt <= 4; ++failAt) {
        Harness h;
        // The output's write number failAt fails. Writing 100 samples makes ten data lines plus
        // LOGEND, so every tried failure point falls inside the run.
        h.out.failAtWrite = failAt;
        std::vector<double> samples(100, 1.0);
        WriteLogDataLines(*h.st, samples.data(), 100, -999.25);
        EXPECT_TRUE(h.st->Out.Failed()) << failAt;
        // Only the whole lines before the failing write are in the output, and the
        // loop stopped writing once the output failed.
        const std::vector<std::string> lines = h.Lines();
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(failAt - 1));
        for (const std::string& l : lines)
            EXPECT_EQ(l.find("<no CRLF>"), std::string::npos);
        // The writer checks the failed state after each line and stops, so the number of tries
        // equals the failing write's number.
        EXPECT_EQ(h.out.writes, failAt) << "no write is tried after the failure";
    }
}

}  // namespace
