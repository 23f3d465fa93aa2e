// Zone data and change dates read through the group cursors: stepping a cursor
// forward must give the very bytes a lookup of its own gives, in any request
// order, after writes of this connection and commits of another, and when
// cursors are taken over for other groups.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <numeric>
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

constexpr std::int32_t kZone = 4;

// Puts the default cursor limits back whatever a test set.
struct RestoreLimits {
    ~RestoreLimits() { detail::SetCursorLimits(detail::kCursorSkip, 0); }
};
// Every request a lookup of its own (the reference), or every request after
// another of the same group stepping forward however far.
void Lookups() {
    detail::SetCursorLimits(0, 1);
}
void Stepping() {
    detail::SetCursorLimits(1000000, 0);
}

using Record = std::vector<unsigned char>;

// A record buffer full of junk, so every byte the call leaves alone shows.
Record Junk() {
    return Record(ZDataRec::Size, 0xAB);
}

Record Read(std::int32_t zone, std::int32_t item, std::int32_t wsn) {
    Record r = Junk();
    SVDBGetZData(zone, item, wsn, r.data());
    return r;
}

// Reads every (item, wsn) pair in `order` once by lookups of their own and once
// by stepping cursors forward; both give the same bytes.
void ExpectCachedEqualsLookups(const std::vector<std::pair<std::int32_t, std::int32_t>>& order,
                               const char* what) {
    SCOPED_TRACE(what);
    Lookups();
    std::vector<Record> lookups;
    lookups.reserve(order.size());
    for (auto [item, wsn] : order)
        lookups.push_back(Read(kZone, item, wsn));
    Stepping();
    for (std::size_t i = 0; i < order.size(); ++i) {
        Record r = Read(kZone, order[i].first, order[i].second);
        ASSERT_EQ(r, lookups[i]) << "item " << order[i].first << " well " << order[i].second;
    }
}

class CursorTest : public ProjectFixture {
  protected:
    // Wells 1..60 in steps of 3 and a few far ones; items 1..3 held by some of
    // them, with texts and remarks of every shape the record can take.
    // Adds wells of these WSNs (well id "W<wsn>") in one transaction.
    void AddWells(const std::vector<std::int32_t>& wsns) {
        B().Begin();
        for (std::int32_t w : wsns) {
            WellHeader h;
            h.wsn = w;
            h.wellId = "W" + std::to_string(w);
            B().AddWell(h, 45000);
        }
        B().Commit();
    }
    void BuildProject() {
        AddWells(Wells());
        B().AddZone(kZone, "ZONE");
        B().Begin();
        for (int item = 1; item <= 3; ++item) {
            B().AddZoneField(kZone, item, 'Z', "I" + std::to_string(item), "S");
            int k = 0;
            for (std::int32_t w : Wells()) {
                ++k;
                if ((k + item) % 3 == 0) continue;  // well without a value
                ZoneValue v;
                v.value = k % 5 == 0 ? NullValue : w * 0.25 - item;
                const std::string texts[] = {"", "A", "ABCDEFGH", "ABCDEFGHIJKL",
                                             std::string("AB\0CD", 5)};
                v.text = texts[k % 5];
                const std::string remarks[] = {"",
                                               "r",
                                               "line 1\r\nline 2",
                                               std::string(5000, 'x'),
                                               std::string(4096, 'y'),
                                               std::string("before\0after", 12)};
                v.remarks = remarks[(k + item) % 6];
                // dates out of WSN order, as the change date index then holds them
                B().SetZoneValue(kZone, item, w, v, 45000 + (k * 7) % 23 + item / 10.0);
            }
        }
        B().Commit();
    }
    static std::vector<std::int32_t> Wells() {
        std::vector<std::int32_t> w = {-70000, -5};
        for (std::int32_t x = 1; x <= 60; x += 3)
            w.push_back(x);
        w.push_back(2000000000);
        return w;
    }
    // Every WSN worth asking: the wells, the gaps between them, the ends.
    static std::vector<std::int32_t> Asked() {
        std::vector<std::int32_t> a = {INT_MIN, -70001, -70000, -6, -5, 0};
        for (std::int32_t x = 1; x <= 62; ++x)
            a.push_back(x);
        a.insert(a.end(), {1999999999, 2000000000, INT_MAX});
        return a;
    }
};

