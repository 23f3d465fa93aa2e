// The well images over nights on a small project, in process: what the export's tap
// compares and keeps, the diff file, the JSON, the last run's changes read back, and
// the store left as it was by an aborted or failed export.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "casing_string.h"
#include "compare.h"
#include "image_store.h"
#include "image_tap.h"
#include "kovradb_tables.h"
#include "output_file.h"
#include "project_builder_records.h"
#include "scan_fixture.h"

namespace changes {
namespace {

using namespace scan;
using namespace scan::testing;
namespace fs = std::filesystem;

kovra::CasingData Casing(double depth, const std::string& grade) {
    return rovaz_test::CasingString(depth, grade, "INTERMEDIATE");
}

class ImagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ini = (tmp / "p.ini").string();
        auto pb = kovra::ProjectBuilder::Create(tmp / "p.ini", tmp / "data");
        data = pb.DataDir();
        const double old = EncodeDate(2025, 1, 1);
        pb.AddZone(kovra::ZoneId::Tops, "TOPS");
        pb.AddZoneField(kovra::ZoneId::Tops, 7, 'Z', "Austin Chalk", "AUCK");
        for (int wsn = 1; wsn <= 5; ++wsn) {
            kovra::WellHeader h = Header(wsn);
            if (wsn == 4) h.name1 = "Caf\xE9";  // not UTF-8
            pb.AddWell(h, Day(1));
        }
        kovra::RecordBuilder rb(pb);
        rb.SetCasing(1, {Casing(500, "H-40"), Casing(1500, "J-55"), Casing(4200, "N-80")}, Day(1));
        rb.SetCasing(2, {Casing(600, "H-40"), Casing(2000, "K-55")}, Day(1));
        rb.SetCasing(3, {Casing(700, "H-40")}, Day(1));
        pb.SetZoneValue(kovra::ZoneId::Tops, 7, 5, {5012, "", ""}, Day(1));
        (void)old;
    }
    static double Day(int d) { return EncodeDate(2026, 12, d) + 0.5; }

    // One night: the scan of day d's changes with the well data file and the tap.
    void Night(int d, ImageTap& tap) {
        LibraryScope lib;
        CwdGuard cwd;
        h.clock = EncodeDate(2026, 12, d + 1) + 2.0 / 24;
        h.ctx.Tap = &tap;
        h.Run(ini, Options({kWellHeader, kCasing, kFmTop}), EncodeDate(2026, 12, d),
              EncodeDate(2026, 12, d), true, true);
        h.ctx.Tap = nullptr;
    }
    fs::path Images() const { return data / kImagesFileName; }
    fs::path Diff() const { return data / kDiffFileName; }

    // The night-2 edits: a changed casing row, an inserted row, a well's casing
    // deleted, a new well, a removed well; well 5's top is not exported.
    void EditForNight2() {
        auto pb = kovra::ProjectBuilder::OpenExisting(data);
        kovra::RecordBuilder rb(pb);
        rb.SetCasing(1, {Casing(500, "H-40"), Casing(1520, "N-80"), Casing(4200, "N-80")}, Day(2));
        rb.SetCasing(2, {Casing(600, "H-40"), Casing(900, "K-55"), Casing(2000, "K-55")}, Day(2));
        rb.SetCasing(3, {}, Day(2));
        kovra::WellHeader h6 = Header(6);
        pb.AddWell(h6, Day(2));
        kovra::WellHeader h4 = Header(4);
        h4.name1 = "Caf\xC9";  // differs from night 1 only in a byte that is not UTF-8
        pb.UpdateWell(h4, Day(2));
        pb.DeleteWell(5);
    }

    TempDir tmp;
    std::string ini;
    fs::path data;
    ScanHarness h;
};

std::map<std::int32_t, WellChange> LastChanges(const fs::path& images) {
    std::map<std::int32_t, WellChange> out;
    std::string error;
    EXPECT_TRUE(ReadLastChanges(images.string(), [&](const WellChange& w) {
        out[w.wsn] = w;
        return true;
    }, &error)) << error;
    return out;
}

const SectionChange* Find(const WellChange& w, const std::string& keyword) {
    for (const SectionChange& s : w.sections)
        if (s.keyword == keyword) return &s;
    return nullptr;
}

