// Section writers of the directional survey (SURVEY, SURVREC, SURVEND), casing
// (CASING), liners (LINER), cement (CEMENT) and perforations (PERF).
//
// The tabular writers fetch a well's records one after another with the library's
// first/next getter (switch 0 on the first call, 1 after) into the export's reused
// record buffer and write one line per record delivered.
#include <cstring>

#include "kovradb.h"
#include "section_lines.h"
#include "svcutil.h"

namespace scan::wdf {

using namespace kovra;

// ---- lines ----

const char* PerfStatusText(std::int32_t statusWord) {
    // Table order decides precedence: for a word with bits 3 and 6 both set, "OPENHOLE" wins
    // because bit 3 is checked first, and only a CTESTBIT result of exactly 1 counts as set.
    struct Status {
        int Bit;
        const char* Text;
    };
    static constexpr Status kStatus[] = {
        {2, "INACTIVE"}, {3, "OPENHOLE"}, {4, "BRIDGEPLUG"},
        {5, "PROPOSED"}, {6, "SQUEEZED"}, {7, "JUNK"},
    };
    for (const Status& s : kStatus)
        if (svc::CTESTBIT(statusWord, s.Bit) == 1) return s.Text;
    return "ACTIVE";
}

bool SurveyFlagSet(const ExportState& st) {
    return SVSurveyFlagGet(GetInt32(st.Rec.SurveyHdr, SurveyHdrRec::FlagWord), 1) == 1;
}

void WriteSurveyLine(ExportState& st, bool flagSet) {
    const void* h = st.Rec.SurveyHdr;
    // The third field is written with Put, including its own leading comma: "2" when the flag is
    // set, otherwise "0".
    st.Out.Key("SURVEY")
        .Int(GetInt32(h, SurveyHdrRec::F1))
        .Int(GetInt32(h, SurveyHdrRec::F2))
        .Put(flagSet ? ",2" : ",0")
        .Encoded(h, SurveyHdrRec::Remarks, SurveyHdrRec::RemarksW)
        .End();
}

void WriteSurveyStationLine(ExportState& st, bool flagSet, const double (&values)[6]) {
    st.Out.Key("SURVREC")
        .Fixed(values[0], 2)
        .Fixed(values[1], 2)
        .Fixed(values[2], 2)
        .Fixed(values[3], 2);
    // values[5] is never written as a number; it reaches the line only as the azimuth text that
    // WriteSurvey has already converted into st.Text.AzimuthText.
    if (flagSet) {
        st.Out.Fixed(values[4], 4)
            .Quoted(std::string_view(st.Text.AzimuthText,
                                     ::strnlen(st.Text.AzimuthText, AzimuthTextSize)));
    }
    st.Out.End();
}

void WriteCasingLine(ExportState& st) {
    const void* r = st.Rec.Casing;
    st.Out.Key("CASING")
        .Fixed(GetFloat64(r, CasingRec::F1), 2)
        .Fixed(GetFloat64(r, CasingRec::F2), 4)
        .Text(r, CasingRec::F3, CasingRec::F3W)
        .Fixed(GetFloat64(r, CasingRec::F4), 2)
        .Text(r, CasingRec::F5, CasingRec::F5W)
        .Text(r, CasingRec::F6, CasingRec::F6W)
        .End();
}

void WriteLinerLine(ExportState& st) {
    const void* r = st.Rec.Liner;
    // Date writes the date text of the value, and an absent date gives an empty field.
    st.Out.Key("LINER")
        .Fixed(GetFloat64(r, LinerRec::F1), 2)
        .Fixed(GetFloat64(r, LinerRec::F2), 2)
        .Date(GetFloat64(r, LinerRec::Date))
        .Fixed(GetFloat64(r, LinerRec::F4), 3)
        .Text(r, LinerRec::F5, LinerRec::F5W)
        .Text(r, LinerRec::F6, LinerRec::F6W)
        .End();
}

void WriteCementLine(ExportState& st) {
    const void* r = st.Rec.Cement;
    st.Out.Key("CEMENT")
        .Fixed(GetFloat64(r, CementRec::F1), 2)
        .Fixed(GetFloat64(r, CementRec::F2), 2)
        .Date(GetFloat64(r, CementRec::Date))
        .Text(r, CementRec::F4, CementRec::F4W)
        .End();
}

void WritePerfLine(ExportState& st) {
    const void* r = st.Rec.Perf;
    // The status is written as a word, never as the raw status word; general numbers holding
    // NullValue come out empty.
    st.Out.Key("PERF")
        .Quoted(PerfStatusText(GetInt32(r, PerfRec::Status)))
        .General(GetFloat64(r, PerfRec::F2))
        .General(GetFloat64(r, PerfRec::F3))
        .Date(GetFloat64(r, PerfRec::Date4))
        .Date(GetFloat64(r, PerfRec::Date5))
        .Int(GetInt32(r, PerfRec::F6))
        .General(GetFloat64(r, PerfRec::F7))
        .Text(r, PerfRec::F8, PerfRec::F8W)
        .Text(r, PerfRec::F9, PerfRec::F9W)
        .Encoded(r, PerfRec::F10, PerfRec::F10W)
        .Text(r, PerfRec::F11, PerfRec::F11W)
        .End();
}

// ---- section writers ----

void WriteSurvey(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t wsn = rec.Wsn;
    // The header is fetched first, because both the flag and the SURVEY line read
    // st.Rec.SurveyHdr.
    SVDBGetSurveyHdr(wsn, st.Rec.SurveyHdr);
    const bool flagSet = SurveyFlagSet(st);
    WriteSurveyLine(st, flagSet);

    // The six station values are reused across calls; each successful getter call overwrites all
    // six.
    double v[6] = {0, 0, 0, 0, 0, 0};
    std::int32_t next = 0;
    while (!st.Out.Failed() &&
           SVDBGetSurveyRec(next, wsn, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 0) {
        next = 1;
        // The azimuth text has to be refreshed for every station before the line is written, since
        // WriteSurveyStationLine reads it from the shared text buffer.
        svc::CNUMTOAZM(v[5], st.Text.AzimuthText);
        WriteSurveyStationLine(st, flagSet, v);
    }
    // SURVEND closes the section even when no station was delivered.
    st.Out.Line("SURVEND");
}

void WriteCasing(ExportState& st, const ChangeRecord& rec) {
    // Casing and perforations let the window process its pending events once per record; liners
    // and cement do not.
    ForEachRecord(st, &SVDBCasingGet, rec.Wsn, st.Rec.Casing, true, WriteCasingLine);
}

void WriteLiners(ExportState& st, const ChangeRecord& rec) {
    ForEachRecord(st, &SVDBLinerGet, rec.Wsn, st.Rec.Liner, false, WriteLinerLine);
}

void WriteCement(ExportState& st, const ChangeRecord& rec) {
    ForEachRecord(st, &SVDBCementGet, rec.Wsn, st.Rec.Cement, false, WriteCementLine);
}

void WritePerforations(ExportState& st, const ChangeRecord& rec) {
    ForEachRecord(st, &SVDBPerfsGet, rec.Wsn, st.Rec.Perf, true, WritePerfLine);
}

}  // namespace scan::wdf