TEST_F(CursorTest, SteppedCursorsGiveTheLookupBytesInEveryRequestOrder) {
    BuildProject();
    Open();
    RestoreLimits restore;
    using Order = std::vector<std::pair<std::int32_t, std::int32_t>>;
    const std::vector<std::int32_t> asked = Asked();
    Order ascending, descending, repeated, interleaved, random;
    for (int item = 1; item <= 3; ++item)
        for (std::int32_t w : asked)
            ascending.emplace_back(item, w);
    descending.assign(ascending.rbegin(), ascending.rend());
    for (int item = 1; item <= 3; ++item)
        for (std::int32_t w : asked)
            for (int k = 0; k < 3; ++k)
                repeated.emplace_back(item, w);
    for (std::int32_t w : asked)
        for (int item = 1; item <= 3; ++item)
            interleaved.emplace_back(item, w);
    random = ascending;
    std::mt19937 rng(7);
    std::shuffle(random.begin(), random.end(), rng);
    ExpectCachedEqualsLookups(ascending, "ascending");
    ExpectCachedEqualsLookups(descending, "descending");
    ExpectCachedEqualsLookups(repeated, "each well asked three times");
    ExpectCachedEqualsLookups(interleaved, "items taken in turn");
    ExpectCachedEqualsLookups(random, "random");

    // The fields cut to their widths read as the record documents them.
    Stepping();
    for (int item = 1; item <= 3; ++item)
        for (std::int32_t w : Wells()) {
            Record r = Read(kZone, item, w);
            EXPECT_LE(GetText(r.data(), ZDataRec::Text, ZDataRec::TextW).size(), 8u);
            EXPECT_LE(GetText(r.data(), ZDataRec::Remarks, ZDataRec::RemarksW).size(), 4096u);
            EXPECT_EQ(r.back(), 0) << "the remarks field ends with its NUL";
        }
}

TEST_F(CursorTest, FindWellsWithZoneItemThenReadsInAnyOrder) {
    BuildProject();
    Open();
    RestoreLimits restore;
    // Point lookups first, as references.
    Lookups();
    std::vector<Record> want;
    std::vector<std::int32_t> asked = Asked();
    for (std::int32_t w : asked)
        want.push_back(Read(kZone, 2, w));
    std::vector<std::int32_t> holders;
    for (std::size_t i = 0; i < asked.size(); ++i)
        if (GetFloat64(want[i].data(), ZDataRec::ChangeDate) != 0) holders.push_back(asked[i]);
    ASSERT_FALSE(holders.empty());

    detail::SetCursorLimits(detail::kCursorSkip, 0);
    // Unsorted with a repeat: the holders stay in place, in their order.
    std::vector<std::int32_t> wells = {40, 4, 0, 2000000000, 4, -5, 61, 7};
    std::vector<std::int32_t> kept;
    for (std::int32_t w : wells)
        if (std::count(holders.begin(), holders.end(), w)) kept.push_back(w);
    ASSERT_EQ(
        SVDBFindWellsWithZoneItem(kZone, 2, static_cast<std::int32_t>(wells.size()), wells.data()),
        static_cast<std::int32_t>(kept.size()));
    wells.resize(kept.size());
    EXPECT_EQ(wells, kept);
    // A long array (a scan's whole well list) is narrowed the same way: out of
    // order, with repeats and wells the project lacks.
    std::vector<std::int32_t> many(asked.rbegin(), asked.rend());
    many.insert(many.end(), {0, 2000000000, -5});
    many.insert(many.end(), asked.begin(), asked.end());
    while (many.size() <= 64)
        many.insert(many.end(), asked.begin(), asked.end());
    std::vector<std::int32_t> manyKept;
    for (std::int32_t w : many)
        if (std::count(holders.begin(), holders.end(), w)) manyKept.push_back(w);
    ASSERT_EQ(SVDBFindWellsWithZoneItem(kZone, 2, -static_cast<std::int32_t>(many.size()),
                                        many.data()),
              static_cast<std::int32_t>(manyKept.size()));
    many.resize(manyKept.size());
    EXPECT_EQ(many, manyKept);
    // Every well of the project, the last first: the highest and the lowest
    // holders are kept too.
    const std::vector<std::int32_t> project = Wells();
    std::vector<std::int32_t> every(project.rbegin(), project.rend());
    std::vector<std::int32_t> everyKept;
    for (std::int32_t w : every)
        if (GetFloat64(Read(kZone, 2, w).data(), ZDataRec::ChangeDate) != 0)
            everyKept.push_back(w);
    ASSERT_GT(everyKept.size(), 1u);
    ASSERT_EQ(SVDBFindWellsWithZoneItem(kZone, 2, static_cast<std::int32_t>(every.size()),
                                        every.data()),
              static_cast<std::int32_t>(everyKept.size()));
    every.resize(everyKept.size());
    EXPECT_EQ(every, everyKept);
    // Reads after the search, in the kept order and then ascending over
    // everything, are exact.
    for (std::int32_t w : kept) {
        auto at = std::find(asked.begin(), asked.end(), w) - asked.begin();
        EXPECT_EQ(Read(kZone, 2, w), want[static_cast<std::size_t>(at)]) << w;
    }
    for (std::size_t i = 0; i < asked.size(); ++i)
        EXPECT_EQ(Read(kZone, 2, asked[i]), want[i]) << asked[i];
}

