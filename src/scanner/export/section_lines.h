// The lines of one library record, as the survey, casing, liner, cement,
// perforation, test, show, core, top, zone item, production and log section
// writers write them. Each reads the record buffer of its kind in st.Rec (filled
// by the library getter, or by hand in tests) and writes its line or lines with
// st.Out; a write failure leaves st.Out failed and the export ends after the
// change record being written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export_internal.h"
#include "kovradb.h"

namespace scan::wdf {

// A first/next record getter of the library: (switch, 0, WSN, record buffer).
using RecordGetter = kovra::KBool (*)(std::int32_t, std::int32_t, std::int32_t, void*);

// Calls getter for wsn (switch 0 on the first call, 1 after) until it delivers no
// more records; for each record delivered lets the window process pending events
// when processEvents is set, then calls writeLine(st). Stops early once the output
// has failed (the export ends after this change record anyway).
template <typename LineFn>
void ForEachRecord(ExportState& st, RecordGetter getter, std::int32_t wsn, void* rec,
                   bool processEvents, LineFn writeLine) {
    std::int32_t next = 0;
    while (!st.Out.Failed() && getter(next, 0, wsn, rec) != 0) {
        next = 1;
        if (processEvents) st.ProcessEvents();
        writeLine(st);
    }
}

// ---- survey, casing, liner, cement, perforation ----

// True when the survey flag of the header in st.Rec.SurveyHdr is set: the SURVEY
// line's third field is then "2" and the stations take the long SURVREC form.
bool SurveyFlagSet(const ExportState& st);
// The SURVEY line of st.Rec.SurveyHdr.
void WriteSurveyLine(ExportState& st, bool flagSet);
// One SURVREC line: the long form (with inclination and the azimuth text in
// st.Text.AzimuthText) when flagSet, else the short form of four numbers.
void WriteSurveyStationLine(ExportState& st, bool flagSet, const double (&values)[6]);
void WriteCasingLine(ExportState& st);  // st.Rec.Casing
void WriteLinerLine(ExportState& st);   // st.Rec.Liner
void WriteCementLine(ExportState& st);  // st.Rec.Cement
void WritePerfLine(ExportState& st);    // st.Rec.Perf

// The perforation status word as its text: the first of the bits 2 "INACTIVE",
// 3 "OPENHOLE", 4 "BRIDGEPLUG", 5 "PROPOSED", 6 "SQUEEZED", 7 "JUNK" that CTESTBIT
// finds set (result exactly 1) decides; "ACTIVE" when none is.
const char* PerfStatusText(std::int32_t statusWord);

// ---- production tests, formation tests, shows, cores ----

// PDTESTA, PDTESTB and one TREAT line per treatment entry in use (the count at
// offset 8, cut to the 20 entries the record holds; none when 0 or below).
void WritePdTestLines(ExportState& st);
// FMTESTA, FMTESTB and one RECOV line per recovery entry in use (the count at
// offset 8, cut to the 51 entries that lie within the record).
void WriteFmTestLines(ExportState& st);
void WriteShowLine(ExportState& st);  // st.Rec.Show
void WriteCoreLine(ExportState& st);  // st.Rec.Core

// Treatment and recovery entries that lie wholly within their record.
inline constexpr int kMaxTreatments =
    (kovra::PdTestRec::Size - kovra::PdTestRec::TreatBase) / kovra::PdTestRec::TreatSize;
inline constexpr int kMaxRecoveries =
    (kovra::FmTestRec::Size - kovra::FmTestRec::RecovBase) / kovra::FmTestRec::RecovSize;
static_assert(kMaxTreatments == kovra::PdTestRec::MaxTreat);
static_assert(kMaxRecoveries == kovra::FmTestRec::MaxRecov);

// A text without the characters of code 32 or below at either end (bytes are
// taken as unsigned, so 8-bit characters above 127 stay).
std::string_view TrimControlAndBlanks(std::string_view text);

// ---- tops, zone items, production, logs ----

// True when the zone data record in st.Rec.ZData holds nothing: its value is
// NullValue and both its texts are empty. An empty record writes no line.
bool ZoneDataEmpty(const ExportState& st);
// The TOP line from st.Rec.ZoneFieldDef and st.Rec.ZData.
void WriteTopLine(ExportState& st);
// The ZONEITEM line from st.Rec.ZoneDef, st.Rec.ZoneFieldDef and st.Rec.ZData.
void WriteZoneItemLine(ExportState& st);
// One PROD line of year from st.Rec.ProdDef and st.Rec.ProdYear.
void WriteProdLine(ExportState& st, std::int32_t year);
// The LOGHDR line from st.Rec.LogDef and st.Rec.LogDataHdr.
void WriteLogHeaderLine(ExportState& st);
// The LOGDATA lines of count samples (ten to a line; a sample equal to absent is
// written as two double quotes) and LOGEND. The window processes its pending
// events before each LOGDATA line after the first.
void WriteLogDataLines(ExportState& st, const double* samples, std::int32_t count, double absent);

}  // namespace scan::wdf
