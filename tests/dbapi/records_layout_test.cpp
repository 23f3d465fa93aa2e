// Every record the export reads, built with the builder and read through the
// library: each field at its offset (numbers, one-byte characters, texts cut to
// their width and NUL-terminated), every other byte zero, the first/next order,
// and the treatment and recovery entries with their counts. Buffers are passed
// at odd addresses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "records_fixture.h"

namespace records_test {
namespace {

using namespace kovra;

// Picks one of two data sets for every record kind, and Cases builds each kind once per variant.
// Every field is therefore checked once with full-width cut texts and present values, and once
// with short texts and NullValue wherever a field may be absent.
enum class Variant {
    Long,   // texts longer than their fields, distinct numbers and dates
    Short,  // short texts, negative numbers, absent dates and numbers
};

// A text for a field of `width` bytes: longer than the field in the Long
// variant (so the cut shows), two characters in the Short one.
std::string T(char tag, Variant v, int width) {
    // Long asks for seven characters beyond the width, so the expected text must come back cut.
    // For example, T('A', Long, 17) asks Txt for 24 characters. Short asks for 2 characters
    // whatever the width.
    return v == Variant::Long ? Txt(tag, width + 7) : Txt(tag, 2);
}
double N(int k, Variant v) {
    // Each k gives its own number: N(1, Long) is 1001.25 and N(1, Short) is -1.5, so Short also
    // covers negative values.
    return v == Variant::Long ? 1000.25 + k : -0.5 - k;
}
double Opt(int k, Variant v) {
    // Used for fields that may be absent: Opt(7, Long) is 2007.125, while Short gives NullValue
    // for any k.
    return v == Variant::Long ? 2000.125 + k : NullValue;
}
double Day(int k, Variant v) {
    // Same rule as Opt with another base: Day(2, Long) is 45002.5, and Short gives NullValue.
    return v == Variant::Long ? 45000.5 + k : NullValue;
}

// ---- location ----

LocationData MakeLocation(Variant v) {
    // Every member of the three blocks is set, and each text gets its own tag letter, so a field
    // read at a neighbour's offset would carry the wrong letter.
    LocationData l;
    l.surfLat = N(1, v), l.surfLon = N(2, v), l.surfX = N(3, v), l.surfY = N(4, v);
    l.botLat = N(5, v), l.botLon = N(6, v), l.botX = Opt(7, v), l.botY = Opt(8, v);
    ConlocBlock& c = l.con;
    // The kind words switch between the Present constants in Long and other values in Short, so
    // both settings of each block are read back.
    c.kind = v == Variant::Long ? LocRec::ConKindPresent : 0;
    c.l1f1 = T('A', v, 17), c.l1f2 = 'N', c.l1f3 = T('B', v, 17), c.l1f4 = 'W';
    c.l1f5 = T('C', v, 32), c.description = T('D', v, 256);
    // The direction flags take 1, -1, 0 and 2 across the blocks, so a value swapped between blocks
    // would show in the check.
    c.l2f1 = N(10, v), c.ewFlag = 1, c.l2f3 = N(11, v), c.nsFlag = -1;
    c.l2f5 = T('E', v, 41), c.l2f6 = T('F', v, 16), c.l2f7 = T('G', v, 3);
    TexlocBlock& t = l.tex;
    t.kind = v == Variant::Long ? LocRec::TexKindPresent : 442;
    t.l1f1 = T('H', v, 17), t.l1f2 = T('I', v, 33), t.l1f3 = T('J', v, 3), t.l1f4 = T('K', v, 7);
    t.l1f5 = T('L', v, 5), t.l1f6 = T('M', v, 16), t.l1f7 = T('N', v, 5), t.l1f8 = T('O', v, 6);
    t.l1f9 = T('P', v, 10), t.description = T('Q', v, 256);
    t.l2f1 = N(20, v), t.ewFlag = 0, t.l2f3 = N(21, v), t.nsFlag = 1;
    t.l2f5 = T('R', v, 41), t.l2f6 = T('S', v, 16);
    OfflocBlock& o = l.off;
    o.kind = v == Variant::Long ? LocRec::OffKindPresent : 0;
    o.l1f1 = T('T', v, 5), o.l1f2 = T('U', v, 7), o.l1f3 = 'x', o.l1f4 = 'y';
    o.l1f5 = T('V', v, 9), o.l1f6 = 'z', o.l1f7 = T('W', v, 18), o.description = T('X', v, 256);
    o.l2f1 = N(30, v), o.ewFlag = 2, o.l2f3 = N(31, v), o.nsFlag = 0;
    o.l2f5 = T('Y', v, 32), o.l2f6 = T('Z', v, 16), o.l2f7 = 'p', o.l2f8 = 'q';
    return l;
}

// Pairs each value MakeLocation sets with its LocRec offset and its width. The text widths equal
// those MakeLocation passed to T, so in Long each text is checked cut to its field.
std::vector<Field> ExpectLocation(const LocationData& l) {
    namespace R = LocRec;
    const ConlocBlock& c = l.con;
    const TexlocBlock& t = l.tex;
    const OfflocBlock& o = l.off;
    return {F64(R::SurfLat, l.surfLat), F64(R::SurfLon, l.surfLon), F64(R::SurfX, l.surfX),
            F64(R::SurfY, l.surfY), F64(R::BotLat, l.botLat), F64(R::BotLon, l.botLon),
            F64(R::BotX, l.botX), F64(R::BotY, l.botY),
            // CONLOC
            I32(R::ConKind, c.kind), Text(R::Con1F1, 17, c.l1f1), Chr(R::Con1F2, c.l1f2),
            Text(R::Con1F3, 17, c.l1f3), Chr(R::Con1F4, c.l1f4), Text(R::Con1F5, 32, c.l1f5),
            Text(R::Con1F6, 256, c.description), F64(R::Con2F1, c.l2f1), I32(R::Con2EW, c.ewFlag),
            F64(R::Con2F3, c.l2f3), I32(R::Con2NS, c.nsFlag), Text(R::Con2F5, 41, c.l2f5),
            Text(R::Con2F6, 16, c.l2f6), Text(R::Con2F7, 3, c.l2f7),
            // TEXLOC
            I32(R::TexKind, t.kind), Text(R::Tex1F1, 17, t.l1f1), Text(R::Tex1F2, 33, t.l1f2),
            Text(R::Tex1F3, 3, t.l1f3), Text(R::Tex1F4, 7, t.l1f4), Text(R::Tex1F5, 5, t.l1f5),
            Text(R::Tex1F6, 16, t.l1f6), Text(R::Tex1F7, 5, t.l1f7), Text(R::Tex1F8, 6, t.l1f8),
            Text(R::Tex1F9, 10, t.l1f9), Text(R::Tex1F10, 256, t.description),
            F64(R::Tex2F1, t.l2f1), I32(R::Tex2EW, t.ewFlag), F64(R::Tex2F3, t.l2f3),
            I32(R::Tex2NS, t.nsFlag), Text(R::Tex2F5, 41, t.l2f5), Text(R::Tex2F6, 16, t.l2f6),
            // OFFLOC
            I32(R::OffKind, o.kind), Text(R::Off1F1, 5, o.l1f1), Text(R::Off1F2, 7, o.l1f2),
            Chr(R::Off1F3, o.l1f3), Chr(R::Off1F4, o.l1f4), Text(R::Off1F5, 9, o.l1f5),
            Chr(R::Off1F6, o.l1f6), Text(R::Off1F7, 18, o.l1f7),
            Text(R::Off1F8, 256, o.description), F64(R::Off2F1, o.l2f1), I32(R::Off2EW, o.ewFlag),
            F64(R::Off2F3, o.l2f3), I32(R::Off2NS, o.nsFlag), Text(R::Off2F5, 32, o.l2f5),
            Text(R::Off2F6, 16, o.l2f6), Chr(R::Off2F7, o.l2f7), Chr(R::Off2F8, o.l2f8)};
}

NELocationData MakeNELocation(Variant v) {
    NELocationData n;
    // The widths passed to T here are the ones ExpectNELocation uses for the same fields.
    n.f1 = N(1, v), n.f2 = N(2, v), n.f3 = N(3, v), n.f4 = T('a', v, 5), n.f5 = N(5, v);
    n.f6 = T('b', v, 5), n.f7 = T('c', v, 20), n.f8 = T('d', v, 8), n.f9 = T('e', v, 13);
    return n;
}

std::vector<Field> ExpectNELocation(const NELocationData& n) {
    namespace R = NELocRec;
    return {F64(R::F1, n.f1),      F64(R::F2, n.f2),     F64(R::F3, n.f3),
            Text(R::F4, 5, n.f4),  F64(R::F5, n.f5),     Text(R::F6, 5, n.f6),
            Text(R::F7, 20, n.f7), Text(R::F8, 8, n.f8), Text(R::F9, 13, n.f9)};
}

SurveyData MakeSurvey(Variant v) {
    SurveyData s;
    // Short gives a negative first field, and zero for the second field and the flag word.
    s.field1 = v == Variant::Long ? 12 : -3;
    s.field2 = v == Variant::Long ? 345 : 0;
    s.flagWord = v == Variant::Long ? 0x55 : 0;
    s.remarks = T('r', v, 4097);
    return s;
}

std::vector<Field> ExpectSurvey(const SurveyData& s) {
    namespace R = SurveyHdrRec;
    // The remarks width comes from SurveyHdrRec::RemarksW rather than a literal.
    return {I32(R::F1, s.field1), I32(R::F2, s.field2), I32(R::FlagWord, s.flagWord),
            Text(R::Remarks, R::RemarksW, s.remarks)};
}

// ---- tabular records; row k differs from row k + 1 in every field ----

CasingData MakeCasing(Variant v, int k) {
    CasingData c;
    // Bases of 10 * k + n give every row its own numbers: row 0 has depth 1001.25 and row 1 has
    // 1011.25 in Long. Tags shifted by k give every row its own letters.
    c.depth = N(10 * k + 1, v), c.diameter = N(10 * k + 2, v), c.grade = T('g' + k, v, 21);
    c.weight = N(10 * k + 3, v), c.kind = T('k' + k, v, 21), c.remarks = T('r' + k, v, 201);
    return c;
}
// There is one Expect overload per row type, so the Rows template can call Expect on whatever make
// returns.
std::vector<Field> Expect(const CasingData& c) {
    namespace R = CasingRec;
    return {F64(R::F1, c.depth),  F64(R::F2, c.diameter),  Text(R::F3, 21, c.grade),
            F64(R::F4, c.weight), Text(R::F5, 21, c.kind), Text(R::F6, 201, c.remarks)};
}

LinerData MakeLiner(Variant v, int k) {
    LinerData l;
    // In Short only the date is absent; the other numbers stay present, as negatives.
    l.top = N(10 * k + 1, v), l.bottom = N(10 * k + 2, v), l.date = Day(k, v);
    l.diameter = N(10 * k + 3, v), l.kind = T('k' + k, v, 21), l.remarks = T('r' + k, v, 101);
    return l;
}
std::vector<Field> Expect(const LinerData& l) {
    namespace R = LinerRec;
    return {F64(R::Date, l.date),   F64(R::F1, l.top),       F64(R::F2, l.bottom),
            F64(R::F4, l.diameter), Text(R::F5, 21, l.kind), Text(R::F6, 101, l.remarks)};
}

CementData MakeCement(Variant v, int k) {
    CementData c;
    c.top = N(10 * k + 1, v), c.bottom = N(10 * k + 2, v), c.date = Day(k, v);
    c.remarks = T('c' + k, v, 101);
    return c;
}
std::vector<Field> Expect(const CementData& c) {
    namespace R = CementRec;
    return {F64(R::Date, c.date), F64(R::F1, c.top), F64(R::F2, c.bottom),
            Text(R::F4, 101, c.remarks)};
}

PerfData MakePerf(Variant v, int k) {
    PerfData p;
    // Long ORs two status values into one word; Short leaves the word 0.
    p.statusWord = v == Variant::Long ? PerfStatusWord(PerfInactive) | PerfStatusWord(PerfJunk) : 0;
    p.top = Opt(10 * k + 1, v), p.bottom = Opt(10 * k + 2, v);
    // The end date has its own base, 45100.25 + k, so it never equals the start date of the same
    // row.
    p.date = Day(k, v), p.endDate = v == Variant::Long ? 45100.25 + k : NullValue;
    // Short stores -1 shots, a negative integer.
    p.shots = v == Variant::Long ? 24 + k : -1;
    p.density = Opt(10 * k + 3, v), p.formation = T('f' + k, v, 24), p.kind = T('k' + k, v, 12);
    p.remarks = T('r' + k, v, 4097), p.comment = T('c' + k, v, 22);
    return p;
}
std::vector<Field> Expect(const PerfData& p) {
    namespace R = PerfRec;
    return {I32(R::Status, p.statusWord),
            I32(R::F6, p.shots),
            F64(R::Date4, p.date),
            F64(R::Date5, p.endDate),
            F64(R::F2, p.top),
            F64(R::F3, p.bottom),
            F64(R::F7, p.density),
            Text(R::F9, 12, p.kind),
            Text(R::F8, 24, p.formation),
            Text(R::F11, 22, p.comment),
            Text(R::F10, 4097, p.remarks)};
}

TreatmentData MakeTreatment(Variant v, int k) {
    TreatmentData t;
    // k % 20 keeps the shifted tags within 20 letters of their base. Treatment 21 therefore reuses
    // the letters of treatment 1, but its numbers, based on 100 * k, still differ.
    t.f1 = T('a' + k % 20, v, 9), t.f2 = N(100 * k + 2, v), t.f3 = N(100 * k + 3, v);
    t.f4 = Opt(100 * k + 4, v), t.f5 = T('b', v, 7), t.f6 = T('c' + k % 20, v, 21);
    t.f7 = N(100 * k + 7, v), t.f8 = T('d', v, 7), t.f9 = T('e', v, 7);
    // f11 is the only integer field, 1000 + k, and it is present in both variants.
    t.f10 = N(100 * k + 10, v), t.f11 = 1000 + k, t.f12 = T('f', v, 7), t.f13 = N(100 * k + 13, v);
    return t;
}
// Appends the expected fields of one treatment entry. base is the entry's start offset, and each
// PdTestRec::Treat constant is relative to it.
void AddTreatment(std::vector<Field>& f, int base, const TreatmentData& t) {
    namespace R = PdTestRec::Treat;
    f.push_back(Text(base + R::F1, 9, t.f1));
    f.push_back(F64(base + R::F2, t.f2));
    f.push_back(F64(base + R::F3, t.f3));
    f.push_back(F64(base + R::F4, t.f4));
    f.push_back(F64(base + R::F7, t.f7));
    f.push_back(F64(base + R::F10, t.f10));
    f.push_back(F64(base + R::F13, t.f13));
    f.push_back(I32(base + R::F11, t.f11));
    f.push_back(Text(base + R::F5, 7, t.f5));
    f.push_back(Text(base + R::F6, 21, t.f6));
    f.push_back(Text(base + R::F8, 7, t.f8));
    f.push_back(Text(base + R::F9, 7, t.f9));
    f.push_back(Text(base + R::F12, 7, t.f12));
}

// MakeTreatment does not take k, so tests in one list differ in how many treatments they carry,
// not in the treatments themselves.
PdTestData MakePdTest(Variant v, int k, int treatments) {
    PdTestData p;
    p.name = T('n' + k, v, 12), p.top = N(10 * k + 1, v), p.bottom = N(10 * k + 2, v);
    p.date = Day(k, v), p.formation = T('f' + k, v, 16), p.a6 = Opt(10 * k + 6, v);
    p.a7 = T('g', v, 5), p.a8 = N(10 * k + 8, v), p.a9 = T('h', v, 5), p.a10 = N(10 * k + 9, v);
    p.a11 = T('i', v, 5), p.remarks = T('r' + k, v, 4097);
    for (int i = 0; i < 12; ++i)
        p.b[i] = i % 3 == 0 ? Opt(200 + 10 * k + i, v) : N(200 + 10 * k + i, v);
    for (int t = 0; t < treatments; ++t)
        p.treatments.push_back(MakeTreatment(v, t + 1));
    return p;
}
std::vector<Field> Expect(const PdTestData& p) {
    namespace R = PdTestRec;
    // The count field holds the list size clipped to PdTestRec::MaxTreat, and entries past that
    // limit are not expected in the record.
    int count = std::min<int>(static_cast<int>(p.treatments.size()), R::MaxTreat);
    std::vector<Field> f = {
        I32(R::TreatCount, count),     F64(R::ADate, p.date),    F64(R::AF2, p.top),
        F64(R::AF3, p.bottom),         F64(R::AF6, p.a6),        F64(R::AF8, p.a8),
        F64(R::AF10, p.a10),           F64(R::BF1, p.b[0]),      F64(R::BF2, p.b[1]),
        F64(R::BF3, p.b[2]),           F64(R::BF4, p.b[3]),      F64(R::BF5, p.b[4]),
        F64(R::BF6, p.b[5]),           F64(R::BF7, p.b[6]),      F64(R::BF8, p.b[7]),
        F64(R::BF9, p.b[8]),           F64(R::BF10, p.b[9]),     F64(R::BF11, p.b[10]),
        F64(R::BF12, p.b[11]),         Text(R::AF1, 12, p.name), Text(R::AF5, 16, p.formation),
        Text(R::AF7, 5, p.a7),         Text(R::AF9, 5, p.a9),    Text(R::AF11, 5, p.a11),
        Text(R::AF12, 4097, p.remarks)};
    for (int k = 0; k < count; ++k)
        AddTreatment(f, R::TreatBase + R::TreatSize * k, p.treatments[k]);
    return f;
}

RecoveryData MakeRecovery(Variant v, int k) {
    RecoveryData r;
    // The amount is absent on every fourth recovery in both variants. Recoveries are made with k
    // from 1, so recoveries 4, 8, 12 and so on have none.
    r.amount = k % 4 == 0 ? NullValue : N(k, v);
    // The unit tag counts down from 'u' with period 10, and the description tag cycles through 26
    // letters. Long lists repeat letters, but the amounts N(k) keep the entries apart.
    r.unit = T('u' - k % 10, v, 7), r.description = T('a' + k % 26, v, 21);
    return r;
}

FmTestData MakeFmTest(Variant v, int k, int recoveries) {
    FmTestData t;
    t.name = T('n' + k, v, 12), t.top = N(10 * k + 1, v), t.bottom = N(10 * k + 2, v);
    t.date = Day(k, v), t.formation = T('f' + k, v, 16);
    for (int i = 0; i < 6; ++i)
        t.a[i] = i % 2 ? Opt(100 + 10 * k + i, v) : N(100 + 10 * k + i, v);
    t.a12 = N(10 * k + 7, v), t.b1 = Opt(10 * k + 8, v), t.b2 = N(10 * k + 9, v);
    t.b3 = T('x', v, 12), t.b4 = T('y', v, 12), t.b5 = T('z', v, 12);
    t.remarks = T('r' + k, v, 4097);
    for (int r = 0; r < recoveries; ++r)
        t.recoveries.push_back(MakeRecovery(v, r + 1));
    return t;
}
std::vector<Field> Expect(const FmTestData& t) {
    namespace R = FmTestRec;
    // As for production tests, the count field holds the list size clipped to FmTestRec::MaxRecov.
    int count = std::min<int>(static_cast<int>(t.recoveries.size()), R::MaxRecov);
    std::vector<Field> f = {I32(R::RecovCount, count),
                            F64(R::ADate, t.date),
                            F64(R::AF2, t.top),
                            F64(R::AF3, t.bottom),
                            F64(R::AF6, t.a[0]),
                            F64(R::AF7, t.a[1]),
                            F64(R::AF8, t.a[2]),
                            F64(R::AF9, t.a[3]),
                            F64(R::AF10, t.a[4]),
                            F64(R::AF11, t.a[5]),
                            F64(R::AF12, t.a12),
                            F64(R::BF1, t.b1),
                            F64(R::BF2, t.b2),
                            Text(R::AF1, 12, t.name),
                            Text(R::AF5, 16, t.formation),
                            Text(R::BF3, 12, t.b3),
                            Text(R::BF4, 12, t.b4),
                            Text(R::BF5, 12, t.b5),
                            Text(R::BF6, 4097, t.remarks)};
    for (int k = 0; k < count; ++k) {
        // Each recovery entry has three fields at offsets relative to its own base.
        int base = R::RecovBase + R::RecovSize * k;
        const RecoveryData& r = t.recoveries[k];
        f.push_back(F64(base + R::Recov::F1, r.amount));
        f.push_back(Text(base + R::Recov::F2, 7, r.unit));
        f.push_back(Text(base + R::Recov::F3, 21, r.description));
    }
    return f;
}

ShowData MakeShow(Variant v, int k) {
    ShowData s;
    // Short uses a text with leading and trailing blanks, and the expectation keeps it as given,
    // so the read must not trim them.
    s.text = v == Variant::Long ? T('s' + k, v, 201) : "  oil stain  ";
    s.top = N(10 * k + 1, v), s.bottom = Opt(10 * k + 2, v);
    // Adding k << 4 keeps each row's flag word distinct: row 1 adds 16 and row 2 adds 32.
    s.flagWord = v == Variant::Long ? ShowFlagWord(true, false, true, false) + (k << 4) : 0;
    return s;
}
std::vector<Field> Expect(const ShowData& s) {
    namespace R = ShowRec;
    return {F64(R::F2, s.top), F64(R::F3, s.bottom), I32(R::Flags, s.flagWord),
            Text(R::F1, 201, s.text)};
}

CoreData MakeCore(Variant v, int k) {
    CoreData c;
    c.name = T('n' + k, v, 12), c.formation = T('f' + k, v, 16), c.top = N(10 * k + 1, v);
    c.bottom = N(10 * k + 2, v), c.date = Day(k, v), c.recovered = Opt(10 * k + 3, v);
    // The remarks use tag 'r' in every row, while the other texts shift by k.
    c.description = T('d' + k, v, 41), c.kind = T('k' + k, v, 12), c.remarks = T('r', v, 4097);
    return c;
}
std::vector<Field> Expect(const CoreData& c) {
    namespace R = CoreRec;
    return {F64(R::Date, c.date),           F64(R::F3, c.top),
            F64(R::F4, c.bottom),           F64(R::F6, c.recovered),
            Text(R::F7, 41, c.description), Text(R::F8, 12, c.kind),
            Text(R::F1, 12, c.name),        Text(R::F2, 16, c.formation),
            Text(R::F9, 4097, c.remarks)};
}

// ---- the table of cases ----

using Getter = KBool (*)(std::int32_t, std::int32_t, std::int32_t, void*);
using Expected = std::vector<std::vector<Field>>;

// Describes one record kind in one variant. Each Cases entry sets exactly one of getter and read,
// and the test picks its path by whether read is set.
struct LayoutCase {
    std::string name;
    int size;
    Getter getter;                      // first/next getter, or
    void (*read)(std::int32_t, void*);  // single-record reader
    // Fills the builder for the given well and returns the expected fields of each record, in
    // delivery order.
    std::function<Expected(RecordBuilder&, std::int32_t wsn)> build;
};

// Makes n rows with make(v, k) for k from 0, collects Expect of each in the same order, then hands
// the whole vector to the RecordBuilder setter named by the member pointer, with change date
// 45500.0.
template <typename Row, typename Make, typename Setter>
std::function<Expected(RecordBuilder&, std::int32_t)> Rows(Variant v, int n, Make make,
                                                           Setter set) {
    // Captures by value, so each call builds the rows anew and the callback can run for several
    // wells.
    return [=](RecordBuilder& rb, std::int32_t wsn) {
        std::vector<Row> rows;
        Expected ex;
        for (int k = 0; k < n; ++k) {
            rows.push_back(make(v, k));
            ex.push_back(Expect(rows.back()));
        }
        (rb.*set)(wsn, rows, 45500.0);
        return ex;
    };
}

void ReadNELoc(std::int32_t wsn, void* buf) {
    // Adapts SVDBGetNELoc to the single-record reader type of LayoutCase; any result it returns is
    // dropped.
    SVDBGetNELoc(wsn, buf);
}

// Gives eleven record kinds per variant, 22 cases in all. The suffix keeps the two variants' names
// apart.
std::vector<LayoutCase> Cases() {
    std::vector<LayoutCase> c;
    for (Variant v : {Variant::Long, Variant::Short}) {
        std::string sfx = v == Variant::Long ? "_LongTexts" : "_ShortTextsAbsentValues";
        // The first three kinds are single records, so getter is nullptr and read is set.
        c.push_back({"Location" + sfx, LocRec::Size, nullptr, &SVDBGetLocRec,
                     [v](RecordBuilder& rb, std::int32_t wsn) {
                         LocationData l = MakeLocation(v);
                         rb.SetLocation(wsn, l, 45500.0);
                         return Expected{ExpectLocation(l)};
                     }});
        c.push_back({"NELocation" + sfx, NELocRec::Size, nullptr, &ReadNELoc,
                     [v](RecordBuilder& rb, std::int32_t wsn) {
                         NELocationData n = MakeNELocation(v);
                         rb.SetNELocation(wsn, n, 45500.0);
                         return Expected{ExpectNELocation(n)};
                     }});
        c.push_back({"SurveyHeader" + sfx, SurveyHdrRec::Size, nullptr, &SVDBGetSurveyHdr,
                     [v](RecordBuilder& rb, std::int32_t wsn) {
                         SurveyData s = MakeSurvey(v);
                         rb.SetSurvey(wsn, s, 45500.0);
                         return Expected{ExpectSurvey(s)};
                     }});
        // From here on, each kind uses a first/next getter over several stored rows.
        c.push_back({"Casing" + sfx, CasingRec::Size, &SVDBCasingGet, nullptr,
                     Rows<CasingData>(v, 3, MakeCasing, &RecordBuilder::SetCasing)});
        c.push_back({"Liner" + sfx, LinerRec::Size, &SVDBLinerGet, nullptr,
                     Rows<LinerData>(v, 3, MakeLiner, &RecordBuilder::SetLiners)});
        c.push_back({"Cement" + sfx, CementRec::Size, &SVDBCementGet, nullptr,
                     Rows<CementData>(v, 2, MakeCement, &RecordBuilder::SetCement)});
        c.push_back({"Perforation" + sfx, PerfRec::Size, &SVDBPerfsGet, nullptr,
                     Rows<PerfData>(v, 3, MakePerf, &RecordBuilder::SetPerforations)});
        c.push_back({"Show" + sfx, ShowRec::Size, &SVDBShowsGet, nullptr,
                     Rows<ShowData>(v, 3, MakeShow, &RecordBuilder::SetShows)});
        c.push_back({"Core" + sfx, CoreRec::Size, &SVDBCoresGet, nullptr,
                     Rows<CoreData>(v, 2, MakeCore, &RecordBuilder::SetCores)});
        // Tests with 3, 0 and 20 treatments (recoveries 2, 0, 51): the entries of
        // one test never show in another, and full records are whole.
        c.push_back({"PdTest" + sfx, PdTestRec::Size, &SVDBPdTestGet, nullptr,
                     Rows<PdTestData>(
                         v, 3,
                         [](Variant vv, int k) {
                             // Test 0 gets 3 treatments, test 1 gets none and test 2 gets twenty.
                             return MakePdTest(vv, k, k == 0 ? 3 : k == 1 ? 0 : 20);
                         },
                         &RecordBuilder::SetPdTests)});
        c.push_back({"FmTest" + sfx, FmTestRec::Size, &SVDBFmTestGet, nullptr,
                     Rows<FmTestData>(
                         v, 3,
                         [](Variant vv, int k) {
                             // Recoveries follow the same pattern: 2, none and 51.
                             return MakeFmTest(vv, k, k == 0 ? 2 : k == 1 ? 0 : 51);
                         },
                         &RecordBuilder::SetFmTests)});
    }
    return c;
}

// gtest prints parameters through PrintTo, so failure messages show the case name instead of raw
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Each instance receives one LayoutCase as its parameter.
class RecordLayoutTest : public ProjectFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RecordLayoutTest, EveryFieldAtItsOffsetAndNothingElse) {
    const LayoutCase& lc = GetParam();
    AddWell(7);
    AddWell(8);  // a neighbour with other data, which must not show up
    // Only well 7's expectations are kept; they are in the order the rows were made.
    Expected want = lc.build(Records(), 7);
    // Well 8 receives identical values, so any of its rows delivered for well 7 would surface as
    // extra records in the count checks below.
    lc.build(Records(), 8);  // same shapes for well 8; its rows follow well 7's keys
    Open();