TEST_F(ImagesTest, TwoNightsCompareMergeAndReport) {
    {
        ImageTap tap;
        Night(1, tap);
        EXPECT_EQ(tap.WellsCompared(), 5);
    }
    ASSERT_TRUE(fs::exists(Images()));
    ASSERT_TRUE(fs::exists(data / "RovazAvivChanges.kov"));
    // the first night: nothing was stored, so every section says so
    const std::string first = ReadFileText(Diff());
    EXPECT_NE(first.find("WELL 1 \"W1\"\n  WELL: no stored image, 1 row tonight\n"), std::string::npos)
        << first;
    EXPECT_NE(first.find("  CASING row 2 added: CASING,1500.00,9.6250,\"J-55\",36.00,\"INTERMEDIATE\",\"\"\n"),
              std::string::npos) << first;
    EXPECT_NE(first.find("  TOP \"Austin Chalk\": no stored image"), std::string::npos) << first;
    {
        // read back, a new section's rows are its lines (kept once, in its image)
        const std::map<std::int32_t, WellChange> last = LastChanges(Images());
        ASSERT_EQ(last.size(), 5u);
        const SectionChange* casing = Find(last.at(1), "CASING");
        ASSERT_NE(casing, nullptr);
        EXPECT_EQ(casing->kind, SectionChange::Kind::NoImage);
        ASSERT_EQ(casing->rows.size(), 3u);
        EXPECT_EQ(casing->rows[2].kind, RowChange::Kind::Added);
        EXPECT_EQ(casing->rows[2].after, "CASING,4200.00,9.6250,\"N-80\",36.00,\"INTERMEDIATE\",\"\"");
        const SectionChange* top = Find(last.at(5), "TOP");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->item, "Austin Chalk");
        ASSERT_EQ(top->rows.size(), 1u);
    }

    EditForNight2();
    ChangesJson json;
    std::string error;
    ASSERT_TRUE(json.Open((tmp / "changes.json").string(), &error)) << error;
    {
        ImageTap tap(&json);
        Night(2, tap);
        EXPECT_EQ(h.runErrorCount, 0) << h.log.Text();
        EXPECT_EQ(tap.WellsRemoved(), 1);
    }
    ASSERT_TRUE(json.Commit(&error)) << error;
    const std::string diff = ReadFileText(Diff());
    // a changed field, named by the record layout, numbers and texts as written
    EXPECT_NE(diff.find("WELL 1 \"W1\"\n  CASING row 2: depth 1500.00 -> 1520.00, grade \"J-55\" -> \"N-80\"\n"),
              std::string::npos) << diff;
    // an inserted row is one row added, the rows after it unchanged
    EXPECT_NE(diff.find("WELL 2 \"W2\"\n  CASING row 2 added: CASING,900.00,"), std::string::npos) << diff;
    EXPECT_EQ(diff.find("CASING row 3"), std::string::npos) << diff;
    // a section emptied: its stored rows removed
    EXPECT_NE(diff.find("WELL 3 \"W3\"\n  CASING: no lines tonight, 1 row removed\n"
                        "  CASING row 1 removed: CASING,700.00,"),
              std::string::npos) << diff;
    // texts byte for byte
    EXPECT_NE(diff.find("WELLNAME row 1: name1 \"Caf\xE9\" -> \"Caf\xC9\""), std::string::npos) << diff;
    // a new well: no stored image; a removed well: once
    EXPECT_NE(diff.find("WELL 6 \"W6\"\n  WELL: no stored image"), std::string::npos) << diff;
    EXPECT_NE(diff.find("WELL 5 \"W5\": well removed from the project\n"), std::string::npos) << diff;

    const std::map<std::int32_t, WellChange> last = LastChanges(Images());
    ASSERT_EQ(last.size(), 6u);  // 1, 2, 3, 4, 6 changed; 5 removed
    EXPECT_TRUE(last.at(5).removed);
    const SectionChange* emptied = Find(last.at(3), "CASING");
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(emptied->kind, SectionChange::Kind::Emptied);
    EXPECT_NEAR(emptied->takenBefore, EncodeDate(2026, 12, 2) + 2.0 / 24, 1e-6);
    WellChange one;
    bool found = false;
    ASSERT_TRUE(ReadLastWellChange(Images().string(), 1, &one, &found, &error)) << error;
    ASSERT_TRUE(found);
    const SectionChange* casing = Find(one, "CASING");
    ASSERT_NE(casing, nullptr);
    ASSERT_EQ(casing->rows.size(), 1u);
    ASSERT_EQ(casing->rows[0].fields.size(), 2u);
    EXPECT_EQ(casing->rows[0].fields[1].name, "grade");
    EXPECT_EQ(casing->rows[0].fields[1].before, "J-55");

    // the JSON: every well, a text that is not UTF-8 as text and as bytes
    const std::string j = ReadFileText(tmp / "changes.json");
    EXPECT_NE(j.find("\"before\":\"Caf\xEF\xBF\xBD\",\"beforeHex\":\"436166e9\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"after\":\"Caf\xEF\xBF\xBD\",\"afterHex\":\"436166c9\""), std::string::npos) << j;
    EXPECT_NE(j.find("{\"wsn\":5,\"wellId\":\"W5\",\"removed\":true"), std::string::npos) << j;
    EXPECT_NE(j.find("\"name\":\"depth\",\"before\":\"1500.00\",\"after\":\"1520.00\""), std::string::npos) << j;

    // Night 3: nothing exported for well 1's casing; only well 2's header changes.
    // Well 1's casing image stays as night 2 left it; the removed well is not
    // reported again.
    {
        auto pb = kovra::ProjectBuilder::OpenExisting(data);
        kovra::WellHeader h2 = Header(2);
        h2.name2 = "North";
        pb.UpdateWell(h2, Day(3));
    }
    {
        ImageTap tap;
        Night(3, tap);
        EXPECT_EQ(tap.WellsRemoved(), 0);
        EXPECT_EQ(tap.WellsCompared(), 1);
    }
    const std::string third = ReadFileText(Diff());
    EXPECT_NE(third.find("WELLNAME row 1: name2 \"\" -> \"North\""), std::string::npos) << third;
    EXPECT_EQ(third.find("removed"), std::string::npos) << third;
    ImageStore store;
    ASSERT_TRUE(store.Open(Images().string(), "", &error)) << error;
    WellImage image;
    ASSERT_TRUE(store.Load(1, &image, &found, &error)) << error;
    ASSERT_TRUE(found);
    bool sawCasing = false;
    for (const SectionImage& s : image.sections) {
        if (s.keyword != "CASING") continue;
        sawCasing = true;
        ASSERT_EQ(s.lines.size(), 3u);
        EXPECT_EQ(s.lines[1], "CASING,1520.00,9.6250,\"N-80\",36.00,\"INTERMEDIATE\",\"\"");
        EXPECT_NEAR(s.taken, EncodeDate(2026, 12, 3) + 2.0 / 24, 1e-6);
    }
    EXPECT_TRUE(sawCasing);
    ASSERT_TRUE(store.Load(3, &image, &found, &error));
    for (const SectionImage& s : image.sections)
        EXPECT_NE(s.keyword, "CASING") << "an emptied section keeps no image";
    ASSERT_TRUE(store.Load(5, &image, &found, &error));
    EXPECT_FALSE(found) << "a removed well's images are dropped";
}

