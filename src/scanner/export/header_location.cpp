// Section writers of the well header block (WELL, WELLNAME, OPERATOR, LEASE,
// SYMBOL, DATUM, TD, FIELD, FMATTD, PRODFM, REMARKS) and of the location lines
// (SURFLL/BOTLL or SURFXY/BOTXY, TEXLOC1/2, OFFLOC1/2, CONLOC1/2, NELOC), and the
// separator and WELL line that open every well block.
#include "export_internal.h"
#include "kovradb.h"
#include "kovradb_tables.h"

namespace scan::wdf {

using namespace kovra;

namespace {

// The datum kind that the datum elevation's item id stands for.
const char* DatumKind(std::int32_t itemId) {
    // Any item id other than Ground or DerrickFloor, an unknown one included, falls through to
    // "KB", so the DATUM line only ever carries GR, DF or KB.
    if (itemId == WellDataItem::Ground) return "GR";
    if (itemId == WellDataItem::DerrickFloor) return "DF";
    return "KB";
}

// The zone data value of zone/item for the well, into the shared zone data buffer.
double ZoneValue(ExportState& st, std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn) {
    // SVDBGetZData fills st.Rec.ZData, the zone data buffer that other readers share, so the value
    // is read at once, before a later zone fetch overwrites it; callers compare the result with
    // NullValue to skip absent values.
    SVDBGetZData(zoneId, itemId, wsn, st.Rec.ZData);
    return GetFloat64(st.Rec.ZData, ZDataRec::Value);
}

// Both TEXLOC lines come from the location record: nine plain texts and one encoded text, then
// two-decimal numbers each followed by its hemisphere letter, where a flag of 0 gives E or N and
// any other value W or S.
void WriteTexLoc(LineWriter& out, const void* loc) {
    using namespace LocRec;
    out.Key("TEXLOC1")
        .Text(loc, Tex1F1, Tex1F1W)
        .Text(loc, Tex1F2, Tex1F2W)
        .Text(loc, Tex1F3, Tex1F3W)
        .Text(loc, Tex1F4, Tex1F4W)
        .Text(loc, Tex1F5, Tex1F5W)
        .Text(loc, Tex1F6, Tex1F6W)
        .Text(loc, Tex1F7, Tex1F7W)
        .Text(loc, Tex1F8, Tex1F8W)
        .Text(loc, Tex1F9, Tex1F9W)
        .Encoded(loc, Tex1F10, Tex1F10W)
        .End();
    out.Key("TEXLOC2")
        .Fixed(GetFloat64(loc, Tex2F1), 2)
        .Letter(GetInt32(loc, Tex2EW), 'E', 'W')
        .Fixed(GetFloat64(loc, Tex2F3), 2)
        .Letter(GetInt32(loc, Tex2NS), 'N', 'S')
        .Text(loc, Tex2F5, Tex2F5W)
        .Text(loc, Tex2F6, Tex2F6W)
        .End();
}

// OFFLOC1 mixes one-byte character fields with texts; a character field whose byte is NUL becomes
// an empty field rather than a NUL in the file.
void WriteOffLoc(LineWriter& out, const void* loc) {
    using namespace LocRec;
    out.Key("OFFLOC1")
        .Text(loc, Off1F1, Off1F1W)
        .Text(loc, Off1F2, Off1F2W)
        .Char(loc, Off1F3)
        .Char(loc, Off1F4)
        .Text(loc, Off1F5, Off1F5W)
        .Char(loc, Off1F6)
        .Text(loc, Off1F7, Off1F7W)
        .Encoded(loc, Off1F8, Off1F8W)
        .End();
    // The last field is the TEXLOC block's text at 581, present or not.
    out.Key("OFFLOC2")
        .Fixed(GetFloat64(loc, Off2F1), 2)
        .Letter(GetInt32(loc, Off2EW), 'E', 'W')
        .Fixed(GetFloat64(loc, Off2F3), 2)
        .Letter(GetInt32(loc, Off2NS), 'N', 'S')
        .Text(loc, Off2F5, Off2F5W)
        .Text(loc, Off2F6, Off2F6W)
        .Char(loc, Off2F7)
        .Char(loc, Off2F8)
        .Text(loc, Off2F9, Off2F9W)
        .End();
}

// CONLOC1 follows the same pattern as OFFLOC1, with character fields in its second and fourth
// places and an encoded text last.
void WriteConLoc(LineWriter& out, const void* loc) {
    using namespace LocRec;
    out.Key("CONLOC1")
        .Text(loc, Con1F1, Con1F1W)
        .Char(loc, Con1F2)
        .Text(loc, Con1F3, Con1F3W)
        .Char(loc, Con1F4)
        .Text(loc, Con1F5, Con1F5W)
        .Encoded(loc, Con1F6, Con1F6W)
        .End();
    // "%f": two decimals, as the other location numbers.
    out.Key("CONLOC2")
        .Fixed(GetFloat64(loc, Con2F1), 2)
        .Letter(GetInt32(loc, Con2EW), 'E', 'W')
        .Fixed(GetFloat64(loc, Con2F3), 2)
        .Letter(GetInt32(loc, Con2NS), 'N', 'S')
        .Text(loc, Con2F5, Con2F5W)
        .Text(loc, Con2F6, Con2F6W)
        .Text(loc, Con2F7, Con2F7W)
        .End();
}

// NELOC keeps six decimals for its first two numbers and three for the next two numbers;
// WriteLocation writes it only when the library reports an NE location for the well.
void WriteNELoc(LineWriter& out, const void* ne) {
    using namespace NELocRec;
    out.Key("NELOC")
        .Fixed(GetFloat64(ne, F1), 6)
        .Fixed(GetFloat64(ne, F2), 6)
        .Fixed(GetFloat64(ne, F3), 3)
        .Text(ne, F4, F4W)
        .Fixed(GetFloat64(ne, F5), 3)
        .Text(ne, F6, F6W)
        .Text(ne, F7, F7W)
        .Text(ne, F8, F8W)
        .Text(ne, F9, F9W)
        .End();
}

}  // namespace

// Every well block begins with a "!" line of dashes and then the WELL line; the well id is read
// from st.Rec.Well, so that buffer must already hold this well's record.
void WriteWellOpening(ExportState& st) {
    st.Out.Put('!')
        .Put(std::string_view("-----------------------------------------------------"))
        .End();
    st.Out.Key("WELL").Text(st.Rec.Well, WellRec::WellId, WellRec::WellIdW).End();
}

void WriteWellHeader(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t wsn = rec.Wsn;
    // w points at the shared well buffer before the fetch below fills it; the fetch writes into
    // that same buffer, so every read through w sees this well's record.
    const void* w = st.Rec.Well;
    LineWriter& out = st.Out;
    // The fetch must come before WriteWellOpening and every field read below, or the lines would
    // carry the previous well's data.
    SVDBGetWellRec(wsn, st.Rec.Well);

    WriteWellOpening(st);
    out.Key("WELLNAME")
        .Text(w, WellRec::Name1, WellRec::Name1W)
        .Text(w, WellRec::Name2, WellRec::Name2W)
        .Text(w, WellRec::Name3, WellRec::Name3W)
        .End();
    out.Key("OPERATOR")
        .Text(w, WellRec::Operator1, WellRec::Operator1W)
        .Text(w, WellRec::Operator2, WellRec::Operator2W)
        .End();
    out.Key("LEASE")
        .Text(w, WellRec::Lease1, WellRec::Lease1W)
        .Text(w, WellRec::Lease2, WellRec::Lease2W)
        .End();
    out.Key("SYMBOL").Text(w, WellRec::Symbol, WellRec::SymbolW).End();

    // The datum's zone and item both come from the well record, and the item id also picks the
    // kind: for example, a Ground item writes "GR" followed by the elevation with three decimals.
    const std::int32_t datumItem = GetInt32(w, WellRec::DatumItemId);
    const double datum = ZoneValue(st, GetInt32(w, WellRec::DatumZoneId), datumItem, wsn);
    // DATUM and TD are left out when their value is absent, whereas FIELD, FMATTD, PRODFM and
    // REMARKS are always written, even when empty.
    if (datum != NullValue) {
        out.Key("DATUM").Quoted(DatumKind(datumItem)).Fixed(datum, 3).End();
    }
    const double td = ZoneValue(st, ZoneId::WellData, WellDataItem::TotalDepth, wsn);
    if (td != NullValue) out.Key("TD").Fixed(td, 3).End();

    out.Key("FIELD").Text(w, WellRec::Field, WellRec::FieldW).End();
    out.Key("FMATTD").Text(w, WellRec::FmAtTd, WellRec::FmAtTdW).End();
    out.Key("PRODFM").Text(w, WellRec::ProdFm, WellRec::ProdFmW).End();
    out.Key("REMARKS").Encoded(w, WellRec::Remarks, WellRec::RemarksW).End();
}

void WriteLocation(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t wsn = rec.Wsn;
    const void* loc = st.Rec.Loc;
    LineWriter& out = st.Out;
    SVDBGetLocRec(wsn, st.Rec.Loc);

    // Both lines of the chosen pair, whatever the values (NullValue shows as 1E30).
    if (st.LatLong()) {
        // Lat/long pairs are written with seven decimals and x/y pairs with two; st.LatLong()
        // chooses one pair for the whole export.
        out.Key("SURFLL")
            .Fixed(GetFloat64(loc, LocRec::SurfLat), 7)
            .Fixed(GetFloat64(loc, LocRec::SurfLon), 7)
            .End();
        out.Key("BOTLL")
            .Fixed(GetFloat64(loc, LocRec::BotLat), 7)
            .Fixed(GetFloat64(loc, LocRec::BotLon), 7)
            .End();
    } else {
        out.Key("SURFXY")
            .Fixed(GetFloat64(loc, LocRec::SurfX), 2)
            .Fixed(GetFloat64(loc, LocRec::SurfY), 2)
            .End();
        out.Key("BOTXY")
            .Fixed(GetFloat64(loc, LocRec::BotX), 2)
            .Fixed(GetFloat64(loc, LocRec::BotY), 2)
            .End();
    }
    // Each optional block is written only when its kind field equals the matching present value;
    // any other value skips that block.
    if (GetInt32(loc, LocRec::TexKind) == LocRec::TexKindPresent) WriteTexLoc(out, loc);
    if (GetInt32(loc, LocRec::OffKind) == LocRec::OffKindPresent) WriteOffLoc(out, loc);
    if (GetInt32(loc, LocRec::ConKind) == LocRec::ConKindPresent) WriteConLoc(out, loc);
    // The first call, with no buffer, is only a presence test; the second call fills st.Rec.NELoc,
    // which WriteNELoc then reads.
    if (SVDBGetNELoc(wsn, nullptr)) {
        SVDBGetNELoc(wsn, st.Rec.NELoc);
        WriteNELoc(out, st.Rec.NELoc);
    }
}

}  // namespace scan::wdf
