// The comparison of a section's lines with its stored image: alignment, pairing,
// field names and the diff file's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare.h"

namespace changes {
namespace {

using Lines = std::vector<std::string>;

// The three casing lines shared by the table below; each edited line set is a copy of this one
// with one change, so the stored image and tonight's lines differ only where a case says.
const Lines kCasing = {
    R"(CASING,500.00,13.3750,"H-40",48.00,"SURFACE","")",
    R"(CASING,1500.00,9.6250,"J-55",36.00,"INTERMEDIATE","")",
    R"(CASING,4200.00,5.5000,"N-80",17.00,"PRODUCTION","")",
};

// One row of the table: the stored image's lines, whether there is no stored image at all (then
// CompareSection gets nullptr in place of stored), tonight's lines, and the kind and rendered text
// expected.
struct Case {
    const char* name;
    Lines stored;
    bool noImage;
    Lines tonight;
    SectionChange::Kind kind;
    const char* text;  // RenderSection's text
};

TEST(CompareSectionTest, TableOfCases) {
    Lines changedDepthGrade = kCasing;
    // Two fields of the second row change at once, so the rendered line lists both changes,
    // comma-separated, in field order.
    changedDepthGrade[1] = R"(CASING,1520.00,9.6250,"N-80",36.00,"INTERMEDIATE","")";
    Lines inserted = kCasing;
    // Inserted at index 1, the new row is row 2 in tonight's numbering; the rows after it still
    // align with their stored lines and do not show as changed.
    inserted.insert(inserted.begin() + 1, R"(CASING,900.00,10.7500,"K-55",40.50,"","")");
    Lines removed = kCasing;
    // Dropping the first line reports row 1 removed, numbered in the stored image, not tonight's
    // lines.
    removed.erase(removed.begin());
    // "a section emptied" (stored rows, none tonight) is Kind::Emptied with a summary line, while
    // a stored image of no lines with none tonight is Compared with empty text; only a null stored
    // pointer gives NoImage.
    const Case cases[] = {
        {"nothing differs", kCasing, false, kCasing, SectionChange::Kind::Compared, ""},
        {"a changed field", kCasing, false, changedDepthGrade, SectionChange::Kind::Compared,
         "CASING row 2: depth 1500.00 -> 1520.00, grade \"J-55\" -> \"N-80\"\n"},
        {"an inserted row is one row added", kCasing, false, inserted,
         SectionChange::Kind::Compared,
         "CASING row 2 added: CASING,900.00,10.7500,\"K-55\",40.50,\"\",\"\"\n"},
        {"a removed row", kCasing, false, removed, SectionChange::Kind::Compared,
         "CASING row 1 removed: CASING,500.00,13.3750,\"H-40\",48.00,\"SURFACE\",\"\"\n"},
        {"a section emptied", Lines{kCasing[0]}, false, {}, SectionChange::Kind::Emptied,
         "CASING: no lines tonight, 1 row removed\n"
         "CASING row 1 removed: CASING,500.00,13.3750,\"H-40\",48.00,\"SURFACE\",\"\"\n"},
        {"no stored image", {}, true, Lines{kCasing[2]}, SectionChange::Kind::NoImage,
         "CASING: no stored image, 1 row tonight\n"
         "CASING row 1 added: CASING,4200.00,5.5000,\"N-80\",17.00,\"PRODUCTION\",\"\"\n"},
        {"a stored image of no lines and none tonight", {}, false, {},
         SectionChange::Kind::Compared, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored image's time, 45000, is passed on to takenBefore; with no image the section
        // carries 0 instead.
        const SectionChange s =
            CompareSection("CASING", "", c.noImage ? nullptr : &c.stored, 45000, c.tonight);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(RenderSection(s), c.text);
        EXPECT_EQ(s.takenBefore, c.noImage ? 0 : 45000);
    }
}

// Rows are aligned as a diff aligns them: an insertion, a change and a removal in
// one section each show as themselves, with the rows numbered before and after.
TEST(CompareSectionTest, MixedEditsAlignAndNumberRows) {
    // Against before, after inserts a 50 row at position 2, changes the 200 row's dx from 2.00 to
    // 2.50 and drops the 300 row; rows are numbered from 1.
    const Lines before = {"SURVREC,0.00,0.00,0.00,0.00", "SURVREC,100.00,99.90,1.00,2.00",
                          "SURVREC,200.00,199.80,2.00,4.00", "SURVREC,300.00,299.70,3.00,6.00",
                          "SURVREC,400.00,399.60,4.00,8.00"};
    const Lines after = {"SURVREC,0.00,0.00,0.00,0.00", "SURVREC,50.00,50.00,0.50,1.00",
                         "SURVREC,100.00,99.90,1.00,2.00", "SURVREC,200.00,199.80,2.50,4.00",
                         "SURVREC,400.00,399.60,4.00,8.00"};
    const std::vector<RowChange> rows = CompareLines(before, after);
    // Three changes, in order: the added row, the changed row, then the removed row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, RowChange::Kind::Added);
    EXPECT_EQ(rows[0].afterRow, 2);
    // 200/300 against 200 (changed dx): the removed 300 row pairs after the change
    EXPECT_EQ(rows[1].kind, RowChange::Kind::Changed);
    // The 200 row is the third stored line and the fourth of tonight's, after the inserted 50 row.
    EXPECT_EQ(rows[1].beforeRow, 3);
    EXPECT_EQ(rows[1].afterRow, 4);
    ASSERT_EQ(rows[1].fields.size(), 1u);
    EXPECT_EQ(rows[1].fields[0].name, "dx");
    EXPECT_EQ(rows[1].fields[0].before, "2.00");
    EXPECT_EQ(rows[1].fields[0].after, "2.50");
    EXPECT_FALSE(rows[1].fields[0].quoted);
    EXPECT_EQ(rows[2].kind, RowChange::Kind::Removed);
    // The dropped 300 row was the fourth stored line.
    EXPECT_EQ(rows[2].beforeRow, 4);
}

// A long section with one row inserted near its start: one row added, however many
// rows follow (a positional comparison would change every later row).
TEST(CompareSectionTest, InsertionInLongSectionIsOneRow) {
    Lines before, after;
    // Each line holds a different year, 1900 to 3899, so every line is unique and only one
    // alignment fits.
    for (int i = 0; i < 2000; ++i)
        before.push_back("PROD,\"OIL\"," + std::to_string(1900 + i) + ",1.000");
    after = before;
    // Inserted at index 3, it is tonight's row 4; after the insert, index 1500 holds stored index
    // 1499, so the erase removes stored row 1500.
    after.insert(after.begin() + 3, "PROD,\"OIL\",1,2.000");
    after.erase(after.begin() + 1500);
    const std::vector<RowChange> rows = CompareLines(before, after);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, RowChange::Kind::Added);
    EXPECT_EQ(rows[0].afterRow, 4);
    EXPECT_EQ(rows[1].kind, RowChange::Kind::Removed);
    EXPECT_EQ(rows[1].beforeRow, 1500);
}

// The alignment is a real diff: each line kept is matched with an equal line, in
// order, and as many as the longest common subsequence holds.
TEST(AlignLinesTest, MatchesTheLongestCommonSubsequence) {
    // Two line sets and the length of their longest common subsequence, which the number of
    // matches must equal.
    struct AlignCase {
        Lines a, b;
        int lcs;
    };
    // Either side empty gives no match; a reversed sequence keeps only one line; identical
    // sequences match every line.
    const AlignCase cases[] = {
        {{"a", "b", "c", "a", "b", "b", "a"}, {"c", "b", "a", "b", "a", "c"}, 4},
        {{}, {"x"}, 0},
        {{"x", "y"}, {}, 0},
        {{"x", "y", "z"}, {"x", "y", "z"}, 3},
        {{"1", "2", "3", "4", "5", "6"}, {"6", "5", "4", "3", "2", "1"}, 1},
        {{"a", "x", "b", "x", "c"}, {"x", "a", "b", "c", "x"}, 3},
    };
    for (const AlignCase& c : cases) {
        const std::vector<Match> m = AlignLines(c.a, c.b);
        EXPECT_EQ(static_cast<int>(m.size()), c.lcs);
        for (std::size_t i = 0; i < m.size(); ++i) {
            // Match indices are 0-based positions into a and b, unlike the 1-based row numbers of
            // RowChange.
            EXPECT_EQ(c.a[m[i].before], c.b[m[i].after]);
            if (i > 0) {
                // Matches rise strictly on both sides, so no line is matched twice and no two
                // matches cross.
                EXPECT_LT(m[i - 1].before, m[i].before);
                EXPECT_LT(m[i - 1].after, m[i].after);
            }
        }
    }
}

TEST(SplitFieldsTest, QuotedTextsAndNumbers) {
    struct SplitCase {
        const char* line;
        // Each field's text and whether it was quoted; the keyword before the first comma is not a
        // field.
        std::vector<std::pair<std::string, bool>> fields;
    };
    // A trailing comma yields a last empty unquoted field, an empty pair of quotes yields an empty
    // quoted one, and an unquoted text such as Zone A stays unquoted.
    const SplitCase cases[] = {
        {"SURVEND", {}},
        {"TD,1234.500", {{"1234.500", false}}},
        {R"(CASING,1.00,"a,b","",2)", {{"1.00", false}, {"a,b", true}, {"", true}, {"2", false}}},
        // an inner quote not followed by a comma stays in the text
        {R"(REMARKS,"5" pipe")", {{"5\" pipe", true}}},
        {"PROD,\"OIL\",2020,,1.000,", {{"OIL", true}, {"2020", false}, {"", false},
                                       {"1.000", false}, {"", false}}},
        {"ZONEITEM,Zone A,\"Porosity\"", {{"Zone A", false}, {"Porosity", true}}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<LineField> f = SplitFields(c.line);
        ASSERT_EQ(f.size(), c.fields.size());
        for (std::size_t i = 0; i < f.size(); ++i) {
            EXPECT_EQ(std::string(f[i].text), c.fields[i].first);
            EXPECT_EQ(f[i].quoted, c.fields[i].second);
        }
    }
}

