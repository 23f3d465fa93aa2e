// Record readers, lists and capacities of the project database library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_test_util.h"
#include "test_store.h"
#include "kovradb_types.h"
#include "project_builder.h"

using namespace kovra;
using namespace kovra::test;

namespace {

// A record buffer pre-filled with a pattern, so that bytes the reader leaves
// untouched show up.
std::vector<unsigned char> Dirty(int size) {
    // Readers are expected to write every byte of the record, so any byte still holding this fill
    // value in a comparison against a zero-based Expect marks a field the reader skipped instead
    // of clearing.
    return std::vector<unsigned char>(size, 0xCC);
}

// Expected record: zeros with the given texts, ints and doubles placed.
struct Expect {
    // Starts all-zero because every reader in these tests must zero the bytes it has no data for.
    explicit Expect(int size) : bytes(size, 0) {}
    Expect& Text(int off, int width, const std::string& s) {
        // Copies at most width - 1 bytes so the field's last byte stays zero as its terminator;
        // e.g. width 31 with 40 'Z' copies 30. The cut is by bytes only, so it matches the library
        // only for single-byte characters.
        std::size_t n = std::min<std::size_t>(s.size(), width - 1);
        std::memcpy(bytes.data() + off, s.data(), n);
        return *this;
    }
    // Writes the value in host byte order; memcpy allows unaligned offsets.
    Expect& I32(int off, std::int32_t v) {
        std::memcpy(bytes.data() + off, &v, 4);
        return *this;
    }
    // memcpy lets doubles sit at odd offsets such as 41 in the zone data record.
    Expect& F64(int off, double v) {
        std::memcpy(bytes.data() + off, &v, 8);
        return *this;
    }
    // Places a single character field, such as a zone item's type letter.
    Expect& Byte(int off, char c) {
        bytes[off] = static_cast<unsigned char>(c);
        return *this;
    }
    std::vector<unsigned char> bytes;
};

// Compares two records byte by byte and names the first offset that differs.
::testing::AssertionResult SameBytes(const std::vector<unsigned char>& got,
                                     const std::vector<unsigned char>& want) {
    // Checked first so the byte loop below stays within both buffers.
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "size differs";
    // Stops at the first mismatch; the offset in the message points straight at the field that
    // went wrong.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "first difference at offset " << i << ": got "
                                                 << int(got[i]) << " want " << int(want[i]);
    return ::testing::AssertionSuccess();
}

// Adds nothing to ProjectFixture; it only groups these tests so they share the fixture's setup.
class ReadTest : public ProjectFixture {};

// ---- well record ----

TEST_F(ReadTest, WellRecordHasEveryFieldAtItsOffsetAndZerosElsewhere) {
    // Every text is shorter than its field, so each should come back whole.
    WellHeader h;
    h.wsn = 4711;
    h.wellId = "42-123-45678-0000";
    h.name1 = "SMITH RANCH UNIT";
    h.name2 = "NO. 7";
    h.name3 = "SECOND NAME OF THE WELL";
    h.symbol = "OILGAS";
    h.operator1 = "ACME PETROLEUM";
    h.operator2 = "ACME SUB";
    h.lease1 = "SMITH";
    h.lease2 = "RANCH";
    h.field = "WILDCAT";
    h.fmAtTd = "ELLENBURGER";
    h.prodFm = "WOLFCAMP";
    h.datumZoneId = 3;
    h.datumItemId = 2;
    // The CR LF pair is expected back unchanged inside the remarks field.
    h.remarks = "first line\r\nsecond line";
    // The date given here is the one expected later at ChangeDate.
    B().AddWell(h, 45123.75);
    // A well whose texts run past their fields: each is cut to width - 1.
    WellHeader l;
    // A negative WSN checks that lookups do not assume positive keys.
    l.wsn = -8;
    // 5000 bytes is longer than every text field, including the remarks, so each one must be cut.
    std::string longText(5000, 'L');
    for (std::string* t :
         {&l.wellId, &l.name1, &l.name2, &l.name3, &l.symbol, &l.operator1, &l.operator2, &l.lease1,
          &l.lease2, &l.field, &l.fmAtTd, &l.prodFm, &l.remarks})
        *t = longText;
    // Date 0, so this well's ChangeDate is expected to be 0.0.
    B().AddWell(l, 0);
    Open();

    using namespace WellRec;
    // Offset, width and a pointer to the header member, so one loop builds the expected texts of
    // both wells.
    struct TextField {
        int off, width;
        std::string WellHeader::*member;
    };
    // The order of entries does not matter: each writes only its own offset.
    const TextField fields[] = {
        {WellId, WellIdW, &WellHeader::wellId},
        {Name3, Name3W, &WellHeader::name3},
        {Name2, Name2W, &WellHeader::name2},
        {Name1, Name1W, &WellHeader::name1},
        {Symbol, SymbolW, &WellHeader::symbol},
        {Operator1, Operator1W, &WellHeader::operator1},
        {Operator2, Operator2W, &WellHeader::operator2},
        {Lease1, Lease1W, &WellHeader::lease1},
        {Lease2, Lease2W, &WellHeader::lease2},
        {Field, FieldW, &WellHeader::field},
        {FmAtTd, FmAtTdW, &WellHeader::fmAtTd},
        {ProdFm, ProdFmW, &WellHeader::prodFm},
        {Remarks, RemarksW, &WellHeader::remarks},
    };
    // The same expected-record build serves both the short-text well and the overflowing well.
    for (const WellHeader* w : {&h, &l}) {
        // Labels any failure with the WSN being checked.
        SCOPED_TRACE(w->wsn);
        Expect e(Size);
        e.I32(0, w->wsn).I32(DatumZoneId, w->datumZoneId).I32(DatumItemId, w->datumItemId);
        e.F64(ChangeDate, w == &h ? 45123.75 : 0.0);
        for (const TextField& f : fields)
            e.Text(f.off, f.width, w->*f.member);
        auto rec = Dirty(Size);
        // The reader fills all Size bytes of the buffer, whether or not the well has a value for
        // each field.
        SVDBGetWellRec(w->wsn, rec.data());
        EXPECT_TRUE(SameBytes(rec, e.bytes));
    }
    // Spot checks with the record helpers the scanner uses.
    auto rec = Dirty(Size);
    SVDBGetWellRec(4711, rec.data());
    EXPECT_EQ(GetFloat64(rec.data(), ChangeDate), 45123.75);
    EXPECT_EQ(GetText(rec.data(), Name1, Name1W), "SMITH RANCH UNIT");
    SVDBGetWellRec(-8, rec.data());
    // Lease2 reads back 40 bytes, so its field is 41 wide once the terminator is counted.
    EXPECT_EQ(GetText(rec.data(), Lease2, Lease2W), std::string(40, 'L'));
    // Remarks keep 4096 bytes, one less than their field width.
    EXPECT_EQ(GetText(rec.data(), Remarks, RemarksW), std::string(4096, 'L'));
}

// ---- texts longer than their field ----

// Characters of two, three and four bytes in UTF-8.
const std::string kWideChars[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};

// Worked case with the 3-byte character and before = 1: start = 9, so the text is 9 'a', then the
// character, then "bc". The cut at 10 falls after its first byte, so the fit is 9. With before = 3
// the character fills bytes 7..9 and the fit is 10. With before = 0 it starts at byte 10 and the
// fit is 10.
TEST(RecordTextCut, AUtf8CharacterThatDoesNotFitWholeIsLeftOut) {
    // The character starts `before` bytes ahead of the cut at 10: 0 keeps the text
    // up to the character, 1 .. length-1 would split it, length keeps it whole.
    constexpr std::size_t kRoom = 10;
    for (const std::string& c : kWideChars) {
        for (std::size_t before = 0; before <= c.size(); ++before) {
            // before never exceeds the character length, which is at most 4, so start stays at or
            // above 6.
            const std::size_t start = kRoom - before;
            const std::string text = std::string(start, 'a') + c + "bc";
            // Only a character split by the cut moves the fit back to where it starts.
            const std::size_t want = before == 0 || before == c.size() ? kRoom : start;
            EXPECT_EQ(FitText(text, kRoom), want) << c.size() << "-byte character, " << before;
        }
    }
}

// Byte runs that are not valid UTF-8 give no character boundary to respect, so the fit is simply
// the room.
TEST(RecordTextCut, TextsThatAreNotUtf8AreCutAtTheWidth) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t room, fit;
    };
    const std::string a9(9, 'a');
    // e.g. "a lead byte without its continuation": byte 9 looks like the start of a 2-byte
    // character, but no valid character follows, so the cut stays at 10 instead of 9. The last two
    // cases are valid UTF-8: nothing fits in room 0, and a 3-byte character in room 2 gives 0.
    const Case cases[] = {
        {"fits", "abc", 10, 3},
        {"exactly the room", std::string(10, 'a'), 10, 10},
        {"Latin-1 letters", a9 + "\xE9\xE9\xE9", 10, 10},
        {"a lead byte without its continuation",
         a9 + "\xC3"
              "a",
         10, 10},
        {"a three-byte lead with one continuation",
         a9 + "\xE2\x82"
              "a",
         10, 10},
        {"an overlong form", a9 + "\xC0\xAF", 10, 10},
        {"a surrogate", std::string(8, 'a') + "\xED\xA0\x80", 10, 10},
        {"beyond U+10FFFF", std::string(8, 'a') + "\xF4\x90\x80\x80", 10, 10},
        {"continuation bytes alone", a9 + "\x80\x80\x80", 10, 10},
        {"continuation bytes further back than a sequence reaches",
         std::string(6, 'a') + "\xBF\xBF\xBF\xBF\xBF", 10, 10},
        {"no room", "\xC3\xA9", 0, 0},
        {"a character at the start that does not fit", "\xE2\x82\xAC", 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitText(c.text, c.room), c.fit) << c.name;
    // a field of one byte holds only its NUL
    char field[4] = {'x', 'x', 'x', 'x'};
    // Width 1 leaves room for the terminator only; field[1] staying 'x' shows nothing is written
    // past the width.
    PutText(field, 0, 1, "abc");
    EXPECT_EQ(field[0], 0);
    EXPECT_EQ(field[1], 'x');
}

