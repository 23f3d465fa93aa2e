// The first/next getters (order, restart, wells interleaved, a well without
// rows), the entry counts cut to what a record holds, the NE location's test
// and read shapes, survey stations and the survey flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kovradb_records_schema.h"
#include "records_fixture.h"
#include "test_store.h"
#include "svcutil.h"

namespace records_test {
namespace {

using namespace kovra;

class GetterTest : public ProjectFixture {
  protected:
    // Builds casing input with only the depth and grade set; every other member keeps the default
    // of CasingData.
    static CasingData Casing(double depth, const std::string& grade) {
        CasingData c;
        c.depth = depth;
        c.grade = grade;
        return c;
    }
    // The depth of the next casing record of wsn, or -1 when the getter says none.
    static double NextCasing(std::int32_t sw, std::int32_t wsn) {
        // The buffer is sized to the whole casing record because the getter fills a complete
        // record.
        std::vector<char> rec(CasingRec::Size);
        // sw goes to the getter as its switch, where 0 starts the well from its first row and 1
        // continues, as the tests below show. A zero answer becomes -1, a depth no test stores.
        if (!SVDBCasingGet(sw, 0, wsn, rec.data())) return -1;
        // The depth is read back from field F1, so the values the tests compare are the depths
        // given to Casing.
        return GetFloat64(rec.data(), CasingRec::F1);
    }
};

// Rows come back in stored order, not sorted by depth. 300 comes before 100, and the row added
// later by AddCasing comes last.
TEST_F(GetterTest, DeliversRowsInStoredOrderAndRestartsOnSwitchZero) {
    AddWell(1);
    Records().SetCasing(1, {Casing(300, "a"), Casing(100, "b")}, 45000);
    Records().AddCasing(1, Casing(200, "c"), 45001);  // appended after the others
    Open();
    // The first call uses switch 0, so reading begins at the first row of well 1.
    EXPECT_EQ(NextCasing(0, 1), 300);
    EXPECT_EQ(NextCasing(1, 1), 100);
    EXPECT_EQ(NextCasing(1, 1), 200);
    EXPECT_EQ(NextCasing(1, 1), -1);
    EXPECT_EQ(NextCasing(1, 1), -1);   // stays done
    EXPECT_EQ(NextCasing(0, 1), 300);  // switch 0 starts the well again
    EXPECT_EQ(NextCasing(1, 1), 100);
    EXPECT_EQ(NextCasing(0, 1), 300);  // also in the middle
}

// The position kept by the getter follows the wsn of each call. A switch 0 call for another well
// simply starts that well.
TEST_F(GetterTest, EachWellHasItsOwnRowsAndSwitchZeroMovesToAnotherWell) {
    AddWell(1);
    AddWell(2);
    AddWell(3);
    Records().SetCasing(1, {Casing(11, ""), Casing(12, "")}, 45000);
    Records().SetCasing(2, {Casing(21, "")}, 45000);
    Open();
    // Well 2 is read before well 1, so the getter does not walk wells in the order they were
    // added.
    EXPECT_EQ(NextCasing(0, 2), 21);
    EXPECT_EQ(NextCasing(0, 1), 11);
    EXPECT_EQ(NextCasing(1, 1), 12);
    EXPECT_EQ(NextCasing(1, 1), -1);
    EXPECT_EQ(NextCasing(0, 3), -1);   // a well without casing: false on the first call
    EXPECT_EQ(NextCasing(0, 99), -1);  // an unknown well likewise
    // A continue call for a well that was not started begins at its first row.
    EXPECT_EQ(NextCasing(1, 2), 21);
    // Well 2 holds a single row, so the next continue call after it answers none.
    EXPECT_EQ(NextCasing(1, 2), -1);
}

TEST_F(GetterTest, ReplacingRowsAndDeletingThemIsSeenOnTheNextFirstCall) {
    ROVAZ_SQLITE_ONLY("edits through the builder while the project is open");
    AddWell(1);
    Records().SetCasing(1, {Casing(1, ""), Casing(2, "")}, 45000);
    // The second SetCasing replaces both earlier rows rather than adding to them, so only depth 5
    // is seen after Open.
    Records().SetCasing(1, {Casing(5, "")}, 45001);
    Open();
    EXPECT_EQ(NextCasing(0, 1), 5);
    EXPECT_EQ(NextCasing(1, 1), -1);
    Records().SetCasing(1, {}, 45002);  // an editing application deletes them meanwhile
    // A new first call reads the current rows, so the deletion made after Open is seen without
    // reopening the project.
    EXPECT_EQ(NextCasing(0, 1), -1);
}

TEST_F(GetterTest, NoOpenProjectOrNoBufferAnswersFalse) {
    // The buffer is prefilled with 0x11 so the check after the failing call can show it was left
    // unwritten.
    std::vector<char> rec(ShowRec::Size, 0x11);
    // No project is open yet, so the getter answers 0.
    EXPECT_EQ(SVDBShowsGet(0, 0, 1, rec.data()), 0);
    EXPECT_EQ(rec[0], 0x11);
    AddWell(1);
    Records().AddShow(1, ShowData{}, 45000);
    Open();
    // A null buffer answers 0 even though well 1 now has a show.
    EXPECT_EQ(SVDBShowsGet(0, 0, 1, nullptr), 0);
    EXPECT_EQ(SVDBShowsGet(0, 0, 1, rec.data()), 1);
}

// Entry counts above what a record holds are cut: a test with 25 treatments
// delivers 20, the first 20 in order; with 60 recoveries, 51.
TEST_F(GetterTest, TreatmentAndRecoveryCountsAreCutToWhatTheRecordHolds) {
    // stored is how many treatments and recoveries are added, and the two expect fields are the
    // counts each record should report.
    struct Case {
        int stored;
        int expectTreat;
        int expectRecov;
    };
    // The cases sit on both sides of each cap, 20 treatments and 51 recoveries. For example, 21
    // stored gives 20 treatments but all 21 recoveries, and 52 stored gives 20 and 51.
    const Case cases[] = {{0, 0, 0},    {1, 1, 1},    {20, 20, 20}, {21, 20, 21},
                          {25, 20, 25}, {51, 20, 51}, {52, 20, 51}, {60, 20, 51}};
    // Each case gets its own well, wsn 1 through 8, so every case is built before the single Open.
    std::int32_t wsn = 1;
    for (const Case& c : cases) {
        AddWell(wsn);
        PdTestData pd;
        FmTestData fm;
        // Entry k carries k in both a number and a text, so each slot can be matched to its place
        // in the stored order.
        for (int k = 1; k <= c.stored; ++k) {
            TreatmentData t;
            t.f1 = "T" + std::to_string(k);
            t.f11 = k;
            pd.treatments.push_back(t);
            RecoveryData r;
            r.amount = k;
            r.unit = "R" + std::to_string(k);
            fm.recoveries.push_back(r);
        }
        Records().AddPdTest(wsn, pd, 45000);
        Records().AddFmTest(wsn, fm, 45000);
        ++wsn;
    }
    Open();
    wsn = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE("stored " + std::to_string(c.stored));
        std::vector<char> pd(PdTestRec::Size), fm(FmTestRec::Size);
        ASSERT_TRUE(SVDBPdTestGet(0, 0, wsn, pd.data()));
        ASSERT_TRUE(SVDBFmTestGet(0, 0, wsn, fm.data()));
        EXPECT_EQ(GetInt32(pd.data(), PdTestRec::TreatCount), c.expectTreat);
        EXPECT_EQ(GetInt32(fm.data(), FmTestRec::RecovCount), c.expectRecov);
        for (int k = 1; k <= c.expectTreat; ++k) {
            // Entry k sits at TreatBase plus k - 1 entry widths, so entry 1 sits at TreatBase
            // itself and entry 20 at TreatBase + 19 * TreatSize.
            int base = PdTestRec::TreatBase + PdTestRec::TreatSize * (k - 1);
            EXPECT_EQ(GetText(pd.data(), base + PdTestRec::Treat::F1, 9), "T" + std::to_string(k));
            EXPECT_EQ(GetInt32(pd.data(), base + PdTestRec::Treat::F11), k);
        }
        for (int k = 1; k <= c.expectRecov; ++k) {
            int base = FmTestRec::RecovBase + FmTestRec::RecovSize * (k - 1);
            EXPECT_EQ(GetFloat64(fm.data(), base + FmTestRec::Recov::F1), k);
            EXPECT_EQ(GetText(fm.data(), base + FmTestRec::Recov::F2, 7), "R" + std::to_string(k));
        }
        // Bytes after the last entry that fits stay zero.
        for (int b = FmTestRec::RecovBase + FmTestRec::RecovSize * c.expectRecov;
             b < FmTestRec::Size; ++b)
            ASSERT_EQ(fm[b], 0) << "byte " << b;
        // Each well holds one test of each kind, so a continue call right after finds nothing.
        EXPECT_FALSE(SVDBPdTestGet(1, 0, wsn, pd.data()));
        EXPECT_FALSE(SVDBFmTestGet(1, 0, wsn, fm.data()));
        ++wsn;
    }
}

TEST_F(GetterTest, AddedTestsKeepTheirOwnEntries) {
    AddWell(4);
    PdTestData a, b;
    a.name = "first";
    b.name = "second";
    auto treatment = [](const std::string& f1) {
        TreatmentData t;
        t.f1 = f1;
        return t;
    };
    for (int k = 0; k < 5; ++k)
        a.treatments.push_back(treatment("A" + std::to_string(k)));
    b.treatments.push_back(treatment("B0"));
    Records().AddPdTest(4, a, 45000);
    // Two tests on the same well are delivered as two separate records, in the order they were
    // added.
    Records().AddPdTest(4, b, 45001);
    Open();
    std::vector<char> rec(PdTestRec::Size);
    ASSERT_TRUE(SVDBPdTestGet(0, 0, 4, rec.data()));
    EXPECT_EQ(GetText(rec.data(), PdTestRec::AF1, 12), "first");
    EXPECT_EQ(GetInt32(rec.data(), PdTestRec::TreatCount), 5);
    // The fifth entry, at index 4, is the last treatment of the first test.
    EXPECT_EQ(GetText(rec.data(), PdTestRec::TreatBase + 4 * PdTestRec::TreatSize, 9), "A4");
    ASSERT_TRUE(SVDBPdTestGet(1, 0, 4, rec.data()));
    EXPECT_EQ(GetText(rec.data(), PdTestRec::AF1, 12), "second");
    EXPECT_EQ(GetInt32(rec.data(), PdTestRec::TreatCount), 1);
    EXPECT_EQ(GetText(rec.data(), PdTestRec::TreatBase, 9), "B0");
    // The second record is whole: no entry of the first test is left behind it.
    EXPECT_EQ(GetText(rec.data(), PdTestRec::TreatBase + PdTestRec::TreatSize, 9), "");
    // Well 4 has only two tests, so a third call answers false.
    EXPECT_FALSE(SVDBPdTestGet(1, 0, 4, rec.data()));
}

TEST_F(GetterTest, NELocationTestShapeAndReadShape) {
    AddWell(1);
    AddWell(2);
    NELocationData ne;
    ne.f1 = 51.25;
    ne.f4 = "SEC";
    Records().SetNELocation(1, ne, 45000);
    Records().SetNELocation(2, ne, 45000);
    // Well 2 gets an NE location and then loses it, so it must answer like well 3, which never had
    // one.
    Records().DeleteNELocation(2, 45001);
    Open();
    // With a null buffer SVDBGetNELoc acts as a test, answering 1 when the well has an NE location
    // and 0 otherwise.
    EXPECT_EQ(SVDBGetNELoc(1, nullptr), 1);
    EXPECT_EQ(SVDBGetNELoc(2, nullptr), 0);
    EXPECT_EQ(SVDBGetNELoc(3, nullptr), 0);
    // The buffer is prefilled with 0x33, so zero bytes found after the read show that the getter
    // writes the whole record.
    std::vector<char> rec(NELocRec::Size, 0x33);
    SVDBGetNELoc(1, rec.data());
    EXPECT_EQ(GetFloat64(rec.data(), NELocRec::F1), 51.25);
    EXPECT_EQ(GetText(rec.data(), NELocRec::F4, NELocRec::F4W), "SEC");
    EXPECT_EQ(rec[0], 0);  // zero-filled outside the fields
    EXPECT_EQ(rec[NELocRec::Size - 1], 0);
}

TEST_F(GetterTest, LocationOfAWellWithoutOneHasAbsentCoordinatesAndNoBlocks) {
    AddWell(1);
    Open();
    std::vector<char> rec(LocRec::Size, 0x44);
    SVDBGetLocRec(1, rec.data());
    // Absent coordinates hold NullValue rather than zero, on both the surface and the bottom side.
    for (int off : {LocRec::SurfLat, LocRec::SurfX, LocRec::BotLon, LocRec::BotY})
        EXPECT_EQ(GetFloat64(rec.data(), off), NullValue) << off;
    // With no location stored, each block kind reads 0 and the offset block's text starts empty.
    EXPECT_EQ(GetInt32(rec.data(), LocRec::ConKind), 0);
    EXPECT_EQ(GetInt32(rec.data(), LocRec::TexKind), 0);
    EXPECT_EQ(GetInt32(rec.data(), LocRec::OffKind), 0);
    EXPECT_EQ(rec[LocRec::Off1F8], 0);
}

TEST_F(GetterTest, SurveyStationsInOrderWithRestart) {
    ROVAZ_SQLITE_ONLY("edits through the builder while the project is open");
    AddWell(5);
    SurveyData s;
    // Only the long-form flag is set, and SetSurvey stores it with the four stations.
    s.flagWord = SurveyFlagLongForm;
    for (int k = 1; k <= 4; ++k)
        s.stations.push_back({100.0 * k, 99.0 * k, 1.5 * k, -2.5 * k, 0.25 * k, 45.0 * k});
    Records().SetSurvey(5, s, 45000);
    Open();
    double v[6];
    // next passes the six out-pointers in order, so v[i] receives value i + 1 of the station.
    auto next = [&](std::int32_t sw) {
        return SVDBGetSurveyRec(sw, 5, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    };
    for (int k = 1; k <= 4; ++k) {
        // The first station is fetched with switch 0 and the rest with switch 1.
        ASSERT_TRUE(next(k == 1 ? 0 : 1)) << "station " << k;
        const double want[6] = {100.0 * k, 99.0 * k, 1.5 * k, -2.5 * k, 0.25 * k, 45.0 * k};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(v[i], want[i]) << "station " << k << " value " << i + 1;
    }
    v[0] = -7;
    EXPECT_FALSE(next(1));
    EXPECT_EQ(v[0], -7);  // untouched when nothing is delivered
    // Switch 0 starts again at station 1, whose first value is 100.
    ASSERT_TRUE(next(0));
    EXPECT_EQ(v[0], 100.0);

    // A header without stations: no station at all.
    SurveyData bare;
    // Replacing the survey after Open with a header that has no stations makes even a fresh first
    // call answer false.
    Records().SetSurvey(5, bare, 45001);
    EXPECT_FALSE(next(0));
}

TEST_F(GetterTest, DeletingAWellRemovesItsRecordRowsAndLeavesOtherWellsAlone) {
    AddWell(1);
    AddWell(2);
    // Both wells get one row in every record table, so any table that kept a row of well 1 would
    // make the sum below nonzero.
    for (std::int32_t w : {1, 2}) {
        Records().SetLocation(w, LocationData{}, 45000);
        Records().SetNELocation(w, NELocationData{}, 45000);
        SurveyData s;
        s.stations.push_back({});
        Records().SetSurvey(w, s, 45000);
        Records().AddCasing(w, {}, 45000);
        PdTestData pd;
        pd.treatments.resize(2);
        Records().AddPdTest(w, pd, 45000);
        FmTestData fm;
        fm.recoveries.resize(2);
        Records().AddFmTest(w, fm, 45000);
    }
    Builder().DeleteWell(1);
    sqlite3_stmt* s = nullptr;
    // One query adds up the row counts of well 1 over all nine record tables, including the child
    // tables of treatments, recoveries and stations.
    ASSERT_EQ(sqlite3_prepare_v2(Builder().Db(),
                                 "SELECT (SELECT count(*) FROM locations WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM ne_locations WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM survey_headers WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM survey_stations WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM casings WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM pd_tests WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM pd_treatments WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM fm_tests WHERE wsn = 1)"
                                 " + (SELECT count(*) FROM fm_recoveries WHERE wsn = 1)",
                                 -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 0);
    sqlite3_finalize(s);
    // Open happens only after the delete, so the library reads the project as the delete left it.
    Open();
    std::vector<char> rec(PdTestRec::Size);
    EXPECT_FALSE(SVDBPdTestGet(0, 0, 1, rec.data()));
    EXPECT_TRUE(SVDBPdTestGet(0, 0, 2, rec.data()));
    // Well 2 still holds its test and both of its treatments.
    EXPECT_EQ(GetInt32(rec.data(), PdTestRec::TreatCount), 2);
    EXPECT_EQ(SVDBGetNELoc(1, nullptr), 0);
    EXPECT_EQ(SVDBGetNELoc(2, nullptr), 1);
}

// The builder's status and flag words and the utility library's bit test agree
// on the numbering, so the export reads the bit the editor set.
TEST(StatusBitsTest, BuilderWordsMatchTheUtilityBitTest) {
    // Each perf status constant is a bit number. PerfStatusWord sets only that bit, so testing
    // bits 1 through 8 finds exactly one.
    for (int bit :
         {PerfInactive, PerfOpenHole, PerfBridgePlug, PerfProposed, PerfSqueezed, PerfJunk}) {
        for (int test = 1; test <= 8; ++test)
            EXPECT_EQ(svc::CTESTBIT(PerfStatusWord(bit), test), test == bit ? 1 : 0)
                << "status bit " << bit << ", tested " << test;
    }
    // The four booleans of ShowFlagWord land on bits 1 to 4 in argument order, which gives the
    // pattern 1, 0, 1, 1.
    const std::int32_t show = ShowFlagWord(true, false, true, true);
    const int want[4] = {1, 0, 1, 1};
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(svc::CTESTBIT(show, n), want[n - 1]) << "show bit " << n;
    // SurveyFlagLongForm has bit 1 set, and CTESTBIT and SVSurveyFlagGet both read it as set.
    EXPECT_EQ(svc::CTESTBIT(SurveyFlagLongForm, 1), 1);
    EXPECT_EQ(SVSurveyFlagGet(SurveyFlagLongForm, 1), 1);
}

TEST(SurveyFlagTest, FlagBitsNumberedFromOneAtTheLeastSignificantBit) {
    struct Case {
        std::int32_t word, flag, want;
    };
    // Flag n tests the bit of value 2^(n-1), so 0x40 is flag 7 and INT32_MIN is flag 32 alone.
    // Flags 0, -1 and 33 give 0, even for a word of -1 with every bit set.
    const Case cases[] = {
        {1, 1, 1},          {0, 1, 0},         {2, 1, 0},    {3, 1, 1}, {2, 2, 1},  {-1, 1, 1},
        {INT32_MIN, 32, 1}, {INT32_MIN, 1, 0}, {0x40, 7, 1}, {1, 0, 0}, {1, -1, 0}, {-1, 33, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVSurveyFlagGet(c.word, c.flag), c.want) << c.word << " flag " << c.flag;
}

}  // namespace
}  // namespace records_test