TEST(FieldNameTest, NamedByRecordLayouts) {
    std::string missing;
    // FieldNamesResolve writes what it could not resolve into missing, which is printed if it
    // fails.
    EXPECT_TRUE(FieldNamesResolve(&missing)) << missing;
    struct NameCase {
        const char* keyword;
        int position;
        const char* name;
    };
    // Positions count fields from 1 after the keyword; a position past a known layout, or any
    // position of an unknown keyword, falls back to the keyword followed by "field" and the
    // position.
    const NameCase cases[] = {
        {"CASING", 1, "depth"},        {"CASING", 2, "diameter"},   {"CASING", 3, "grade"},
        {"CASING", 6, "remarks"},      {"LINER", 3, "date"},        {"PERF", 1, "status_word"},
        {"PERF", 11, "comment"},       {"SURVREC", 6, "azimuth"},   {"RECOV", 2, "unit"},
        {"WELLNAME", 3, "name3"},      {"SURFXY", 2, "surf_y"},     {"OFFLOC2", 9, "tex2_f6"},
        {"TEXLOC2", 2, "tex_ew_flag"}, {"CORE", 5, "date"},         {"PROD", 14, "m12"},
        {"LOGHDR", 7, "LOGHDR field 7"}, {"LOGDATA", 3, "LOGDATA field 3"},
        {"CASING", 7, "CASING field 7"}, {"NOSUCH", 1, "NOSUCH field 1"},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(FieldName(c.keyword, c.position), c.name) << c.keyword << " " << c.position;
}

// Texts are compared byte for byte: two texts that differ only in bytes that are
// not UTF-8 differ, and the change keeps the bytes.
TEST(CompareFieldsTest, TextsByteForByte) {
    // The two names differ only in one byte that is not UTF-8 (0xE9 against 0xC9).
    const std::string before = "WELLNAME,\"Caf\xE9\",\"A\",\"\"";
    const std::string after = "WELLNAME,\"Caf\xC9\",\"A\",\"\"";
    const std::vector<FieldChange> f = CompareFields(before, after);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].name, "name1");
    EXPECT_EQ(f[0].before, "Caf\xE9");
    EXPECT_EQ(f[0].after, "Caf\xC9");
    EXPECT_TRUE(f[0].quoted);
    // numbers as written: 1.0 and 1.00 differ
    const std::vector<FieldChange> n = CompareFields("TD,1.0", "TD,1.00");
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].name, "value");
    // a field only one line has is compared with an empty text
    const std::vector<FieldChange> extra = CompareFields("CEMENT,1.00", "CEMENT,1.00,2.00");
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].name, "bottom");
    EXPECT_EQ(extra[0].before, "");
}