TEST_F(ReadTest, Utf8TextsLongerThanTheirFieldAreCutBeforeASplitCharacter) {
    // Well names (40 bytes), zone names (30) and zone texts (8) with a character
    // placed at every byte position across the cut; every reading path of the
    // library gives the same whole characters.
    struct Placed {
        // stored is what the builder writes; read is what every reader must return.
        std::string stored, read;
    };
    // room is the field width less its terminator. e.g. room 8, the 3-byte character, before = 1:
    // start = 7, stored is 7 'N', the character, then "tail". read stays the 7 'N', since the
    // character would be split.
    auto place = [](const std::string& c, std::size_t room, std::size_t before) {
        const std::size_t start = room - before;
        const std::string head(start, 'N');
        Placed p{head + c + "tail", head};
        if (before == 0) p.read = head;             // the character lies past the cut
        if (before == c.size()) p.read = head + c;  // it ends at the cut
        return p;
    };
    // Each entry pairs the key a reader is called with and the text it must return.
    std::vector<std::pair<std::int32_t, Placed>> wells, zones, texts;
    // One id per character and position: 3 + 4 + 5 = 12, so ids 1..12 serve as WSN, item id and
    // (plus 100) zone id.
    std::int32_t id = 1;
    // Zone 1 holds every item whose text is placed below; its own name is short and not checked.
    B().AddZone(1, "tops");
    for (const std::string& c : kWideChars) {
        for (std::size_t before = 0; before <= c.size(); ++before, ++id) {
            WellHeader h;
            h.wsn = id;
            const Placed name = place(c, WellRec::Name1W - 1, before);
            h.name1 = name.stored;
            B().AddWell(h, 45000);
            wells.emplace_back(id, name);
            const Placed zone = place(c, ZoneDefRec::NameW - 1, before);
            // 100 + id keeps these zones apart from zone 1.
            B().AddZone(100 + id, zone.stored);
            zones.emplace_back(100 + id, zone);
            const Placed text = place(c, ZDataRec::TextW - 1, before);
            // Each id gets its own item in zone 1, holding one value for the well of the same id.
            B().AddZoneField(1, id, 'Z', "item", "it");
            ZoneValue v;
            v.text = text.stored;
            B().SetZoneValue(1, id, id, v, 45000);
            texts.emplace_back(id, text);
        }
    }
    Open();
    for (const auto& [wsn, name] : wells) {
        auto rec = Dirty(WellRec::Size);
        SVDBGetWellRec(wsn, rec.data());
        EXPECT_EQ(GetText(rec.data(), WellRec::Name1, WellRec::Name1W), name.read) << wsn;
        // the rest of the field stays zero
        for (int i = WellRec::Name1 + static_cast<int>(name.read.size());
             i < WellRec::Name1 + WellRec::Name1W; ++i)
            ASSERT_EQ(rec[static_cast<std::size_t>(i)], 0) << wsn << " offset " << i;
    }
    for (const auto& [zoneId, name] : zones) {
        auto rec = Dirty(ZoneDefRec::Size);
        SVDBGetZoneDef(zoneId, rec.data());
        EXPECT_EQ(GetText(rec.data(), ZoneDefRec::Name, ZoneDefRec::NameW), name.read) << zoneId;
    }
    // zone texts through lookups of their own and through a stepped cursor
    struct RestoreLimits {
        // The destructor puts the default limits back even when an ASSERT leaves the test early,
        // so later tests start from the defaults.
        ~RestoreLimits() { detail::SetCursorLimits(detail::kCursorSkip, 0); }
    } restore;
    // Each cursor setting reads every placed text, and both settings must give the same cut
    // result.
    for (int loadAfter : {0, 1000000}) {
        detail::SetCursorLimits(loadAfter, loadAfter == 0 ? 1 : 0);
        for (const auto& [itemId, text] : texts) {
            auto rec = Dirty(ZDataRec::Size);
            // Zone 1, item itemId, well itemId: the exact value set above.
            SVDBGetZData(1, itemId, itemId, rec.data());
            EXPECT_EQ(GetText(rec.data(), ZDataRec::Text, ZDataRec::TextW), text.read)
                << "item " << itemId << " cursor skip " << loadAfter;
        }
    }
}

