// Sizes and field offsets of every fixed-layout record exchanged with the project
// database library. Records are byte-packed: fields may lie at odd offsets, so they
// are read and written with memcpy (see the helpers at the end). A text field's
// width includes its terminating NUL; a text longer than its field is cut at the
// last whole UTF-8 character that fits (an 8-bit text at the width).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "utf8_text.h"

namespace kovra {

// The library marks an absent number with this value.
inline constexpr double NullValue = 1e30;

// Well record.
namespace WellRec {
inline constexpr int Size = 6053;
inline constexpr int WellId = 4, WellIdW = 21;          // WELL field 1
inline constexpr int Name3 = 46, Name3W = 33;           // WELLNAME field 3
inline constexpr int Name2 = 79, Name2W = 21;           // WELLNAME field 2
inline constexpr int Name1 = 100, Name1W = 41;          // WELLNAME field 1
inline constexpr int Symbol = 141, SymbolW = 9;
inline constexpr int Operator1 = 150, Operator1W = 41;
inline constexpr int Operator2 = 191, Operator2W = 41;
inline constexpr int Lease1 = 232, Lease1W = 41;
inline constexpr int Lease2 = 273, Lease2W = 41;
inline constexpr int Field = 314, FieldW = 41;
inline constexpr int FmAtTd = 355, FmAtTdW = 21;
inline constexpr int ProdFm = 376, ProdFmW = 21;
inline constexpr int DatumZoneId = 429;                 // int32
inline constexpr int DatumItemId = 433;                 // int32, also the datum kind
inline constexpr int ChangeDate = 445;                  // date
inline constexpr int Remarks = 1956, RemarksW = 4097;   // encoded text
}  // namespace WellRec

// Zone definition record.
namespace ZoneDefRec {
inline constexpr int Size = 4255;
inline constexpr int Name = 8, NameW = 31;
}  // namespace ZoneDefRec

// Zone field (item) definition record.
namespace ZoneFieldDefRec {
inline constexpr int Size = 4236;
inline constexpr int Kind = 8;                          // character: 'Z' numeric, 'D' date
inline constexpr int Name = 13, NameW = 31;
inline constexpr int Short = 105, ShortW = 9;
}  // namespace ZoneFieldDefRec

// Zone data record.
namespace ZDataRec {
inline constexpr int Size = 4146;
inline constexpr int Value = 12;                        // float64, NullValue = none
inline constexpr int Text = 32, TextW = 9;
inline constexpr int ChangeDate = 41;                   // date, 0 = none
inline constexpr int Remarks = 49, RemarksW = 4097;     // encoded text
}  // namespace ZDataRec

// Log definition record.
namespace LogDefRec {
inline constexpr int Size = 344;
inline constexpr int Name = 279, NameW = 65;
}  // namespace LogDefRec

// Log data header record.
namespace LogDataHdrRec {
inline constexpr int Size = 86;
inline constexpr int SampleCount = 0;                   // int32
inline constexpr int Field6 = 4;                        // int32, LOGHDR field 6
inline constexpr int Top = 8;                           // float64, LOGHDR field 3
inline constexpr int Base = 16;                         // float64, LOGHDR field 4
inline constexpr int Step = 24;                         // float64, LOGHDR field 5
inline constexpr int Absent = 32;                       // float64, absent-sample value
}  // namespace LogDataHdrRec

// Location record: four coordinate pairs and three optional blocks.
namespace LocRec {
inline constexpr int Size = 1301;
inline constexpr int SurfLat = 4, SurfLon = 12;         // SURFLL fields 1, 2
inline constexpr int SurfX = 20, SurfY = 28;            // SURFXY fields 1, 2
inline constexpr int BotLat = 36, BotLon = 44;          // BOTLL fields 1, 2
inline constexpr int BotX = 52, BotY = 60;              // BOTXY fields 1, 2
// CONLOC block
inline constexpr int ConKind = 68;                      // int32, 412 = present
inline constexpr int ConKindPresent = 412;
inline constexpr int Con1F1 = 72, Con1F1W = 17;
inline constexpr int Con1F3 = 89, Con1F3W = 17;
inline constexpr int Con1F5 = 106, Con1F5W = 32;
inline constexpr int Con1F4 = 138;                      // character
inline constexpr int Con1F2 = 139;                      // character
inline constexpr int Con2EW = 140, Con2NS = 144;        // int32 flags, fields 2 and 4
inline constexpr int Con2F1 = 148, Con2F3 = 156;        // float64, 2 decimals
inline constexpr int Con2F5 = 164, Con2F5W = 41;
inline constexpr int Con2F6 = 205, Con2F6W = 16;
inline constexpr int Con2F7 = 221, Con2F7W = 3;
inline constexpr int Con1F6 = 224, Con1F6W = 256;       // encoded text
// TEXLOC block
inline constexpr int TexKind = 480;                     // int32, 443 = present
inline constexpr int TexKindPresent = 443;
inline constexpr int Tex1F1 = 484, Tex1F1W = 17;
inline constexpr int Tex1F5 = 501, Tex1F5W = 5;
inline constexpr int Tex1F4 = 506, Tex1F4W = 7;
inline constexpr int Tex2EW = 513, Tex2NS = 517;        // int32 flags, fields 2 and 4
inline constexpr int Tex2F1 = 521, Tex2F3 = 529;        // float64, 2 decimals
inline constexpr int Tex1F3 = 537, Tex1F3W = 3;
inline constexpr int Tex2F5 = 540, Tex2F5W = 41;
inline constexpr int Tex2F6 = 581, Tex2F6W = 16;        // also OFFLOC2 field 9
inline constexpr int Tex1F7 = 597, Tex1F7W = 5;
inline constexpr int Tex1F9 = 602, Tex1F9W = 10;
inline constexpr int Tex1F8 = 612, Tex1F8W = 6;
inline constexpr int Tex1F2 = 618, Tex1F2W = 33;
inline constexpr int Tex1F6 = 651, Tex1F6W = 16;
inline constexpr int Tex1F10 = 667, Tex1F10W = 256;     // encoded text
// OFFLOC block
inline constexpr int OffKind = 923;                     // int32, 378 = present
inline constexpr int OffKindPresent = 378;
inline constexpr int Off1F3 = 927, Off1F4 = 928;        // characters
inline constexpr int Off2EW = 931, Off2NS = 935;        // int32 flags, fields 2 and 4
inline constexpr int Off2F1 = 939, Off2F3 = 947;        // float64, 2 decimals
inline constexpr int Off1F6 = 955;                      // character
inline constexpr int Off2F8 = 956, Off2F7 = 957;        // characters
inline constexpr int Off2F6 = 958, Off2F6W = 16;
inline constexpr int Off2F5 = 974, Off2F5W = 32;
inline constexpr int Off1F5 = 1006, Off1F5W = 9;
inline constexpr int Off1F1 = 1015, Off1F1W = 5;
inline constexpr int Off1F2 = 1020, Off1F2W = 7;
inline constexpr int Off1F7 = 1027, Off1F7W = 18;
inline constexpr int Off1F8 = 1045, Off1F8W = 256;      // encoded text
inline constexpr int Off2F9 = Tex2F6, Off2F9W = Tex2F6W;
}  // namespace LocRec

// NE location record.
namespace NELocRec {
inline constexpr int Size = 367;
inline constexpr int F4 = 12, F4W = 5;
inline constexpr int F6 = 17, F6W = 5;
inline constexpr int F9 = 22, F9W = 13;
inline constexpr int F7 = 35, F7W = 20;
inline constexpr int F3 = 55;                           // float64, 3 decimals
inline constexpr int F5 = 63;                           // float64, 3 decimals
inline constexpr int F8 = 71, F8W = 8;
inline constexpr int F2 = 79;                           // float64, 6 decimals
inline constexpr int F1 = 87;                           // float64, 6 decimals
}  // namespace NELocRec

// Survey header record.
namespace SurveyHdrRec {
inline constexpr int Size = 4177;
inline constexpr int F1 = 68, F2 = 72;                  // int32
inline constexpr int FlagWord = 76;                     // int32
inline constexpr int Remarks = 80, RemarksW = 4097;     // encoded text
}  // namespace SurveyHdrRec

namespace CasingRec {
inline constexpr int Size = 344;
inline constexpr int F1 = 8, F2 = 16, F4 = 24;          // float64: 2, 4, 2 decimals
inline constexpr int F3 = 32, F3W = 21;
inline constexpr int F5 = 53, F5W = 21;
inline constexpr int F6 = 74, F6W = 201;
}  // namespace CasingRec

namespace LinerRec {
inline constexpr int Size = 166;
inline constexpr int Date = 12;                         // LINER field 3, NullValue = none
inline constexpr int F1 = 20, F2 = 28, F4 = 36;         // float64: 2, 2, 3 decimals
inline constexpr int F5 = 44, F5W = 21;
inline constexpr int F6 = 65, F6W = 101;
}  // namespace LinerRec

namespace CementRec {
inline constexpr int Size = 137;
inline constexpr int Date = 12;                         // CEMENT field 3
inline constexpr int F1 = 20, F2 = 28;                  // float64, 2 decimals
inline constexpr int F4 = 36, F4W = 101;
}  // namespace CementRec

namespace PerfRec {
inline constexpr int Size = 4211;
inline constexpr int Status = 8;                        // int32 status word (bits 2..7)
inline constexpr int F6 = 12;                           // int32
inline constexpr int Date4 = 16, Date5 = 24;            // dates, NullValue = none
inline constexpr int F2 = 32, F3 = 40, F7 = 48;         // float64, general numbers
inline constexpr int F9 = 56, F9W = 12;
inline constexpr int F8 = 68, F8W = 24;
inline constexpr int F11 = 92, F11W = 22;
inline constexpr int F10 = 114, F10W = 4097;            // encoded text
}  // namespace PerfRec

namespace PdTestRec {
inline constexpr int Size = 6500;
inline constexpr int FixedSize = 4300;
inline constexpr int TreatCount = 8;                    // int32
inline constexpr int MaxTreat = 20;
inline constexpr int TreatBase = 4300, TreatSize = 110;
inline constexpr int ADate = 16;                        // PDTESTA field 4
inline constexpr int AF2 = 24, AF3 = 32, AF6 = 40, AF8 = 48, AF10 = 56;
inline constexpr int BF1 = 64, BF2 = 72, BF3 = 80, BF4 = 88;
inline constexpr int BF6 = 96, BF5 = 104;               // note the order
inline constexpr int BF7 = 112, BF8 = 120, BF9 = 128, BF10 = 136, BF11 = 144, BF12 = 152;
inline constexpr int AF1 = 160, AF1W = 12;
inline constexpr int AF5 = 172, AF5W = 16;
inline constexpr int AF7 = 188, AF7W = 5;
inline constexpr int AF9 = 193, AF9W = 5;
inline constexpr int AF11 = 198, AF11W = 5;
inline constexpr int AF12 = 203, AF12W = 4097;          // encoded text
// Treatment entry k (1-based) starts at TreatBase + TreatSize * (k - 1).
namespace Treat {
inline constexpr int F1 = 0, F1W = 9;
inline constexpr int F2 = 9, F3 = 17, F4 = 25, F7 = 33, F10 = 41, F13 = 49;  // float64
inline constexpr int F11 = 57;                          // int32
inline constexpr int F5 = 61, F5W = 7;
inline constexpr int F6 = 68, F6W = 21;
inline constexpr int F8 = 89, F8W = 7;
inline constexpr int F9 = 96, F9W = 7;
inline constexpr int F12 = 103, F12W = 7;
}  // namespace Treat
}  // namespace PdTestRec

namespace FmTestRec {
inline constexpr int Size = 6145;
inline constexpr int FixedSize = 4285;
inline constexpr int RecovCount = 8;                    // int32
inline constexpr int MaxRecov = 51;
inline constexpr int RecovBase = 4285, RecovSize = 36;
inline constexpr int ADate = 20;                        // FMTESTA field 4
inline constexpr int AF2 = 28, AF3 = 36, AF6 = 44, AF7 = 52, AF8 = 60, AF9 = 68, AF10 = 76,
                     AF11 = 84, AF12 = 100;
inline constexpr int BF1 = 108, BF2 = 116;
inline constexpr int AF1 = 124, AF1W = 12;
inline constexpr int AF5 = 136, AF5W = 16;
inline constexpr int BF3 = 152, BF3W = 12;
inline constexpr int BF4 = 164, BF4W = 12;
inline constexpr int BF5 = 176, BF5W = 12;
inline constexpr int BF6 = 188, BF6W = 4097;            // encoded text
namespace Recov {
inline constexpr int F1 = 0;                            // float64, 2 decimals
inline constexpr int F2 = 8, F2W = 7;
inline constexpr int F3 = 15, F3W = 21;
}  // namespace Recov
}  // namespace FmTestRec

namespace ShowRec {
inline constexpr int Size = 233;
inline constexpr int F2 = 12, F3 = 20;                  // float64, general numbers
inline constexpr int Flags = 28;                        // int32, bits 1..4
inline constexpr int F1 = 32, F1W = 201;
}  // namespace ShowRec

namespace CoreRec {
inline constexpr int Size = 4226;
inline constexpr int Date = 16;                         // CORE field 5
inline constexpr int F3 = 24, F4 = 32, F6 = 40;         // float64, general numbers
inline constexpr int F7 = 48, F7W = 41;
inline constexpr int F8 = 89, F8W = 12;
inline constexpr int F1 = 101, F1W = 12;
inline constexpr int F2 = 113, F2W = 16;
inline constexpr int F9 = 129, F9W = 4097;              // encoded text
}  // namespace CoreRec

namespace ProdDefRec {
inline constexpr int Size = 97;
inline constexpr int Name = 8, NameW = 31;
}  // namespace ProdDefRec

namespace ProdYearRec {
inline constexpr int Size = 128;
inline constexpr int Month1 = 16;                       // month m at Month1 + 8 * (m - 1)
inline constexpr int MaxYears = 500;
}  // namespace ProdYearRec

// Projection parameter object (ParmDBGetObj(1, 1, 172, buffer)). Bytes 6, 7 and
// 164 to 171 are zero. Numbers hold NullValue when not set.
namespace ProjectionObj {
inline constexpr int Size = 172;
inline constexpr int Kind = 0;                          // int32: 1 = map projection object
inline constexpr int Valid = 4;                         // byte: 1 = valid projection
inline constexpr int LatLon = 5;                        // byte: non-zero = latitude/longitude
inline constexpr int System = 8, SystemW = 40;          // text: "UTM", "Lambert Conformal Conic"
inline constexpr int Zone = 48, ZoneW = 16;             // text: "14N"; empty = none
inline constexpr int Datum = 64, DatumW = 32;           // text: "NAD83"
inline constexpr int Units = 96, UnitsW = 12;           // text: "m", "ft"
inline constexpr int CentralMeridian = 108;             // float64, degrees
inline constexpr int OriginLatitude = 116;              // float64, degrees
inline constexpr int FalseEasting = 124;                // float64, in the units
inline constexpr int FalseNorthing = 132;               // float64, in the units
inline constexpr int ScaleFactor = 140;                 // float64
inline constexpr int StandardParallel1 = 148;           // float64, degrees
inline constexpr int StandardParallel2 = 156;           // float64, degrees
inline constexpr int TextSize = 2501;                   // QueryProjectionInfo1 text buffer
}  // namespace ProjectionObj

// Text buffers the library and the utility library fill.
inline constexpr int DateTextSize = 2501;               // PutDateField
inline constexpr int AzimuthTextSize = 2501;            // CNUMTOAZM
inline constexpr int EncodeBufferSize = 5001;           // CSTRCRLFENCODE

// ---- unaligned access to record fields ----
inline std::int32_t GetInt32(const void* rec, int offset) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(rec) + offset, sizeof v);
    return v;
}
inline double GetFloat64(const void* rec, int offset) {
    double v;
    std::memcpy(&v, static_cast<const char*>(rec) + offset, sizeof v);
    return v;
}
inline void PutInt32(void* rec, int offset, std::int32_t v) {
    std::memcpy(static_cast<char*>(rec) + offset, &v, sizeof v);
}
inline void PutFloat64(void* rec, int offset, double v) {
    std::memcpy(static_cast<char*>(rec) + offset, &v, sizeof v);
}
// A record text: from offset up to its first NUL, at most width bytes.
inline std::string GetText(const void* rec, int offset, int width) {
    const char* p = static_cast<const char*>(rec) + offset;
    const void* nul = std::memchr(p, 0, static_cast<std::size_t>(width));
    return std::string(p, nul ? static_cast<const char*>(nul) - p : width);
}
// How many bytes of the NUL-terminated text t a text field of width bytes (its NUL
// included) holds: at most width - 1, never ending in part of a UTF-8 character
// (FitText); reads at most width + 2 bytes of t.
inline std::size_t RecordTextLength(const char* t, int width) {
    if (width <= 1) return 0;
    const auto room = static_cast<std::size_t>(width - 1);
    return FitText(std::string_view(t, ::strnlen(t, room + 3)), room);
}
// Stores text at offset, cut to width - 1 bytes (before a UTF-8 character that
// would not fit whole), NUL-terminated; the rest of the field is zero-filled.
inline void PutText(void* rec, int offset, int width, const std::string& text) {
    char* p = static_cast<char*>(rec) + offset;
    const std::size_t n = width <= 1 ? 0 : FitText(text, static_cast<std::size_t>(width - 1));
    std::memset(p, 0, static_cast<std::size_t>(width));
    std::memcpy(p, text.data(), n);
}

}  // namespace kovra