TEST(RenderWellTest, NewWellRemovedWellAndNothingDiffers) {
    WellChange well;
    well.wsn = 7;
    well.wellId = "42-001-00007";
    // A section with an item shows it quoted after the keyword, and RenderWell indents each
    // section line two spaces under the WELL line.
    well.sections.push_back(CompareSection("TOP", "Austin Chalk", nullptr, 0,
                                           {R"(TOP,"Austin Chalk","AUCK","5012","","")"}));
    EXPECT_TRUE(well.AnyDifference());
    EXPECT_EQ(RenderWell(well),
              "WELL 7 \"42-001-00007\"\n"
              "  TOP \"Austin Chalk\": no stored image, 1 row tonight\n"
              "  TOP \"Austin Chalk\" row 1 added: TOP,\"Austin Chalk\",\"AUCK\",\"5012\",\"\",\"\"\n");
    WellChange same;
    same.wsn = 8;
    same.wellId = "W8";
    const Lines td = {"TD,100.000"};
    // The same lines stored and tonight leave AnyDifference false, and RenderWell then writes one
    // fixed line under the header.
    same.sections.push_back(CompareSection("TD", "", &td, 1, td));
    EXPECT_FALSE(same.AnyDifference());
    EXPECT_EQ(RenderWell(same), "WELL 8 \"W8\"\n  no value differs from the stored image\n");
    WellChange gone;
    gone.wsn = 9;
    gone.wellId = "W9";
    // A removed well differs without any section, and renders as its header line alone with the
    // removal note.
    gone.removed = true;
    EXPECT_TRUE(gone.AnyDifference());
    EXPECT_EQ(RenderWell(gone), "WELL 9 \"W9\": well removed from the project\n");
}

}  // namespace
}  // namespace changes