// Wells 1 and 2 exist; 99 does not, so every dirty byte must be overwritten with zero.
TEST_F(ReadTest, UnknownWellGivesZeroFilledRecord) {
    AddWells(1, 2);
    Open();
    auto rec = Dirty(WellRec::Size);
    SVDBGetWellRec(99, rec.data());
    EXPECT_TRUE(SameBytes(rec, Expect(WellRec::Size).bytes));
}

TEST_F(ReadTest, WellRecordFollowsHeaderEdits) {
    AddWells(1, 1, 45000);
    WellHeader h;
    h.wsn = 1;
    h.name1 = "RENAMED";
    // The update carries only name1, so fields such as the well id come back empty.
    B().UpdateWell(h, 45005.5);
    // Set after the update, so this date, not 45005.5, is the one expected.
    B().SetHeaderChangeDate(1, 45006.25);
    Open();
    auto rec = Dirty(WellRec::Size);
    SVDBGetWellRec(1, rec.data());
    EXPECT_EQ(GetText(rec.data(), WellRec::Name1, WellRec::Name1W), "RENAMED");
    EXPECT_EQ(GetText(rec.data(), WellRec::WellId, WellRec::WellIdW), "");
    EXPECT_EQ(GetFloat64(rec.data(), WellRec::ChangeDate), 45006.25);
}