// A whole well list of wells of small WSNs narrowed to an item's holders: every
// holder listed is kept, the lowest and the highest included, in list order;
// wells the project lacks, repeats and negative WSNs are handled.
TEST_F(CursorTest, FindWellsWithZoneItemOverAWholeWellListKeepsEveryHolder) {
    std::vector<std::int32_t> wsns(300);
    std::iota(wsns.begin(), wsns.end(), 1);
    AddWells(wsns);
    B().AddZone(kZone, "ZONE");
    B().Begin();
    B().AddZoneField(kZone, 1, 'Z', "I1", "S");
    const auto holds = [](std::int32_t w) { return w >= 1 && w <= 300 && w % 4 != 0; };
    for (std::int32_t w = 1; w <= 300; ++w) {
        if (!holds(w)) continue;
        ZoneValue v;
        v.value = w;
        B().SetZoneValue(kZone, 1, w, v, 45000);
    }
    B().Commit();
    Open();
    std::vector<std::int32_t> list;
    for (std::int32_t w = 301; w >= 0; --w)
        list.push_back(w);
    list.insert(list.end(), {-5, 1000000, 299, 1, 4});
    std::vector<std::int32_t> kept;
    for (std::int32_t w : list)
        if (holds(w)) kept.push_back(w);
    ASSERT_EQ(SVDBFindWellsWithZoneItem(kZone, 1, static_cast<std::int32_t>(list.size()),
                                        list.data()),
              static_cast<std::int32_t>(kept.size()));
    list.resize(kept.size());
    EXPECT_EQ(list, kept);
}

