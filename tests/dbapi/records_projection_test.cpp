// The projection object and its description, the date text, and the change
// dates the builder's record edits keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records_fixture.h"
#include "test_store.h"

namespace records_test {
namespace {

using namespace kovra;

// Splits a projection text into items the way the well data file writer does:
// ";" separates items; outside quotes, blanks and control characters end an item
// too; a quoted item runs to the next lone double quote ("" stands for one).
std::vector<std::string> SplitItems(const std::string& text) {
    // Items are pushed in order; an empty quoted item "" gives an empty string.
    std::vector<std::string> items;
    std::size_t i = 0, n = text.size();
    // Skips bytes 1 to 32, that is blanks and control characters.
    auto skip = [&] {
        while (i < n && static_cast<unsigned char>(text[i]) >= 1 &&
               static_cast<unsigned char>(text[i]) <= 32)
            ++i;
    };
    skip();
    while (i < n) {
        std::string item;
        // A quoted item starts after the quote and keeps blanks and ';' as they are.
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote adds one quote and reading goes on, so "Units ft ""US"""
                    // reads as Units ft "US".
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    // A lone quote closes the item. Anything after it other than blanks and ';'
                    // starts a new item.
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            // An unquoted item ends at a blank, a control character or ';'.
            while (i<n&& static_cast<unsigned char>(text[i])> 32 && text[i] != ';')
                item += text[i++];
        }
        items.push_back(item);
        skip();
        if (i < n && text[i] == ';') {
            // A ';' as the very last character means one more, empty item. Without this, the loop
            // would stop because i reaches n.
            if (i == n - 1) items.emplace_back();
            ++i;
            skip();
        }
    }
    return items;
}

class ProjectionTest : public ProjectFixture {
  protected:
    // The origin latitude, false northing and both standard parallels stay unset, and the tests
    // expect those as NullValue in the object.
    static ProjectionData Utm() {
        ProjectionData p;
        p.latLong = false;
        p.system = "UTM";
        p.zone = "14N";
        p.datum = "NAD83";
        p.units = "m";
        p.centralMeridian = -99;
        p.falseEasting = 500000;
        p.scaleFactor = 0.9996;
        return p;
    }
    // Reads into a buffer one byte larger than the object, filled with 0x77, starting at its
    // second byte so the address is odd. The first byte is then dropped, and the result is exactly
    // Size bytes as the library left them.
    std::vector<char> Object(std::int32_t* result = nullptr) {
        std::vector<char> obj(ProjectionObj::Size + 1, 0x77);
        // The tests expect only selectors 1, 1 to deliver. The result is Size on success and 0
        // otherwise.
        std::int32_t r = ParmDBGetObj(1, 1, ProjectionObj::Size, obj.data() + 1);
        if (result) *result = r;
        obj.erase(obj.begin());
        return obj;
    }
};

TEST_F(ProjectionTest, ObjectCarriesValidAndLatLongBytesAndTheParameters) {
    ProjectionData p = Utm();
    p.latLong = true;
    // The Text entry below expects this cut to SystemW.
    p.system = std::string(60, 'S');  // longer than the object holds
    Records().SetProjection(p);
    Open();
    std::int32_t r = 0;
    std::vector<char> obj = Object(&r);
    EXPECT_EQ(r, ProjectionObj::Size);
    EXPECT_EQ(obj[ProjectionObj::Valid], 1);
    EXPECT_EQ(obj[ProjectionObj::LatLon], 1);
    EXPECT_EQ(GetInt32(obj.data(), ProjectionObj::Kind), 1);
    // Parameters that Utm leaves unset are expected as NullValue.
    std::vector<Field> want = {
        I32(ProjectionObj::Kind, 1),
        Chr(ProjectionObj::Valid, 1),
        Chr(ProjectionObj::LatLon, 1),
        Text(ProjectionObj::System, ProjectionObj::SystemW, p.system),
        Text(ProjectionObj::Zone, ProjectionObj::ZoneW, "14N"),
        Text(ProjectionObj::Datum, ProjectionObj::DatumW, "NAD83"),
        Text(ProjectionObj::Units, ProjectionObj::UnitsW, "m"),
        F64(ProjectionObj::CentralMeridian, -99),
        F64(ProjectionObj::OriginLatitude, NullValue),
        F64(ProjectionObj::FalseEasting, 500000),
        F64(ProjectionObj::FalseNorthing, NullValue),
        F64(ProjectionObj::ScaleFactor, 0.9996),
        F64(ProjectionObj::StandardParallel1, NullValue),
        F64(ProjectionObj::StandardParallel2, NullValue),
    };
    CheckRecord(obj.data(), ProjectionObj::Size, want, "projection object");
}

TEST_F(ProjectionTest, MapCoordinatesProjectionHasLatLongByteZero) {
    // Utm keeps latLong false, so the valid byte is 1 and the lat/long byte is 0.
    Records().SetProjection(Utm());
    Open();
    std::vector<char> obj = Object();
    EXPECT_EQ(obj[ProjectionObj::Valid], 1);
    EXPECT_EQ(obj[ProjectionObj::LatLon], 0);
}

TEST_F(ProjectionTest, DescriptionListsTheItemsSoThatTheWriterSplitsThemBackWhole) {
    ProjectionData p = Utm();
    p.datum = "North American 1983";  // blanks: must come back as one item
    p.units = "ft \"US\"";            // and a double quote
    Records().SetProjection(p);
    Open();
    std::vector<char> obj = Object();
    std::vector<char> text(ProjectionObj::TextSize + 1, 0x7F);
    // The buffer is one byte larger than TextSize and filled with 0x7F, so s ends at the
    // terminator the call writes.
    ASSERT_EQ(QueryProjectionInfo1(obj.data(), text.data()), 1);
    std::string s(text.data());
    // Items that contain blanks or quotes are quoted, with their quotes doubled. UTM, which has
    // neither, stays bare, and each label such as Zone or Units shares one item with its value.
    EXPECT_EQ(s,
              "UTM;\"Zone 14N\";\"North American 1983\";\"Units ft \"\"US\"\"\";"
              "\"Central Meridian -99\";\"False Easting 500000\";\"Scale Factor 0.9996\"");
    std::vector<std::string> want = {"UTM",
                                     "Zone 14N",
                                     "North American 1983",
                                     "Units ft \"US\"",
                                     "Central Meridian -99",
                                     "False Easting 500000",
                                     "Scale Factor 0.9996"};
    EXPECT_EQ(SplitItems(s), want);
    // Strictly less, so the terminator fits within TextSize.
    EXPECT_LT(s.size(), static_cast<std::size_t>(ProjectionObj::TextSize));
}

// falseNorthing 0 still appears as an item, so zero counts as a present value, and NAD27 comes
// back bare.
TEST_F(ProjectionTest, EveryItemWhenAllAreSet) {
    ProjectionData p;
    p.system = "LCC";
    p.zone = "4202";
    p.datum = "NAD27";
    p.units = "usft";
    p.centralMeridian = -98.5;
    p.originLatitude = 29.6666666666667;
    p.falseEasting = 2000000;
    p.falseNorthing = 0;
    p.scaleFactor = 1;
    p.standardParallel1 = 30.1166666666667;
    p.standardParallel2 = 31.8833333333333;
    Records().SetProjection(p);
    Open();
    std::vector<char> obj = Object();
    // Exactly TextSize bytes, with no spare byte.
    char text[ProjectionObj::TextSize];
    ASSERT_TRUE(QueryProjectionInfo1(obj.data(), text));
    std::vector<std::string> want = {"LCC",
                                     "Zone 4202",
                                     "NAD27",
                                     "Units usft",
                                     "Central Meridian -98.5",
                                     "Origin Latitude 29.6666666666667",
                                     "False Easting 2000000",
                                     "False Northing 0",
                                     "Scale Factor 1",
                                     "Standard Parallel 1 30.1166666666667",
                                     "Standard Parallel 2 31.8833333333333"};
    EXPECT_EQ(SplitItems(text), want);
}

// With no projection stored, the call still returns the full size, and both bytes are 0.
TEST_F(ProjectionTest, NoProjectionGivesAnObjectThatIsNotValid) {
    Open();
    std::int32_t r = 0;
    std::vector<char> obj = Object(&r);
    EXPECT_EQ(r, ProjectionObj::Size);
    EXPECT_EQ(obj[ProjectionObj::Valid], 0);
    EXPECT_EQ(obj[ProjectionObj::LatLon], 0);
    // Prefilled so the test can see that the call overwrites it with an empty text.
    char text[ProjectionObj::TextSize] = "old";
    EXPECT_EQ(QueryProjectionInfo1(obj.data(), text), 0);
    EXPECT_EQ(text[0], 0);
}

TEST_F(ProjectionTest, AProjectionMarkedNotValidOrDeletedIsNotDescribed) {
    // The builder edits after Open must show in the very next object read, without reopening.
    ROVAZ_SQLITE_ONLY("edits through the builder while the project is open");
    ProjectionData p = Utm();
    p.valid = false;
    Records().SetProjection(p);
    Open();
    std::vector<char> obj = Object();
    EXPECT_EQ(obj[ProjectionObj::Valid], 0);
    char text[ProjectionObj::TextSize];
    EXPECT_EQ(QueryProjectionInfo1(obj.data(), text), 0);
    // Storing a valid projection again sets the valid byte at once.
    Records().SetProjection(Utm());
    EXPECT_EQ(Object()[ProjectionObj::Valid], 1);
    Records().DeleteProjection();
    EXPECT_EQ(Object()[ProjectionObj::Valid], 0);
}

// Each call must return 0 and leave the buffer's 0x55 bytes untouched.
TEST_F(ProjectionTest, OtherSelectorsSmallBuffersAndNoOpenProjectDeliverNothing) {
    std::vector<char> obj(ProjectionObj::Size, 0x55);
    // This call runs before Open, so no project is open yet.
    EXPECT_EQ(ParmDBGetObj(1, 1, ProjectionObj::Size, obj.data()), 0);  // nothing open
    Records().SetProjection(Utm());
    Open();
    // Only selectors 1, 1 deliver; a size one byte short and a null buffer are refused as well.
    EXPECT_EQ(ParmDBGetObj(2, 1, ProjectionObj::Size, obj.data()), 0);
    EXPECT_EQ(ParmDBGetObj(1, 2, ProjectionObj::Size, obj.data()), 0);
    EXPECT_EQ(ParmDBGetObj(1, 1, ProjectionObj::Size - 1, obj.data()), 0);
    EXPECT_EQ(ParmDBGetObj(1, 1, ProjectionObj::Size, nullptr), 0);
    for (char c : obj)
        ASSERT_EQ(c, 0x55);
    EXPECT_EQ(QueryProjectionInfo1(nullptr, obj.data()), 0);
}

// ---- date text ----

TEST(PutDateFieldTest, WritesIsoDatesWithTheTimeWhenThereIsOne) {
    // date is a day count with the time of day as its fraction; want is the expected text.
    struct Case {
        double date;
        const char* want;
    };
    // 45000.99998 leaves 0.99998 * 86400 = 86398.27 seconds, shown as 23:59:58, so seconds are cut
    // rather than rounded. 45000.9999999 gives 86399.99 seconds and stays on the same day.
    const Case cases[] = {
        {0, "1899-12-30"},
        {1, "1899-12-31"},
        {2, "1900-01-01"},
        {60, "1900-02-28"},  // 1900 is no leap year
        {61, "1900-03-01"},
        {36526, "2000-01-01"},
        {45000, "2023-03-15"},
        {45351, "2024-02-29"},
        {45000.5, "2023-03-15 12:00:00"},
        {45000.25 + 1.0 / 86400, "2023-03-15 06:00:01"},
        {45000.99998, "2023-03-15 23:59:58"},
        {45000.9999999, "2023-03-15 23:59:59"},  // the day is the whole part, always
        {45362.999999999, "2024-03-11 23:59:59"},
        {-1.9999999, "1899-12-29 23:59:59"},
        {-1, "1899-12-29"},
        {-1.25, "1899-12-29 06:00:00"},  // whole part the day, fraction the time
        {-693593, "0001-01-01"},
        {2958465, "9999-12-31"},
    };
    for (const Case& c : cases) {
        // The 0x66 fill makes a missing terminator show as a mismatch.
        std::vector<char> text(DateTextSize, 0x66);
        PutDateField(c.date, text.data());
        EXPECT_STREQ(text.data(), c.want) << c.date;
    }
}

TEST(PutDateFieldTest, DatesOutsideTheCalendarGiveAnEmptyText) {
    // One day before 0001-01-01, one day after 9999-12-31, NullValue of either sign, NaN and
    // infinity all give an empty text.
    for (double d :
         {-693594.0, 2958466.0, NullValue, -NullValue, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()}) {
        char text[DateTextSize] = "junk";
        PutDateField(d, text);
        EXPECT_STREQ(text, "") << d;
    }
    // With no buffer, the call must simply return.
    PutDateField(45000, nullptr);  // no buffer: nothing happens
}

// ---- change dates kept by the builder ----

class ChangeDateTest : public ProjectFixture {};

// Each case stores one edit in its own well, numbered from 10. Exactly that kind's table id must
// carry the date, and the other seven must read 0.
TEST_F(ChangeDateTest, EachRecordEditSetsItsWellsDateEntry) {
    struct Case {
        const char* kind;
        std::int32_t tableId;
        std::function<void(RecordBuilder&, std::int32_t, double)> edit;
    };
    // Table ids: cores 1, perforations 2, production tests 3, formation tests 4, casing 5, liners
    // 6, cement 7, shows 8.
    const std::vector<Case> cases = {
        {"casing", 5, [](RecordBuilder& r, std::int32_t w, double d) { r.AddCasing(w, {}, d); }},
        {"liners", 6, [](RecordBuilder& r, std::int32_t w, double d) { r.AddLiner(w, {}, d); }},
        {"cement", 7, [](RecordBuilder& r, std::int32_t w, double d) { r.AddCement(w, {}, d); }},
        {"perforations", 2,
         [](RecordBuilder& r, std::int32_t w, double d) { r.SetPerforations(w, {PerfData{}}, d); }},
        {"production tests", 3,
         [](RecordBuilder& r, std::int32_t w, double d) { r.AddPdTest(w, {}, d); }},
        {"formation tests", 4,
         [](RecordBuilder& r, std::int32_t w, double d) { r.AddFmTest(w, {}, d); }},
        {"shows", 8, [](RecordBuilder& r, std::int32_t w, double d) { r.AddShow(w, {}, d); }},
        {"cores", 1, [](RecordBuilder& r, std::int32_t w, double d) { r.SetCores(w, {}, d); }},
    };
    std::int32_t wsn = 10;
    for (const Case& c : cases) {
        AddWell(wsn);
        c.edit(Records(), wsn, 45123.75);
        ++wsn;
    }
    Open();
    wsn = 10;
    // Walks the cases in the same order, so wsn matches the well each edit used.
    for (const Case& c : cases) {
        for (std::int32_t table = 1; table <= 8; ++table)
            EXPECT_EQ(SVDBGetDateChanged(wsn, table, 0), table == c.tableId ? 45123.75 : 0.0)
                << c.kind << ", table " << table;
        ++wsn;
    }
}

// Well 3 gets no location edit and must report no date.
TEST_F(ChangeDateTest, LocationEditsSetTheLocationChangeDate) {
    AddWell(1);
    AddWell(2);
    AddWell(3);
    // SetLocation and SetNELocation both set the location change date read below.
    Records().SetLocation(1, LocationData{}, 45200.5);
    Records().SetNELocation(2, NELocationData{}, 45201);
    Open();
    KDate d = 0;
    EXPECT_TRUE(SVDBGetLocChangeDate(1, &d));
    EXPECT_EQ(d, 45200.5);
    EXPECT_TRUE(SVDBGetLocChangeDate(2, &d));
    EXPECT_EQ(d, 45201);
    EXPECT_FALSE(SVDBGetLocChangeDate(3, &d));
}

TEST_F(ChangeDateTest, SurveyEditSetsTheSurveyChangeDateAndDeviatedFlag) {
    AddWell(1);
    AddWell(2);
    // One station and the default deviated setting, which the check below expects to read as
    // deviated.
    SurveyData s;
    s.stations.push_back({});
    Records().SetSurvey(1, s, 45300.25);
    SurveyData straight;
    straight.deviated = false;
    Records().SetSurvey(2, straight, 45301);
    Open();
    EXPECT_TRUE(SVDBIsWellDeviated(1));
    EXPECT_EQ(SVDBGetSurveyChangeDate(1), 45300.25);
    EXPECT_FALSE(SVDBIsWellDeviated(2));
    EXPECT_EQ(SVDBGetSurveyChangeDate(2), 45301);
}

// Well 2 was never added. Each edit throws std::runtime_error and leaves behind no date and no
// rows.
TEST_F(ChangeDateTest, EditsOfAnUnknownWellFailAndChangeNothing) {
    AddWell(1);
    EXPECT_THROW(Records().AddCasing(2, CasingData{}, 45000), std::runtime_error);
    EXPECT_THROW(Records().SetLocation(2, LocationData{}, 45000), std::runtime_error);
    EXPECT_THROW(Records().SetSurvey(2, SurveyData{}, 45000), std::runtime_error);
    EXPECT_THROW(Records().AddPdTest(2, PdTestData{}, 45000), std::runtime_error);
    Open();
    // Table 5 is the casing table in the id list above.
    EXPECT_EQ(SVDBGetDateChanged(2, 5, 0), 0.0);
    std::vector<char> rec(CasingRec::Size);
    EXPECT_FALSE(SVDBCasingGet(0, 0, 2, rec.data()));
}

// Rollback drops both edits together with their change dates; only the committed core and its date
// remain.
TEST_F(ChangeDateTest, EditsInsideTheBuildersTransactionCommitWithIt) {
    AddWell(1);
    Builder().Begin();
    Records().AddCasing(1, CasingData{}, 45000);
    Records().AddShow(1, ShowData{}, 45001);
    Builder().Rollback();
    Builder().Begin();
    Records().AddCore(1, CoreData{}, 45002);
    Builder().Commit();
    Open();
    std::vector<char> rec(CoreRec::Size);
    EXPECT_FALSE(SVDBCasingGet(0, 0, 1, rec.data()));
    // 8 is the shows table, whose rolled-back date must stay 0.
    EXPECT_EQ(SVDBGetDateChanged(1, 8, 0), 0.0);
    EXPECT_TRUE(SVDBCoresGet(0, 0, 1, rec.data()));
    // Table 1, the cores table, carries the committed edit's date.
    EXPECT_EQ(SVDBGetDateChanged(1, 1, 0), 45002.0);
}

}  // namespace
}  // namespace records_test
