// Schema of a KOVRA project database (core tables) and the writing helpers for
// datechgd entries that the builder and the date table population share.
//
// Dates are REAL days since 1899-12-30 with the time of day as fraction. Texts
// hold the record texts without their NUL. Absent numbers are NULL (the records
// show them as NullValue).
#include <stdexcept>
#include <string>

#include "kovradb_internal.h"
#include "schema_versions.h"

namespace kovra::detail {

namespace {

// Every query the scans make has an index:
//  - wells by WSN (primary key); bulk header and location queries by date
//    (wells_hdr_chgd, wells_loc_chgd); every well's change dates and deviated
//    flag without reading the header texts (wells_dates);
//  - datechgd by (table id, sub-key, WSN) for the per-well and project-wide
//    reads and by (table id, sub-key, date) for the bulk queries;
//  - zone data by (zone, item, WSN): one item's wells and one well's value;
//  - log data by (LSN, WSN) with the change date in the index, so a log's change
//    dates are read without touching the sample blobs;
//  - production years by (WSN, stream, year), stream change dates by (WSN, stream)
//    and by (stream, WSN) for one stream's wells.
constexpr const char* kCoreSchema = R"SQL(
CREATE TABLE project_info (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
) WITHOUT ROWID;

CREATE TABLE wells (
    wsn           INTEGER PRIMARY KEY,
    well_id       TEXT NOT NULL DEFAULT '',   -- WELL field 1
    name1         TEXT NOT NULL DEFAULT '',   -- WELLNAME field 1
    name2         TEXT NOT NULL DEFAULT '',   -- WELLNAME field 2
    name3         TEXT NOT NULL DEFAULT '',   -- WELLNAME field 3
    symbol        TEXT NOT NULL DEFAULT '',
    operator1     TEXT NOT NULL DEFAULT '',
    operator2     TEXT NOT NULL DEFAULT '',
    lease1        TEXT NOT NULL DEFAULT '',
    lease2        TEXT NOT NULL DEFAULT '',
    field         TEXT NOT NULL DEFAULT '',
    fm_at_td      TEXT NOT NULL DEFAULT '',
    prod_fm       TEXT NOT NULL DEFAULT '',
    datum_zone_id INTEGER NOT NULL DEFAULT 0, -- zone of the datum elevation
    datum_item_id INTEGER NOT NULL DEFAULT 0, -- item of the datum elevation, also the datum kind
    remarks       TEXT NOT NULL DEFAULT '',
    hdr_chgd      REAL,                       -- header change date, NULL reads as 0
    loc_chgd      REAL,                       -- location change date, NULL = the well has none
    survey_chgd   REAL,                       -- directional survey change date, NULL reads as 0
    deviated      INTEGER NOT NULL DEFAULT 0  -- 1 = deviated well
);
CREATE INDEX wells_hdr_chgd ON wells(hdr_chgd);
-- The directional survey scan reads the surveys changed in a date range through it.
CREATE INDEX wells_survey_chgd ON wells(survey_chgd, deviated);
CREATE INDEX wells_loc_chgd ON wells(loc_chgd);
CREATE INDEX wells_dates ON wells(wsn, hdr_chgd, loc_chgd, survey_chgd, deviated);

CREATE TABLE datechgd (
    table_id INTEGER NOT NULL,
    sub_key  INTEGER NOT NULL,
    wsn      INTEGER NOT NULL,                -- 0 = project-wide entry
    date     REAL NOT NULL,
    PRIMARY KEY (table_id, sub_key, wsn)
) WITHOUT ROWID;
CREATE INDEX datechgd_range ON datechgd(table_id, sub_key, date);

CREATE TABLE zones (
    zone_id INTEGER PRIMARY KEY,              -- 1 = the tops zone
    name    TEXT NOT NULL DEFAULT ''
);

CREATE TABLE zone_fields (
    zone_id    INTEGER NOT NULL,
    item_id    INTEGER NOT NULL,
    kind       TEXT NOT NULL DEFAULT 'Z',     -- 'Z' numeric, 'D' date
    name       TEXT NOT NULL DEFAULT '',
    short_text TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (zone_id, item_id)
) WITHOUT ROWID;

CREATE TABLE zdata (
    zone_id INTEGER NOT NULL,
    item_id INTEGER NOT NULL,
    wsn     INTEGER NOT NULL,
    value   REAL,                             -- NULL = no value
    text    TEXT NOT NULL DEFAULT '',
    chgd    REAL NOT NULL DEFAULT 0,          -- change date, 0 = none
    remarks TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (zone_id, item_id, wsn)
) WITHOUT ROWID;
-- The scans read the values of an item changed in a date range through it.
CREATE INDEX zdata_chgd ON zdata(zone_id, item_id, chgd);

CREATE TABLE log_defs (
    lsn  INTEGER PRIMARY KEY,
    name TEXT NOT NULL DEFAULT ''
);

CREATE TABLE log_data (
    lsn     INTEGER NOT NULL,
    wsn     INTEGER NOT NULL,
    field6  INTEGER NOT NULL DEFAULT 0,       -- LOGHDR field 6
    top     REAL,
    base    REAL,
    step    REAL,
    absent  REAL,                             -- the absent-sample value
    samples BLOB,                             -- float64 samples, little-endian, 8 bytes each
    chgd    REAL NOT NULL DEFAULT 0           -- change date, 0 = none
);
CREATE UNIQUE INDEX log_data_key ON log_data(lsn, wsn);
CREATE INDEX log_data_chgd ON log_data(lsn, wsn, chgd);
-- The log scan reads a log's wells changed in a date range through it.
CREATE INDEX log_data_range ON log_data(lsn, chgd, wsn);

CREATE TABLE prod_streams (
    stream_id INTEGER PRIMARY KEY,
    name      TEXT NOT NULL DEFAULT ''
);

CREATE TABLE prod_years (
    wsn       INTEGER NOT NULL,
    stream_id INTEGER NOT NULL,
    year      INTEGER NOT NULL,
    m1 REAL, m2 REAL, m3 REAL, m4 REAL, m5 REAL, m6 REAL,
    m7 REAL, m8 REAL, m9 REAL, m10 REAL, m11 REAL, m12 REAL,  -- NULL = no value
    PRIMARY KEY (wsn, stream_id, year)
) WITHOUT ROWID;

CREATE TABLE prod_chgd (
    wsn       INTEGER NOT NULL,
    stream_id INTEGER NOT NULL,
    chgd      REAL NOT NULL,                  -- change date of the well's monthly production
    PRIMARY KEY (wsn, stream_id)
) WITHOUT ROWID;
CREATE INDEX prod_chgd_stream ON prod_chgd(stream_id, wsn, chgd);
-- The monthly production scan reads a stream's wells changed in a range through it.
CREATE INDEX prod_chgd_range ON prod_chgd(stream_id, chgd);
)SQL";

void BindKey(sqlite3* db, sqlite3_stmt* s, std::int32_t wsn, std::int32_t tableId,
             std::int32_t subKey) {
    if (sqlite3_bind_int(s, 1, tableId) != SQLITE_OK ||
        sqlite3_bind_int(s, 2, subKey) != SQLITE_OK || sqlite3_bind_int(s, 3, wsn) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void RunKeyed(sqlite3* db, const char* sql, std::int32_t wsn, std::int32_t tableId,
              std::int32_t subKey, const double* date) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_finalize(s);
        throw std::runtime_error(msg);
    }
    try {
        BindKey(db, s, wsn, tableId, subKey);
        if (date && sqlite3_bind_double(s, 4, *date) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    } catch (...) {
        sqlite3_finalize(s);
        throw;
    }
    sqlite3_finalize(s);
}

}  // namespace

// The schema history: what each version after 1 added, to the core tables above
// and to the record tables (kovradb_records_schema.h); whatever is not named here
// came with version 1. Adding a table or column in version N: its definition
// where the others are, one row here ({N, "table", nullptr} for a table,
// {N, "table", "column"} for a column of an existing table) and kSchemaVersion = N
// (kovradb_internal.h). A project of an older version then reads the table as
// empty and the column as its default (see schema_versions.h); BuildVersionedSchema
// checks the rows (a later column needs a default when NOT NULL and cannot be a key).
const SchemaHistory& BuiltInSchemaHistory() {
    static const SchemaHistory history{kSchemaVersion,
                                       {
                                           // {2, "table", nullptr},
                                           // {2, "table", "column"},
                                       }};
    return history;
}

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

void CreateCoreTables(sqlite3* db) {
    Exec(db, kCoreSchema);
    const std::string version = std::to_string(ProgramSchemaVersion());
    Exec(db, ("INSERT INTO project_info(key, value) VALUES ('format', 'KOVRA project database'),"
              " ('schema_version', '" + version + "')")
                 .c_str());
    std::string pragmas = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                          "; PRAGMA user_version = " + version + ";";
    Exec(db, pragmas.c_str());
}

void SetDateChangedRow(sqlite3* db, std::int32_t wsn, std::int32_t tableId, std::int32_t subKey,
                       KDate date) {
    RunKeyed(db,
             "INSERT INTO datechgd(table_id, sub_key, wsn, date) VALUES (?1, ?2, ?3, ?4)"
             " ON CONFLICT(table_id, sub_key, wsn) DO UPDATE SET date = excluded.date",
             wsn, tableId, subKey, &date);
}

void RaiseDateChangedRow(sqlite3* db, std::int32_t wsn, std::int32_t tableId, std::int32_t subKey,
                         KDate date) {
    RunKeyed(db,
             "INSERT INTO datechgd(table_id, sub_key, wsn, date) VALUES (?1, ?2, ?3, ?4)"
             " ON CONFLICT(table_id, sub_key, wsn) DO UPDATE SET date = excluded.date"
             " WHERE excluded.date > datechgd.date",
             wsn, tableId, subKey, &date);
}

void ClearDateChangedRow(sqlite3* db, std::int32_t wsn, std::int32_t tableId, std::int32_t subKey) {
    RunKeyed(db, "DELETE FROM datechgd WHERE table_id = ?1 AND sub_key = ?2 AND wsn = ?3", wsn,
             tableId, subKey, nullptr);
}

}  // namespace kovra::detail
