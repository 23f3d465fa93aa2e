// Change dates: per-well reads, bulk date-range queries against the well-by-well
// rule, the project-wide entries the builder keeps, writes and transactions.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <optional>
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

class DatesTest : public ProjectFixture {};

// The scans' well-by-well rule: the date's day (its whole part) lies in calendar
// order between from and thru, both taken with their times of day. A bound's
// place in the calendar is its day plus its time of day (the fraction's
// magnitude): -1.25 is 1899-12-29 06:00, which comes after the 29th's midnight.
bool InRange(double d, double from, double thru) {
    const auto calendar = [](double v) { return std::trunc(v) + std::fabs(v - std::trunc(v)); };
    const double t = std::trunc(d);
    return t >= calendar(from) && t <= calendar(thru);
}

// A project whose wells carry header, location and casing dates around a few
// days, with times of day, zeros and missing dates.
struct DatedProject {
    std::vector<std::int32_t> wsns;
    std::vector<double> hdr;                    // header change date
    std::vector<std::optional<double>> loc;     // location change date
    std::vector<std::optional<double>> casing;  // datechgd table 5 entry
};

DatedProject BuildDated(ProjectBuilder& b, int wells) {
    const double base = Date(2024, 3, 10);
    const double fractions[] = {0.0, 0.25, 0.5, 0.999988};
    DatedProject p;
    std::mt19937 rng(7);
    b.Begin();
    for (int i = 0; i < wells; ++i) {
        std::int32_t wsn = (i % 2 ? -1 : 1) * (1000 + i * 7);
        double day = base + static_cast<int>(rng() % 9) - 4;
        double hdr = day + fractions[rng() % 4];
        if (i % 23 == 0) hdr = 0;
        WellHeader h;
        h.wsn = wsn;
        b.AddWell(h, hdr);
        std::optional<double> loc;
        if (i % 5 != 0) loc = base + static_cast<int>(rng() % 9) - 4 + fractions[rng() % 4];
        if (i % 31 == 0) loc = 0.0;
        b.SetLocationChangeDate(wsn, loc);
        std::optional<double> cas;
        if (i % 3 != 0) cas = base + static_cast<int>(rng() % 9) - 4 + fractions[rng() % 4];
        if (i % 29 == 0) cas = 0.5;  // truncates to 0: never counted
        if (cas) b.SetDateChanged(wsn, TableId::Casing, 0, *cas);
        p.wsns.push_back(wsn);
        p.hdr.push_back(hdr);
        p.loc.push_back(loc);
        p.casing.push_back(cas);
    }
    // Entries that are not wells of the project never count.
    b.SetDateChanged(0, TableId::Casing, 0, base);
    b.SetDateChanged(999999, TableId::Casing, 0, base);
    b.SetDateChanged(p.wsns[1], TableId::Casing, 1, base);  // another sub-key
    b.Commit();
    return p;
}

// Date ranges: whole days, times of day on either bound, single days, empty,
// reversed, everything, and a range that includes day 0.
std::vector<std::pair<double, double>> Ranges() {
    const double base = Date(2024, 3, 10);
    return {
        {base, base},
        {base - 2, base + 1},
        {base + 0.25, base + 1},  // from with a time of day: its own day is out
        {base, base + 0.75},      // thru with a time of day: its day is in
        {base - 1 + 0.999, base - 1 + 0.999},
        {base - 10, base + 10},
        {base + 3, base - 3},      // reversed: nothing
        {base + 100, base + 200},  // after every date
        {-1, base},                // includes day 0
        {0, 0},
    };
}

