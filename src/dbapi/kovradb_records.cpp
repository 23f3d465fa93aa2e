// Entry points of the records that the well data file export reads: location,
// NE location, survey header and stations, casing, liners, cement,
// perforations, production tests with treatments, formation tests with
// recoveries, shows, cores; the survey flag, the projection object and its
// description, and the date text.
//
// Record readers zero-fill the whole buffer and then write each field at its
// offset. The first/next getters read all of a well's rows into memory on the
// first call (switch 0) with one prepared statement, which is reset at once, and
// hand out one row per call after that, so no read stays open between calls.
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "kovradb_records_schema.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"

namespace kovra {

namespace detail::rec {

namespace {

const char* SqlType(FieldType t) {
    switch (t) {
        case FieldType::Real:
            return "REAL";
        case FieldType::Int:
        case FieldType::Byte:
            return "INTEGER NOT NULL DEFAULT 0";
        case FieldType::Char:
        case FieldType::Text:
            return "TEXT NOT NULL DEFAULT ''";
    }
    return "";
}

// The key columns after "wsn" (or "id"), comma-separated, or empty.
std::string OrderKeys(const TableDef& t) {
    std::string keys = t.keys;
    std::size_t comma = keys.find(',');
    if (comma == std::string::npos) return {};
    std::size_t start = keys.find_first_not_of(' ', comma + 1);
    return keys.substr(start);
}

std::vector<std::string> SplitKeys(const TableDef& t) {
    std::vector<std::string> out;
    std::string keys = t.keys;
    std::size_t pos = 0;
    while (pos < keys.size()) {
        std::size_t comma = keys.find(',', pos);
        std::string k =
            keys.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        std::size_t b = k.find_first_not_of(' ');
        std::size_t e = k.find_last_not_of(' ');
        out.push_back(k.substr(b, e - b + 1));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    return out;
}

}  // namespace

std::string CreateTableSql(const TableDef& t) {
    std::string sql = "CREATE TABLE ";
    sql += t.name;
    sql += " (\n";
    for (const std::string& k : SplitKeys(t))
        sql += "    " + k + " INTEGER NOT NULL,\n";
    for (const FieldDef& f : t.fields) {
        sql += "    ";
        sql += f.column;
        sql += ' ';
        sql += SqlType(f.type);
        sql += ",\n";
    }
    sql += "    PRIMARY KEY (";
    sql += t.keys;
    sql += ")\n)";
    return sql;
}

std::string SelectByWsnSql(const TableDef& t, const char* extraLeading) {
    std::string sql = "SELECT ";
    bool first = true;
    if (extraLeading) {
        sql += extraLeading;
        first = false;
    }
    for (const FieldDef& f : t.fields) {
        if (!first) sql += ", ";
        sql += f.column;
        first = false;
    }
    sql += " FROM ";
    sql += t.name;
    sql += " WHERE ";
    sql += SplitKeys(t).front();
    sql += " = ?1";
    std::string order = OrderKeys(t);
    if (!order.empty()) sql += " ORDER BY " + order;
    return sql;
}

namespace {
enum class Rows { Window, Well, Set };

std::string SelectWithKeySql(const TableDef& t, const char* extraLeading, Rows rows) {
    const std::string key = SplitKeys(t).front();
    std::string select = SelectByWsnSql(t, extraLeading);
    select.replace(0, 7, "SELECT " + key + ", ");
    const std::size_t where = select.find(" WHERE ");
    std::string sql = select.substr(0, where) + " WHERE " + key;
    sql += rows == Rows::Window ? " >= ?1"
           : rows == Rows::Well ? " = ?1"
                                : " = ANY(CAST(?1 AS text)::bigint[])";
    std::string order = OrderKeys(t);
    if (rows != Rows::Well) order = order.empty() ? key : key + ", " + order;
    if (!order.empty()) sql += " ORDER BY " + order;
    if (rows == Rows::Window) sql += " LIMIT ?2";
    return sql;
}
}  // namespace

std::string SelectWindowSql(const TableDef& t, const char* extraLeading) {
    return SelectWithKeySql(t, extraLeading, Rows::Window);
}

std::string SelectWellSql(const TableDef& t, const char* extraLeading) {
    return SelectWithKeySql(t, extraLeading, Rows::Well);
}

std::string SelectSetSql(const TableDef& t, const char* extraLeading) {
    return SelectWithKeySql(t, extraLeading, Rows::Set);
}

std::string InsertSql(const TableDef& t) {
    std::string cols, vals;
    int n = 0;
    auto add = [&](const std::string& c) {
        if (n) {
            cols += ", ";
            vals += ", ";
        }
        cols += c;
        vals += "?" + std::to_string(++n);
    };
    for (const std::string& k : SplitKeys(t))
        add(k);
    for (const FieldDef& f : t.fields)
        add(f.column);
    return std::string("INSERT INTO ") + t.name + " (" + cols + ") VALUES (" + vals + ")";
}

void DeleteWellRecordRows(sqlite3* db, std::int32_t wsn) {
    for (const TableDef* t : kRecordTables) {
        if (t == &kProjectionTable) continue;
        std::string sql = std::string("DELETE FROM ") + t->name + " WHERE wsn = ?1";
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
        }
        sqlite3_bind_int(s, 1, wsn);
        int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
}

}  // namespace detail::rec

namespace detail {

void CreateRecordTables(sqlite3* db) {
    for (const rec::TableDef* t : rec::kRecordTables)
        Exec(db, rec::CreateTableSql(*t).c_str());
}

}  // namespace detail

namespace {

using detail::Prepared;
using detail::StmtReset;
using detail::rec::FieldDef;
using detail::rec::FieldType;
using detail::rec::TableDef;

// Statement slots of this file (kovradb_slots.h); each reads through the
// window of the same place among the record windows on a server.
enum Slot : int {
    SlotLocation = detail::kSlotLocation,
    SlotNELocation = detail::kSlotNELocation,
    SlotNELocationTest = detail::kSlotNELocationTest,
    SlotSurveyHeader = detail::kSlotSurveyHeader,
    SlotSurveyStations = detail::kSlotSurveyStations,
    SlotCasing = detail::kSlotCasing,
    SlotLiner = detail::kSlotLiner,
    SlotCement = detail::kSlotCement,
    SlotPerf = detail::kSlotPerf,
    SlotPdTest = detail::kSlotPdTest,
    SlotTreatment = detail::kSlotTreatment,
    SlotFmTest = detail::kSlotFmTest,
    SlotRecovery = detail::kSlotRecovery,
    SlotShow = detail::kSlotShow,
    SlotCore = detail::kSlotCore,
    SlotProjection = detail::kSlotProjection,
};

// The SELECT of a table, built once per process (the text never changes, so a
// statement slot may keep its pointer).
struct SelectTexts {
    std::string location = detail::rec::SelectByWsnSql(detail::rec::kLocationTable);
    std::string neLocation = detail::rec::SelectByWsnSql(detail::rec::kNELocationTable);
    std::string surveyHeader = detail::rec::SelectByWsnSql(detail::rec::kSurveyHeaderTable);
    std::string surveyStations = detail::rec::SelectByWsnSql(detail::rec::kSurveyStationTable);
    std::string casing = detail::rec::SelectByWsnSql(detail::rec::kCasingTable);
    std::string liner = detail::rec::SelectByWsnSql(detail::rec::kLinerTable);
    std::string cement = detail::rec::SelectByWsnSql(detail::rec::kCementTable);
    std::string perf = detail::rec::SelectByWsnSql(detail::rec::kPerfTable);
    std::string pdTest = detail::rec::SelectByWsnSql(detail::rec::kPdTestTable, "seq");
    std::string treatment = detail::rec::SelectByWsnSql(detail::rec::kTreatmentTable, "test_seq");
    std::string fmTest = detail::rec::SelectByWsnSql(detail::rec::kFmTestTable, "seq");
    std::string recovery = detail::rec::SelectByWsnSql(detail::rec::kRecoveryTable, "test_seq");
    std::string show = detail::rec::SelectByWsnSql(detail::rec::kShowTable);
    std::string core = detail::rec::SelectByWsnSql(detail::rec::kCoreTable);
    std::string projection = detail::rec::SelectByWsnSql(detail::rec::kProjectionTable);
};

const SelectTexts& Sql() {
    static const SelectTexts texts;
    return texts;
}

// The same rows read a window of wells at a time on a server, and a chunk of
// changed wells at a time on both stores (detail::WellWindow): the window, well
// and set statements of each slot, the WSN first, then the columns of the slot's
// statement.
struct WindowTexts {
    std::string window, well, set;
    detail::ChangeKind changes;
};

// Rows of a window: a well has a few rows of each of these tables.
constexpr int kRecordWindow = 4096;

const WindowTexts& WindowSql(int slot) {
    static const std::vector<WindowTexts> texts = [] {
        using namespace detail::rec;
        using CK = detail::ChangeKind;
        namespace T = kovra::TableId;  // the datechgd table ids of the record kinds
        // Each table with the kind of change record whose wells the export reads
        // it for first (it reads some for other wells too: a header's block
        // holds the well's location).
        const struct {
            const TableDef* t;
            const char* extra;
            CK changes;
        } bySlot[] = {{&kLocationTable, nullptr, {CK::Location}},
                      {&kNELocationTable, nullptr, {CK::Location}},
                      {&kNELocationTable, nullptr, {CK::Location}},
                      {&kSurveyHeaderTable, nullptr, {CK::Survey}},
                      {&kSurveyStationTable, nullptr, {CK::Survey}},
                      {&kCasingTable, nullptr, {CK::DateTable, T::Casing}},
                      {&kLinerTable, nullptr, {CK::DateTable, T::Liners}},
                      {&kCementTable, nullptr, {CK::DateTable, T::Cement}},
                      {&kPerfTable, nullptr, {CK::DateTable, T::Perfs}},
                      {&kPdTestTable, "seq", {CK::DateTable, T::PdTests}},
                      {&kTreatmentTable, "test_seq", {CK::DateTable, T::PdTests}},
                      {&kFmTestTable, "seq", {CK::DateTable, T::FmTests}},
                      {&kRecoveryTable, "test_seq", {CK::DateTable, T::FmTests}},
                      {&kShowTable, nullptr, {CK::DateTable, T::Shows}},
                      {&kCoreTable, nullptr, {CK::DateTable, T::Cores}},
                      {&kProjectionTable, nullptr, {CK::AnyData}}};
        static_assert(sizeof bySlot / sizeof bySlot[0] == detail::kRecordSlots,
                      "one server text per record slot");
        std::vector<WindowTexts> out;
        for (const auto& e : bySlot)
            out.push_back({SelectWindowSql(*e.t, e.extra), SelectWellSql(*e.t, e.extra),
                           SelectSetSql(*e.t, e.extra), e.changes});
        return out;
    }();
    return texts[static_cast<std::size_t>(slot - detail::kFirstRecordSlot)];
}

// The window of a slot when it serves wsn: always on a server; on SQLite when
// wsn is one of the changed wells its set statement reads a chunk at a time
// (another well is read by the slot's own statement). nullptr when no project
// is open.
detail::WellWindow* WindowFor(int slot, std::int32_t wsn) {
    const store::Connection* conn = detail::Conn();
    if (!conn) return nullptr;
    const WindowTexts& t = WindowSql(slot);
    detail::WellWindow* w =
        detail::Window(detail::kFirstRecordWindow + (slot - detail::kFirstRecordSlot),
                       t.window.c_str(), t.well.c_str(), 0, kRecordWindow, t.set.c_str(),
                       t.changes);
    if (!w || conn->IsServer() || w->ReadsBySet(0, 0, wsn)) return w;
    return nullptr;
}

// Writes the columns firstCol.. of the current row into the fields of `rec`,
// which is zero-filled (every record is zeroed before it is filled).
void FillFields(const store::Statement* s, int firstCol, std::span<const FieldDef> fields, char* rec) {
    int col = firstCol;
    for (const FieldDef& f : fields) {
        switch (f.type) {
            case FieldType::Real:
                PutFloat64(rec, f.offset, detail::ColumnNumber(s, col));
                break;
            case FieldType::Int:
                PutInt32(rec, f.offset, s->Int(col));
                break;
            case FieldType::Byte:
                rec[f.offset] = static_cast<char>(s->Int(col));
                break;
            case FieldType::Char: {
                const std::string_view t = s->Text(col);
                rec[f.offset] = t.empty() ? 0 : t[0];
                break;
            }
            case FieldType::Text:
                detail::ColumnTextIntoZeroed(s, col, rec, f.offset, f.width);
                break;
        }
        ++col;
    }
}

// Reads the single row of `wsn` into rec (already zero-filled). True when found.
bool ReadSingle(int slot, const std::string& sql, const TableDef& t, std::int32_t wsn, char* rec) {
    if (detail::WellWindow* w = WindowFor(slot, wsn)) {
        bool found = false;
        const bool ok = w->Read(
            0, 0, wsn,
            [&](const store::Statement* s) {
                if (!found) FillFields(s, 1, t.fields, rec);
                found = true;
            },
            [&] { found = false; });
        return ok && found;
    }
    store::Statement* s = Prepared(slot, sql.c_str());
    if (!s) return false;
    StmtReset reset(s);
    s->BindInt(1, wsn);
    if (s->Step() != store::kRow) return false;
    FillFields(s, 0, t.fields, rec);
    return true;
}

// The rows of one well as whole records of one size, kept end to end in one
// buffer: a well's rows cost no allocation each, and the buffer is reused from
// well to well.
class RecordRows {
  public:
    // Empties the rows; the next ones are records of recordSize bytes.
    void Start(std::size_t recordSize) {
        size_ = recordSize;
        bytes_.clear();
    }
    // A new zero-filled record at the end.
    char* Add() {
        bytes_.resize(bytes_.size() + size_);
        return bytes_.data() + bytes_.size() - size_;
    }
    char* At(std::size_t i) { return bytes_.data() + i * size_; }
    std::size_t size() const { return size_ ? bytes_.size() / size_ : 0; }
    bool empty() const { return bytes_.empty(); }
    void clear() { bytes_.clear(); }
    // Empties the rows and gives back a buffer grown large by a well of many rows.
    void Release() {
        bytes_.clear();
        if (bytes_.capacity() > kKeptBytes) bytes_.shrink_to_fit();
    }