// Whatever order and gaps the requests come in, each record is the well's own
// (the library steps through ascending requests instead of looking each up).
TEST_F(ReadTest, WellRecordsInAnyRequestOrderAreExact) {
    // Needs edits through the builder while the project is open, which the macro allows on SQLite
    // only.
    ROVAZ_SQLITE_ONLY("edits through the builder while the project is open");
    std::vector<std::int32_t> wsns;
    B().Begin();
    for (int i = 0; i < 300; ++i) {
        // Three ascending runs: -500..-203 in steps of 3, 1000..5950 in steps of 50, and
        // 200200..200299; the gaps between keys differ in each.
        std::int32_t w = i < 100 ? -500 + i * 3 : (i < 200 ? 1000 + (i - 100) * 50 : 200000 + i);
        wsns.push_back(w);
        WellHeader h;
        h.wsn = w;
        h.name1 = "N" + std::to_string(w);
        // Every seventh well (i % 7 == 0) gets remarks 100 + i long; the rest have none.
        h.remarks = i % 7 ? "" : std::string(100 + i, 'r');
        // The date 40000 + i lets check derive the expected date from the index alone.
        B().AddWell(h, 40000 + i);
    }
    B().Commit();
    // A second connection on the same data, standing in for another application's edits later.
    auto editor = ProjectBuilder::OpenExisting(DataDir());
    Open();
    // Absent WSNs must give a zero record; present ones are checked against the values their index
    // implies.
    auto check = [&](std::int32_t w) {
        auto rec = Dirty(WellRec::Size);
        SVDBGetWellRec(w, rec.data());
        auto it = std::find(wsns.begin(), wsns.end(), w);
        if (it == wsns.end()) {
            ASSERT_TRUE(SameBytes(rec, Expect(WellRec::Size).bytes)) << "no well " << w;
            return;
        }
        std::size_t i = static_cast<std::size_t>(it - wsns.begin());
        ASSERT_EQ(GetInt32(rec.data(), 0), w);
        ASSERT_EQ(GetText(rec.data(), WellRec::Name1, WellRec::Name1W), "N" + std::to_string(w));
        ASSERT_EQ(GetFloat64(rec.data(), WellRec::ChangeDate), 40000.0 + i) << w;
        ASSERT_EQ(GetText(rec.data(), WellRec::Remarks, WellRec::RemarksW).size(),
                  i % 7 ? 0u : 100 + i);
    };
    // Ascending over every WSN from below the first to past the last, missing ones included.
    for (std::int32_t w = -510; w <= -200; ++w)
        check(w);
    // wsns was generated in ascending order, so this is a pure forward run of exact hits.
    for (std::int32_t w : wsns)
        check(w);
    // Both are past the last WSN, 200299.
    check(300000);
    check(300001);
    // Gaps of every size, repeats, steps back, jumps.
    std::vector<std::int32_t> pattern;
    // Steps of 37 across all three runs, so most requests miss and some hit.
    for (std::int32_t w = -600; w < 210000; w += 37)
        pattern.push_back(w);
    // Each fifth WSN twice in a row checks that a repeated request still answers.
    for (std::size_t i = 0; i < wsns.size(); i += 5) {
        pattern.push_back(wsns[i]);
        pattern.push_back(wsns[i]);
    }
    // Descending order makes every request a step back.
    for (std::size_t i = wsns.size(); i-- > 0;)
        pattern.push_back(wsns[i]);
    // A fixed seed keeps the order the same each run. Adding 1 on every third request mostly asks
    // for a missing WSN, except inside the last run, where neighbours exist.
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i)
        pattern.push_back(wsns[rng() % wsns.size()] + (i % 3 == 0));
    for (std::int32_t w : pattern)
        check(w);
    // Another application edits a well in the middle of an ascending run: the
    // next list call starts a new snapshot and the edit shows.
    for (std::size_t i = 0; i < 150; ++i)
        check(wsns[i]);
    WellHeader h;
    h.wsn = wsns[200];
    h.name1 = "EDITED";
    editor.UpdateWell(h, 1);
    // The list call that starts the new snapshot; the count is unchanged because the edit added no
    // well.
    ASSERT_EQ(SVDBGetWSNCount(1), 300);
    for (std::size_t i = 150; i < 300; ++i) {
        // Index 200 is WSN 200200; its update set the name to EDITED and the date to 1.
        if (i == 200) {
            auto rec = Dirty(WellRec::Size);
            SVDBGetWellRec(wsns[i], rec.data());
            EXPECT_EQ(GetText(rec.data(), WellRec::Name1, WellRec::Name1W), "EDITED");
            EXPECT_EQ(GetFloat64(rec.data(), WellRec::ChangeDate), 1);
            continue;
        }
        check(wsns[i]);
    }
    // A write by the library itself in the middle of an ascending run.
    for (std::size_t i = 0; i < 100; ++i)
        check(wsns[i]);
    // Written through the library itself, then the ascending run continues and the date is read
    // back below.
    SVDBSetDateChanged(wsns[100], TableId::Casing, 0, 45000);
    for (std::size_t i = 100; i < 200; ++i)
        check(wsns[i]);
    EXPECT_EQ(SVDBGetDateChanged(wsns[100], TableId::Casing, 0), 45000);
}

