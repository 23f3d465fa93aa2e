// Whole-export tests of the well header block and the location lines, against
// golden files: datum kinds, missing datum and total depth, empty texts, remarks
// with quotes and line breaks, a well opened by a top, all three location blocks
// and NELOC, both coordinate choices and the projection block.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export_fixture.h"

namespace {

using export_test::ExportFixture;
using kovra::NullValue;

// True only when some line equals the whole given text; a line that merely starts with it does not
// count.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// rfind with start position 0 can only match at the front, so this is a starts-with test over
// every line, true when any line begins with the prefix.
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Adds the zone layout the datum and total depth lines read from, and two record makers: one
// filling every location block, one filling NELOC.
class HeaderLocationExport : public ExportFixture {
  protected:
    // Zone 2 holds the datum elevations (items 1, 2, 3, 7) and the total depth (item 5).
    void AddWellDataZone() {
        // AddHeaderWell points each header at zone 2 through datumZoneId, and writes the total
        // depth into item 5, so this zone must exist before any such well is added.
        Project().AddZone(2, "WELL DATA");
        Project().AddZoneField(2, 1, 'Z', "Kelly Bushing", "KB");
        Project().AddZoneField(2, 2, 'Z', "Derrick Floor", "DF");
        Project().AddZoneField(2, 3, 'Z', "Ground", "GR");
        Project().AddZoneField(2, 5, 'Z', "Total Depth", "TD");
        Project().AddZoneField(2, 7, 'Z', "Other Datum", "OD");
    }

    // Every header text is filled, so a WELLNAME, OPERATOR, LEASE, SYMBOL, FIELD, FMATTD, PRODFM
    // and REMARKS line can appear. Passing NullValue for datum or td stores no zone value at all.
    // An empty operator1 also empties operator2, which gives the OPERATOR,"","" line.
    void AddHeaderWell(std::int32_t wsn, std::int32_t datumItem, double datum, double td,
                       const std::string& operator1, const std::string& remarks) {
        kovra::WellHeader h;
        h.wsn = wsn;
        h.wellId = "42-001-" + std::to_string(wsn);
        h.name1 = "Lone Star " + std::to_string(wsn);
        h.name2 = "Unit 2";
        h.name3 = "#" + std::to_string(wsn);
        h.symbol = "OIL";
        h.operator1 = operator1;
        h.operator2 = operator1.empty() ? "" : "Field Office";
        h.lease1 = "Miller";
        h.lease2 = "Lease B";
        h.field = "Spraberry";
        h.fmAtTd = "Wolfcamp";
        h.prodFm = "Dean";
        h.datumZoneId = 2;
        h.datumItemId = datumItem;
        h.remarks = remarks;
        Project().AddWell(h, EditDate());
        // Storing nothing for a NullValue datum, rather than storing NullValue, is what makes the
        // well have a missing datum.
        if (datum != NullValue)
            Project().SetZoneValue(2, datumItem, wsn, {datum, "", ""}, EditDate());
        if (td != NullValue) Project().SetZoneValue(2, 5, wsn, {td, "", ""}, EditDate());
    }

