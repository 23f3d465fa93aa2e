// Writing side of the well data records that the well data file export reads:
// locations, NE locations, directional surveys, casing, liners, cement,
// perforations, production tests with treatments, formation tests with
// recoveries, shows, cores, and the project's map projection.
//
// Every edit keeps the change dates an editing application keeps, with the edit
// date the caller gives:
//   location, NE location     the well's location change date
//   directional survey       the well's survey change date and deviated flag
//   casing 5, liners 6, cement 7, perforations 2, production tests 3,
//   formation tests 4, shows 8, cores 1
//                            the well's datechgd entry (WSN, table id, 0)
//
// Numbers: NullValue (1e30) marks an absent number or date and is stored as SQL
// NULL; it reads back as NullValue. Texts longer than their record field are
// stored whole and cut to the field's width when a record is read.
//
// Names of members follow the line field they become in the well data file
// where the library gives the field no meaning of its own; every member says
// which line and field it feeds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kovradb_types.h"

namespace kovra {

class ProjectBuilder;

// ---- location record ----

// CONLOC block (present when kind is LocRec::ConKindPresent, 412).
struct ConlocBlock {
    std::int32_t kind = 0;
    std::string l1f1;         // CONLOC1 field 1 (16 characters kept)
    char l1f2 = 0;            // CONLOC1 field 2 (one character)
    std::string l1f3;         // CONLOC1 field 3 (16)
    char l1f4 = 0;            // CONLOC1 field 4 (one character)
    std::string l1f5;         // CONLOC1 field 5 (31)
    std::string description;  // CONLOC1 field 6, encoded text (255)
    double l2f1 = 0;          // CONLOC2 field 1 (2 decimals)
    std::int32_t ewFlag = 0;  // CONLOC2 field 2: 0 "E", other "W"
    double l2f3 = 0;          // CONLOC2 field 3 (2 decimals)
    std::int32_t nsFlag = 0;  // CONLOC2 field 4: 0 "N", other "S"
    std::string l2f5;         // CONLOC2 field 5 (40)
    std::string l2f6;         // CONLOC2 field 6 (15)
    std::string l2f7;         // CONLOC2 field 7 (2)
};

// TEXLOC block (present when kind is LocRec::TexKindPresent, 443).
struct TexlocBlock {
    std::int32_t kind = 0;
    std::string l1f1;         // TEXLOC1 field 1 (16)
    std::string l1f2;         // TEXLOC1 field 2 (32)
    std::string l1f3;         // TEXLOC1 field 3 (2)
    std::string l1f4;         // TEXLOC1 field 4 (6)
    std::string l1f5;         // TEXLOC1 field 5 (4)
    std::string l1f6;         // TEXLOC1 field 6 (15)
    std::string l1f7;         // TEXLOC1 field 7 (4)
    std::string l1f8;         // TEXLOC1 field 8 (5)
    std::string l1f9;         // TEXLOC1 field 9 (9)
    std::string description;  // TEXLOC1 field 10, encoded text (255)
    double l2f1 = 0;          // TEXLOC2 field 1 (2 decimals)
    std::int32_t ewFlag = 0;  // TEXLOC2 field 2
    double l2f3 = 0;          // TEXLOC2 field 3 (2 decimals)
    std::int32_t nsFlag = 0;  // TEXLOC2 field 4
    std::string l2f5;         // TEXLOC2 field 5 (40)
    std::string l2f6;         // TEXLOC2 field 6 (15); OFFLOC2 field 9 repeats it
};

// OFFLOC block (present when kind is LocRec::OffKindPresent, 378).
struct OfflocBlock {
    std::int32_t kind = 0;
    std::string l1f1;         // OFFLOC1 field 1 (4)
    std::string l1f2;         // OFFLOC1 field 2 (6)
    char l1f3 = 0;            // OFFLOC1 field 3 (one character)
    char l1f4 = 0;            // OFFLOC1 field 4 (one character)
    std::string l1f5;         // OFFLOC1 field 5 (8)
    char l1f6 = 0;            // OFFLOC1 field 6 (one character)
    std::string l1f7;         // OFFLOC1 field 7 (17)
    std::string description;  // OFFLOC1 field 8, encoded text (255)
    double l2f1 = 0;          // OFFLOC2 field 1 (2 decimals)
    std::int32_t ewFlag = 0;  // OFFLOC2 field 2
    double l2f3 = 0;          // OFFLOC2 field 3 (2 decimals)
    std::int32_t nsFlag = 0;  // OFFLOC2 field 4
    std::string l2f5;         // OFFLOC2 field 5 (31)
    std::string l2f6;         // OFFLOC2 field 6 (15)
    char l2f7 = 0;            // OFFLOC2 field 7 (one character)
    char l2f8 = 0;            // OFFLOC2 field 8 (one character)
};

struct LocationData {
    double surfLat = NullValue, surfLon = NullValue;  // SURFLL fields 1, 2
    double surfX = NullValue, surfY = NullValue;      // SURFXY fields 1, 2
    double botLat = NullValue, botLon = NullValue;    // BOTLL fields 1, 2
    double botX = NullValue, botY = NullValue;        // BOTXY fields 1, 2
    ConlocBlock con;
    TexlocBlock tex;
    OfflocBlock off;
};

// NE location: members fN become NELOC field N.
struct NELocationData {
    double f1 = 0;   // 6 decimals
    double f2 = 0;   // 6 decimals
    double f3 = 0;   // 3 decimals
    std::string f4;  // 4 characters kept
    double f5 = 0;   // 3 decimals
    std::string f6;  // 4
    std::string f7;  // 19
    std::string f8;  // 7
    std::string f9;  // 12
};

// ---- directional survey ----

// One station: six values, delivered by SVDBGetSurveyRec in this order.
struct SurveyStation {
    double md = 0;           // value 1: measured depth (SURVREC field 1)
    double tvd = 0;          // value 2: true vertical depth (field 2)
    double dx = 0;           // value 3: east offset (field 3)
    double dy = 0;           // value 4: north offset (field 4)
    double inclination = 0;  // value 5: inclination (field 5, long form)
    double azimuth = 0;      // value 6: azimuth in degrees (field 6 through CNUMTOAZM)
};

// Survey flag bit 1 (least significant bit): the stations carry inclination and
// azimuth (long SURVREC form).
inline constexpr std::int32_t SurveyFlagLongForm = 1;

struct SurveyData {
    std::int32_t field1 = 0;              // SURVEY field 1
    std::int32_t field2 = 0;              // SURVEY field 2
    std::int32_t flagWord = 0;            // bit 1 set: SURVEY field 3 "2" and long SURVREC lines
    std::string remarks;                  // SURVEY field 4, encoded text (4096)
    std::vector<SurveyStation> stations;  // in station order
    bool deviated = true;                 // the well's deviated flag after the edit
};

// ---- tabular records ----

struct CasingData {
    double depth = 0;     // CASING field 1 (2 decimals)
    double diameter = 0;  // CASING field 2 (4 decimals)
    std::string grade;    // CASING field 3 (20)
    double weight = 0;    // CASING field 4 (2 decimals)
    std::string kind;     // CASING field 5 (20)
    std::string remarks;  // CASING field 6 (200)
};

struct LinerData {
    double top = 0;           // LINER field 1 (2 decimals)
    double bottom = 0;        // LINER field 2 (2 decimals)
    double date = NullValue;  // LINER field 3 (date text; NullValue = none)
    double diameter = 0;      // LINER field 4 (3 decimals)
    std::string kind;         // LINER field 5 (20)
    std::string remarks;      // LINER field 6 (100)
};

struct CementData {
    double top = 0;           // CEMENT field 1 (2 decimals)
    double bottom = 0;        // CEMENT field 2 (2 decimals)
    double date = NullValue;  // CEMENT field 3 (date text)
    std::string remarks;      // CEMENT field 4 (100)
};

// Perforation status bits (numbered from 1 at the least significant bit, as
// CTESTBIT numbers them). No bit set means "ACTIVE".
enum PerfStatusBit : int {
    PerfInactive = 2,
    PerfOpenHole = 3,
    PerfBridgePlug = 4,
    PerfProposed = 5,
    PerfSqueezed = 6,
    PerfJunk = 7,
};
// The status word with the given bit set.
constexpr std::int32_t PerfStatusWord(int bit) {
    return std::int32_t{1} << (bit - 1);
}

struct PerfData {
    std::int32_t statusWord = 0;  // PERF field 1 through the status bits above
    double top = NullValue;       // PERF field 2 (general number)
    double bottom = NullValue;    // PERF field 3 (general number)
    double date = NullValue;      // PERF field 4: date perforated (date text)
    double endDate = NullValue;   // PERF field 5: date closed (date text)
    std::int32_t shots = 0;       // PERF field 6 (integer)
    double density = NullValue;   // PERF field 7 (general number)
    std::string formation;        // PERF field 8 (23)
    std::string kind;             // PERF field 9 (11)
    std::string remarks;          // PERF field 10, encoded text (4096)
    std::string comment;          // PERF field 11 (21)
};

// One treatment of a production test: members fN become TREAT field N.
struct TreatmentData {
    std::string f1;  // 8
    double f2 = NullValue;
    double f3 = NullValue;
    double f4 = NullValue;
    std::string f5;  // 6
    std::string f6;  // 20
    double f7 = NullValue;
    std::string f8;  // 6
    std::string f9;  // 6
    double f10 = NullValue;
    std::int32_t f11 = 0;  // integer
    std::string f12;       // 6
    double f13 = NullValue;
};

// A production test. PDTESTA fields: name 1, top 2, bottom 3, date 4,
// formation 5, a6..a11 6 to 11, remarks 12.
struct PdTestData {
    std::string name;           // PDTESTA field 1 (11)
    double top = NullValue;     // PDTESTA field 2
    double bottom = NullValue;  // PDTESTA field 3
    double date = NullValue;    // PDTESTA field 4 (date text)
    std::string formation;      // PDTESTA field 5 (15)
    double a6 = NullValue;      // PDTESTA field 6
    std::string a7;             // PDTESTA field 7 (4)
    double a8 = NullValue;      // PDTESTA field 8
    std::string a9;             // PDTESTA field 9 (4)
    double a10 = NullValue;     // PDTESTA field 10
    std::string a11;            // PDTESTA field 11 (4)
    std::string remarks;        // PDTESTA field 12, encoded text (4096)
    // b[i] becomes PDTESTB field i + 1 (all general numbers).
    std::array<double, 12> b = {NullValue, NullValue, NullValue, NullValue, NullValue, NullValue,
                                NullValue, NullValue, NullValue, NullValue, NullValue, NullValue};
    // In order. A record holds at most PdTestRec::MaxTreat (20); more are stored
    // but the record delivers the first 20 with the count cut to 20.
    std::vector<TreatmentData> treatments;
};

struct RecoveryData {
    double amount = NullValue;  // RECOV field 1 (2 decimals; empty when NullValue)
    std::string unit;           // RECOV field 2 (6)
    std::string description;    // RECOV field 3 (20)
};

// A formation test. FMTESTA fields: name 1, top 2, bottom 3, date 4,
// formation 5, a[0..5] 6 to 11, a12 12; FMTESTB fields b1, b2, b3..b5, remarks 6.
struct FmTestData {
    std::string name;           // FMTESTA field 1 (11)
    double top = NullValue;     // FMTESTA field 2
    double bottom = NullValue;  // FMTESTA field 3
    double date = NullValue;    // FMTESTA field 4 (date text)
    std::string formation;      // FMTESTA field 5 (15)
    // a[i] becomes FMTESTA field i + 6 (fields 6 to 11).
    std::array<double, 6> a = {NullValue, NullValue, NullValue, NullValue, NullValue, NullValue};
    double a12 = NullValue;  // FMTESTA field 12
    double b1 = NullValue;   // FMTESTB field 1
    double b2 = NullValue;   // FMTESTB field 2
    std::string b3;          // FMTESTB field 3 (11)
    std::string b4;          // FMTESTB field 4 (11)
    std::string b5;          // FMTESTB field 5 (11)
    std::string remarks;     // FMTESTB field 6, encoded text (4096)
    // In order. A record holds at most FmTestRec::MaxRecov (51); more are stored
    // but the record delivers the first 51 with the count cut to 51.
    std::vector<RecoveryData> recoveries;
};

// Show flag bits 1 to 4 become SHOW fields 4 to 7 (bit 1 = least significant).
constexpr std::int32_t ShowFlagWord(bool f1, bool f2, bool f3, bool f4) {
    return (f1 ? 1 : 0) | (f2 ? 2 : 0) | (f3 ? 4 : 0) | (f4 ? 8 : 0);
}

struct ShowData {
    std::string text;           // SHOW field 1 (200), blanks trimmed by the export
    double top = NullValue;     // SHOW field 2
    double bottom = NullValue;  // SHOW field 3
    std::int32_t flagWord = 0;  // SHOW fields 4 to 7: bits 1 to 4
};

struct CoreData {
    std::string name;              // CORE field 1 (11)
    std::string formation;         // CORE field 2 (15)
    double top = NullValue;        // CORE field 3
    double bottom = NullValue;     // CORE field 4
    double date = NullValue;       // CORE field 5 (date text)
    double recovered = NullValue;  // CORE field 6
    std::string description;       // CORE field 7 (40)
    std::string kind;              // CORE field 8 (11)
    std::string remarks;           // CORE field 9, encoded text (4096)
};

// ---- map projection ----

// The project's map projection. QueryProjectionInfo1 describes it with the
// items, in this order and each only when set: the system, "Zone " zone, the
// datum, "Units " units, "Central Meridian " n, "Origin Latitude " n,
// "False Easting " n, "False Northing " n, "Scale Factor " n,
// "Standard Parallel 1 " n, "Standard Parallel 2 " n. Texts are cut to the
// widths of the projection object (ProjectionObj in kovradb_types.h: system 39,
// zone 15, datum 31, units 11 characters).
struct ProjectionData {
    bool valid = true;     // object byte 4
    bool latLong = false;  // object byte 5: locations as latitude/longitude
    std::string system;    // e.g. "UTM", "Lambert Conformal Conic"
    std::string zone;      // e.g. "14N"; empty = none
    std::string datum;     // e.g. "NAD83"
    std::string units;     // e.g. "m", "ft"
    double centralMeridian = NullValue;
    double originLatitude = NullValue;
    double falseEasting = NullValue;
    double falseNorthing = NullValue;
    double scaleFactor = NullValue;
    double standardParallel1 = NullValue;
    double standardParallel2 = NullValue;
};

// Record edits of one project, through the builder's open database. Each edit
// is atomic (a savepoint, inside the builder's transaction when one is open).
// The edited well must exist. Errors throw std::runtime_error with the
// database's message; a failed edit leaves the project as it was.
// A RecordBuilder keeps its prepared statements until it is destroyed, so it
// must be destroyed before its ProjectBuilder is closed, moved or destroyed.
class RecordBuilder {
  public:
    explicit RecordBuilder(ProjectBuilder& project);