std::vector<std::int32_t> Sorted(std::vector<std::int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST_F(DatesTest, BulkQueriesReturnExactlyTheWellsTheWellByWellBranchesCount) {
    DatedProject p = BuildDated(B(), 300);
    Open();
    const int n = SVDBGetWSNCount(1);
    ASSERT_EQ(n, 300);
    std::vector<std::int32_t> list(n);
    ASSERT_EQ(SVDBGetWSNListC(list.data()), n);

    for (auto [from, thru] : Ranges()) {
        SCOPED_TRACE(std::to_string(from) + " .. " + std::to_string(thru));
        // Expected from what was built.
        std::vector<std::int32_t> wantHdr, wantLoc, wantCas;
        for (std::size_t i = 0; i < p.wsns.size(); ++i) {
            if (InRange(p.hdr[i], from, thru)) wantHdr.push_back(p.wsns[i]);
            if (p.loc[i] && InRange(*p.loc[i], from, thru)) wantLoc.push_back(p.wsns[i]);
            if (p.casing[i] && std::trunc(*p.casing[i]) != 0 && InRange(*p.casing[i], from, thru))
                wantCas.push_back(p.wsns[i]);
        }
        wantHdr = Sorted(wantHdr);
        wantLoc = Sorted(wantLoc);
        wantCas = Sorted(wantCas);

        // Well-by-well through the per-well entry points, as the list branches do.
        std::vector<std::int32_t> byHdr, byLoc, byCas;
        std::vector<unsigned char> rec(WellRec::Size);
        for (std::int32_t wsn : list) {
            SVDBGetWellRec(wsn, rec.data());
            if (InRange(GetFloat64(rec.data(), WellRec::ChangeDate), from, thru))
                byHdr.push_back(wsn);
            KDate d = 0;
            if (SVDBGetLocChangeDate(wsn, &d) && InRange(d, from, thru)) byLoc.push_back(wsn);
            double c = std::trunc(SVDBGetDateChanged(wsn, TableId::Casing, 0));
            if (c != 0 && c >= from && c <= thru) byCas.push_back(wsn);
        }
        EXPECT_EQ(byHdr, wantHdr);
        EXPECT_EQ(byLoc, wantLoc);
        EXPECT_EQ(byCas, wantCas);

        // Bulk, ascending WSN.
        std::vector<std::int32_t> out(n + 1, -7);
        std::int32_t k = SVDBQueryDataModifiedByDate(1, n, from, thru, out.data(), 0, 0);
        EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + k), wantHdr);
        k = SVDBQueryDataModifiedByDate(2, n, from, thru, out.data(), 0, 0);
        EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + k), wantLoc);
        k = SVDBQueryDateChanged(TableId::Casing, 0, n, from, thru, out.data());
        EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + k), wantCas);
        EXPECT_EQ(out[n], -7);
    }
}

// The bulk branches read each returned well's date right after the bulk query,
// in a fresh project where nothing is held in memory yet.
TEST_F(DatesTest, PerWellDatesAfterABulkQueryAreTheStoredOnes) {
    DatedProject p = BuildDated(B(), 200);
    Open();
    const double base = Date(2024, 3, 10);
    std::vector<std::int32_t> out(200);
    std::int32_t k = SVDBQueryDateChanged(TableId::Casing, 0, 200, base - 1, base + 1, out.data());
    ASSERT_GT(k, 10);
    std::int32_t kl = 0;
    std::vector<std::int32_t> outLoc(200);
    kl = SVDBQueryDataModifiedByDate(2, 200, base - 1, base + 1, outLoc.data(), 0, 0);
    ASSERT_GT(kl, 10);
    auto index = [&](std::int32_t wsn) {
        return std::find(p.wsns.begin(), p.wsns.end(), wsn) - p.wsns.begin();
    };
    for (std::int32_t i = 0; i < k; ++i)
        ASSERT_EQ(SVDBGetDateChanged(out[i], TableId::Casing, 0), *p.casing[index(out[i])]);
    for (std::int32_t i = 0; i < kl; ++i) {
        KDate d = -1;
        ASSERT_TRUE(SVDBGetLocChangeDate(outLoc[i], &d));
        ASSERT_EQ(d, *p.loc[index(outLoc[i])]);
    }
    // Wells the query did not return, and a write after it.
    for (std::size_t i = 0; i < p.wsns.size(); ++i)
        ASSERT_EQ(SVDBGetDateChanged(p.wsns[i], TableId::Casing, 0),
                  p.casing[i] ? *p.casing[i] : 0.0);
    KOVRA_Close();
    ASSERT_EQ(rovaz_test::OpenOnTestStore(DataDir()), KOVRA_OK);
    k = SVDBQueryDateChanged(TableId::Casing, 0, 200, base - 1, base + 1, out.data());
    ASSERT_GT(k, 0);
    SVDBSetDateChanged(out[0], TableId::Casing, 0, base + 50);
    EXPECT_EQ(SVDBGetDateChanged(out[0], TableId::Casing, 0), base + 50);
}