// ---- wells list ----

TEST_F(ReadTest, WellCountAndListInAscendingOrderWithinTheReportedCount) {
    // Inserted out of order so the list's ascending sort is visible.
    B().Begin();
    for (int w : {30, -5, 7, 100000, 2}) {
        WellHeader h;
        h.wsn = w;
        B().AddWell(h, 45000);
    }
    B().Commit();
    Open();
    // One slot more than the wells; the -1 in it shows nothing is written past the count.
    std::vector<std::int32_t> list(6, -1);
    // The list only writes as many entries as the last count reported, and no count has been taken
    // yet.
    EXPECT_EQ(SVDBGetWSNListC(list.data()), 0) << "no count asked yet: nothing written";
    EXPECT_EQ(SVDBGetWSNCount(2), 0) << "only kind 1 (all wells) is known";
    ASSERT_EQ(SVDBGetWSNCount(1), 5);
    EXPECT_EQ(SVDBGetWSNListC(list.data()), 5);
    // Ascending by WSN, with the spare slot untouched.
    EXPECT_EQ(list, (std::vector<std::int32_t>{-5, 2, 7, 30, 100000, -1}));
    // A null buffer gets 0 and no write.
    EXPECT_EQ(SVDBGetWSNListC(nullptr), 0);
}

TEST_F(ReadTest, WellListNeverWritesPastTheCountTheCallerWasGiven) {
    AddWells(1, 3);
    auto editor = ProjectBuilder::OpenExisting(DataDir());
    Open();
    // This call fixes the count the list may write to 3.
    ASSERT_EQ(SVDBGetWSNCount(1), 3);
    WellHeader h;
    h.wsn = 50;
    editor.AddWell(h, 45000);  // another application adds a well meanwhile
    std::vector<std::int32_t> list(4, -1);
    // The well added meanwhile is not written, so the fourth slot keeps its -1.
    EXPECT_EQ(SVDBGetWSNListC(list.data()), 3);
    EXPECT_EQ(list[3], -1);
}

// ---- zones ----

TEST_F(ReadTest, ZoneRecordsHaveTheirFieldsAtTheirOffsets) {
    AddWells(1, 3);
    B().AddZone(1, "FORMATION TOPS");
    // 40 'Z' is cut to 30 by the 31-byte name field.
    B().AddZone(7, std::string(40, 'Z'));
    B().AddZoneField(1, 11, 'Z', "WOLFCAMP", "WFMP");
    // A name of 50 is cut to 30; the short text is cut to 8 by its 9-byte field.
    B().AddZoneField(7, 3, 'D', std::string(50, 'N'), "SHORTTEXTLONG");
    B().SetZoneValue(1, 11, 2, ZoneValue{-1234.5, "ABC", "remark\r\nline 2"}, 45010.5);
    // The value is NullValue and the 12-byte text is cut to 8.
    B().SetZoneValue(7, 3, 3, ZoneValue{NullValue, std::string(12, 'T'), ""}, 45011);
    Open();

    auto rec = Dirty(ZoneDefRec::Size);
    // Zone definition layout: id at 0, bytes 4..7 zero, name at 8, 31 wide.
    SVDBGetZoneDef(1, rec.data());
    EXPECT_TRUE(
        SameBytes(rec, Expect(ZoneDefRec::Size).I32(0, 1).Text(8, 31, "FORMATION TOPS").bytes));
    SVDBGetZoneDef(7, rec.data());
    EXPECT_TRUE(
        SameBytes(rec, Expect(ZoneDefRec::Size).I32(0, 7).Text(8, 31, std::string(30, 'Z')).bytes));
    // Zone 8 does not exist, so the whole record is zero.
    SVDBGetZoneDef(8, rec.data());
    EXPECT_TRUE(SameBytes(rec, Expect(ZoneDefRec::Size).bytes));

    rec = Dirty(ZoneFieldDefRec::Size);
    SVDBGetZoneFieldDef(1, 11, rec.data());
    // Item definition layout: zone at 0, item at 4, type letter at 8, name at 13, short text at
    // 105.
    EXPECT_TRUE(SameBytes(rec, Expect(ZoneFieldDefRec::Size)
                                   .I32(0, 1)
                                   .I32(4, 11)
                                   .Byte(8, 'Z')
                                   .Text(13, 31, "WOLFCAMP")
                                   .Text(105, 9, "WFMP")
                                   .bytes));
    SVDBGetZoneFieldDef(7, 3, rec.data());
    EXPECT_TRUE(SameBytes(rec, Expect(ZoneFieldDefRec::Size)
                                   .I32(0, 7)
                                   .I32(4, 3)
                                   .Byte(8, 'D')
                                   .Text(13, 31, std::string(30, 'N'))
                                   .Text(105, 9, "SHORTTEX")
                                   .bytes));
    // Item 3 belongs to zone 7, so asking for it in zone 1 finds nothing.
    SVDBGetZoneFieldDef(1, 3, rec.data());
    EXPECT_TRUE(SameBytes(rec, Expect(ZoneFieldDefRec::Size).bytes)) << "item of another zone";

    struct ZCase {
        std::int32_t zone, item, wsn;
        Expect want;
    };
    // Zone data layout: zone 0, item 4, WSN 8, value 12, text 32 (9 wide), date 41, remarks 49
    // (4097 wide).
    const ZCase cases[] = {
        {1, 11, 2,
         std::move(Expect(ZDataRec::Size)
                       .I32(0, 1)
                       .I32(4, 11)
                       .I32(8, 2)
                       .F64(12, -1234.5)
                       .Text(32, 9, "ABC")
                       .F64(41, 45010.5)
                       .Text(49, 4097, "remark\r\nline 2"))},
        {7, 3, 3,
         std::move(Expect(ZDataRec::Size)
                       .I32(0, 7)
                       .I32(4, 3)
                       .I32(8, 3)
                       .F64(12, NullValue)
                       .Text(32, 9, std::string(8, 'T'))
                       .F64(41, 45011))},
        {1, 11, 1,  // a well without a value of the item
         std::move(Expect(ZDataRec::Size).I32(0, 1).I32(4, 11).I32(8, 1).F64(12, NullValue))},
    };
    // Read each case often enough that the whole item is loaded into memory:
    // the first reads and the later ones must give the same bytes.
    for (int round = 0; round < 40; ++round)
        for (const ZCase& c : cases) {
            SCOPED_TRACE(c.wsn);
            rec = Dirty(ZDataRec::Size);
            // Later rounds must give the same bytes as the first ones.
            SVDBGetZData(c.zone, c.item, c.wsn, rec.data());
            ASSERT_TRUE(SameBytes(rec, c.want.bytes)) << "round " << round;
        }
}

