// Section writers of production tests (PDTESTA, PDTESTB, TREAT), formation tests
// (FMTESTA, FMTESTB, RECOV), shows (SHOW) and cores (CORE).
//
// Most numbers of these lines are general numbers inside quotes, so an absent
// value (NullValue) gives an empty quoted field. Every writer lets the window
// process its pending events once per record.
#include <algorithm>

#include "kovradb.h"
#include "section_lines.h"
#include "svcutil.h"

namespace scan::wdf {

using namespace kovra;

namespace {

// Entries in use, cut to what the record holds; none for a count of 0 or below.
int EntriesInUse(const void* rec, int countOffset, int capacity) {
    // Clamps the stored count: for example, -3 gives 0, and 25 with a capacity of 20 gives 20, so
    // entries are never read past the record's end.
    return std::clamp(GetInt32(rec, countOffset), 0, capacity);
}

// The entry number is 1-based: entry k starts at TreatBase + TreatSize × (k − 1) within
// st.Rec.PdTest, so entry 1 starts at TreatBase itself.
void WriteTreatmentLine(ExportState& st, int entry) {
    namespace T = PdTestRec::Treat;
    const unsigned char* e =
        st.Rec.PdTest + PdTestRec::TreatBase + PdTestRec::TreatSize * (entry - 1);
    st.Out.Key("TREAT")
        .Text(e, T::F1, T::F1W)
        .General(GetFloat64(e, T::F2))
        .General(GetFloat64(e, T::F3))
        .General(GetFloat64(e, T::F4))
        .Text(e, T::F5, T::F5W)
        .Text(e, T::F6, T::F6W)
        .General(GetFloat64(e, T::F7))
        .Text(e, T::F8, T::F8W)
        .Text(e, T::F9, T::F9W)
        .General(GetFloat64(e, T::F10))
        .Int(GetInt32(e, T::F11))
        .Text(e, T::F12, T::F12W)
        .General(GetFloat64(e, T::F13))
        .End();
}

// Recovery entries use the same 1-based layout, from RecovBase in st.Rec.FmTest.
void WriteRecoveryLine(ExportState& st, int entry) {
    namespace R = FmTestRec::Recov;
    const unsigned char* e =
        st.Rec.FmTest + FmTestRec::RecovBase + FmTestRec::RecovSize * (entry - 1);
    st.Out.Key("RECOV");
    const double value = GetFloat64(e, R::F1);
    // An absent first value gives a lone comma, an empty unquoted field, instead of the 1E30 that
    // Fixed writes for NullValue.
    if (value == NullValue)
        st.Out.Put(',');
    else
        st.Out.Fixed(value, 2);
    st.Out.Text(e, R::F2, R::F2W).Text(e, R::F3, R::F3W).End();
}

}  // namespace

// ---- lines ----

std::string_view TrimControlAndBlanks(std::string_view text) {
    // Bytes are compared as unsigned, so a byte above 127 is not treated as blank; for example,
    // "\t AB \r" becomes "AB".
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    // This loop stops at b, so an all-blank or empty text yields an empty view and never crosses
    // the front cut.
    while (e > b && blank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

void WritePdTestLines(ExportState& st) {
    const void* r = st.Rec.PdTest;
    st.Out.Key("PDTESTA")
        .Text(r, PdTestRec::AF1, PdTestRec::AF1W)
        .General(GetFloat64(r, PdTestRec::AF2))
        .General(GetFloat64(r, PdTestRec::AF3))
        .Date(GetFloat64(r, PdTestRec::ADate))
        .Text(r, PdTestRec::AF5, PdTestRec::AF5W)
        .General(GetFloat64(r, PdTestRec::AF6))
        .Text(r, PdTestRec::AF7, PdTestRec::AF7W)
        .General(GetFloat64(r, PdTestRec::AF8))
        .Text(r, PdTestRec::AF9, PdTestRec::AF9W)
        .General(GetFloat64(r, PdTestRec::AF10))
        .Text(r, PdTestRec::AF11, PdTestRec::AF11W)
        .Encoded(r, PdTestRec::AF12, PdTestRec::AF12W)
        .End();
    // Fields 5 and 6 come from offsets 104 and 96, in that order.
    st.Out.Key("PDTESTB")
        .General(GetFloat64(r, PdTestRec::BF1))
        .General(GetFloat64(r, PdTestRec::BF2))
        .General(GetFloat64(r, PdTestRec::BF3))
        .General(GetFloat64(r, PdTestRec::BF4))
        .General(GetFloat64(r, PdTestRec::BF5))
        .General(GetFloat64(r, PdTestRec::BF6))
        .General(GetFloat64(r, PdTestRec::BF7))
        .General(GetFloat64(r, PdTestRec::BF8))
        .General(GetFloat64(r, PdTestRec::BF9))
        .General(GetFloat64(r, PdTestRec::BF10))
        .General(GetFloat64(r, PdTestRec::BF11))
        .General(GetFloat64(r, PdTestRec::BF12))
        .End();
    // Treatment lines follow PDTESTA and PDTESTB, and the loop stops as soon as the output has
    // failed.
    const int count = EntriesInUse(r, PdTestRec::TreatCount, kMaxTreatments);
    for (int k = 1; k <= count && !st.Out.Failed(); ++k)
        WriteTreatmentLine(st, k);
}

void WriteFmTestLines(ExportState& st) {
    const void* r = st.Rec.FmTest;
    st.Out.Key("FMTESTA")
        .Text(r, FmTestRec::AF1, FmTestRec::AF1W)
        .General(GetFloat64(r, FmTestRec::AF2))
        .General(GetFloat64(r, FmTestRec::AF3))
        .Date(GetFloat64(r, FmTestRec::ADate))
        .Text(r, FmTestRec::AF5, FmTestRec::AF5W)
        .General(GetFloat64(r, FmTestRec::AF6))
        .General(GetFloat64(r, FmTestRec::AF7))
        .General(GetFloat64(r, FmTestRec::AF8))
        .General(GetFloat64(r, FmTestRec::AF9))
        .General(GetFloat64(r, FmTestRec::AF10))
        .General(GetFloat64(r, FmTestRec::AF11))
        .General(GetFloat64(r, FmTestRec::AF12))
        .End();
    st.Out.Key("FMTESTB")
        .General(GetFloat64(r, FmTestRec::BF1))
        .General(GetFloat64(r, FmTestRec::BF2))
        .Text(r, FmTestRec::BF3, FmTestRec::BF3W)
        .Text(r, FmTestRec::BF4, FmTestRec::BF4W)
        .Text(r, FmTestRec::BF5, FmTestRec::BF5W)
        .Encoded(r, FmTestRec::BF6, FmTestRec::BF6W)
        .End();
    // Up to kMaxRecoveries entries are written, one RECOV line each, in stored order.
    const int count = EntriesInUse(r, FmTestRec::RecovCount, kMaxRecoveries);
    for (int k = 1; k <= count && !st.Out.Failed(); ++k)
        WriteRecoveryLine(st, k);
}

void WriteShowLine(ExportState& st) {
    const void* r = st.Rec.Show;
    // The SHOW line writes bits 1 to 4 of this word as the integers CTESTBIT returns, one field
    // each.
    const std::int32_t flags = GetInt32(r, ShowRec::Flags);
    // Leading and trailing blanks and control characters are trimmed before quoting, so a text of
    // only blanks writes an empty quoted field.
    st.Out.Key("SHOW")
        .Quoted(TrimControlAndBlanks(RecordText(r, ShowRec::F1, ShowRec::F1W)))
        .General(GetFloat64(r, ShowRec::F2))
        .General(GetFloat64(r, ShowRec::F3))
        .Int(svc::CTESTBIT(flags, 1))
        .Int(svc::CTESTBIT(flags, 2))
        .Int(svc::CTESTBIT(flags, 3))
        .Int(svc::CTESTBIT(flags, 4))
        .End();
}

void WriteCoreLine(ExportState& st) {
    const void* r = st.Rec.Core;
    st.Out.Key("CORE")
        .Text(r, CoreRec::F1, CoreRec::F1W)
        .Text(r, CoreRec::F2, CoreRec::F2W)
        .General(GetFloat64(r, CoreRec::F3))
        .General(GetFloat64(r, CoreRec::F4))
        .Date(GetFloat64(r, CoreRec::Date))
        .General(GetFloat64(r, CoreRec::F6))
        .Text(r, CoreRec::F7, CoreRec::F7W)
        .Text(r, CoreRec::F8, CoreRec::F8W)
        .Encoded(r, CoreRec::F9, CoreRec::F9W)
        .End();
}

// ---- section writers ----

void WriteProductionTests(ExportState& st, const ChangeRecord& rec) {
    // All four of these writers pass true, so the window processes its pending events once for
    // every record delivered.
    ForEachRecord(st, &SVDBPdTestGet, rec.Wsn, st.Rec.PdTest, true, WritePdTestLines);
}

void WriteFormationTests(ExportState& st, const ChangeRecord& rec) {
    ForEachRecord(st, &SVDBFmTestGet, rec.Wsn, st.Rec.FmTest, true, WriteFmTestLines);
}

void WriteShows(ExportState& st, const ChangeRecord& rec) {
    ForEachRecord(st, &SVDBShowsGet, rec.Wsn, st.Rec.Show, true, WriteShowLine);
}

void WriteCores(ExportState& st, const ChangeRecord& rec) {
    ForEachRecord(st, &SVDBCoresGet, rec.Wsn, st.Rec.Core, true, WriteCoreLine);
}

}  // namespace scan::wdf