TEST_F(CursorTest, WritesAndOtherConnectionsCommitsAreSeen) {
    ROVAZ_SQLITE_ONLY("another connection edits the file while the project is open");
    BuildProject();
    auto editor = ProjectBuilder::OpenExisting(DataDir());
    ASSERT_EQ(rovaz_test::OpenOnTestStore(DataDir()), KOVRA_OK);
    RestoreLimits restore;
    Stepping();
    auto date = [](const Record& r) { return GetFloat64(r.data(), ZDataRec::ChangeDate); };
    auto remarks = [](const Record& r) {
        return GetText(r.data(), ZDataRec::Remarks, ZDataRec::RemarksW);
    };
    const double before = date(Read(kZone, 1, 1));
    ASSERT_NE(before, 0);
    ASSERT_EQ(date(Read(kZone, 1, 2)), 0) << "no such well";
    ASSERT_EQ(date(Read(kZone, 1, 7)), 0) << "well 7 holds no value of item 1";

    // Another connection changes, adds and removes values of the item read.
    editor.SetZoneValue(kZone, 1, 1, ZoneValue{9.5, "NEW", "edited"}, 46001);
    editor.SetZoneValue(kZone, 1, 7, ZoneValue{1.5, "ADD", ""}, 46002);
    editor.RemoveZoneValue(kZone, 1, 4);
    // The next scan starts with a list call, after which the changes show.
    EXPECT_GT(SVDBGetWSNCount(1), 0);
    Record r = Read(kZone, 1, 1);
    EXPECT_EQ(date(r), 46001);
    EXPECT_EQ(GetFloat64(r.data(), ZDataRec::Value), 9.5);
    EXPECT_EQ(GetText(r.data(), ZDataRec::Text, ZDataRec::TextW), "NEW");
    EXPECT_EQ(remarks(r), "edited");
    EXPECT_EQ(date(Read(kZone, 1, 7)), 46002);
    r = Read(kZone, 1, 4);
    EXPECT_EQ(date(r), 0);
    EXPECT_EQ(GetFloat64(r.data(), ZDataRec::Value), NullValue);
    EXPECT_EQ(remarks(r), "");
    std::vector<std::int32_t> wells = {1, 4, 7};
    EXPECT_EQ(SVDBFindWellsWithZoneItem(kZone, 1, 3, wells.data()), 2);
    EXPECT_EQ(wells[0], 1);
    EXPECT_EQ(wells[1], 7);

    // A write through this library's own connection puts the cursors back.
    ASSERT_EQ(sqlite3_exec(detail::Db(),
                           "UPDATE zdata SET chgd = 47000, remarks = 'own' WHERE zone_id = 4"
                           " AND item_id = 1 AND wsn = 7",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    detail::InvalidateCaches();
    r = Read(kZone, 1, 7);
    EXPECT_EQ(date(r), 47000);
    EXPECT_EQ(remarks(r), "own");
}

// With fewer cursors than items taken in turn, cursors are taken over for other
// items and moved back, and every answer stays the lookup's.
TEST_F(CursorTest, AnswersStayExactWhenCursorsAreTakenOver) {
    BuildProject();
    Open();
    RestoreLimits restore;
    Lookups();
    std::vector<Record> want;
    const std::vector<std::int32_t> asked = Asked();
    for (int item = 1; item <= 3; ++item)
        for (std::int32_t w : asked)
            want.push_back(Read(kZone, item, w));
    for (std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        SCOPED_TRACE(room);
        detail::SetCursorLimits(2, room);
        for (int pass = 0; pass < 3; ++pass)
            for (std::size_t i = 0; i < asked.size(); ++i)
                for (int item = 1; item <= 3; ++item) {
                    const std::size_t at = static_cast<std::size_t>(item - 1) * asked.size() + i;
                    ASSERT_EQ(Read(kZone, item, asked[i]), want[at])
                        << "item " << item << " well " << asked[i] << " pass " << pass;
                }
    }
}

// The per-well change dates read by cursors (datechgd by table id and sub-key,
// logs, streams, the wells' own dates) step in key order, where negative WSNs
// and sub-keys sort before positive ones: every order of requests gives the
// lookups' answers, also after this library writes entries.
TEST_F(CursorTest, SteppedChangeDatesWithNegativeKeysGiveTheLookupAnswers) {
    const std::vector<std::int32_t> wells = {INT_MIN + 1, -300, -2, 1, 5, 900, INT_MAX};
    const std::vector<std::int32_t> subKeys = {-7, 0, 3};
    B().Begin();
    int k = 0;
    for (std::int32_t w : wells) {
        ++k;
        WellHeader h;
        h.wsn = w;
        h.wellId = "W";
        B().AddWell(h, 45000 + k);
        if (k % 2) B().SetSurveyChangeDate(w, 45100 + k);
        B().SetDeviated(w, k % 3 == 0);
        for (std::int32_t sub : subKeys)
            if ((k + sub) % 2) B().SetDateChanged(w, TableId::Shows, sub, 45200 + k + sub / 10.0);
    }
    B().AddLog(-4, "L");
    B().AddProdStream(-4, "S");
    k = 0;
    for (std::int32_t w : wells) {
        if (++k % 3 == 1) continue;
        B().SetLogData(w, -4, LogData{}, 45300 + k);
        B().SetProdChangeDate(w, -4, 45400 + k);
    }
    B().Commit();
    Open();
    RestoreLimits restore;
    std::vector<std::int32_t> asked = {INT_MIN, INT_MIN + 1, -301, -300, -2,     0,
                                       1,       4,           5,    900,  INT_MAX};
    struct Answer {
        double shows[3], survey, log, prod;
        bool deviated;
        bool operator==(const Answer&) const = default;
    };
    auto answer = [&](std::int32_t w) {
        Answer a{};
        for (std::size_t i = 0; i < subKeys.size(); ++i)
            a.shows[i] = SVDBGetDateChanged(w, TableId::Shows, subKeys[i]);
        a.survey = SVDBGetSurveyChangeDate(w);
        a.log = SVDBLogGetChangeDate(w, -4);
        a.prod = SVDBMoProdGetChangeDate(w, -4);
        a.deviated = SVDBIsWellDeviated(w) != 0;
        return a;
    };
    std::vector<std::int32_t> orders[3] = {asked, {asked.rbegin(), asked.rend()}, asked};
    std::mt19937 rng(11);
    std::shuffle(orders[2].begin(), orders[2].end(), rng);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& order : orders) {
            Lookups();
            std::vector<Answer> want;
            for (std::int32_t w : order)
                want.push_back(answer(w));
            Stepping();
            for (std::size_t i = 0; i < order.size(); ++i)
                ASSERT_TRUE(answer(order[i]) == want[i]) << "well " << order[i];
        }
        // Entries written after the reads: new keys and a changed one.
        SVDBSetDateChanged(-2, TableId::Shows, -7, 46000);
        SVDBSetDateChanged(4, TableId::Shows, 3, 46001);
        SVDBSetDateChanged(INT_MIN, TableId::Shows, 0, 46002);
        EXPECT_EQ(SVDBGetDateChanged(-2, TableId::Shows, -7), 46000);
        EXPECT_EQ(SVDBGetDateChanged(4, TableId::Shows, 3), 46001);
        EXPECT_EQ(SVDBGetDateChanged(INT_MIN, TableId::Shows, 0), 46002);
    }
}

}  // namespace