TEST_F(DatesTest, BulkQueriesMatchTheRuleAroundDayZeroAndNegativeDates) {
    const double dates[] = {-3.5, -2.0, -1.25, -0.5, 0.0, 0.5, 1.0, 1.75, 2.0, 2.999};
    B().Begin();
    std::int32_t wsn = 1;
    for (double d : dates) {
        WellHeader h;
        h.wsn = wsn;
        B().AddWell(h, d);
        B().SetLocationChangeDate(wsn, d);
        B().SetDateChanged(wsn, TableId::Liners, 0, d);
        ++wsn;
    }
    B().Commit();
    Open();
    std::vector<std::int32_t> out(16);
    for (double from = -4; from <= 3; from += 0.25)
        for (double thru = from - 0.5; thru <= 3.5; thru += 0.25) {
            SCOPED_TRACE(std::to_string(from) + " .. " + std::to_string(thru));
            std::vector<std::int32_t> want, wantNonZero;
            for (std::size_t i = 0; i < std::size(dates); ++i)
                if (InRange(dates[i], from, thru)) {
                    want.push_back(static_cast<std::int32_t>(i + 1));
                    if (std::trunc(dates[i]) != 0)
                        wantNonZero.push_back(static_cast<std::int32_t>(i + 1));
                }
            std::int32_t k = SVDBQueryDataModifiedByDate(1, 16, from, thru, out.data(), 0, 0);
            ASSERT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + k), want);
            k = SVDBQueryDataModifiedByDate(2, 16, from, thru, out.data(), 0, 0);
            ASSERT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + k), want);
            k = SVDBQueryDateChanged(TableId::Liners, 0, 16, from, thru, out.data());
            ASSERT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + k), wantNonZero);
        }
}

TEST_F(DatesTest, BulkQueriesRespectCapacityAndRejectBadArguments) {
    DatedProject p = BuildDated(B(), 60);
    Open();
    const double base = Date(2024, 3, 10);
    std::vector<std::int32_t> all(60);
    std::int32_t total =
        SVDBQueryDateChanged(TableId::Casing, 0, 60, base - 10, base + 10, all.data());
    ASSERT_GT(total, 5);
    std::vector<std::int32_t> few(6, -7);
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Casing, 0, 5, base - 10, base + 10, few.data()), 5);
    EXPECT_EQ(std::vector<std::int32_t>(few.begin(), few.begin() + 5),
              std::vector<std::int32_t>(all.begin(), all.begin() + 5));
    EXPECT_EQ(few[5], -7);
    EXPECT_EQ(SVDBQueryDataModifiedByDate(1, 3, base - 10, base + 10, few.data(), 0, 0), 3);
    EXPECT_EQ(few[5], -7);
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Casing, 0, 0, base - 10, base + 10, few.data()), 0);
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Casing, 0, 5, base - 10, base + 10, nullptr), 0);
    EXPECT_EQ(SVDBQueryDataModifiedByDate(3, 60, base - 10, base + 10, all.data(), 0, 0), 0)
        << "unknown record kind";
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Cores, 0, 60, base - 10, base + 10, all.data()), 0);
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Casing, 0, 60, std::nan(""), base + 10, all.data()), 0);
}

