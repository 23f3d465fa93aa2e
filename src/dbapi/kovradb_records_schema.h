// Tables of the export-side records: one description per table names every
// column with the record field it fills. The library builds its CREATE TABLE,
// SELECT and the record filling from these descriptions, and the builder its
// INSERT statements, so column, field and offset can never drift apart.
//
// Dates are REAL days since 1899-12-30; an absent number or date is SQL NULL and
// reads as NullValue. Texts are stored whole and cut to their field when read.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kovradb_types.h"

namespace kovra::detail::rec {

enum class FieldType {
    Real,  // float64 at the offset; NULL reads as NullValue (also dates)
    Int,   // int32 at the offset
    Byte,  // one byte at the offset (an integer column)
    Char,  // one character at the offset (a text column; empty = NUL)
    Text,  // text of `width` bytes at the offset, cut to width - 1 and NUL-terminated
};

struct FieldDef {
    const char* column;
    FieldType type;
    int offset;
    int width;  // Text only
};

struct TableDef {
    const char* name;
    // Key columns before the fields, all INTEGER NOT NULL, the primary key in this
    // order: "wsn", "wsn, seq" or "wsn, test_seq, seq".
    const char* keys;
    std::span<const FieldDef> fields;
    int recordSize;  // bytes of the record (or entry) the fields lie in
};

using T = FieldType;

// ---- location record (one row per well) ----
inline constexpr FieldDef kLocationFields[] = {
    {"surf_lat", T::Real, LocRec::SurfLat, 0},
    {"surf_lon", T::Real, LocRec::SurfLon, 0},
    {"surf_x", T::Real, LocRec::SurfX, 0},
    {"surf_y", T::Real, LocRec::SurfY, 0},
    {"bot_lat", T::Real, LocRec::BotLat, 0},
    {"bot_lon", T::Real, LocRec::BotLon, 0},
    {"bot_x", T::Real, LocRec::BotX, 0},
    {"bot_y", T::Real, LocRec::BotY, 0},
    // CONLOC
    {"con_kind", T::Int, LocRec::ConKind, 0},
    {"con1_f1", T::Text, LocRec::Con1F1, LocRec::Con1F1W},
    {"con1_f2", T::Char, LocRec::Con1F2, 0},
    {"con1_f3", T::Text, LocRec::Con1F3, LocRec::Con1F3W},
    {"con1_f4", T::Char, LocRec::Con1F4, 0},
    {"con1_f5", T::Text, LocRec::Con1F5, LocRec::Con1F5W},
    {"con_description", T::Text, LocRec::Con1F6, LocRec::Con1F6W},
    {"con2_f1", T::Real, LocRec::Con2F1, 0},
    {"con_ew_flag", T::Int, LocRec::Con2EW, 0},
    {"con2_f3", T::Real, LocRec::Con2F3, 0},
    {"con_ns_flag", T::Int, LocRec::Con2NS, 0},
    {"con2_f5", T::Text, LocRec::Con2F5, LocRec::Con2F5W},
    {"con2_f6", T::Text, LocRec::Con2F6, LocRec::Con2F6W},
    {"con2_f7", T::Text, LocRec::Con2F7, LocRec::Con2F7W},
    // TEXLOC
    {"tex_kind", T::Int, LocRec::TexKind, 0},
    {"tex1_f1", T::Text, LocRec::Tex1F1, LocRec::Tex1F1W},
    {"tex1_f2", T::Text, LocRec::Tex1F2, LocRec::Tex1F2W},
    {"tex1_f3", T::Text, LocRec::Tex1F3, LocRec::Tex1F3W},
    {"tex1_f4", T::Text, LocRec::Tex1F4, LocRec::Tex1F4W},
    {"tex1_f5", T::Text, LocRec::Tex1F5, LocRec::Tex1F5W},
    {"tex1_f6", T::Text, LocRec::Tex1F6, LocRec::Tex1F6W},
    {"tex1_f7", T::Text, LocRec::Tex1F7, LocRec::Tex1F7W},
    {"tex1_f8", T::Text, LocRec::Tex1F8, LocRec::Tex1F8W},
    {"tex1_f9", T::Text, LocRec::Tex1F9, LocRec::Tex1F9W},
    {"tex_description", T::Text, LocRec::Tex1F10, LocRec::Tex1F10W},
    {"tex2_f1", T::Real, LocRec::Tex2F1, 0},
    {"tex_ew_flag", T::Int, LocRec::Tex2EW, 0},
    {"tex2_f3", T::Real, LocRec::Tex2F3, 0},
    {"tex_ns_flag", T::Int, LocRec::Tex2NS, 0},
    {"tex2_f5", T::Text, LocRec::Tex2F5, LocRec::Tex2F5W},
    {"tex2_f6", T::Text, LocRec::Tex2F6, LocRec::Tex2F6W},
    // OFFLOC
    {"off_kind", T::Int, LocRec::OffKind, 0},
    {"off1_f1", T::Text, LocRec::Off1F1, LocRec::Off1F1W},
    {"off1_f2", T::Text, LocRec::Off1F2, LocRec::Off1F2W},
    {"off1_f3", T::Char, LocRec::Off1F3, 0},
    {"off1_f4", T::Char, LocRec::Off1F4, 0},
    {"off1_f5", T::Text, LocRec::Off1F5, LocRec::Off1F5W},
    {"off1_f6", T::Char, LocRec::Off1F6, 0},
    {"off1_f7", T::Text, LocRec::Off1F7, LocRec::Off1F7W},
    {"off_description", T::Text, LocRec::Off1F8, LocRec::Off1F8W},
    {"off2_f1", T::Real, LocRec::Off2F1, 0},
    {"off_ew_flag", T::Int, LocRec::Off2EW, 0},
    {"off2_f3", T::Real, LocRec::Off2F3, 0},
    {"off_ns_flag", T::Int, LocRec::Off2NS, 0},
    {"off2_f5", T::Text, LocRec::Off2F5, LocRec::Off2F5W},
    {"off2_f6", T::Text, LocRec::Off2F6, LocRec::Off2F6W},
    {"off2_f7", T::Char, LocRec::Off2F7, 0},
    {"off2_f8", T::Char, LocRec::Off2F8, 0},
};
inline constexpr TableDef kLocationTable{"locations", "wsn", kLocationFields, LocRec::Size};

// ---- NE location record (one row per well that has one) ----
inline constexpr FieldDef kNELocationFields[] = {
    {"f1", T::Real, NELocRec::F1, 0},
    {"f2", T::Real, NELocRec::F2, 0},
    {"f3", T::Real, NELocRec::F3, 0},
    {"f4", T::Text, NELocRec::F4, NELocRec::F4W},
    {"f5", T::Real, NELocRec::F5, 0},
    {"f6", T::Text, NELocRec::F6, NELocRec::F6W},
    {"f7", T::Text, NELocRec::F7, NELocRec::F7W},
    {"f8", T::Text, NELocRec::F8, NELocRec::F8W},
    {"f9", T::Text, NELocRec::F9, NELocRec::F9W},
};
inline constexpr TableDef kNELocationTable{"ne_locations", "wsn", kNELocationFields,
                                           NELocRec::Size};

// ---- survey header (one row per well) and stations (ordered) ----
inline constexpr FieldDef kSurveyHeaderFields[] = {
    {"field1", T::Int, SurveyHdrRec::F1, 0},
    {"field2", T::Int, SurveyHdrRec::F2, 0},
    {"flag_word", T::Int, SurveyHdrRec::FlagWord, 0},
    {"remarks", T::Text, SurveyHdrRec::Remarks, SurveyHdrRec::RemarksW},
};
inline constexpr TableDef kSurveyHeaderTable{"survey_headers", "wsn", kSurveyHeaderFields,
                                             SurveyHdrRec::Size};

// A station is delivered through six float64 outputs, laid out here as six
// consecutive values of a 48-byte row.
inline constexpr int kStationSize = 48;
inline constexpr FieldDef kSurveyStationFields[] = {
    {"md", T::Real, 0, 0},  {"tvd", T::Real, 8, 0},          {"dx", T::Real, 16, 0},
    {"dy", T::Real, 24, 0}, {"inclination", T::Real, 32, 0}, {"azimuth", T::Real, 40, 0},
};
inline constexpr TableDef kSurveyStationTable{"survey_stations", "wsn, seq", kSurveyStationFields,
                                              kStationSize};

// ---- casing, liners, cement, perforations (ordered per well) ----
inline constexpr FieldDef kCasingFields[] = {
    {"depth", T::Real, CasingRec::F1, 0},
    {"diameter", T::Real, CasingRec::F2, 0},
    {"grade", T::Text, CasingRec::F3, CasingRec::F3W},
    {"weight", T::Real, CasingRec::F4, 0},
    {"kind", T::Text, CasingRec::F5, CasingRec::F5W},
    {"remarks", T::Text, CasingRec::F6, CasingRec::F6W},
};
inline constexpr TableDef kCasingTable{"casings", "wsn, seq", kCasingFields, CasingRec::Size};

inline constexpr FieldDef kLinerFields[] = {
    {"top", T::Real, LinerRec::F1, 0},
    {"bottom", T::Real, LinerRec::F2, 0},
    {"date", T::Real, LinerRec::Date, 0},
    {"diameter", T::Real, LinerRec::F4, 0},
    {"kind", T::Text, LinerRec::F5, LinerRec::F5W},
    {"remarks", T::Text, LinerRec::F6, LinerRec::F6W},
};
inline constexpr TableDef kLinerTable{"liners", "wsn, seq", kLinerFields, LinerRec::Size};

inline constexpr FieldDef kCementFields[] = {
    {"top", T::Real, CementRec::F1, 0},
    {"bottom", T::Real, CementRec::F2, 0},
    {"date", T::Real, CementRec::Date, 0},
    {"remarks", T::Text, CementRec::F4, CementRec::F4W},
};
inline constexpr TableDef kCementTable{"cements", "wsn, seq", kCementFields, CementRec::Size};

inline constexpr FieldDef kPerfFields[] = {
    {"status_word", T::Int, PerfRec::Status, 0},
    {"top", T::Real, PerfRec::F2, 0},
    {"bottom", T::Real, PerfRec::F3, 0},
    {"date", T::Real, PerfRec::Date4, 0},
    {"end_date", T::Real, PerfRec::Date5, 0},
    {"shots", T::Int, PerfRec::F6, 0},
    {"density", T::Real, PerfRec::F7, 0},
    {"formation", T::Text, PerfRec::F8, PerfRec::F8W},
    {"kind", T::Text, PerfRec::F9, PerfRec::F9W},
    {"remarks", T::Text, PerfRec::F10, PerfRec::F10W},
    {"comment", T::Text, PerfRec::F11, PerfRec::F11W},
};
inline constexpr TableDef kPerfTable{"perforations", "wsn, seq", kPerfFields, PerfRec::Size};

// ---- production tests and their treatments ----
inline constexpr FieldDef kPdTestFields[] = {
    {"name", T::Text, PdTestRec::AF1, PdTestRec::AF1W},
    {"top", T::Real, PdTestRec::AF2, 0},
    {"bottom", T::Real, PdTestRec::AF3, 0},
    {"date", T::Real, PdTestRec::ADate, 0},
    {"formation", T::Text, PdTestRec::AF5, PdTestRec::AF5W},
    {"a6", T::Real, PdTestRec::AF6, 0},
    {"a7", T::Text, PdTestRec::AF7, PdTestRec::AF7W},
    {"a8", T::Real, PdTestRec::AF8, 0},
    {"a9", T::Text, PdTestRec::AF9, PdTestRec::AF9W},
    {"a10", T::Real, PdTestRec::AF10, 0},
    {"a11", T::Text, PdTestRec::AF11, PdTestRec::AF11W},
    {"remarks", T::Text, PdTestRec::AF12, PdTestRec::AF12W},
    {"b1", T::Real, PdTestRec::BF1, 0},
    {"b2", T::Real, PdTestRec::BF2, 0},
    {"b3", T::Real, PdTestRec::BF3, 0},
    {"b4", T::Real, PdTestRec::BF4, 0},
    {"b5", T::Real, PdTestRec::BF5, 0},
    {"b6", T::Real, PdTestRec::BF6, 0},
    {"b7", T::Real, PdTestRec::BF7, 0},
    {"b8", T::Real, PdTestRec::BF8, 0},
    {"b9", T::Real, PdTestRec::BF9, 0},
    {"b10", T::Real, PdTestRec::BF10, 0},
    {"b11", T::Real, PdTestRec::BF11, 0},
    {"b12", T::Real, PdTestRec::BF12, 0},
};
inline constexpr TableDef kPdTestTable{"pd_tests", "wsn, seq", kPdTestFields, PdTestRec::Size};

// Offsets within one treatment entry.
inline constexpr FieldDef kTreatmentFields[] = {
    {"f1", T::Text, PdTestRec::Treat::F1, PdTestRec::Treat::F1W},
    {"f2", T::Real, PdTestRec::Treat::F2, 0},
    {"f3", T::Real, PdTestRec::Treat::F3, 0},
    {"f4", T::Real, PdTestRec::Treat::F4, 0},
    {"f5", T::Text, PdTestRec::Treat::F5, PdTestRec::Treat::F5W},
    {"f6", T::Text, PdTestRec::Treat::F6, PdTestRec::Treat::F6W},
    {"f7", T::Real, PdTestRec::Treat::F7, 0},
    {"f8", T::Text, PdTestRec::Treat::F8, PdTestRec::Treat::F8W},
    {"f9", T::Text, PdTestRec::Treat::F9, PdTestRec::Treat::F9W},
    {"f10", T::Real, PdTestRec::Treat::F10, 0},
    {"f11", T::Int, PdTestRec::Treat::F11, 0},
    {"f12", T::Text, PdTestRec::Treat::F12, PdTestRec::Treat::F12W},
    {"f13", T::Real, PdTestRec::Treat::F13, 0},
};
inline constexpr TableDef kTreatmentTable{"pd_treatments", "wsn, test_seq, seq", kTreatmentFields,
                                          PdTestRec::TreatSize};

// ---- formation tests and their recoveries ----
inline constexpr FieldDef kFmTestFields[] = {
    {"name", T::Text, FmTestRec::AF1, FmTestRec::AF1W},
    {"top", T::Real, FmTestRec::AF2, 0},
    {"bottom", T::Real, FmTestRec::AF3, 0},
    {"date", T::Real, FmTestRec::ADate, 0},
    {"formation", T::Text, FmTestRec::AF5, FmTestRec::AF5W},
    {"a6", T::Real, FmTestRec::AF6, 0},
    {"a7", T::Real, FmTestRec::AF7, 0},
    {"a8", T::Real, FmTestRec::AF8, 0},
    {"a9", T::Real, FmTestRec::AF9, 0},
    {"a10", T::Real, FmTestRec::AF10, 0},
    {"a11", T::Real, FmTestRec::AF11, 0},
    {"a12", T::Real, FmTestRec::AF12, 0},
    {"b1", T::Real, FmTestRec::BF1, 0},
    {"b2", T::Real, FmTestRec::BF2, 0},
    {"b3", T::Text, FmTestRec::BF3, FmTestRec::BF3W},
    {"b4", T::Text, FmTestRec::BF4, FmTestRec::BF4W},
    {"b5", T::Text, FmTestRec::BF5, FmTestRec::BF5W},
    {"remarks", T::Text, FmTestRec::BF6, FmTestRec::BF6W},
};
inline constexpr TableDef kFmTestTable{"fm_tests", "wsn, seq", kFmTestFields, FmTestRec::Size};

// Offsets within one recovery entry.
inline constexpr FieldDef kRecoveryFields[] = {
    {"amount", T::Real, FmTestRec::Recov::F1, 0},
    {"unit", T::Text, FmTestRec::Recov::F2, FmTestRec::Recov::F2W},
    {"description", T::Text, FmTestRec::Recov::F3, FmTestRec::Recov::F3W},
};
inline constexpr TableDef kRecoveryTable{"fm_recoveries", "wsn, test_seq, seq", kRecoveryFields,
                                         FmTestRec::RecovSize};

// ---- shows and cores ----
inline constexpr FieldDef kShowFields[] = {
    {"text", T::Text, ShowRec::F1, ShowRec::F1W},
    {"top", T::Real, ShowRec::F2, 0},
    {"bottom", T::Real, ShowRec::F3, 0},
    {"flag_word", T::Int, ShowRec::Flags, 0},
};
inline constexpr TableDef kShowTable{"shows", "wsn, seq", kShowFields, ShowRec::Size};

inline constexpr FieldDef kCoreFields[] = {
    {"name", T::Text, CoreRec::F1, CoreRec::F1W},
    {"formation", T::Text, CoreRec::F2, CoreRec::F2W},
    {"top", T::Real, CoreRec::F3, 0},
    {"bottom", T::Real, CoreRec::F4, 0},
    {"date", T::Real, CoreRec::Date, 0},
    {"recovered", T::Real, CoreRec::F6, 0},
    {"description", T::Text, CoreRec::F7, CoreRec::F7W},
    {"kind", T::Text, CoreRec::F8, CoreRec::F8W},
    {"remarks", T::Text, CoreRec::F9, CoreRec::F9W},
};
inline constexpr TableDef kCoreTable{"cores", "wsn, seq", kCoreFields, CoreRec::Size};

// ---- the project's map projection (at most one row, key 1) ----
inline constexpr FieldDef kProjectionFields[] = {
    {"valid", T::Byte, ProjectionObj::Valid, 0},
    {"lat_long", T::Byte, ProjectionObj::LatLon, 0},
    {"system", T::Text, ProjectionObj::System, ProjectionObj::SystemW},
    {"zone", T::Text, ProjectionObj::Zone, ProjectionObj::ZoneW},
    {"datum", T::Text, ProjectionObj::Datum, ProjectionObj::DatumW},
    {"units", T::Text, ProjectionObj::Units, ProjectionObj::UnitsW},
    {"central_meridian", T::Real, ProjectionObj::CentralMeridian, 0},
    {"origin_latitude", T::Real, ProjectionObj::OriginLatitude, 0},
    {"false_easting", T::Real, ProjectionObj::FalseEasting, 0},
    {"false_northing", T::Real, ProjectionObj::FalseNorthing, 0},
    {"scale_factor", T::Real, ProjectionObj::ScaleFactor, 0},
    {"standard_parallel1", T::Real, ProjectionObj::StandardParallel1, 0},
    {"standard_parallel2", T::Real, ProjectionObj::StandardParallel2, 0},
};
inline constexpr TableDef kProjectionTable{"projection", "id", kProjectionFields,
                                           ProjectionObj::Size};

inline constexpr const TableDef* kRecordTables[] = {
    &kLocationTable, &kNELocationTable, &kSurveyHeaderTable, &kSurveyStationTable,
    &kCasingTable,   &kLinerTable,      &kCementTable,       &kPerfTable,
    &kPdTestTable,   &kTreatmentTable,  &kFmTestTable,       &kRecoveryTable,
    &kShowTable,     &kCoreTable,       &kProjectionTable,
};

// ---- SQL texts built from the descriptions (constant: no outside input) ----

// "CREATE TABLE IF NOT EXISTS name(keys..., fields..., PRIMARY KEY(keys))".
std::string CreateTableSql(const TableDef& t);
// "SELECT fields FROM name WHERE wsn = ?1 ORDER BY <remaining keys>", with
// `extraLeading` columns (for example "test_seq") selected before the fields.
std::string SelectByWsnSql(const TableDef& t, const char* extraLeading = nullptr);
// The same columns after the table's first key, for a server's window of
// wells: the rows of key >= ?1 in key order, at most ?2 of them.
std::string SelectWindowSql(const TableDef& t, const char* extraLeading = nullptr);
// The same columns after the first key, for the rows of key = ?1 alone.
std::string SelectWellSql(const TableDef& t, const char* extraLeading = nullptr);
// The same columns for the wells of a list, given as a text "{w1,w2,...}" in ?1,
// in key order.
std::string SelectSetSql(const TableDef& t, const char* extraLeading = nullptr);
// "INSERT INTO name(keys..., fields...) VALUES(?1, ...)": keys bound first.
std::string InsertSql(const TableDef& t);

// Writing side: removes every record row of a well (all tables above but the
// projection). For the builder's well deletion. Throws std::runtime_error.
void DeleteWellRecordRows(sqlite3* db, std::int32_t wsn);

// One field value on the writing side, in field order: Real as double, Int and
// Byte as int32, Char and Text as text.
using FieldValue = std::variant<double, std::int32_t, std::string>;
using FieldValues = std::vector<FieldValue>;

}  // namespace kovra::detail::rec