    // Location and NE location: set the well's location change date.
    void SetLocation(std::int32_t wsn, const LocationData& loc, double editDate);
    void SetNELocation(std::int32_t wsn, const NELocationData& ne, double editDate);
    void DeleteNELocation(std::int32_t wsn, double editDate);

    // Survey header and all stations, replaced; sets the survey change date and
    // the deviated flag (survey.deviated).
    void SetSurvey(std::int32_t wsn, const SurveyData& survey, double editDate);

    // Replace all of a well's records of a kind (an empty list deletes them), or
    // add one after the existing ones. Each sets the well's datechgd entry.
    void SetCasing(std::int32_t wsn, const std::vector<CasingData>& rows, double editDate);
    void AddCasing(std::int32_t wsn, const CasingData& row, double editDate);
    void SetLiners(std::int32_t wsn, const std::vector<LinerData>& rows, double editDate);
    void AddLiner(std::int32_t wsn, const LinerData& row, double editDate);
    void SetCement(std::int32_t wsn, const std::vector<CementData>& rows, double editDate);
    void AddCement(std::int32_t wsn, const CementData& row, double editDate);
    void SetPerforations(std::int32_t wsn, const std::vector<PerfData>& rows, double editDate);
    void AddPerforation(std::int32_t wsn, const PerfData& row, double editDate);
    void SetPdTests(std::int32_t wsn, const std::vector<PdTestData>& rows, double editDate);
    void AddPdTest(std::int32_t wsn, const PdTestData& row, double editDate);
    void SetFmTests(std::int32_t wsn, const std::vector<FmTestData>& rows, double editDate);
    void AddFmTest(std::int32_t wsn, const FmTestData& row, double editDate);
    void SetShows(std::int32_t wsn, const std::vector<ShowData>& rows, double editDate);
    void AddShow(std::int32_t wsn, const ShowData& row, double editDate);
    void SetCores(std::int32_t wsn, const std::vector<CoreData>& rows, double editDate);
    void AddCore(std::int32_t wsn, const CoreData& row, double editDate);

    // The project's map projection (replaces any earlier one).
    void SetProjection(const ProjectionData& projection);
    void DeleteProjection();

    RecordBuilder(const RecordBuilder&) = delete;
    RecordBuilder& operator=(const RecordBuilder&) = delete;
    ~RecordBuilder();  // finalizes the statements it prepared

    struct Impl;  // statements and helpers, in project_builder_records.cpp

  private:
    ProjectBuilder& project_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kovra