namespace {

// The values of an item changed in a day range, from one ranged read, against
// every well's value read one by one: the same wells and dates, by WSN, with or
// without the change date index, and nothing undated.
TEST_F(CursorTest, ZoneChangesInADayRangeAreTheValuesReadOneByOne) {
    const double dates[] = {0.0, -1.5, -0.25, 0.5, 45000.0, 45000.75, 45001.0, 45001.5,
                            45003.999, 45004.0};
    B().Begin();
    std::vector<std::int32_t> wells;
    for (std::int32_t w : {-70000, -5, 1, 2, 3, 4, 8, 9, 10, 11, 12, 2000000000}) {
        WellHeader h;
        h.wsn = w;
        h.wellId = "W";
        B().AddWell(h, 45000);
        wells.push_back(w);
    }
    B().Commit();
    B().AddZone(kZone, "ZONE");
    B().Begin();
    B().AddZoneField(kZone, 1, 'Z', "I", "S");
    B().AddZoneField(kZone, 2, 'Z', "J", "S");
    for (std::size_t i = 0; i < wells.size(); ++i) {
        ZoneValue v;
        v.value = 1;
        B().SetZoneValue(kZone, 1, wells[i], v, dates[i % std::size(dates)]);
        B().SetZoneValue(kZone, 2, wells[i], v, 45001.0);  // another item: never delivered
    }
    B().Commit();
    const struct {
        double from, thru;
    } ranges[] = {{45000, 45001}, {45001, 45001}, {45002, 45003}, {-2, 0},
                  {0, 0},         {-1, 45004},    {45004, 45003}, {-1e300, 1e300}};
    for (bool index : {true, false}) {
        SCOPED_TRACE(index ? "with the index" : "without the index");
        if (!index) {  // a project made before the index
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((DataDir() / kProjectDatabaseFileName).c_str(), &db),
                      SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "DROP INDEX zdata_chgd", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        Open();
        for (const auto& r : ranges) {
            SCOPED_TRACE(std::to_string(r.from) + " .. " + std::to_string(r.thru));
            std::vector<ZDataChange> want;
            for (std::int32_t w : wells) {
                Record rec = Read(kZone, 1, w);
                const double d = GetFloat64(rec.data(), ZDataRec::ChangeDate);
                if (d != 0 && std::trunc(d) >= r.from && std::trunc(d) <= r.thru)
                    want.push_back({w, d});
            }
            std::vector<ZDataChange> got = {{99, 1.0}};  // replaced, not added to
            const std::int32_t n = KOVRA_ZDataChangesInRange(kZone, 1, r.from, r.thru, &got);
            ASSERT_EQ(n, static_cast<std::int32_t>(got.size()));
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].wsn, want[i].wsn);
                EXPECT_EQ(got[i].date, want[i].date);
            }
        }
        KOVRA_Close();
    }
}