TEST_F(DatesTest, PerWellDatesStayExactBeforeAndAfterTheyAreHeldInMemory) {
    AddWells(1, 100);
    B().Begin();
    for (int w = 1; w <= 100; ++w) {
        if (w % 4) B().SetDateChanged(w, TableId::Shows, 0, 45000 + w + 0.125);
        if (w % 3) B().SetDateChanged(w, TableId::Shows, 2, 46000 + w);
        if (w % 5) B().SetSurveyChangeDate(w, 45500 + w);
        B().SetDeviated(w, w % 2 == 0);
        if (w % 7) B().SetLocationChangeDate(w, 44000 + w + 0.5);
    }
    B().Commit();
    Open();
    // Three passes in different orders: the first calls of each group are point
    // reads, later ones come from memory.
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 100; ++i) {
            int w = pass == 1 ? 100 - i : 1 + i;
            SCOPED_TRACE(w);
            ASSERT_EQ(SVDBGetDateChanged(w, TableId::Shows, 0), w % 4 ? 45000 + w + 0.125 : 0.0);
            ASSERT_EQ(SVDBGetDateChanged(w, TableId::Shows, 2), w % 3 ? 46000.0 + w : 0.0);
            ASSERT_EQ(SVDBGetDateChanged(w, TableId::Shows, 1), 0.0);
            ASSERT_EQ(SVDBGetSurveyChangeDate(w), w % 5 ? 45500.0 + w : 0.0);
            ASSERT_EQ(SVDBIsWellDeviated(w) != 0, w % 2 == 0);
            KDate d = -1;
            ASSERT_EQ(SVDBGetLocChangeDate(w, &d) != 0, w % 7 != 0);
            ASSERT_EQ(d, w % 7 ? 44000 + w + 0.5 : 0.0);
        }
    }
    EXPECT_EQ(SVDBGetSurveyChangeDate(5000), 0);
    EXPECT_FALSE(SVDBIsWellDeviated(5000));
    EXPECT_FALSE(SVDBGetLocChangeDate(5000, nullptr));
}

TEST_F(DatesTest, LocationDateZeroIsADateButNoneIsNot) {
    AddWells(1, 2);
    B().SetLocationChangeDate(1, 0.0);
    Open();
    KDate d = -1;
    EXPECT_TRUE(SVDBGetLocChangeDate(1, &d));
    EXPECT_EQ(d, 0);
    EXPECT_FALSE(SVDBGetLocChangeDate(2, &d));
    std::vector<std::int32_t> out(2);
    EXPECT_EQ(SVDBQueryDataModifiedByDate(2, 2, -5, 5, out.data(), 0, 0), 1);
    EXPECT_EQ(out[0], 1);
}

TEST_F(DatesTest, ZoneAndLogEditsRaiseProjectWideEntriesUnlessImported) {
    AddWells(1, 4);
    B().AddZone(1, "TOPS");
    B().AddZone(2, "OTHER");
    B().AddZoneField(1, 5, 'Z', "A", "a");
    B().AddZoneField(2, 5, 'Z', "B", "b");
    B().AddZoneField(2, 6, 'Z', "C", "c");
    B().AddLog(9, "GR");
    B().AddLog(10, "SP");
    B().SetZoneValue(1, 5, 1, ZoneValue{1, "", ""}, 45010.5);
    B().SetZoneValue(1, 5, 2, ZoneValue{2, "", ""}, 45008);  // older edit: entry stays
    B().SetZoneValue(2, 5, 1, ZoneValue{3, "", ""}, 45020);
    B().SetZoneValue(2, 5, 3, ZoneValue{4, "", ""}, 45021.25);
    B().SetLogData(1, 9, LogData{}, 45030);
    B().SetImportMode(true);
    B().SetZoneValue(2, 6, 1, ZoneValue{5, "", ""}, 45040);
    B().SetLogData(2, 10, LogData{}, 45041);
    B().SetZoneValue(1, 5, 4, ZoneValue{6, "", ""}, 45050);  // import: no raise
    Open();
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::TopsItem, 5), 45010.5);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 5), 45021.25);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 6), 0) << "imported";
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::Log, 9), 45030);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::Log, 10), 0) << "imported";
    // The values themselves carry their dates whatever the mode.
    std::vector<unsigned char> rec(ZDataRec::Size);
    SVDBGetZData(2, 6, 1, rec.data());
    EXPECT_EQ(GetFloat64(rec.data(), ZDataRec::ChangeDate), 45040);
    EXPECT_EQ(SVDBLogGetChangeDate(2, 10), 45041);
    EXPECT_EQ(SVDBLogGetChangeDate(1, 10), 0);
}