    // An odd address, with a guard byte before it; the buffer starts full of junk so
    // that every byte the library leaves alone shows.
    std::vector<char> store(static_cast<std::size_t>(lc.size) + 1);
    // store has one spare byte at the front, so buf starts one byte past the beginning of the
    // vector's storage.
    char* buf = store.data() + 1;
    if (lc.read) {
        // Every byte the reader does not write keeps 0x5A, so CheckRecord sees bytes that were
        // left alone.
        std::memset(buf, 0x5A, lc.size);
        lc.read(7, buf);
        CheckRecord(buf, lc.size, want[0], lc.name);
        return;
    }
    std::size_t n = 0;
    // The loop's step sets sw to 1, so only the first call passes 0.
    for (std::int32_t sw = 0;; sw = 1) {
        std::memset(buf, 0x5A, lc.size);
        // The second argument is always 0 and the well is always 7.
        if (!lc.getter(sw, 0, 7, buf)) {
            // Nothing delivered: the buffer is left as it was.
            for (int k = 0; k < lc.size; ++k)
                if (buf[k] != 0x5A) {
                    // Only the first changed byte is reported.
                    ADD_FAILURE() << lc.name << ": false answer changed byte " << k;
                    break;
                }
            break;
        }
        // Stops the test before want[n] would be read past its end.
        ASSERT_LT(n, want.size()) << lc.name << ": more records than stored";
        CheckRecord(buf, lc.size, want[n], lc.name + " record " + std::to_string(n + 1));
        ++n;
    }
    // Also fails when fewer records come back than were stored.
    EXPECT_EQ(n, want.size()) << lc.name;
}

// Each case name becomes the test name, so names must be unique and contain only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Records, RecordLayoutTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) {
                             return i.param.name;
                         });

}  // namespace
}  // namespace records_test