  private:
    static constexpr std::size_t kKeptBytes = 64 * 1024;
    std::size_t size_ = 0;
    std::vector<char> bytes_;
};

// Rows of one well, loaded on switch 0 and handed out one per call.
struct Cursor {
    const store::Connection* conn = nullptr;
    std::int32_t wsn = 0;
    bool loaded = false;
    RecordRows rows;
    std::size_t next = 0;
};

// Reads every row of `wsn` of a one-level table as whole records of t.recordSize.
// False on a read error (rows then cleared).
bool LoadRows(int slot, const std::string& sql, const TableDef& t, std::int32_t wsn,
              RecordRows& rows) {
    rows.Start(static_cast<std::size_t>(t.recordSize));
    if (detail::WellWindow* w = WindowFor(slot, wsn)) {
        const bool ok = w->Read(
            0, 0, wsn,
            [&](const store::Statement* s) { FillFields(s, 1, t.fields, rows.Add()); },
            [&] { rows.clear(); });
        if (!ok) rows.clear();
        return ok;
    }
    store::Statement* s = Prepared(slot, sql.c_str());
    if (!s) return false;
    StmtReset reset(s);
    s->BindInt(1, wsn);
    int rc;
    while ((rc = s->Step()) == store::kRow)
        FillFields(s, 0, t.fields, rows.Add());
    if (rc != store::kDone) {
        rows.clear();
        return false;
    }
    return true;
}

// A parent table (tests) with its ordered child entries (treatments,
// recoveries) placed in the parent record at entryBase + entrySize * k, at most
// maxEntries of them; the parent's count field holds the number placed.
struct NestedDef {
    int parentSlot, childSlot;
    const std::string* parentSql;
    const std::string* childSql;
    const TableDef* parent;
    const TableDef* child;
    int countOffset, entryBase, entrySize, maxEntries;
};

bool LoadNested(const NestedDef& d, std::int32_t wsn, RecordRows& rows) {
    rows.Start(static_cast<std::size_t>(d.parent->recordSize));
    std::unordered_map<std::int64_t, std::size_t> bySeq;
    detail::WellWindow* w = WindowFor(d.parentSlot, wsn);
    detail::WellWindow* childWindow = w ? WindowFor(d.childSlot, wsn) : nullptr;
    if (w && childWindow) {
        bool ok = w->Read(
            0, 0, wsn,
            [&](const store::Statement* s) {
                bySeq.emplace(s->Int64(1), rows.size());
                FillFields(s, 2, d.parent->fields, rows.Add());
            },
            [&] {
                rows.clear();
                bySeq.clear();
            });
        if (!ok) {
            rows.clear();
            return false;
        }
        if (rows.empty()) return true;
        // The entries, placed once the well's entries are all read (a window
        // may read them anew).
        std::vector<std::pair<std::int64_t, std::string>> entries;
        ok = childWindow->Read(
            0, 0, wsn,
            [&](const store::Statement* s) {
                std::string entry(static_cast<std::size_t>(d.entrySize), '\0');
                FillFields(s, 2, d.child->fields, entry.data());
                entries.emplace_back(s->Int64(1), std::move(entry));
            },
            [&] { entries.clear(); });
        if (!ok) return true;  // the tests without their entries, as below
        for (const auto& [seq, entry] : entries) {
            auto it = bySeq.find(seq);
            if (it == bySeq.end()) continue;
            char* rec = rows.At(it->second);
            std::int32_t count = GetInt32(rec, d.countOffset);
            if (count >= d.maxEntries) continue;  // the record holds no more
            std::memcpy(rec + d.entryBase + d.entrySize * count, entry.data(), entry.size());
            PutInt32(rec, d.countOffset, count + 1);
        }
        return true;
    }
    {
        store::Statement* s = Prepared(d.parentSlot, d.parentSql->c_str());
        if (!s) return false;
        StmtReset reset(s);
        s->BindInt(1, wsn);
        int rc;
        while ((rc = s->Step()) == store::kRow) {
            bySeq.emplace(s->Int64(0), rows.size());
            FillFields(s, 1, d.parent->fields, rows.Add());
        }
        if (rc != store::kDone) {
            rows.clear();
            return false;
        }
    }
    if (rows.empty()) return true;
    store::Statement* s = Prepared(d.childSlot, d.childSql->c_str());
    if (!s) return true;  // the tests without their entries
    StmtReset reset(s);
    s->BindInt(1, wsn);
    int rc;
    while ((rc = s->Step()) == store::kRow) {
        auto it = bySeq.find(s->Int64(0));
        if (it == bySeq.end()) continue;
        char* rec = rows.At(it->second);
        std::int32_t count = GetInt32(rec, d.countOffset);
        if (count >= d.maxEntries) continue;  // the record holds no more
        FillFields(s, 1, d.child->fields, rec + d.entryBase + d.entrySize * count);
        PutInt32(rec, d.countOffset, count + 1);
    }
    if (rc != store::kDone) {
        rows.clear();
        return false;
    }
    return true;
}

// Switch 0 (or a cursor of another well or project) loads the well's rows;
// every call then delivers the next row into rec. False when none is left; the
// buffer is then left as it was.
template <typename Load>
KBool NextRow(Cursor& c, std::int32_t next, std::int32_t wsn, void* rec, int size, Load load) {
    const store::Connection* conn = detail::Conn();
    if (!conn || !rec) return 0;
    if (next == 0 || !c.loaded || c.conn != conn || c.wsn != wsn) {
        c.conn = conn;
        c.wsn = wsn;
        c.loaded = true;
        c.next = 0;
        load(c.rows);
    }
    if (c.next >= c.rows.size()) {
        c.rows.Release();  // the well is done
        c.next = 0;
        return 0;
    }
    std::memcpy(rec, c.rows.At(c.next), static_cast<std::size_t>(size));
    ++c.next;
    return 1;
}

template <int Slot>
KBool SimpleGetter(Cursor& c, std::int32_t next, std::int32_t wsn, void* rec, const TableDef& t,
                   const std::string& sql) {
    return NextRow(c, next, wsn, rec, t.recordSize,
                   [&](RecordRows& rows) { LoadRows(Slot, sql, t, wsn, rows); });
}

Cursor gStations, gCasing, gLiners, gCement, gPerfs, gPdTests, gFmTests, gShows, gCores;

// ---- projection description ----

// One projection item, quoted when it holds a blank, a control character, ";"
// or a double quote (inner double quotes doubled), so that the reader's split
// at ";" and blanks gives it back whole.
std::string QuoteItem(const std::string& item) {
    bool quote = item.empty();
    for (unsigned char ch : item)
        if (ch <= 32 || ch == ';' || ch == '"') quote = true;
    if (!quote) return item;
    std::string out = "\"";
    for (char ch : item) {
        out += ch;
        if (ch == '"') out += '"';
    }
    out += '"';
    return out;
}

// Up to 15 significant digits, "." as the decimal separator whatever the locale.
std::string NumberText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
}

}  // namespace

// ---- record readers ----

void SVDBGetLocRec(std::int32_t wsn, void* locRec) {
    if (!locRec) return;
    char* rec = static_cast<char*>(locRec);
    std::memset(rec, 0, LocRec::Size);
    if (!detail::Conn() || !ReadSingle(SlotLocation, Sql().location, detail::rec::kLocationTable, wsn, rec)) {
        // No location: coordinates absent, no blocks.
        for (int off : {LocRec::SurfLat, LocRec::SurfLon, LocRec::SurfX, LocRec::SurfY,
                        LocRec::BotLat, LocRec::BotLon, LocRec::BotX, LocRec::BotY})
            PutFloat64(rec, off, NullValue);
    }
}

KBool SVDBGetNELoc(std::int32_t wsn, void* neLocRec) {
    if (!detail::Conn()) {
        if (neLocRec) std::memset(neLocRec, 0, NELocRec::Size);
        return 0;
    }
    if (!neLocRec) {
        if (detail::WellWindow* w = WindowFor(SlotNELocation, wsn)) {
            bool found = false;
            return w->Read(
                       0, 0, wsn, [&](const store::Statement*) { found = true; },
                       [&] { found = false; }) &&
                           found
                       ? 1
                       : 0;
        }
        store::Statement* s =
            Prepared(SlotNELocationTest, "SELECT 1 FROM ne_locations WHERE wsn = ?1");
        if (!s) return 0;
        StmtReset reset(s);
        s->BindInt(1, wsn);
        return s->Step() == store::kRow ? 1 : 0;
    }
    char* rec = static_cast<char*>(neLocRec);
    std::memset(rec, 0, NELocRec::Size);
    return ReadSingle(SlotNELocation, Sql().neLocation, detail::rec::kNELocationTable, wsn, rec)
               ? 1
               : 0;
}

void SVDBGetSurveyHdr(std::int32_t wsn, void* surveyHdr) {
    if (!surveyHdr) return;
    char* rec = static_cast<char*>(surveyHdr);
    std::memset(rec, 0, SurveyHdrRec::Size);
    if (detail::Conn())
        ReadSingle(SlotSurveyHeader, Sql().surveyHeader, detail::rec::kSurveyHeaderTable, wsn, rec);
}

// ---- first/next getters ----

KBool SVDBGetSurveyRec(std::int32_t next, std::int32_t wsn, double* v1, double* v2, double* v3,
                       double* v4, double* v5, double* v6) {
    char station[detail::rec::kStationSize];
    KBool got = SimpleGetter<SlotSurveyStations>(
        gStations, next, wsn, station, detail::rec::kSurveyStationTable, Sql().surveyStations);
    if (!got) return 0;
    double* out[6] = {v1, v2, v3, v4, v5, v6};
    for (int i = 0; i < 6; ++i)
        if (out[i]) *out[i] = GetFloat64(station, 8 * i);
    return 1;
}

KBool SVDBCasingGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    return SimpleGetter<SlotCasing>(gCasing, next, wsn, rec, detail::rec::kCasingTable,
                                    Sql().casing);
}

