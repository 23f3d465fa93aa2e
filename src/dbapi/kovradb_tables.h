// The fixed ids of a KOVRA project that the program relies on: the table ids of the
// change-date table (datechgd), the zones and items with a fixed meaning, and the
// kinds of the bulk date queries. Every reader and writer of these ids takes them
// from here.
#pragma once

#include <cstdint>

namespace kovra {

// datechgd table ids. The per-well entries (sub-key 0) date each well's records of
// one kind; the project-wide entries (WSN 0, sub-key the item id or LSN) date a zone
// item or a log over all wells.
namespace TableId {
inline constexpr std::int32_t Cores = 1, Perfs = 2, PdTests = 3, FmTests = 4, Casing = 5,
                              Liners = 6, Cement = 7, Shows = 8;
inline constexpr std::int32_t TopsItem = 20;  // items of the tops zone (ZoneId::Tops)
inline constexpr std::int32_t ZoneItem = 21;  // items of the other zones
inline constexpr std::int32_t Log = 25;       // logs, sub-key the LSN
}  // namespace TableId

// Zones with a fixed meaning.
namespace ZoneId {
inline constexpr std::int32_t Tops = 1;      // formation tops
inline constexpr std::int32_t WellData = 2;  // the well data items below
}  // namespace ZoneId

// Items of the well data zone (ZoneId::WellData). Items 1 to 3 are the datum
// elevations; a well header's datum item id is also the datum's kind.
namespace WellDataItem {
inline constexpr std::int32_t KellyBushing = 1, DerrickFloor = 2, Ground = 3, TotalDepth = 5;
}  // namespace WellDataItem

// The kinds of SVDBQueryDataModifiedByDate.
namespace ModifiedKind {
inline constexpr std::int32_t WellHeaders = 1, Locations = 2;
}  // namespace ModifiedKind

}  // namespace kovra