TEST_F(CursorTest, ZoneChangesThatCannotBeReadAreAnErrorNotNone) {
    ROVAZ_SQLITE_ONLY("damages the file's index through SQLite");
    BuildProject();
    Open();
    auto other = ProjectBuilder::OpenExisting(DataDir());
    ASSERT_EQ(sqlite3_exec(other.Db(), "DROP TABLE zdata", nullptr, nullptr, nullptr), SQLITE_OK);
    std::vector<ZDataChange> got;
    EXPECT_EQ(SVDBGetWSNCount(1), static_cast<std::int32_t>(Wells().size()));
    EXPECT_EQ(KOVRA_ZDataChangesInRange(kZone, 1, 0, 1e9, &got), -1);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(KOVRA_LastError(nullptr, 0, nullptr, 0), KOVRA_DB_ERROR);
}

// The header change date read alone is the well record's, in every request order.
TEST_F(CursorTest, WellChangeDateAloneIsTheWellRecordsDate) {
    B().Begin();
    std::int32_t k = 0;
    for (std::int32_t w : Wells()) {
        WellHeader h;
        h.wsn = w;
        h.wellId = "W";
        B().AddWell(h, ++k % 4 == 0 ? 0.0 : 45000 + k + 0.5);
    }
    B().Commit();
    Open();
    RestoreLimits restore;
    std::vector<std::int32_t> asked = Asked();
    std::vector<std::int32_t> orders[3] = {asked, {asked.rbegin(), asked.rend()}, asked};
    std::mt19937 rng(3);
    std::shuffle(orders[2].begin(), orders[2].end(), rng);
    std::vector<unsigned char> rec(WellRec::Size);
    for (int skip : {detail::kCursorSkip, 0, 1000000}) {
        detail::SetCursorLimits(skip, 0);
        for (const auto& order : orders)
            for (std::int32_t w : order) {
                SVDBGetWellRec(w, rec.data());
                ASSERT_EQ(KOVRA_GetWellChangeDate(w), GetFloat64(rec.data(), WellRec::ChangeDate))
                    << "well " << w << " skip " << skip;
            }
    }
    // After the bulk header query the wells it delivered answer from its rows;
    // every well still gets its record's date.
    std::vector<std::int32_t> changed(Wells().size());
    const std::int32_t n = SVDBQueryDataModifiedByDate(
        1, static_cast<std::int32_t>(changed.size()), 45003, 45010, changed.data(), 0, 0);
    ASSERT_GT(n, 0);
    for (const auto& order : orders)
        for (std::int32_t w : order) {
            SVDBGetWellRec(w, rec.data());
            ASSERT_EQ(KOVRA_GetWellChangeDate(w), GetFloat64(rec.data(), WellRec::ChangeDate))
                << "well " << w << " after the bulk query";
        }
}

}  // namespace