KBool SVDBLinerGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    return SimpleGetter<SlotLiner>(gLiners, next, wsn, rec, detail::rec::kLinerTable, Sql().liner);
}

KBool SVDBCementGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    return SimpleGetter<SlotCement>(gCement, next, wsn, rec, detail::rec::kCementTable,
                                    Sql().cement);
}

KBool SVDBPerfsGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    return SimpleGetter<SlotPerf>(gPerfs, next, wsn, rec, detail::rec::kPerfTable, Sql().perf);
}

KBool SVDBPdTestGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    static const NestedDef def{SlotPdTest,
                               SlotTreatment,
                               &Sql().pdTest,
                               &Sql().treatment,
                               &detail::rec::kPdTestTable,
                               &detail::rec::kTreatmentTable,
                               PdTestRec::TreatCount,
                               PdTestRec::TreatBase,
                               PdTestRec::TreatSize,
                               PdTestRec::MaxTreat};
    return NextRow(gPdTests, next, wsn, rec, PdTestRec::Size,
                   [&](RecordRows& rows) { LoadNested(def, wsn, rows); });
}

KBool SVDBFmTestGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    static const NestedDef def{SlotFmTest,
                               SlotRecovery,
                               &Sql().fmTest,
                               &Sql().recovery,
                               &detail::rec::kFmTestTable,
                               &detail::rec::kRecoveryTable,
                               FmTestRec::RecovCount,
                               FmTestRec::RecovBase,
                               FmTestRec::RecovSize,
                               FmTestRec::MaxRecov};
    return NextRow(gFmTests, next, wsn, rec, FmTestRec::Size,
                   [&](RecordRows& rows) { LoadNested(def, wsn, rows); });
}