TEST_F(DatesTest, LogChangeDatesManyWellsAndLogs) {
    AddWells(1, 80);
    B().AddLog(1, "A");
    B().AddLog(2, "B");
    B().Begin();
    for (int w = 1; w <= 80; ++w) {
        if (w % 2) B().SetLogData(w, 1, LogData{}, 45000 + w);
        if (w % 3) B().SetLogData(w, 2, LogData{}, 46000 + w + 0.75);
    }
    B().Commit();
    Open();
    for (int pass = 0; pass < 2; ++pass)
        for (int w = 1; w <= 80; ++w) {
            ASSERT_EQ(SVDBLogGetChangeDate(w, 1), w % 2 ? 45000.0 + w : 0.0) << w;
            ASSERT_EQ(SVDBLogGetChangeDate(w, 2), w % 3 ? 46000 + w + 0.75 : 0.0) << w;
        }
}

TEST_F(DatesTest, SetDateChangedIsSeenAtOnceWhetherOrNotTheTableIsHeldInMemory) {
    AddWells(1, 50);
    B().SetDateChanged(0, TableId::ZoneItem, 7, 45000);
    Open();
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 8), 0);
    SVDBSetDateChanged(0, TableId::ZoneItem, 8, 45100.5);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 8), 45100.5);
    for (int i = 0; i < 100; ++i)
        SVDBGetDateChanged(0, TableId::ZoneItem, i);  // now in memory
    SVDBSetDateChanged(0, TableId::ZoneItem, 9, 45200);
    SVDBSetDateChanged(0, TableId::ZoneItem, 7, 45300);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 9), 45200);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 7), 45300);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::TopsItem, 9), 0) << "other table id";
    KOVRA_Close();
    ASSERT_EQ(rovaz_test::OpenOnTestStore(DataDir()), KOVRA_OK);
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 9), 45200) << "stored without a transaction";
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::ZoneItem, 8), 45100.5);
}

TEST_F(DatesTest, TransactionCommitStoresEntriesForOtherConnections) {
    ROVAZ_SQLITE_ONLY("counts the entries through a connection of its own to the file");
    AddWells(1, 5);
    Open();
    SVDBStartTransaction();
    for (int i = 0; i < 40; ++i) {
        SVTransactionPause(i, 0);
        SVDBSetDateChanged(0, TableId::Log, i, 45000 + i);
    }
    auto count = [&]() {
        sqlite3* db = nullptr;
        sqlite3_open_v2((DataDir() / kProjectDatabaseFileName).c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM datechgd WHERE table_id = 25", -1, &s,
                           nullptr);
        int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    };
    EXPECT_EQ(count(), 0) << "not visible before the commit";
    EXPECT_EQ(SVDBGetDateChanged(0, TableId::Log, 39), 45039) << "visible to the library itself";
    SVDBCommit(1);
    EXPECT_EQ(count(), 40);
    SVDBCommit(0);  // nothing open: harmless
    SVDBStartTransaction();
    SVDBSetDateChanged(0, TableId::Log, 100, 46000);
    SVDBFlushDatasets();  // commits what is open
    EXPECT_EQ(count(), 41);
}

TEST_F(DatesTest, ChangesByAnotherConnectionAreSeenFromTheNextScanOn) {
    ROVAZ_SQLITE_ONLY("another connection edits the file while the project is open");
    AddWells(1, 60);
    B().Begin();
    for (int w = 1; w <= 60; ++w)
        B().SetDateChanged(w, TableId::Cement, 0, 45000);
    B().Commit();
    auto editor = ProjectBuilder::OpenExisting(DataDir());
    ASSERT_EQ(rovaz_test::OpenOnTestStore(DataDir()), KOVRA_OK);
    for (int w = 1; w <= 60; ++w)
        ASSERT_EQ(SVDBGetDateChanged(w, TableId::Cement, 0), 45000);
    editor.SetDateChanged(10, TableId::Cement, 0, 45500);
    // The next scan starts with a list or bulk call, after which the change shows.
    std::vector<std::int32_t> out(60);
    EXPECT_EQ(SVDBQueryDateChanged(TableId::Cement, 0, 60, 45500, 45500, out.data()), 1);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(SVDBGetDateChanged(10, TableId::Cement, 0), 45500);
}

