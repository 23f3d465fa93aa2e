// The names of the well data file's fields: one table, keyword by keyword, of the
// record field each field of its lines is written from (as the export's line
// writers in src/scanner/export/ write them). Fields of the records the library
// describes column by column (kovradb_records_schema.h) are named by that
// description, found through the field's offset, so a layout and its names cannot
// drift apart; the well record, zone data, logs and production name theirs after
// their database columns. A field no record field fills is "KEYWORD field N".
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "compare.h"
#include "kovradb_records_schema.h"
#include "kovradb_types.h"

namespace changes {

namespace {

namespace rec = kovra::detail::rec;
using namespace kovra;

// One field of a line: the record field it is written from.
struct Source {
    // When set, the name is taken from this table's column description at the offset, so a renamed
    // column changes the name shown with no edit here.
    const rec::TableDef* table = nullptr;  // named by the column at offset in table
    // The field's byte offset in the record the table describes, matched exactly against each
    // column's offset by ColumnAt.
    int offset = 0;
    // Used only when table is null; in Resolved a set table overrides it.
    const char* name = nullptr;  // or named so (a column of the well, zone data, log, stream)
};

// The name is whatever column lies at offset, looked up later by Resolved rather than now.
Source Col(const rec::TableDef& table, int offset) { return {&table, offset, nullptr}; }
// A field named by a fixed text, for records the library does not describe column by column.
Source Named(const char* name) { return {nullptr, 0, name}; }
// Both table and name null: the field resolves to an empty name and FieldName falls back to the
// generic KEYWORD field N.
Source None() { return {}; }  // written from no record field

// One keyword's fields in the order they follow the keyword on a line.
struct Keyword {
    const char* keyword;
    // Position i in this list names field i+1; fields past the end of the list have no entry and
    // are named generically.
    std::vector<Source> fields;  // field 1, 2, ... after the keyword
};

// Built once, on first call, as a function-local static, and shared by Resolved and
// FieldNamesResolve.
const std::vector<Keyword>& Table() {
    using namespace rec;
    // Keywords with an empty list, SURVEND, LOGDATA and LOGEND, name none of their fields, so each
    // field of their lines gets the generic name; SURVREC's offsets are written as literal numbers
    // and resolved the same way as the named ones.
    static const std::vector<Keyword> table = {
        // header_location.cpp: the well record (wells columns) and its zone data
        {"WELL", {Named("well_id")}},
        {"WELLNAME", {Named("name1"), Named("name2"), Named("name3")}},
        {"OPERATOR", {Named("operator1"), Named("operator2")}},
        {"LEASE", {Named("lease1"), Named("lease2")}},
        {"SYMBOL", {Named("symbol")}},
        {"DATUM", {Named("datum_item_id"), Named("value")}},
        {"TD", {Named("value")}},
        {"FIELD", {Named("field")}},
        {"FMATTD", {Named("fm_at_td")}},
        {"PRODFM", {Named("prod_fm")}},
        {"REMARKS", {Named("remarks")}},
        {"SURFLL", {Col(kLocationTable, LocRec::SurfLat), Col(kLocationTable, LocRec::SurfLon)}},
        {"BOTLL", {Col(kLocationTable, LocRec::BotLat), Col(kLocationTable, LocRec::BotLon)}},
        {"SURFXY", {Col(kLocationTable, LocRec::SurfX), Col(kLocationTable, LocRec::SurfY)}},
        {"BOTXY", {Col(kLocationTable, LocRec::BotX), Col(kLocationTable, LocRec::BotY)}},
        {"TEXLOC1",
         {Col(kLocationTable, LocRec::Tex1F1), Col(kLocationTable, LocRec::Tex1F2),
          Col(kLocationTable, LocRec::Tex1F3), Col(kLocationTable, LocRec::Tex1F4),
          Col(kLocationTable, LocRec::Tex1F5), Col(kLocationTable, LocRec::Tex1F6),
          Col(kLocationTable, LocRec::Tex1F7), Col(kLocationTable, LocRec::Tex1F8),
          Col(kLocationTable, LocRec::Tex1F9), Col(kLocationTable, LocRec::Tex1F10)}},
        {"TEXLOC2",
         {Col(kLocationTable, LocRec::Tex2F1), Col(kLocationTable, LocRec::Tex2EW),
          Col(kLocationTable, LocRec::Tex2F3), Col(kLocationTable, LocRec::Tex2NS),
          Col(kLocationTable, LocRec::Tex2F5), Col(kLocationTable, LocRec::Tex2F6)}},
        {"OFFLOC1",
         {Col(kLocationTable, LocRec::Off1F1), Col(kLocationTable, LocRec::Off1F2),
          Col(kLocationTable, LocRec::Off1F3), Col(kLocationTable, LocRec::Off1F4),
          Col(kLocationTable, LocRec::Off1F5), Col(kLocationTable, LocRec::Off1F6),
          Col(kLocationTable, LocRec::Off1F7), Col(kLocationTable, LocRec::Off1F8)}},
        {"OFFLOC2",
         {Col(kLocationTable, LocRec::Off2F1), Col(kLocationTable, LocRec::Off2EW),
          Col(kLocationTable, LocRec::Off2F3), Col(kLocationTable, LocRec::Off2NS),
          Col(kLocationTable, LocRec::Off2F5), Col(kLocationTable, LocRec::Off2F6),
          Col(kLocationTable, LocRec::Off2F7), Col(kLocationTable, LocRec::Off2F8),
          Col(kLocationTable, LocRec::Off2F9)}},
        {"CONLOC1",
         {Col(kLocationTable, LocRec::Con1F1), Col(kLocationTable, LocRec::Con1F2),
          Col(kLocationTable, LocRec::Con1F3), Col(kLocationTable, LocRec::Con1F4),
          Col(kLocationTable, LocRec::Con1F5), Col(kLocationTable, LocRec::Con1F6)}},
        {"CONLOC2",
         {Col(kLocationTable, LocRec::Con2F1), Col(kLocationTable, LocRec::Con2EW),
          Col(kLocationTable, LocRec::Con2F3), Col(kLocationTable, LocRec::Con2NS),
          Col(kLocationTable, LocRec::Con2F5), Col(kLocationTable, LocRec::Con2F6),
          Col(kLocationTable, LocRec::Con2F7)}},
        {"NELOC",
         {Col(kNELocationTable, NELocRec::F1), Col(kNELocationTable, NELocRec::F2),
          Col(kNELocationTable, NELocRec::F3), Col(kNELocationTable, NELocRec::F4),
          Col(kNELocationTable, NELocRec::F5), Col(kNELocationTable, NELocRec::F6),
          Col(kNELocationTable, NELocRec::F7), Col(kNELocationTable, NELocRec::F8),
          Col(kNELocationTable, NELocRec::F9)}},
        // survey_casing.cpp
        {"SURVEY",
         {Col(kSurveyHeaderTable, SurveyHdrRec::F1), Col(kSurveyHeaderTable, SurveyHdrRec::F2),
          Col(kSurveyHeaderTable, SurveyHdrRec::FlagWord),
          Col(kSurveyHeaderTable, SurveyHdrRec::Remarks)}},
        {"SURVREC",
         {Col(kSurveyStationTable, 0), Col(kSurveyStationTable, 8), Col(kSurveyStationTable, 16),
          Col(kSurveyStationTable, 24), Col(kSurveyStationTable, 32),
          Col(kSurveyStationTable, 40)}},
        {"SURVEND", {}},
        {"CASING",
         {Col(kCasingTable, CasingRec::F1), Col(kCasingTable, CasingRec::F2),
          Col(kCasingTable, CasingRec::F3), Col(kCasingTable, CasingRec::F4),
          Col(kCasingTable, CasingRec::F5), Col(kCasingTable, CasingRec::F6)}},
        {"LINER",
         {Col(kLinerTable, LinerRec::F1), Col(kLinerTable, LinerRec::F2),
          Col(kLinerTable, LinerRec::Date), Col(kLinerTable, LinerRec::F4),
          Col(kLinerTable, LinerRec::F5), Col(kLinerTable, LinerRec::F6)}},
        {"CEMENT",
         {Col(kCementTable, CementRec::F1), Col(kCementTable, CementRec::F2),
          Col(kCementTable, CementRec::Date), Col(kCementTable, CementRec::F4)}},
        {"PERF",
         {Col(kPerfTable, PerfRec::Status), Col(kPerfTable, PerfRec::F2),
          Col(kPerfTable, PerfRec::F3), Col(kPerfTable, PerfRec::Date4),
          Col(kPerfTable, PerfRec::Date5), Col(kPerfTable, PerfRec::F6),
          Col(kPerfTable, PerfRec::F7), Col(kPerfTable, PerfRec::F8), Col(kPerfTable, PerfRec::F9),
          Col(kPerfTable, PerfRec::F10), Col(kPerfTable, PerfRec::F11)}},
        // tests_shows_cores.cpp
        {"PDTESTA",
         {Col(kPdTestTable, PdTestRec::AF1), Col(kPdTestTable, PdTestRec::AF2),
          Col(kPdTestTable, PdTestRec::AF3), Col(kPdTestTable, PdTestRec::ADate),
          Col(kPdTestTable, PdTestRec::AF5), Col(kPdTestTable, PdTestRec::AF6),
          Col(kPdTestTable, PdTestRec::AF7), Col(kPdTestTable, PdTestRec::AF8),
          Col(kPdTestTable, PdTestRec::AF9), Col(kPdTestTable, PdTestRec::AF10),
          Col(kPdTestTable, PdTestRec::AF11), Col(kPdTestTable, PdTestRec::AF12)}},
        {"PDTESTB",
         {Col(kPdTestTable, PdTestRec::BF1), Col(kPdTestTable, PdTestRec::BF2),
          Col(kPdTestTable, PdTestRec::BF3), Col(kPdTestTable, PdTestRec::BF4),
          Col(kPdTestTable, PdTestRec::BF5), Col(kPdTestTable, PdTestRec::BF6),
          Col(kPdTestTable, PdTestRec::BF7), Col(kPdTestTable, PdTestRec::BF8),
          Col(kPdTestTable, PdTestRec::BF9), Col(kPdTestTable, PdTestRec::BF10),
          Col(kPdTestTable, PdTestRec::BF11), Col(kPdTestTable, PdTestRec::BF12)}},
        {"TREAT",
         {Col(kTreatmentTable, PdTestRec::Treat::F1), Col(kTreatmentTable, PdTestRec::Treat::F2),
          Col(kTreatmentTable, PdTestRec::Treat::F3), Col(kTreatmentTable, PdTestRec::Treat::F4),
          Col(kTreatmentTable, PdTestRec::Treat::F5), Col(kTreatmentTable, PdTestRec::Treat::F6),
          Col(kTreatmentTable, PdTestRec::Treat::F7), Col(kTreatmentTable, PdTestRec::Treat::F8),
          Col(kTreatmentTable, PdTestRec::Treat::F9), Col(kTreatmentTable, PdTestRec::Treat::F10),
          Col(kTreatmentTable, PdTestRec::Treat::F11),
          Col(kTreatmentTable, PdTestRec::Treat::F12),
          Col(kTreatmentTable, PdTestRec::Treat::F13)}},
        {"FMTESTA",
         {Col(kFmTestTable, FmTestRec::AF1), Col(kFmTestTable, FmTestRec::AF2),
          Col(kFmTestTable, FmTestRec::AF3), Col(kFmTestTable, FmTestRec::ADate),
          Col(kFmTestTable, FmTestRec::AF5), Col(kFmTestTable, FmTestRec::AF6),
          Col(kFmTestTable, FmTestRec::AF7), Col(kFmTestTable, FmTestRec::AF8),
          Col(kFmTestTable, FmTestRec::AF9), Col(kFmTestTable, FmTestRec::AF10),
          Col(kFmTestTable, FmTestRec::AF11), Col(kFmTestTable, FmTestRec::AF12)}},
        {"FMTESTB",
         {Col(kFmTestTable, FmTestRec::BF1), Col(kFmTestTable, FmTestRec::BF2),
          Col(kFmTestTable, FmTestRec::BF3), Col(kFmTestTable, FmTestRec::BF4),
          Col(kFmTestTable, FmTestRec::BF5), Col(kFmTestTable, FmTestRec::BF6)}},
        {"RECOV",
         {Col(kRecoveryTable, FmTestRec::Recov::F1), Col(kRecoveryTable, FmTestRec::Recov::F2),
          Col(kRecoveryTable, FmTestRec::Recov::F3)}},
        {"SHOW",
         {Col(kShowTable, ShowRec::F1), Col(kShowTable, ShowRec::F2), Col(kShowTable, ShowRec::F3),
          Named("flag_word bit 1"), Named("flag_word bit 2"), Named("flag_word bit 3"),
          Named("flag_word bit 4")}},
        {"CORE",
         {Col(kCoreTable, CoreRec::F1), Col(kCoreTable, CoreRec::F2), Col(kCoreTable, CoreRec::F3),
          Col(kCoreTable, CoreRec::F4), Col(kCoreTable, CoreRec::Date),
          Col(kCoreTable, CoreRec::F6), Col(kCoreTable, CoreRec::F7), Col(kCoreTable, CoreRec::F8),
          Col(kCoreTable, CoreRec::F9)}},
        // tops_prod_logs.cpp: zone_fields, zdata, zones, prod_streams, prod_years, log_data
        {"TOP",
         {Named("name"), Named("short_text"), Named("value"), Named("text"), Named("remarks")}},
        {"ZONEITEM",
         {Named("zone name"), Named("name"), Named("short_text"), Named("value"), Named("text"),
          Named("remarks")}},
        {"PROD",
         {Named("stream name"), Named("year"), Named("m1"), Named("m2"), Named("m3"),
          Named("m4"), Named("m5"), Named("m6"), Named("m7"), Named("m8"), Named("m9"),
          Named("m10"), Named("m11"), Named("m12")}},
        {"LOGHDR",
         {Named("log name"), Named("sample count"), Named("top"), Named("base"), Named("step"),
          Named("field6"), None()}},
        {"LOGDATA", {}},
        {"LOGEND", {}},
    };
    // Returned by reference; the static table lives until the program ends.
    return table;
}

// The column of table at offset; null when none lies there.
const char* ColumnAt(const rec::TableDef& table, int offset) {
    // Linear scan in the description's order; if two fields shared an offset the first would win.
    for (const rec::FieldDef& f : table.fields)
        if (f.offset == offset) return f.column;
    // Null here is what FieldNamesResolve reports as missing and what Resolved turns into an empty
    // name.
    return nullptr;
}

using Names = std::map<std::string, std::vector<std::string>, std::less<>>;

// The table resolved to names once: keyword -> name of field 1, 2, ... (empty for
// a field that no record field fills).
const Names& Resolved() {
    // Resolved once, on first call; every later FieldName call is one map lookup with no scan of
    // the record descriptions.
    static const Names names = [] {
        Names out;
        for (const Keyword& k : Table()) {
            // operator[] creates the keyword's entry even when its list is empty, so such a
            // keyword is still found; a keyword listed twice would have its second list appended
            // to the first.
            std::vector<std::string>& list = out[k.keyword];
            for (const Source& s : k.fields) {
                const char* name = s.name;
                // A record description takes precedence over a fixed name; no column at its offset
                // leaves name null.
                if (s.table != nullptr) name = ColumnAt(*s.table, s.offset);
                // An empty string keeps the list's positions aligned with field numbers while
                // marking the field as unnamed.
                list.emplace_back(name == nullptr ? "" : name);
            }
        }
        return out;
    }();
    return names;
}

}  // namespace

// Example: FieldName("WELL", 1) gives well_id; FieldName("LOGHDR", 7) hits the None entry and
// gives LOGHDR field 7; FieldName("SURVEND", 1) finds an empty list and gives SURVEND field 1.
std::string FieldName(std::string_view keyword, int position) {
    const Names& names = Resolved();
    // The comparator std::less<> lets the map be searched with the string_view directly, without
    // building a std::string.
    const auto it = names.find(keyword);
    // Every failure, an unknown keyword, a position below 1 or past the list, or an empty name,
    // drops to the same generic name.
    if (it != names.end() && position >= 1 &&
        position <= static_cast<int>(it->second.size()) &&
        !it->second[static_cast<std::size_t>(position - 1)].empty())
        return it->second[static_cast<std::size_t>(position - 1)];
    // The generic name uses the keyword as passed and the 1-based position, so each field still
    // gets a distinct name.
    return std::string(keyword) + " field " + std::to_string(position);
}

// Only fields that point into a record description are checked; fixed names and None fields always
// pass.
bool FieldNamesResolve(std::string* missing) {
    for (const Keyword& k : Table()) {
        int position = 0;
        for (const Source& s : k.fields) {
            // Counted before the check so the reported position is 1-based, matching FieldName's
            // numbering.
            ++position;
            if (s.table != nullptr && ColumnAt(*s.table, s.offset) == nullptr) {
                // missing may be null; on success it is left as it was.
                if (missing) *missing = std::string(k.keyword) + " field " + std::to_string(position);
                // Stops at the first missing column in table order, so later ones are not
                // reported.
                return false;
            }
        }
    }
    // Every Col entry found a column at its offset.
    return true;
}

}  // namespace changes