KBool SVDBShowsGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    return SimpleGetter<SlotShow>(gShows, next, wsn, rec, detail::rec::kShowTable, Sql().show);
}

KBool SVDBCoresGet(std::int32_t next, std::int32_t, std::int32_t wsn, void* rec) {
    return SimpleGetter<SlotCore>(gCores, next, wsn, rec, detail::rec::kCoreTable, Sql().core);
}

// ---- survey flag ----

std::int32_t SVSurveyFlagGet(std::int32_t flagWord, std::int32_t flag) {
    if (flag < 1 || flag > 32) return 0;
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(flagWord) >> (flag - 1)) & 1u);
}

// ---- projection ----

std::int32_t ParmDBGetObj(std::int32_t kind, std::int32_t selector, std::int32_t size, void* obj) {
    if (kind != 1 || selector != 1 || size < ProjectionObj::Size || !obj || !detail::Conn()) return 0;
    char* rec = static_cast<char*>(obj);
    std::memset(rec, 0, ProjectionObj::Size);
    PutInt32(rec, ProjectionObj::Kind, 1);
    if (!ReadSingle(SlotProjection, Sql().projection, detail::rec::kProjectionTable, 1, rec)) {
        // No projection: a delivered object that is not valid. Numbers absent.
        for (int off :
             {ProjectionObj::CentralMeridian, ProjectionObj::OriginLatitude,
              ProjectionObj::FalseEasting, ProjectionObj::FalseNorthing, ProjectionObj::ScaleFactor,
              ProjectionObj::StandardParallel1, ProjectionObj::StandardParallel2})
            PutFloat64(rec, off, NullValue);
    }
    return ProjectionObj::Size;
}