TEST_F(DatesTest, ZoneDataChangeDatesStayExactAcrossManyItems) {
    AddWells(1, 70);
    B().AddZone(3, "Z");
    B().Begin();
    for (int item = 1; item <= 12; ++item) {
        B().AddZoneField(3, item, 'Z', "I" + std::to_string(item), "S");
        for (int w = 1; w <= 70; ++w)
            if ((w + item) % 4)
                B().SetZoneValue(3, item, w,
                                 ZoneValue{w * 1.5, "t", item == 5 && w == 9 ? "rem" : ""},
                                 45000 + item + w / 100.0);
    }
    B().Commit();
    Open();
    std::vector<unsigned char> rec(ZDataRec::Size);
    for (int pass = 0; pass < 2; ++pass)
        for (int item = 1; item <= 12; ++item)
            for (int w = 1; w <= 70; ++w) {
                SVDBGetZData(3, item, w, rec.data());
                bool has = (w + item) % 4 != 0;
                ASSERT_EQ(GetFloat64(rec.data(), ZDataRec::ChangeDate),
                          has ? 45000 + item + w / 100.0 : 0.0)
                    << item << "/" << w;
                ASSERT_EQ(GetFloat64(rec.data(), ZDataRec::Value), has ? w * 1.5 : NullValue);
                ASSERT_EQ(GetText(rec.data(), ZDataRec::Remarks, ZDataRec::RemarksW),
                          item == 5 && w == 9 ? "rem" : "");
            }
}

// With two cursors of each kind for ten groups taken in turn, cursors are taken
// over all the time: answers must stay exact whatever the access pattern.
TEST_F(DatesTest, AnswersStayExactWhenCursorsAreTakenOver) {
    AddWells(1, 40);
    B().AddZone(3, "Z");
    B().Begin();
    for (int item = 1; item <= 10; ++item) {
        B().AddZoneField(3, item, 'Z', "I", "S");
        B().AddLog(item, "L");
        B().AddProdStream(item, "S");
        for (int w = 1; w <= 40; ++w) {
            if ((w * item) % 7 == 0) continue;
            B().SetZoneValue(3, item, w, ZoneValue{w + item / 10.0, "", ""}, 45000 + w * item);
            B().SetLogData(w, item, LogData{}, 46000 + w * item);
            B().SetProdChangeDate(w, item, 47000 + w * item);
        }
    }
    B().Commit();
    Open();
    struct Restore {
        ~Restore() { detail::SetCursorLimits(detail::kCursorSkip, 0); }
    } restore;
    detail::SetCursorLimits(2, 2);  // fewer cursors than items taken in turn
    std::vector<unsigned char> rec(ZDataRec::Size);
    for (int pass = 0; pass < 3; ++pass)
        for (int w = 1; w <= 40; ++w)
            for (int item = 1; item <= 10; ++item) {
                SCOPED_TRACE(std::to_string(w) + "/" + std::to_string(item));
                bool has = (w * item) % 7 != 0;
                SVDBGetZData(3, item, w, rec.data());
                ASSERT_EQ(GetFloat64(rec.data(), ZDataRec::ChangeDate),
                          has ? 45000.0 + w * item : 0);
                ASSERT_EQ(SVDBLogGetChangeDate(w, item), has ? 46000.0 + w * item : 0);
                ASSERT_EQ(SVDBMoProdGetChangeDate(w, item), has ? 47000.0 + w * item : 0);
                if (w % 13 == 0) {
                    std::vector<std::int32_t> wells = {w, 41};
                    ASSERT_EQ(SVDBFindWellsWithZoneItem(3, item, -2, wells.data()), has ? 1 : 0);
                }
            }
}

}  // namespace