// An export that is aborted, or whose .kov cannot be published, leaves the store
// and the diff file as they were.
TEST_F(ImagesTest, FailedOrAbortedExportLeavesTheStoreUnchanged) {
    {
        ImageTap tap;
        Night(1, tap);
    }
    const std::string storeBefore = ReadFileText(Images());
    const std::string diffBefore = ReadFileText(Diff());
    ASSERT_FALSE(storeBefore.empty());
    EditForNight2();

    struct Failure {
        const char* name;
        std::function<void()> arm;
        std::function<void()> disarm;
    };
    const Failure failures[] = {
        {"aborted", [&] { h.log.AbortAtLine("Writing Kovra Ascii Well Data File"); },
         [&] { h.log.ClearAbort(); h.log.AbortAtLine("\x01never"); }},
        {"the .kov not published",
         [&] { files::fault::Arm(files::fault::Op::Publish, 1, ENOSPC); },
         [&] { files::fault::Reset(); }},
        {"the .kov write failed",
         [&] { files::fault::Arm(files::fault::Op::Fsync, 1, EIO); },
         [&] { files::fault::Reset(); }},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        f.arm();
        {
            ImageTap tap;
            Night(2, tap);
        }
        f.disarm();
        EXPECT_GT(h.runErrorCount, 0) << h.log.Text();
        h.runErrorCount = 0;
        EXPECT_TRUE(ReadFileText(Images()) == storeBefore) << h.log.Text();
        EXPECT_TRUE(ReadFileText(Diff()) == diffBefore);
        EXPECT_TRUE(LastChanges(Images()).size() == 5u) << "the first night's changes stay";
    }
    // and a night that completes then moves the store
    {
        ImageTap tap;
        Night(2, tap);
    }
    EXPECT_TRUE(ReadFileText(Images()) != storeBefore);
}

