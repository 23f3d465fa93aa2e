// Definition records: zones, zone fields, logs and production streams, one
// lookup each on SQLite and from the whole table read once on a server.
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kovradb.h"
#include "kovradb_cursors.h"
#include "kovradb_internal.h"
#include "kovradb_project.h"
#include "kovradb_types.h"
#include "store.h"

namespace kovra {

using namespace detail;

namespace {

// Fillers of the definition records from the row of s, whose columns after the
// keys start at col.
void FillZoneDef(const store::Statement* s, int col, std::int32_t zoneId, std::int32_t,
                 void* rec) {
    PutInt32(rec, 0, zoneId);
    detail::ColumnText(s, col, rec, ZoneDefRec::Name, ZoneDefRec::NameW);
}

void FillFieldDef(const store::Statement* s, int col, std::int32_t zoneId, std::int32_t itemId,
                  void* rec) {
    PutInt32(rec, 0, zoneId);
    PutInt32(rec, 4, itemId);
    const std::string_view kind = s->Text(col);
    static_cast<char*>(rec)[ZoneFieldDefRec::Kind] = kind.empty() ? 0 : kind[0];
    detail::ColumnText(s, col + 1, rec, ZoneFieldDefRec::Name, ZoneFieldDefRec::NameW);
    detail::ColumnText(s, col + 2, rec, ZoneFieldDefRec::Short, ZoneFieldDefRec::ShortW);
}

void FillLogDef(const store::Statement* s, int col, std::int32_t lsn, std::int32_t, void* rec) {
    PutInt32(rec, 0, lsn);
    detail::ColumnText(s, col, rec, LogDefRec::Name, LogDefRec::NameW);
}

void FillStreamDef(const store::Statement* s, int col, std::int32_t streamId, std::int32_t,
                   void* rec) {
    PutInt32(rec, 0, streamId);
    detail::ColumnText(s, col, rec, ProdDefRec::Name, ProdDefRec::NameW);
}

using DefFill = void (*)(const store::Statement*, int, std::int32_t, std::int32_t, void*);

struct DefTable {
    int slot;
    const char* sql;  // the key columns, then the filler's columns
    int keys;         // 1 or 2
    int size;
    DefFill fill;
};

constexpr DefTable kDefTables[4] = {
    {kAllZoneDefs, "SELECT zone_id, name FROM zones", 1, ZoneDefRec::Size, FillZoneDef},
    {kAllFieldDefs, "SELECT zone_id, item_id, kind, name, short_text FROM zone_fields", 2,
     ZoneFieldDefRec::Size, FillFieldDef},
    {kAllLogDefs, "SELECT lsn, name FROM log_defs", 1, LogDefRec::Size, FillLogDef},
    {kAllStreamDefs, "SELECT stream_id, name FROM prod_streams", 1, ProdDefRec::Size,
     FillStreamDef},
};

// A definition record from a copy of its table read whole at its first use
// (the export asks one definition per change record: on a server a round trip
// each, on SQLite a statement each, would cost more than the whole table) and
// kept with the project's other answers until a change is seen. True when
// answered (the record filled, or left zero-filled when there is no such
// definition or the read failed, the error kept); false with no project open.
bool DefFromCache(int kind, std::int32_t a, std::int32_t b, void* rec) {
    Project* p = Proj();
    if (!p) return false;
    const DefTable& t = kDefTables[kind];
    auto& defs = p->caches.defs[static_cast<std::size_t>(kind)];
    if (!p->caches.defsRead[static_cast<std::size_t>(kind)]) {
        p->caches.defsRead[static_cast<std::size_t>(kind)] = true;
        store::Statement* s = detail::Prepared(t.slot, t.sql);
        if (!s) return true;
        detail::StmtReset r(s);
        while (Row(s)) {
            const std::int32_t k1 = s->Int(0), k2 = t.keys == 2 ? s->Int(1) : 0;
            std::string filled(static_cast<std::size_t>(t.size), '\0');
            t.fill(s, t.keys, k1, k2, filled.data());
            defs[Key2(k1, k2)] = std::move(filled);
        }
    }
    const auto it = defs.find(Key2(a, t.keys == 2 ? b : 0));
    if (it != defs.end()) std::memcpy(rec, it->second.data(), it->second.size());
    return true;
}

}  // namespace

// Zone definition: zone id at 0, name at 8.
void SVDBGetZoneDef(std::int32_t zoneId, void* zoneDef) {
    if (!zoneDef) return;
    std::memset(zoneDef, 0, ZoneDefRec::Size);
    DefFromCache(0, zoneId, 0, zoneDef);
}

// Zone field definition: zone id at 0, item id at 4, kind at 8, name at 13, short text at 105.
void SVDBGetZoneFieldDef(std::int32_t zoneId, std::int32_t itemId, void* fieldDef) {
    if (!fieldDef) return;
    std::memset(fieldDef, 0, ZoneFieldDefRec::Size);
    DefFromCache(1, zoneId, itemId, fieldDef);
}

// Log definition: LSN at 0, name at 279.
void SVDBLogGetDef(std::int32_t lsn, void* logDef) {
    if (!logDef) return;
    std::memset(logDef, 0, LogDefRec::Size);
    DefFromCache(2, lsn, 0, logDef);
}

// Production stream definition: stream id at 0, name at 8.
void SVDBMoProdGetDef(std::int32_t streamId, void* streamDef) {
    if (!streamDef) return;
    std::memset(streamDef, 0, ProdDefRec::Size);
    DefFromCache(3, streamId, 0, streamDef);
}

}  // namespace kovra