TEST_F(ReadTest, ZoneAndItemListsAscendingAndCutToCapacity) {
    // Zones are added out of order, and items 30, 10, 20 too, so the ascending order in the lists
    // is visible.
    for (int z : {9, 1, 4})
        B().AddZone(z, "Z" + std::to_string(z));
    for (int i : {30, 10, 20})
        B().AddZoneField(4, i, 'Z', "I", "S");
    B().AddZoneField(1, 99, 'Z', "T", "S");
    Open();
    std::vector<std::int32_t> out(4, -1);
    // The first argument is the capacity; zones come back ascending and the spare slot stays -1.
    EXPECT_EQ(SVDBGetZoneList(50000, 999, out.data()), 3);
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, 4, 9, -1}));
    std::fill(out.begin(), out.end(), -1);
    EXPECT_EQ(SVDBGetZoneList(50000, 0, out.data()), 3) << "selector 0 lists the same zones";
    // Capacity 2 writes two entries only.
    EXPECT_EQ(SVDBGetZoneList(2, 999, out.data()), 2);
    // The 9 still in out[2] was written by the previous call, so this call left the third slot
    // alone.
    EXPECT_EQ(out[2], 9) << "capacity 2 wrote two entries only";
    std::fill(out.begin(), out.end(), -1);
    // Here the zone comes first and the capacity second.
    EXPECT_EQ(SVDBGetZoneFieldList(4, 50000, out.data()), 3);
    EXPECT_EQ(out, (std::vector<std::int32_t>{10, 20, 30, -1}));
    // Zone 9 has no items.
    EXPECT_EQ(SVDBGetZoneFieldList(9, 50000, out.data()), 0);
    // Capacity 0 lists nothing.
    EXPECT_EQ(SVDBGetZoneFieldList(4, 0, out.data()), 0);
    // A null buffer lists nothing.
    EXPECT_EQ(SVDBGetZoneFieldList(4, 10, nullptr), 0);
}

TEST_F(ReadTest, FindWellsWithZoneItemKeepsHoldersInPlaceForBothCountSigns) {
    AddWells(1, 10);
    B().AddZone(2, "Z");
    B().AddZoneField(2, 5, 'Z', "I", "S");
    // Only wells 2, 5, 6 and 9 have item 5; well 3's value below belongs to item 6 and must not
    // count.
    for (int w : {2, 5, 6, 9})
        B().SetZoneValue(2, 5, w, ZoneValue{1.0 * w, "", ""}, 45000);
    B().SetZoneValue(2, 6, 3, ZoneValue{1, "", ""}, 45000);  // another item
    Open();
    for (std::int32_t sign : {1, -1}) {
        SCOPED_TRACE(sign);
        std::vector<std::int32_t> wells = {9, 1, 2, 3, 5, 6, 42, 4};
        // Holders are packed to the front in their input order, so 9 stays first. 1, 3, 4 and the
        // missing 42 are dropped. The sign of the count does not change the result.
        std::int32_t k = SVDBFindWellsWithZoneItem(2, 5, sign * 8, wells.data());
        ASSERT_EQ(k, 4);
        EXPECT_EQ(std::vector<std::int32_t>(wells.begin(), wells.begin() + 4),
                  (std::vector<std::int32_t>{9, 2, 5, 6}));
    }
    std::vector<std::int32_t> wells = {1, 2, 3, 4};
    // With count 2 only the first two entries, 1 and 2, are looked at, and of those only 2 holds
    // the item.
    EXPECT_EQ(SVDBFindWellsWithZoneItem(2, 5, 2, wells.data()), 1) << "only the first 2 entries";
    EXPECT_EQ(SVDBFindWellsWithZoneItem(2, 77, 4, wells.data()), 0);
    // A count of 0 examines nothing.
    EXPECT_EQ(SVDBFindWellsWithZoneItem(2, 5, 0, wells.data()), 0);
}