    // All three blocks are marked present. The values check rounding to two decimals and the E/W
    // and N/S flags. The expected lines show ewFlag 0 as "E" and 1 as "W", and nsFlag 0 as "N"
    // while -1 and 7 both give "S".
    static kovra::LocationData FullLocation() {
        kovra::LocationData loc;
        loc.surfLat = 31.9973456;
        loc.surfLon = -102.0779123;
        loc.surfX = 1523456.785;
        loc.surfY = 10456789.125;
        loc.botLat = 31.9981;
        loc.botLon = -102.07;
        loc.botX = 1523987.5;
        loc.botY = 10457001.25;
        loc.tex.kind = kovra::LocRec::TexKindPresent;
        loc.tex.l1f1 = "ABS A-123";
        loc.tex.l1f2 = "T&P RR CO";
        loc.tex.l1f3 = "42";
        loc.tex.l1f4 = "BLK 37";
        loc.tex.l1f5 = "T1S";
        loc.tex.l1f6 = "MIDLAND";
        loc.tex.l1f7 = "SEC";
        loc.tex.l1f8 = "12";
        loc.tex.l1f9 = "SURVEY";
        // The quote and the CR LF inside the description test how texts are escaped in a location
        // line.
        loc.tex.description = "Tract \"A\", line one\r\nline two";
        loc.tex.l2f1 = 660;
        loc.tex.ewFlag = 0;
        loc.tex.l2f3 = 1980.5;
        loc.tex.nsFlag = -1;
        loc.tex.l2f5 = "FROM THE NORTH LINE";
        loc.tex.l2f6 = "TEX581";
        loc.off.kind = kovra::LocRec::OffKindPresent;
        loc.off.l1f1 = "OF1";
        loc.off.l1f2 = "OF2";
        loc.off.l1f3 = 'N';
        loc.off.l1f4 = 'E';
        loc.off.l1f5 = "OF5";
        loc.off.l1f6 = 'X';
        loc.off.l1f7 = "OFFSHORE BLOCK";
        loc.off.description = "offshore";
        loc.off.l2f1 = 1200;
        loc.off.ewFlag = 1;
        loc.off.l2f3 = 0.125;
        loc.off.nsFlag = 0;
        loc.off.l2f5 = "AREA";
        loc.off.l2f6 = "OFF6";
        loc.off.l2f7 = 'P';
        loc.off.l2f8 = 0;  // a NUL character writes an empty field
        loc.con.kind = kovra::LocRec::ConKindPresent;
        loc.con.l1f1 = "LOT 4";
        loc.con.l1f2 = 'A';
        loc.con.l1f3 = "CON 7";
        loc.con.l1f4 = 'B';
        loc.con.l1f5 = "TOWNSHIP";
        loc.con.description = "";
        loc.con.l2f1 = 1234.5;
        loc.con.ewFlag = 0;
        loc.con.l2f3 = 99.999;
        // Neither 0 nor -1: the expected CONLOC2 line shows this still writes "S".
        loc.con.nsFlag = 7;
        loc.con.l2f5 = "MERIDIAN";
        loc.con.l2f6 = "W5M";
        loc.con.l2f7 = "AB";
        return loc;
    }