// Every well's stored image, encoded.
std::map<std::int32_t, std::string> StoredImages(const fs::path& images) {
    ImageStore store;
    std::string error;
    EXPECT_TRUE(store.Open(images.string(), "", &error)) << error;
    std::vector<std::int32_t> wells;
    EXPECT_TRUE(store.ForEachWsn([&](std::int32_t wsn) { wells.push_back(wsn); }, &error)) << error;
    std::map<std::int32_t, std::string> out;
    for (const std::int32_t wsn : wells) {
        WellImage image;
        bool found = false;
        EXPECT_TRUE(store.Load(wsn, &image, &found, &error)) << error;
        EXPECT_TRUE(found) << wsn;
        out[wsn] = EncodeWellImage(image);
    }
    return out;
}

// A night undone after it was committed (its run's marks did not move) puts back
// every image it changed: a changed and an inserted row, an emptied section, a new
// well dropped and a removed well back; the night played again then shows the same
// diff. A night kept without undo has nothing to put back.
TEST_F(ImagesTest, ANightUndonePutsBackTheImagesItMoved) {
    {
        ImageTap tap;
        Night(1, tap);
    }
    const std::map<std::int32_t, std::string> first = StoredImages(Images());
    ASSERT_EQ(first.size(), 5u);
    EditForNight2();
    {
        ImageTap tap;
        tap.SetKeepUndo(true);
        Night(2, tap);
        ASSERT_EQ(h.runErrorCount, 0) << h.log.Text();
        EXPECT_NE(StoredImages(Images()), first);
        tap.UndoRun(h.ctx);
    }
    EXPECT_EQ(h.runErrorCount, 0) << h.log.Text();
    EXPECT_EQ(StoredImages(Images()), first);
    EXPECT_TRUE(LastChanges(Images()).empty());
    const std::string diff = ReadFileText(Diff());
    {
        ImageTap tap;
        Night(2, tap);
        tap.UndoRun(h.ctx);  // kept without undo: nothing to put back
    }
    EXPECT_EQ(ReadFileText(Diff()), diff);
    EXPECT_NE(diff.find("well removed from the project"), std::string::npos) << diff;
    const std::map<std::int32_t, std::string> second = StoredImages(Images());
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.count(6) && !second.count(5));
}

// A night that finds no change exports nothing: the last run's changes are then none,
// and the images stay.
TEST_F(ImagesTest, ANightWithoutChangesLeavesNoLastChanges) {
    {
        ImageTap tap;
        Night(1, tap);
    }
    ASSERT_EQ(LastChanges(Images()).size(), 5u);
    {
        ImageTap tap;
        Night(20, tap);  // nothing changed that day
    }
    EXPECT_EQ(h.runErrorCount, 0) << h.log.Text();
    EXPECT_TRUE(LastChanges(Images()).empty());
    ImageStore store;
    std::string error;
    ASSERT_TRUE(store.Open(Images().string(), "", &error)) << error;
    int wells = 0;
    ASSERT_TRUE(store.ForEachWsn([&](std::int32_t) { ++wells; }, &error)) << error;
    EXPECT_EQ(wells, 5);
}