// ---- logs ----

TEST_F(ReadTest, LogRecordsAndSamples) {
    AddWells(1, 3);
    B().AddLog(12, "GR");
    // 80 'G' is cut to 64, one less than the name field's width.
    B().AddLog(3, std::string(80, 'G'));
    LogData d;
    d.field6 = 6;
    d.top = 1000.5;
    d.base = 1002.5;
    d.step = 0.5;
    // The second sample equals the absent marker and must come back unchanged as a sample.
    d.absent = -999.25;
    d.samples = {1.0, -999.25, 3.5, 4.25, 5.125};
    B().SetLogData(2, 12, d, 45020.5);
    Open();

    auto rec = Dirty(LogDefRec::Size);
    SVDBLogGetDef(12, rec.data());
    // Log definition layout: LSN at 0, name at 279, 65 wide.
    EXPECT_TRUE(SameBytes(rec, Expect(LogDefRec::Size).I32(0, 12).Text(279, 65, "GR").bytes));
    SVDBLogGetDef(3, rec.data());
    EXPECT_EQ(GetText(rec.data(), LogDefRec::Name, LogDefRec::NameW), std::string(64, 'G'));

    rec = Dirty(LogDataHdrRec::Size);
    SVDBLogGetDataHdr(2, 12, rec.data());
    // Data header layout: sample count 5 at 0, field6 at 4, then top, base, step and absent as
    // doubles from 8.
    EXPECT_TRUE(SameBytes(rec, Expect(LogDataHdrRec::Size)
                                   .I32(0, 5)
                                   .I32(4, 6)
                                   .F64(8, 1000.5)
                                   .F64(16, 1002.5)
                                   .F64(24, 0.5)
                                   .F64(32, -999.25)
                                   .bytes));
    SVDBLogGetDataHdr(1, 12, rec.data());
    // Well 1 has no data for log 12, so the whole header is zero.
    EXPECT_TRUE(SameBytes(rec, Expect(LogDataHdrRec::Size).bytes)) << "no data: all zero";

    // Opening succeeds only where the well has data for that log.
    EXPECT_TRUE(SVDBLogOpenWell(2, 12, 0, 0));
    EXPECT_FALSE(SVDBLogOpenWell(1, 12, 0, 0));
    EXPECT_FALSE(SVDBLogOpenWell(2, 3, 0, 0));
    double top = 0, base = 0, step = 0, absent = 0;
    std::int32_t flags = 0;
    std::vector<double> samples(6, 7.0);
    // The capacity of 5 is filled and the sixth sample keeps its 7.0, so nothing is written past
    // the capacity.
    EXPECT_EQ(SVDBLogGetData(2, 12, 5, &top, &base, &step, &absent, &flags, samples.data()), 5);
    EXPECT_EQ(samples, (std::vector<double>{1.0, -999.25, 3.5, 4.25, 5.125, 7.0}));
    EXPECT_EQ(top, 1000.5);
    EXPECT_EQ(base, 1002.5);
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(absent, -999.25);
    EXPECT_EQ(flags, 6);
    std::fill(samples.begin(), samples.end(), 7.0);
    // Null header pointers are allowed; only the samples are written.
    EXPECT_EQ(SVDBLogGetData(2, 12, 3, nullptr, nullptr, nullptr, nullptr, nullptr, samples.data()),
              3);
    EXPECT_EQ(samples[3], 7.0) << "capacity respected";
    // A well without data gives 0 samples.
    EXPECT_EQ(SVDBLogGetData(1, 12, 5, nullptr, nullptr, nullptr, nullptr, nullptr, samples.data()),
              0);
    SVDBLogCloseWell(2, 12, 0, 0);

    std::vector<std::int32_t> lsns(3, -1);
    // The first argument is the capacity; LSNs come back ascending, whatever order they were added
    // in.
    EXPECT_EQ(SVDBLogGetLSNList(50000, lsns.data()), 2);
    EXPECT_EQ(lsns, (std::vector<std::int32_t>{3, 12, -1}));
    // Capacity 1 stops the list after one entry.
    EXPECT_EQ(SVDBLogGetLSNList(1, lsns.data()), 1);
}

// ---- monthly production ----