    // Fills every NELOC field. Several values carry more decimals than a line may keep, so the
    // golden file holds their rounded form.
    static kovra::NELocationData SomeNELocation() {
        kovra::NELocationData ne;
        ne.f1 = 31.123456789;
        ne.f2 = -102.5;
        ne.f3 = 330;
        ne.f4 = "FNL";
        ne.f5 = 2310.0005;
        ne.f6 = "FWL";
        ne.f7 = "SECTION 12";
        ne.f8 = "BLK 37";
        ne.f9 = "T-1-S";
        return ne;
    }
};

// The changes are added in descending WSN, yet the well blocks come out by WSN. Well 200 has only
// a top change, so its block opens straight into the TOP line with no header lines.
TEST_F(HeaderLocationExport, HeaderBlocks) {
    AddWellDataZone();
    Project().AddZone(1, "TOPS");
    Project().AddZoneField(1, 7, 'Z', "Dakota", "DKTA");
    // The expected REMARKS line shows the embedded quotes kept as they are, the CR LF written as
    // \n and the lone LF as \l.
    AddHeaderWell(100, 1, 2510.25, 9876.5, "Permian Oil Co",
                  "Spudded \"late\", re-entered\r\nsecond line\nthird line");
    // No total depth and an empty operator. This well gives the OPERATOR,"","" line, and its datum
    // is item 3, written as GR with three decimals, "2400.000".
    AddHeaderWell(300, 3, 2400, NullValue, "", "");
    AddHeaderWell(400, 2, 2405.5, 8000, "D Operator", "");
    AddHeaderWell(500, 7, -12.0625, 2.5e20, "K Operator", "");  // huge TD: exponent form
    // A datum item named but no value for it, and no total depth.
    AddHeaderWell(600, 1, NullValue, NullValue, "No Datum Co", "");
    AddSimpleWell(200);
    // Subkeys 1 and 7 of the kFmTop change below pick this value: zone 1, item 7.
    Project().SetZoneValue(1, 7, 200, {5012.5, "FLT", "top remark"}, EditDate());

    // Each kWellHeader change is counted, so "Well Headers" appears in the file header.
    AddChange(600, scan::kWellHeader);
    AddChange(500, scan::kWellHeader);
    AddChange(400, scan::kWellHeader);
    AddChange(300, scan::kWellHeader);
    AddChange(100, scan::kWellHeader);
    AddChange(200, scan::kFmTop, 1, 7);
    RunExport();
    ExpectGolden("header_blocks");

    // Only the lines after "!Well Data" are searched, so header lines of the file can't match.
    const std::vector<std::string> lines = WellBlockLines();
    // The datum is written with three decimals. In the checks below, -12.0625 gives -12.063 and
    // 2510.25 gives 2510.250.
    EXPECT_TRUE(HasLine(lines, "DATUM,\"KB\",2510.250"));
    EXPECT_TRUE(HasLine(lines, "DATUM,\"GR\",2400.000"));
    EXPECT_TRUE(HasLine(lines, "DATUM,\"DF\",2405.500"));
    EXPECT_TRUE(HasLine(lines, "DATUM,\"KB\",-12.063"));
    EXPECT_TRUE(HasLine(lines, "TD,9876.500"));
    // A total depth of 2.5e20 is written in exponent form with three exponent digits.
    EXPECT_TRUE(HasLine(lines, "TD,2.5E020"));
    EXPECT_TRUE(HasLine(lines, "OPERATOR,\"\",\"\""));
    EXPECT_TRUE(
        HasLine(lines, "REMARKS,\"Spudded \"late\", re-entered\\nsecond line\\lthird line\""));
    // the well opened by a top has no header lines
    const auto top = std::find(lines.begin(), lines.end(), "WELL,\"ID-200\"");
    // These two asserts guard the dereferences below. The line before a WELL line is read too,
    // which holds because a separator opens every block.
    ASSERT_NE(top, lines.end());
    ASSERT_NE(top + 1, lines.end());
    EXPECT_EQ(*(top + 1), "TOP,\"Dakota\",\"DKTA\",\"5012.5\",\"FLT\",\"top remark\"");
    EXPECT_EQ(*(top - 1), "!" + std::string(53, '-'));
}

// Wells 100 and 101 carry different location blocks and well 102 has none. With no projection
// stored, points are written as SURFXY/BOTXY and never as SURFLL.
TEST_F(HeaderLocationExport, LocationsAsMapCoordinatesWithoutProjection) {
    AddSimpleWell(100);
    AddSimpleWell(101);
    AddSimpleWell(102);
    Records().SetLocation(100, FullLocation(), EditDate());
    Records().SetNELocation(100, SomeNELocation(), EditDate());
    // OFFLOC alone: its last field still comes from offset 581.
    kovra::LocationData offOnly;
    offOnly.surfX = -0.001;
    offOnly.surfY = 2.345;
    offOnly.tex.l2f6 = "ONLY581";
    // Only the offset block is copied, so this well's Texas and Canadian blocks keep their default
    // kinds.
    offOnly.off = FullLocation().off;
    Records().SetLocation(101, offOnly, EditDate());
    // no blocks, no coordinates: the pair is written with 1E30
    Records().SetLocation(102, kovra::LocationData{}, EditDate());

    // Listed in descending WSN; the export writes well 100 first.
    AddChange(102, scan::kLocation);
    AddChange(101, scan::kLocation);
    AddChange(100, scan::kLocation);
    RunExport();
    ExpectGolden("locations_map_xy");

    const std::vector<std::string> lines = WellBlockLines();
    const std::vector<std::string> well100(lines.begin() + 2, lines.begin() + 11);
    // The order the nine location lines must follow within a block.
    const std::vector<std::string> keys = {"SURFXY,",  "BOTXY,",   "TEXLOC1,",
                                           "TEXLOC2,", "OFFLOC1,", "OFFLOC2,",
                                           "CONLOC1,", "CONLOC2,", "NELOC,"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(well100[i].rfind(keys[i], 0), 0u) << well100[i];
    }
    // 99.999 rounds up to "100.00" at two decimals, and nsFlag 7 writes "S".
    EXPECT_TRUE(HasLine(lines, "CONLOC2,1234.50,\"E\",100.00,\"S\",\"MERIDIAN\",\"W5M\",\"AB\""));
    EXPECT_TRUE(
        HasLine(lines, "TEXLOC2,660.00,\"E\",1980.50,\"S\",\"FROM THE NORTH LINE\",\"TEX581\""));
    // Well 101: -0.001 rounds to "0.00" with no minus sign, and 2.345 gives "2.35".
    EXPECT_TRUE(HasLine(lines, "SURFXY,0.00,2.35"));
    // A missing bottom point is written as the pair 1E30,1E30 rather than left out.
    EXPECT_TRUE(HasLine(lines, "BOTXY,1E30,1E30"));
    EXPECT_TRUE(HasLine(
        lines, "OFFLOC2,1200.00,\"W\",0.13,\"N\",\"AREA\",\"OFF6\",\"P\",\"\",\"ONLY581\""));
    EXPECT_FALSE(HasPrefix(lines, "SURFLL,"));
    EXPECT_FALSE(HasLine(KovLines(), "!MAP PROJECTION INFO:"));
}

// A valid lat/long projection turns the points into SURFLL/BOTLL and adds the projection block.
// All block kinds are 0 here, so no TEX, OFF or CON lines are expected.
TEST_F(HeaderLocationExport, LocationsAsLatitudeLongitudeWithProjectionBlock) {
    kovra::ProjectionData proj;
    proj.latLong = true;
    proj.system = "UTM";
    proj.zone = "14N";
    proj.datum = "NAD83";
    proj.units = "m";
    proj.centralMeridian = -99;
    proj.scaleFactor = 0.9996;
    Records().SetProjection(proj);
    AddSimpleWell(100);
    kovra::LocationData loc = FullLocation();
    loc.botLat = NullValue;
    loc.botLon = NullValue;
    loc.tex.kind = 0;
    loc.off.kind = 0;
    loc.con.kind = 0;
    Records().SetLocation(100, loc, EditDate());
    AddChange(100, scan::kLocation);
    RunExport();
    ExpectGolden("locations_lat_long");

    const std::vector<std::string> lines = KovLines();
    // The projection block sits right after VERSION: a blank line, its title, then one "!   " line
    // per item, the first being the system.
    const auto version = std::find(lines.begin(), lines.end(), "VERSION,1.2");
    ASSERT_NE(version, lines.end());
    EXPECT_EQ(*(version + 1), "");
    EXPECT_EQ(*(version + 2), "!MAP PROJECTION INFO:");
    EXPECT_EQ(*(version + 3), "!   UTM");
    // Latitude and longitude are written with the seven decimals given, not rounded to two.
    EXPECT_TRUE(HasLine(lines, "SURFLL,31.9973456,-102.0779123"));
    EXPECT_TRUE(HasLine(lines, "BOTLL,1E30,1E30"));
    EXPECT_FALSE(HasPrefix(lines, "SURFXY,"));
    EXPECT_FALSE(HasPrefix(lines, "TEXLOC1,"));
}

// A projection can be present without latLong. The block is still written, but points stay map
// coordinates.
TEST_F(HeaderLocationExport, ProjectionWithMapCoordinates) {
    kovra::ProjectionData proj;
    proj.latLong = false;
    proj.system = "Lambert Conformal Conic";
    proj.datum = "NAD27";
    proj.units = "ft";
    proj.falseEasting = 2000000;
    proj.standardParallel1 = 30.1166667;
    proj.standardParallel2 = 31.8833333;
    Records().SetProjection(proj);
    AddSimpleWell(100);
    Records().SetLocation(100, FullLocation(), EditDate());
    AddChange(100, scan::kLocation);
    RunExport();
    ExpectGolden("projection_map_xy");
    EXPECT_TRUE(HasLine(KovLines(), "!MAP PROJECTION INFO:"));
    // The expected line shows 1523456.785 written as 1523456.78 and 10456789.125 as 10456789.13.
    EXPECT_TRUE(HasPrefix(KovLines(), "SURFXY,1523456.78,10456789.13"));
}

// With valid false the projection counts as absent: no block, and map coordinates even though
// latLong is set.
TEST_F(HeaderLocationExport, InvalidProjectionMeansNoBlockAndMapCoordinates) {
    kovra::ProjectionData proj;
    proj.valid = false;
    proj.latLong = true;  // ignored: the whole object is taken as absent
    proj.system = "UTM";
    Records().SetProjection(proj);
    AddSimpleWell(100);
    Records().SetLocation(100, FullLocation(), EditDate());
    AddChange(100, scan::kLocation);
    RunExport();
    const std::vector<std::string> lines = KovLines();
    EXPECT_FALSE(HasLine(lines, "!MAP PROJECTION INFO:"));
    EXPECT_TRUE(HasPrefix(lines, "SURFXY,"));
    EXPECT_FALSE(HasPrefix(lines, "SURFLL,"));
    const auto version = std::find(lines.begin(), lines.end(), "VERSION,1.2");
    ASSERT_NE(version, lines.end());
    // The same layout as with no projection at all: "!" and then "!Well Data" right after VERSION.
    EXPECT_EQ(*(version + 1), "!");
    EXPECT_EQ(*(version + 2), "!Well Data");
}

}  // namespace