KBool QueryProjectionInfo1(const void* projection, char* text) {
    if (!text) return 0;
    text[0] = 0;
    if (!projection) return 0;
    const char* obj = static_cast<const char*>(projection);
    if (obj[ProjectionObj::Valid] != 1) return 0;

    std::vector<std::string> items;
    auto addText = [&](const char* prefix, int off, int width) {
        std::string v = GetText(obj, off, width);
        if (!v.empty()) items.push_back(prefix + v);
    };
    auto addNumber = [&](const char* prefix, int off) {
        double v = GetFloat64(obj, off);
        if (v != NullValue && std::isfinite(v)) items.push_back(prefix + NumberText(v));
    };
    addText("", ProjectionObj::System, ProjectionObj::SystemW);
    addText("Zone ", ProjectionObj::Zone, ProjectionObj::ZoneW);
    addText("", ProjectionObj::Datum, ProjectionObj::DatumW);
    addText("Units ", ProjectionObj::Units, ProjectionObj::UnitsW);
    addNumber("Central Meridian ", ProjectionObj::CentralMeridian);
    addNumber("Origin Latitude ", ProjectionObj::OriginLatitude);
    addNumber("False Easting ", ProjectionObj::FalseEasting);
    addNumber("False Northing ", ProjectionObj::FalseNorthing);
    addNumber("Scale Factor ", ProjectionObj::ScaleFactor);
    addNumber("Standard Parallel 1 ", ProjectionObj::StandardParallel1);
    addNumber("Standard Parallel 2 ", ProjectionObj::StandardParallel2);
    if (items.empty()) return 0;

    std::string out;
    for (const std::string& item : items) {
        std::string q = QuoteItem(item);
        std::size_t need = out.size() + (out.empty() ? 0 : 1) + q.size();
        if (need > static_cast<std::size_t>(ProjectionObj::TextSize - 1))
            break;  // whole items only
        if (!out.empty()) out += ';';
        out += q;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return 1;
}

// ---- date text ----

void PutDateField(double date, char* text) {
    if (!text) return;
    text[0] = 0;
    // Days 1 Jan 0001 .. 31 Dec 9999 relative to 1899-12-30.
    if (!std::isfinite(date) || date < -693593.0 || date >= 2958466.0) return;
    // The whole part counts days (toward zero), the fraction's magnitude is the
    // time of day, so -1.25 is 29 Dec 1899 06:00. The day is the whole part even
    // in the last half second of a day: the time then reads 23:59:59.
    double whole = std::trunc(date);
    auto day = static_cast<std::int64_t>(whole);
    auto secs = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * 86400.0));
    if (secs > 86399) secs = 86399;
    // Civil date of `day` (days since 1899-12-30) by the days-from-civil inverse.
    std::int64_t z = day - 25569 + 719468;  // days since 0000-03-01
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    if (y < 1 || y > 9999) return;
    // "%04d-%02d-%02d", then " %02d:%02d:%02d" when there is a time, written by
    // hand: the export writes one per dated record.
    char* p = text;
    const auto digits = [&p](std::int64_t value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            p[i] = static_cast<char>('0' + value % 10);
        p += count;
    };
    digits(y, 4);
    *p++ = '-';
    digits(m, 2);
    *p++ = '-';
    digits(d, 2);
    if (secs != 0) {
        *p++ = ' ';
        digits(secs / 3600, 2);
        *p++ = ':';
        digits(secs / 60 % 60, 2);
        *p++ = ':';
        digits(secs % 60, 2);
    }
    *p = '\0';
}

}  // namespace kovra
