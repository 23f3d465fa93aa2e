// Section writers of formation tops (TOP), zone items (ZONEITEM), monthly
// production (PROD) and logs (LOGHDR, LOGDATA, LOGEND): the data types whose change
// records carry sub-keys.
#include <algorithm>
#include <memory>

#include "kovradb.h"
#include "kovradb_tables.h"
#include "section_lines.h"

namespace scan::wdf {

using namespace kovra;

namespace {

// Samples per LOGDATA line.
constexpr int kSamplesPerLine = 10;

}  // namespace

// ---- lines ----

bool ZoneDataEmpty(const ExportState& st) {
    const void* z = st.Rec.ZData;
    return GetFloat64(z, ZDataRec::Value) == NullValue &&
           RecordText(z, ZDataRec::Text, ZDataRec::TextW).empty() &&
           RecordText(z, ZDataRec::Remarks, ZDataRec::RemarksW).empty();
}

void WriteTopLine(ExportState& st) {
    const void* def = st.Rec.ZoneFieldDef;
    const void* z = st.Rec.ZData;
    // The value is always a general number here, whatever the item kind.
    st.Out.Key("TOP")
        .Text(def, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW)
        .Text(def, ZoneFieldDefRec::Short, ZoneFieldDefRec::ShortW)
        .General(GetFloat64(z, ZDataRec::Value))
        .Text(z, ZDataRec::Text, ZDataRec::TextW)
        .Encoded(z, ZDataRec::Remarks, ZDataRec::RemarksW)
        .End();
}

void WriteZoneItemLine(ExportState& st) {
    const void* zone = st.Rec.ZoneDef;
    const void* def = st.Rec.ZoneFieldDef;
    const void* z = st.Rec.ZData;
    st.Out.Key("ZONEITEM")
        .Put(',')
        .Put(RecordText(zone, ZoneDefRec::Name, ZoneDefRec::NameW))  // unquoted
        .Text(def, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW)
        .Text(def, ZoneFieldDefRec::Short, ZoneFieldDefRec::ShortW);
    // The value: a general number for a numeric item, a date text for a date item,
    // nothing for any other kind or for an absent value.
    const double value = GetFloat64(z, ZDataRec::Value);
    const char kind = static_cast<const char*>(def)[ZoneFieldDefRec::Kind];
    if (value != NullValue && kind == 'Z')
        st.Out.General(value);
    else if (value != NullValue && kind == 'D')
        st.Out.Date(value);
    else
        st.Out.Quoted({});
    st.Out.Text(z, ZDataRec::Text, ZDataRec::TextW)
        .Encoded(z, ZDataRec::Remarks, ZDataRec::RemarksW)
        .End();
}

void WriteProdLine(ExportState& st, std::int32_t year) {
    const void* y = st.Rec.ProdYear;
    st.Out.Key("PROD").Text(st.Rec.ProdDef, ProdDefRec::Name, ProdDefRec::NameW).Int(year);
    for (int m = 1; m <= 12; ++m) {
        const double v = GetFloat64(y, ProdYearRec::Month1 + 8 * (m - 1));
        // A month holding -NullValue has no value: a lone comma. Anything else,
        // NullValue included, is written with three decimals.
        if (v == NegNullValue)
            st.Out.Put(',');
        else
            st.Out.Fixed(v, 3);
    }
    st.Out.End();
}

void WriteLogHeaderLine(ExportState& st) {
    const void* h = st.Rec.LogDataHdr;
    st.Out.Key("LOGHDR")
        .Text(st.Rec.LogDef, LogDefRec::Name, LogDefRec::NameW)
        .Int(GetInt32(h, LogDataHdrRec::SampleCount))
        .Fixed(GetFloat64(h, LogDataHdrRec::Top), 3)
        .Fixed(GetFloat64(h, LogDataHdrRec::Base), 3)
        .Fixed(GetFloat64(h, LogDataHdrRec::Step), 5)
        .Int(GetInt32(h, LogDataHdrRec::Field6))
        .Quoted({})
        .End();
}

void WriteLogDataLines(ExportState& st, const double* samples, std::int32_t count, double absent) {
    int column = 1;
    for (std::int32_t j = 0; j < count && !st.Out.Failed(); ++j) {
        if (column == kSamplesPerLine + 1) {
            st.Out.End();
            column = 1;
            st.ProcessEvents();
        }
        if (column == 1) st.Out.Key("LOGDATA");
        if (samples[j] == absent)
            st.Out.Quoted({});
        else
            st.Out.Fixed(samples[j], 4);
        ++column;
    }
    if (column > 1) st.Out.End();
    st.Out.Line("LOGEND");
}

// ---- section writers ----

void WriteTop(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t item = rec.SubKey2;
    SVDBGetZoneFieldDef(ZoneId::Tops, item, st.Rec.ZoneFieldDef);
    SVDBGetZData(ZoneId::Tops, item, rec.Wsn, st.Rec.ZData);
    if (ZoneDataEmpty(st)) return;
    WriteTopLine(st);
}

void WriteZoneItem(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t zone = rec.SubKey1;
    const std::int32_t item = rec.SubKey2;
    SVDBGetZoneDef(zone, st.Rec.ZoneDef);
    SVDBGetZoneFieldDef(zone, item, st.Rec.ZoneFieldDef);
    SVDBGetZData(zone, item, rec.Wsn, st.Rec.ZData);
    if (ZoneDataEmpty(st)) return;
    WriteZoneItemLine(st);
}

void WriteProduction(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t wsn = rec.Wsn;
    const std::int32_t stream = rec.SubKey1;
    if (SVDBMoProdAnyProdData(wsn, stream) == 0) return;
    SVDBMoProdGetDef(stream, st.Rec.ProdDef);
    const std::int32_t capacity = static_cast<std::int32_t>(st.YearList.size());
    // A count above the list's capacity is cut to the years the list holds.
    const std::int32_t n =
        std::min(SVDBMoProdGetYearList(wsn, stream, capacity, st.YearList.data()), capacity);
    for (std::int32_t i = 0; i < n && !st.Out.Failed(); ++i) {
        const std::int32_t year = st.YearList[static_cast<std::size_t>(i)];
        SVDBMoProdGetData(wsn, stream, year, st.Rec.ProdYear);
        WriteProdLine(st, year);
    }
}

void WriteLog(ExportState& st, const ChangeRecord& rec) {
    const std::int32_t wsn = rec.Wsn;
    const std::int32_t lsn = rec.SubKey1;
    if (SVDBLogOpenWell(wsn, lsn, 0, 0) == 0) return;
    SVDBLogGetDef(lsn, st.Rec.LogDef);
    SVDBLogGetDataHdr(wsn, lsn, st.Rec.LogDataHdr);
    WriteLogHeaderLine(st);

    // The sample array holds the header's number of samples (none for a count of 0
    // or below); a delivered count above that is cut to what the array holds.
    const std::int32_t capacity =
        std::max<std::int32_t>(GetInt32(st.Rec.LogDataHdr, LogDataHdrRec::SampleCount), 0);
    const double absent = GetFloat64(st.Rec.LogDataHdr, LogDataHdrRec::Absent);
    // Not zero-filled: only the m entries the library delivers are read.
    const std::unique_ptr<double[]> samples =
        std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(capacity));
    double top = 0, base = 0, step = 0, absentOut = 0;
    std::int32_t flags = 0;
    std::int32_t m = 0;
    if (!st.Out.Failed())
        m = SVDBLogGetData(wsn, lsn, capacity, &top, &base, &step, &absentOut, &flags,
                           samples.get());
    m = std::clamp(m, std::int32_t{0}, capacity);
    WriteLogDataLines(st, samples.get(), m, absent);
    SVDBLogCloseWell(wsn, lsn, 0, 0);
}

}  // namespace scan::wdf