// The store is never written through a link: a link planted at its name is replaced
// and what it named stays untouched; a new store takes the change file's permissions.
TEST_F(ImagesTest, StoreReplacesALinkAndTakesTheChangeFilePermissions) {
    const fs::path victim = tmp / "victim.db";
    WriteFileText(victim, "not to be touched");
    fs::create_symlink(victim, Images());
    {
        ImageTap tap;
        Night(1, tap);
    }
    EXPECT_EQ(ReadFileText(victim), "not to be touched");
    EXPECT_FALSE(fs::is_symlink(Images()));
    EXPECT_EQ(LastChanges(Images()).size(), 5u);

    fs::remove(Images());
    ::chmod((data / "RovazAvivChanges.txt").c_str(), 0640);
    {
        ImageTap tap;
        Night(1, tap);
    }
    struct stat st{};
    ASSERT_EQ(::stat(Images().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

SectionImage Section(std::string keyword, std::string itemKey, std::string item, double taken,
                     std::vector<std::string> lines) {
    SectionImage s;
    s.keyword = std::move(keyword);
    s.itemKey = std::move(itemKey);
    s.item = std::move(item);
    s.taken = taken;
    s.lines = std::move(lines);
    return s;
}

// Encodings round-trip, and a damaged value is refused rather than misread.
TEST(ImageEncodingTest, RoundTripAndDamage) {
    WellImage image;
    image.wellId = "W\xFF";
    image.sections.push_back(Section("CASING", "", "", 46000.5, {"CASING,1.00", std::string("A\0B", 3)}));
    image.sections.push_back(Section("TOP", "7", "Austin Chalk", 46001, {}));
    image.sections.push_back(Section("ZONEITEM", "3/17", "", 46001, {"ZONEITEM,Z,\"A\""}));
    image.sections.push_back(Section("NEWKEY", "07/x", "", 46002, {"NEWKEY,1"}));
    const std::string data = EncodeWellImage(image);
    WellImage back;
    ASSERT_TRUE(DecodeWellImage(data, &back));
    EXPECT_EQ(back.wellId, image.wellId);
    EXPECT_EQ(back.sections[0].lines[1], std::string("A\0B", 3));
    EXPECT_EQ(back.sections[1].itemKey, "7");
    ASSERT_EQ(back.sections.size(), 4u);
    EXPECT_EQ(back.sections[2].keyword, "ZONEITEM");
    EXPECT_EQ(back.sections[2].itemKey, "3/17");
    EXPECT_EQ(back.sections[3].keyword, "NEWKEY");
    EXPECT_EQ(back.sections[3].itemKey, "07/x");
    EXPECT_EQ(back.sections[3].taken, 46002);
    EXPECT_EQ(back.sections[0].taken, 46000.5);
    // every line reads back byte for byte, whatever looks like a number in it
    WellImage numbers;
    numbers.sections.push_back(Section(
        "LOGDATA", "1", "GR", 1,
         {"LOGDATA,70.3703,-73.6236,\"\",0.0000,-0.0000,-0.00,007,1E30,1.,.5,-,",
          "PROD,\"OIL\",2019,,999999999999999999,9999999999999999999,-999999999.999999999",
          "X,1,2,3,-1,0,-5.5,12.30,1e5,0x10,+1,1,,2", "", ",", "SURVEND"}));
    WellImage numbersBack;
    ASSERT_TRUE(DecodeWellImage(EncodeWellImage(numbers), &numbersBack));
    EXPECT_EQ(numbersBack.sections[0].lines, numbers.sections[0].lines);
    // a damaged header, damaged lines, a value cut short
    for (const std::size_t at : {std::size_t{3}, std::size_t{12}, data.size() / 2, data.size() - 3}) {
        std::string damaged = data;
        damaged[at] ^= 0x55;
        EXPECT_FALSE(DecodeWellImage(damaged, &back)) << at;
    }
    EXPECT_FALSE(DecodeWellImage(data.substr(0, data.size() - 1), &back));
}

// The lines of a section, packed column by column, read back byte for byte: a table
// of sections, each of lines whose fields look like numbers in every odd form, texts,
// empty fields and bytes that are not UTF-8; each alone and all in one well.
TEST(ImageEncodingTest, EveryLineReadsBackByteForByte) {
    std::vector<std::string> stepping, samples, volumes;
    for (int i = 0; i < 600; ++i) {
        char b[160];
        std::snprintf(b, sizeof b, "SURVREC,%.2f,%.2f,%.2f,0.00,%.4f,\"S21.40W\"", i * 102.9,
                      i * 102.9 - i * 0.01, i * 1.5, i * 0.25);
        stepping.push_back(b);
        std::snprintf(b, sizeof b, "LOGDATA,%.4f,%.4f,\"\",%.4f", 70 + (i * 37 % 101) / 7.0,
                      70 - (i * 53 % 97) / 9.0, -0.5 * i);
        samples.push_back(b);
        std::snprintf(b, sizeof b, "PROD,\"OIL\",%d,%d,%d.%02d", 2019 + i / 12, i % 12 + 1,
                      (i * 7919) % 100000, i % 100);
        volumes.push_back(b);
    }
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"numbers in odd forms",
         {"X,1.50,-0,-0.00,1e5,1E30,1.,.5,+1,-,0x10,007,00,0.0,-0.0001,0,-1",
          "X,1.5,-0,0,1e-5,1.0e30,2.,.50,+0,--1,0x11,008,01,0.00,-0.0002,0,1"}},
        {"very long digit runs",
         {"X,999999999999999999,9999999999999999999,-999999999999999999,-999999999.999999999",
          "X,-999999999999999999,1,999999999999999999,123456789012345678901234567890",
          "X,1234567890.1234567891,0.1234567890,12345678901234567.8,1.000000000"}},
        {"empty fields and lines", {"", ",", ",,", "X,,1,,", "X", ",1", "1,", "X,\"\",\"\""}},
        {"texts that are not UTF-8", {"X,\xFF\xFE,\x80", std::string("X,A\0B,1", 7), "X,\xC3\x28,2"}},
        {"a column turning from texts to numbers and back",
         {"X,A,1", "X,A,2", "X,1,A", "X,1,A", "X,A,A", "X,,", "X,A,3.0", "X,A,3.00"}},
        {"lines of changing field counts", {"X,1,2,3,4,5", "X,1", "X,1,2,3,4,5,6,7", "Y,1,2"}},
        {"residuals that wrap", {"X,999999999999999999,-999999999999999999",
                                  "X,-999999999999999999,999999999999999999",
                                  "X,999999999999999999,-999999999999999999"}},
        {"stations stepping by a constant", stepping},
        {"log samples", samples},
        {"monthly volumes", volumes},
        {"no lines", {}},
    };
    WellImage all;
    all.wellId = "W";
    for (const auto& [name, lines] : cases) {
        WellImage one;
        one.wellId = "W";
        one.sections.push_back(Section("X", "", "", 1, lines));
        all.sections.push_back(Section("X", std::to_string(all.sections.size() + 1), "", 1, lines));
        WellImage back;
        ASSERT_TRUE(DecodeWellImage(EncodeWellImage(one), &back)) << name;
        ASSERT_EQ(back.sections.size(), 1u) << name;
        EXPECT_EQ(back.sections[0].lines, lines) << name;
    }
    WellImage back;
    ASSERT_TRUE(DecodeWellImage(EncodeWellImage(all), &back));
    ASSERT_EQ(back.sections.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(back.sections[i].lines, cases[i].second) << cases[i].first;
    // The numbers are packed, not kept as text: stations stepping by a constant take a
    // small part of their text.
    std::size_t text = 0;
    for (const std::string& l : stepping)
        text += l.size() + 2;
    WellImage steps;
    steps.sections.push_back(Section("SURVEY", "", "", 1, stepping));
    EXPECT_LT(EncodeWellImage(steps).size() * 10, text);
}

// A value of the older field-by-field form, as a store of that form holds it.
constexpr char kFieldFormBytes[] =
    "\x04\x3d\x0c\x33\x33\x2d\x31\x39\x34\x2d\x30\x31\x30\x30\x34\x02\x00\x00\x00\x00\x10\x76\xe6\x40\x00\x00\x00\x00\x20\x76\xe6\x40\x03\x23\x00\x00\x02\x50\x7a\x3f\x92\xf3\x29\x01\x0c\x01\x03\x59\x3b\x24\x6f\x91\x27\x02\x03\x11\x01\x01\x0f\x33\xd6\x48\xba\x95\x1d\xe3\x18\x01\xb8\x01\x63\x62\x60\x83\x84\x04\xf3\x9b\xb7\x42\xac\xdf\x7b\xd9\x19\xd8\x94\xfc\x74\x2d\x0c\x94\x98\x37\x2f\xe4\x66\x60\x52\x52\x02\x61\x6e\xb8\xa2\x86\x63\x36\xac\xa7\x97\x18\x62\x55\xc4\xcc\xc0\x06\x89\x4d\x06\x16\x25\xf7\x20\x25\xc6\x1b\x06\x2c\x33\xde\x3f\xe0\x66\xf9\xd1\xbf\x8f\x91\xed\xf8\xa2\x99\xbc\x8c\x73\x7b\xd9\x20\xc6\xb1\x03\x15\x82\x52\x01\x88\xc7\x7a\xaa\x2b\x8a\x81\x5d\xd7\x00\xe4\x24\x03\x06\x66\xc3\x54\x53\x06\x66\x03\x03\x73\xa0\x9d\x90\x24\xc2\xcd\xc8\xc0\x01\x4b\x17\x0c\x8c\x51\x40\xc3\x1d\xff\x2b\x71\x03\x00";
const std::string kFieldFormValue(kFieldFormBytes, sizeof kFieldFormBytes - 1);

void ExpectFieldFormImage(const WellImage& image) {
    EXPECT_EQ(image.wellId, "33-194-01004");
    ASSERT_EQ(image.sections.size(), 3u);
    EXPECT_EQ(image.sections[0].keyword, "CASING");
    EXPECT_EQ(image.sections[0].lines,
              (std::vector<std::string>{"CASING,1544.86,9.6250,\"N-80\",40.00,\"\",\"\"",
                                        "CASING,5000.00,9.6250,\"N-80\",40.00,\"\",\"\""}));
    EXPECT_EQ(image.sections[1].keyword, "LOG");
    EXPECT_EQ(image.sections[1].itemKey, "12");
    EXPECT_EQ(image.sections[1].lines,
              (std::vector<std::string>{"LOGHDR,\"GR\",3116,12331.000,13888.500,0.50000,1,\"\"",
                                        "LOGDATA,\"\",73.7958,-0.0000,1e5,007", "LOGEND"}));
    EXPECT_EQ(image.sections[2].itemKey, "3/17");
    EXPECT_EQ(image.sections[2].lines, std::vector<std::string>{"ZONEITEM,Z,\"A\xFF\""});
    EXPECT_EQ(image.sections[0].taken, 46000.5);
}

// Values of the older form still read, alone and from a store of the first version
// (the whole value in one column), which is then written in its own form.
TEST(ImageEncodingTest, OlderFormsStillRead) {
    WellImage image;
    ASSERT_TRUE(DecodeWellImage(kFieldFormValue, &image));
    ExpectFieldFormImage(image);

    const fs::path dir = fs::path(::testing::TempDir()) / "images-v1";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "RovazAvivImages.db").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE images(wsn INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                               "CREATE TABLE image_wells(wsn INTEGER PRIMARY KEY);"
                               "CREATE TABLE last_changes(wsn INTEGER PRIMARY KEY, data BLOB NOT NULL);"
                               "CREATE TABLE last_run(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                               "INSERT INTO image_wells VALUES(7); PRAGMA user_version = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO images VALUES(7, ?1)", -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_blob(s, 1, kFieldFormValue.data(), static_cast<int>(kFieldFormValue.size()),
                          SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    ImageStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, "", &error)) << error;
    bool found = false;
    WellImage loaded;
    ASSERT_TRUE(store.Load(7, &loaded, &found, &error)) << error;
    ASSERT_TRUE(found);
    ExpectFieldFormImage(loaded);
    WellImage header;
    ASSERT_TRUE(store.Load(7, &header, &found, &error, false)) << error;
    EXPECT_TRUE(header.sections[1].lines.empty());
    ASSERT_TRUE(store.ReadLines(7, &header, &error)) << error;
    ExpectFieldFormImage(header);
    // a new image written into the older store reads back
    ASSERT_TRUE(store.BeginRun(46002, &error)) << error;
    loaded.sections[0].lines.push_back("CASING,6000.00,7.0000,\"P-110\",29.00,\"\",\"\"");
    ASSERT_TRUE(store.Save(7, loaded, &error)) << error;
    ASSERT_TRUE(store.CommitRun(&error)) << error;
    store.Close();
    ASSERT_TRUE(store.Open(path, "", &error)) << error;
    WellImage again;
    ASSERT_TRUE(store.Load(7, &again, &found, &error, false)) << error;
    ASSERT_TRUE(store.ReadLines(7, &again, &error)) << error;
    EXPECT_EQ(again.sections[0].lines, loaded.sections[0].lines);
    EXPECT_EQ(again.sections[1].lines, loaded.sections[1].lines);
}

}  // namespace
}  // namespace changes