TEST_F(ReadTest, ProductionRecordsListsAndChangeDates) {
    AddWells(1, 3);
    B().AddProdStream(4, "GAS");
    B().AddProdStream(2, "OIL");
    ProdMonths m;
    // -NullValue is what months of a year without data read as (see the 1990 record below).
    m.fill(-NullValue);
    m[0] = 10.5;
    m[11] = 0;
    m[5] = NullValue;  // +1e30 is a value
    B().SetProdYear(1, 2, 2021, m, 45030.5);
    // 2019 and 2020 are added after 2021 with a later date; that date becomes the stream's change
    // date.
    B().SetProdYear(1, 2, 2019, m, 45031.25);
    B().SetProdYear(1, 2, 2020, m, 45031.25);
    // A change date with no year data for well 3, stream 4.
    B().SetProdChangeDate(3, 4, 45100);
    Open();

    auto rec = Dirty(ProdDefRec::Size);
    SVDBMoProdGetDef(2, rec.data());
    // Production stream definition layout: id at 0, name at 8, 31 wide.
    EXPECT_TRUE(SameBytes(rec, Expect(ProdDefRec::Size).I32(0, 2).Text(8, 31, "OIL").bytes));

    rec = Dirty(ProdYearRec::Size);
    // Year record layout: well 0, stream 4, year 8, then twelve months as doubles from 16.
    SVDBMoProdGetData(1, 2, 2021, rec.data());
    Expect want(ProdYearRec::Size);
    want.I32(0, 1).I32(4, 2).I32(8, 2021);
    for (int i = 0; i < 12; ++i)
        want.F64(16 + 8 * i, m[i]);
    EXPECT_TRUE(SameBytes(rec, want.bytes));
    // A year with no data still fills the keys, and every month reads as -NullValue.
    SVDBMoProdGetData(1, 2, 1990, rec.data());
    Expect none(ProdYearRec::Size);
    none.I32(0, 1).I32(4, 2).I32(8, 1990);
    for (int i = 0; i < 12; ++i)
        none.F64(16 + 8 * i, -NullValue);
    EXPECT_TRUE(SameBytes(rec, none.bytes));

    std::vector<std::int32_t> years(4, -1);
    // Years come back ascending even though 2021 was added first.
    EXPECT_EQ(SVDBMoProdGetYearList(1, 2, 500, years.data()), 3);
    EXPECT_EQ(years, (std::vector<std::int32_t>{2019, 2020, 2021, -1}));
    // The third argument is the capacity.
    EXPECT_EQ(SVDBMoProdGetYearList(1, 2, 2, years.data()), 2);
    EXPECT_EQ(SVDBMoProdGetYearList(2, 2, 500, years.data()), 0);

    std::vector<std::int32_t> streams(3, -1);
    // The first argument is the capacity; stream ids come back ascending.
    EXPECT_EQ(SVDBMoProdGetIDList(100000, streams.data()), 2);
    EXPECT_EQ(streams, (std::vector<std::int32_t>{2, 4, -1}));

    EXPECT_TRUE(SVDBMoProdAnyProdData(1, 2));
    EXPECT_FALSE(SVDBMoProdAnyProdData(1, 4));
    EXPECT_FALSE(SVDBMoProdAnyProdData(3, 4)) << "a change date alone is no production data";
    EXPECT_EQ(SVDBMoProdGetChangeDate(1, 2), 45031.25) << "the last edit's date";
    EXPECT_EQ(SVDBMoProdGetChangeDate(3, 4), 45100);
    EXPECT_EQ(SVDBMoProdGetChangeDate(2, 2), 0);
}

// ---- without an open project every call answers nothing ----

TEST_F(ReadTest, CallsWithoutOpenProjectAnswerNothing) {
    // Wells are added but Open() is never called, so no project is open for the calls below.
    AddWells(1, 3);
    std::vector<std::int32_t> list(3, -1);
    EXPECT_EQ(SVDBGetWSNCount(1), 0);
    EXPECT_EQ(SVDBGetWSNListC(list.data()), 0);
    EXPECT_EQ(SVDBGetZoneList(10, 0, list.data()), 0);
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Casing, 0, 3, 0, 1e6, list.data()), 0);
    EXPECT_EQ(SVDBQueryDataModifiedByDate(ModifiedKind::WellHeaders, 3, 0, 1e6, list.data(), 0, 0),
              0);
    EXPECT_EQ(SVDBGetDateChanged(1, TableId::Casing, 0), 0);
    // Starts at 5 so that the call's reset to 0 is visible.
    KDate d = 5;
    EXPECT_FALSE(SVDBGetLocChangeDate(1, &d));
    EXPECT_EQ(d, 0);
    auto rec = Dirty(WellRec::Size);
    SVDBGetWellRec(1, rec.data());
    EXPECT_TRUE(SameBytes(rec, Expect(WellRec::Size).bytes));
    // These write and transaction calls have no project to act on; the test only requires that
    // they return.
    SVDBSetDateChanged(0, TableId::TopsItem, 1, 45000);  // must not crash
    SVDBStartTransaction();
    SVTransactionPause(0, 0);
    SVDBCommit(1);
    SVDBFlushDatasets();
}

}  // namespace
