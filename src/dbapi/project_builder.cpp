// Writing side of the project database (see project_builder.h).
#include "project_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "kovradb_internal.h"
#include "output_file.h"
#include "kovradb_records_schema.h"

namespace fs = std::filesystem;

namespace kovra {

// Both names must be the same text, and the build fails otherwise; the database file this builder
// creates is always named by detail::kDatabaseFileName.
static_assert(std::string_view(kProjectDatabaseFileName) ==
              std::string_view(detail::kDatabaseFileName));

namespace {

// Indexes into stmts_, one cached prepared statement per kind of write; kSlotCount sizes the
// vector in the constructor. Each method always passes its own slot with the same SQL, because
// Stmt prepares the text only on a slot's first use and afterwards reuses whatever statement the
// slot holds, ignoring the text given.
enum BuilderSlot : int {
    kAddWell,
    kUpdateWell,
    kHdrDate,
    kLocDate,
    kSurveyDate,
    kDeviated,
    kSetDate,
    kRaiseDate,
    kClearDate,
    kAddZone,
    kAddField,
    kSetZValue,
    kRemoveZValue,
    kAddLog,
    kSetLog,
    kAddStream,
    kSetYear,
    kSetProdDate,
    kSlotCount
};

// Never returns: it throws what followed by SQLite's latest error message for db, or by "no
// database" when db is null.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// SQLite can hand back a handle even when the open fails, so the message is read from it before it
// is closed; a null handle means SQLite could not allocate one, reported as out of memory. The
// busy timeout makes a locked database be retried for up to kBusyTimeoutMs before a statement
// fails with SQLITE_BUSY.
sqlite3* OpenDb(const fs::path& file, int flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open " + file.string() + ": " + msg);
    }
    sqlite3_busy_timeout(db, detail::kBusyTimeoutMs);
    return db;
}

}  // namespace

// Takes ownership of db, which Close later closes. Every slot starts null, so Stmt prepares each
// statement only when it is first needed.
ProjectBuilder::ProjectBuilder(sqlite3* db, fs::path dataDir)
    : db_(db), dataDir_(std::move(dataDir)), stmts_(kSlotCount, nullptr) {}

// The source's handle becomes null and its transaction flag false, so its destructor's Close
// returns at once instead of committing or closing the database this builder now owns.
ProjectBuilder::ProjectBuilder(ProjectBuilder&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)),
      dataDir_(std::move(o.dataDir_)),
      stmts_(std::move(o.stmts_)),
      inTxn_(std::exchange(o.inTxn_, false)),
      import_(o.import_) {}

// Close runs first, which commits any open transaction of this builder and closes its database
// before it takes over the other builder's.
ProjectBuilder& ProjectBuilder::operator=(ProjectBuilder&& o) noexcept {
    if (this != &o) {
        Close();
        db_ = std::exchange(o.db_, nullptr);
        dataDir_ = std::move(o.dataDir_);
        stmts_ = std::move(o.stmts_);
        inTxn_ = std::exchange(o.inTxn_, false);
        import_ = o.import_;
    }
    return *this;
}

ProjectBuilder::~ProjectBuilder() {
    Close();
}

// An open transaction is committed, not rolled back, so writes made since Begin are kept when a
// builder is closed or destroyed; the COMMIT's result is not checked. Statements are finalized
// before the handle is closed. A second call does nothing because db_ is then null.
void ProjectBuilder::Close() {
    if (!db_) return;
    if (inTxn_) {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        inTxn_ = false;
    }
    for (auto*& s : stmts_) {
        if (s) sqlite3_finalize(s);
        s = nullptr;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

// The INI file has CRLF line ends and stores dataDir exactly as given, so a relative data
// directory stays relative in the file.
void ProjectBuilder::WriteProjectIni(const fs::path& iniPath, const fs::path& dataDir) {
    std::string reason;
    if (!files::WriteWholeFile(iniPath, "[PROJDEF]\r\nPublicDir=" + dataDir.string() + "\r\n", {},
                               &reason))
        throw std::runtime_error("cannot write project INI file " + iniPath.string() + " (" +
                                 reason + ")");
}

ProjectBuilder ProjectBuilder::Create(const fs::path& iniPath, const fs::path& dataDir) {
    // A relative data directory is taken from the INI file's folder, e.g. INI /p/a.ini with data
    // gives /p/data. The database is created before the INI is written, so a failed create leaves
    // no INI file; a failed INI write leaves the new database on disk.
    fs::path dir = dataDir.is_relative() ? iniPath.parent_path() / dataDir : dataDir;
    ProjectBuilder b = CreateInDirectory(dir);
    WriteProjectIni(iniPath, dataDir);
    return b;
}

ProjectBuilder ProjectBuilder::CreateInDirectory(const fs::path& dataDir) {
    std::error_code ec;
    // The error code is ignored on purpose here; is_directory below decides, which also accepts a
    // directory that already existed.
    fs::create_directories(dataDir, ec);
    if (!fs::is_directory(dataDir))
        throw std::runtime_error("cannot create data directory " + dataDir.string());
    fs::path file = dataDir / detail::kDatabaseFileName;
    // An existing database file is refused rather than opened, so Create never writes over an
    // earlier project.
    if (fs::exists(file, ec)) throw std::runtime_error("project database exists: " + file.string());
    sqlite3* db = OpenDb(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // The builder owns the handle before any statement runs, so if the table setup throws, its
    // destructor closes the database; inTxn_ is still false then, so Close does not commit the
    // open BEGIN.
    ProjectBuilder b(db, fs::absolute(dataDir));
    // WAL journal mode is stored in the database file, while synchronous is a setting of this
    // connection only. The tables are created inside a single transaction.
    detail::Exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    detail::Exec(db, "BEGIN");
    detail::CreateCoreTables(db);
    detail::CreateRecordTables(db);
    detail::Exec(db, "COMMIT");
    return b;
}

ProjectBuilder ProjectBuilder::OpenExisting(const fs::path& dataDir) {
    fs::path file = dataDir / detail::kDatabaseFileName;
    if (!fs::is_regular_file(file))
        throw std::runtime_error("no project database in " + dataDir.string());
    // Opened without SQLITE_OPEN_CREATE, so a file that vanishes after the check is not made anew.
    // synchronous is set again because it does not persist from one connection to the next.
    sqlite3* db = OpenDb(file, SQLITE_OPEN_READWRITE);
    ProjectBuilder b(db, fs::absolute(dataDir));
    detail::Exec(db, "PRAGMA synchronous = NORMAL;");
    return b;
}

// Reset and cleared bindings make any parameter a method leaves unbound NULL. If prepare fails,
// SQLite leaves the slot null, so the next call tries to prepare again.
sqlite3_stmt* ProjectBuilder::Stmt(int slot, const char* sql) {
    if (!db_) throw std::runtime_error("project builder is closed");
    sqlite3_stmt*& s = stmts_[static_cast<std::size_t>(slot)];
    if (!s) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            Fail(db_, "prepare");
    } else {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    return s;
}

// The error text is read before the reset. SQLITE_ROW counts as success, but only the first row is
// stepped; the reset afterwards releases the statement so it can be bound again.
void ProjectBuilder::Step(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::string msg = sqlite3_errmsg(db_);
        sqlite3_reset(s);
        throw std::runtime_error(msg);
    }
    sqlite3_reset(s);
}

// ---- transactions ----

void ProjectBuilder::Begin() {
    // Transactions do not nest: a second Begin is ignored and one Commit ends the lot. Writes made
    // outside Begin are committed one statement at a time.
    if (inTxn_) return;
    detail::Exec(db_, "BEGIN");
    inTxn_ = true;
}

void ProjectBuilder::Commit() {
    if (!inTxn_) return;
    detail::Exec(db_, "COMMIT");
    inTxn_ = false;
}

void ProjectBuilder::Rollback() {
    if (!inTxn_) return;
    detail::Exec(db_, "ROLLBACK");
    inTxn_ = false;
}

// ---- wells ----

namespace {
// Parameter layout shared by AddWell and UpdateWell: ?1 the WSN, ?2 to ?14 the 13 texts in the
// array's order, ?15 and ?16 the datum ids, ?17 the date. The array's order must match the column
// order of both statements.
void BindHeader(sqlite3_stmt* s, const WellHeader& h, KDate date) {
    sqlite3_bind_int(s, 1, h.wsn);
    const std::string* texts[] = {&h.wellId,    &h.name1,     &h.name2,  &h.name3,  &h.symbol,
                                  &h.operator1, &h.operator2, &h.lease1, &h.lease2, &h.field,
                                  &h.fmAtTd,    &h.prodFm,    &h.remarks};
    for (int i = 0; i < 13; ++i)
        detail::BindText(s, i + 2, *texts[i]);
    sqlite3_bind_int(s, 15, h.datumZoneId);
    sqlite3_bind_int(s, 16, h.datumItemId);
    sqlite3_bind_double(s, 17, date);
}
}  // namespace

void ProjectBuilder::AddWell(const WellHeader& h, KDate headerChangeDate) {
    // WSN 0 is the key of the project-wide rows that RaiseProjectWide writes to datechgd.
    if (h.wsn == 0) throw std::runtime_error("WSN 0 is reserved for project-wide entries");
    sqlite3_stmt* s = Stmt(kAddWell,
                           "INSERT INTO wells(wsn, well_id, name1, name2, name3, symbol, operator1,"
                           " operator2, lease1, lease2, field, fm_at_td, prod_fm, remarks,"
                           " datum_zone_id, datum_item_id, hdr_chgd)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14,"
                           " ?15, ?16, ?17)");
    BindHeader(s, h, headerChangeDate);
    Step(s);
}

void ProjectBuilder::UpdateWell(const WellHeader& h, KDate headerChangeDate) {
    sqlite3_stmt* s =
        Stmt(kUpdateWell,
             "UPDATE wells SET well_id = ?2, name1 = ?3, name2 = ?4, name3 = ?5,"
             " symbol = ?6, operator1 = ?7, operator2 = ?8, lease1 = ?9, lease2 = ?10,"
             " field = ?11, fm_at_td = ?12, prod_fm = ?13, remarks = ?14,"
             " datum_zone_id = ?15, datum_item_id = ?16, hdr_chgd = ?17 WHERE wsn = ?1");
    BindHeader(s, h, headerChangeDate);
    Step(s);
    // No changed row means no well has this WSN; the update itself succeeds, so this check is what
    // reports the missing well.
    if (sqlite3_changes(db_) == 0) throw std::runtime_error("no well " + std::to_string(h.wsn));
}

namespace {
// An empty optional is stored as NULL, not as a date.
void BindOptionalDate(sqlite3_stmt* s, int i, std::optional<KDate> d) {
    if (d)
        sqlite3_bind_double(s, i, *d);
    else
        sqlite3_bind_null(s, i);
}
}  // namespace

void ProjectBuilder::SetHeaderChangeDate(std::int32_t wsn, KDate date) {
    sqlite3_stmt* s = Stmt(kHdrDate, "UPDATE wells SET hdr_chgd = ?2 WHERE wsn = ?1");
    sqlite3_bind_int(s, 1, wsn);
    sqlite3_bind_double(s, 2, date);
    Step(s);
    if (sqlite3_changes(db_) == 0) throw std::runtime_error("no well " + std::to_string(wsn));
}

void ProjectBuilder::SetLocationChangeDate(std::int32_t wsn, std::optional<KDate> date) {
    sqlite3_stmt* s = Stmt(kLocDate, "UPDATE wells SET loc_chgd = ?2 WHERE wsn = ?1");
    sqlite3_bind_int(s, 1, wsn);
    BindOptionalDate(s, 2, date);
    Step(s);
    if (sqlite3_changes(db_) == 0) throw std::runtime_error("no well " + std::to_string(wsn));
}

void ProjectBuilder::SetSurveyChangeDate(std::int32_t wsn, std::optional<KDate> date) {
    sqlite3_stmt* s = Stmt(kSurveyDate, "UPDATE wells SET survey_chgd = ?2 WHERE wsn = ?1");
    sqlite3_bind_int(s, 1, wsn);
    BindOptionalDate(s, 2, date);
    Step(s);
    if (sqlite3_changes(db_) == 0) throw std::runtime_error("no well " + std::to_string(wsn));
}

void ProjectBuilder::SetDeviated(std::int32_t wsn, bool deviated) {
    sqlite3_stmt* s = Stmt(kDeviated, "UPDATE wells SET deviated = ?2 WHERE wsn = ?1");
    sqlite3_bind_int(s, 1, wsn);
    sqlite3_bind_int(s, 2, deviated ? 1 : 0);
    Step(s);
    if (sqlite3_changes(db_) == 0) throw std::runtime_error("no well " + std::to_string(wsn));
}

// Each delete is prepared, run once and finalized rather than cached in a slot. An unknown WSN
// deletes nothing and raises no error. Outside Begin each delete commits on its own, so a failure
// part-way leaves the earlier deletes done.
void ProjectBuilder::DeleteWell(std::int32_t wsn) {
    static const char* const kDeletes[] = {
        "DELETE FROM zdata WHERE wsn = ?1",      "DELETE FROM log_data WHERE wsn = ?1",
        "DELETE FROM prod_years WHERE wsn = ?1", "DELETE FROM prod_chgd WHERE wsn = ?1",
        "DELETE FROM datechgd WHERE wsn = ?1",   "DELETE FROM wells WHERE wsn = ?1",
    };
    if (wsn == 0) return;
    // The well's records (locations, surveys, casing, tests, ...) go first, so a
    // WSN used again later never brings back the old well's data.
    detail::rec::DeleteWellRecordRows(db_, wsn);
    for (const char* sql : kDeletes) {
        sqlite3_stmt* s = nullptr;
        // On a failed prepare SQLite leaves the statement null, and finalizing null does nothing.
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            Fail(db_, "delete well");
        }
        sqlite3_bind_int(s, 1, wsn);
        int rc = sqlite3_step(s);
        sqlite3_finalize(s);
        if (rc != SQLITE_DONE) Fail(db_, "delete well");
    }
}

// ---- datechgd ----

void ProjectBuilder::SetDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey,
                                    KDate date) {
    // Upsert: the last date written wins, even if it is older than the stored one, unlike
    // RaiseProjectWide.
    sqlite3_stmt* s =
        Stmt(kSetDate,
             "INSERT INTO datechgd(table_id, sub_key, wsn, date) VALUES (?1, ?2, ?3, ?4)"
             " ON CONFLICT(table_id, sub_key, wsn) DO UPDATE SET date = excluded.date");
    sqlite3_bind_int(s, 1, tableId);
    sqlite3_bind_int(s, 2, subKey);
    sqlite3_bind_int(s, 3, wsn);
    sqlite3_bind_double(s, 4, date);
    Step(s);
}

// Deleting a row that is not there is not an error.
void ProjectBuilder::ClearDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey) {
    sqlite3_stmt* s =
        Stmt(kClearDate, "DELETE FROM datechgd WHERE table_id = ?1 AND sub_key = ?2 AND wsn = ?3");
    sqlite3_bind_int(s, 1, tableId);
    sqlite3_bind_int(s, 2, subKey);
    sqlite3_bind_int(s, 3, wsn);
    Step(s);
}

// Keeps the latest date in the row with WSN 0: with 45000 stored, 44990 changes nothing and 45010
// replaces it. Nothing is written in import mode or for a zero date.
void ProjectBuilder::RaiseProjectWide(std::int32_t tableId, std::int32_t subKey, KDate date) {
    if (import_ || date == 0) return;
    sqlite3_stmt* s =
        Stmt(kRaiseDate,
             "INSERT INTO datechgd(table_id, sub_key, wsn, date) VALUES (?1, ?2, 0, ?3)"
             " ON CONFLICT(table_id, sub_key, wsn) DO UPDATE SET date = excluded.date"
             " WHERE excluded.date > datechgd.date");
    sqlite3_bind_int(s, 1, tableId);
    sqlite3_bind_int(s, 2, subKey);
    sqlite3_bind_double(s, 3, date);
    Step(s);
}

// ---- zones ----

void ProjectBuilder::AddZone(std::int32_t zoneId, const std::string& name) {
    sqlite3_stmt* s = Stmt(kAddZone, "INSERT INTO zones(zone_id, name) VALUES (?1, ?2)");
    sqlite3_bind_int(s, 1, zoneId);
    detail::BindText(s, 2, name);
    Step(s);
}

void ProjectBuilder::AddZoneField(std::int32_t zoneId, std::int32_t itemId, char kind,
                                  const std::string& name, const std::string& shortText) {
    sqlite3_stmt* s = Stmt(kAddField,
                           "INSERT INTO zone_fields(zone_id, item_id, kind, name, short_text)"
                           " VALUES (?1, ?2, ?3, ?4, ?5)");
    sqlite3_bind_int(s, 1, zoneId);
    sqlite3_bind_int(s, 2, itemId);
    // The kind is stored as one-character text.
    detail::BindText(s, 3, std::string(1, kind));
    detail::BindText(s, 4, name);
    detail::BindText(s, 5, shortText);
    Step(s);
}

void ProjectBuilder::SetZoneValue(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn,
                                  const ZoneValue& v, KDate changeDate) {
    // INSERT OR REPLACE overwrites the row that has the same key, then the project-wide date is
    // raised for the item, under TopsItem for the Tops zone and ZoneItem for every other zone.
    sqlite3_stmt* s = Stmt(kSetZValue,
                           "INSERT OR REPLACE INTO zdata(zone_id, item_id, wsn, value, text, chgd,"
                           " remarks) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    sqlite3_bind_int(s, 1, zoneId);
    sqlite3_bind_int(s, 2, itemId);
    sqlite3_bind_int(s, 3, wsn);
    detail::BindNumber(s, 4, v.value);
    detail::BindText(s, 5, v.text);
    sqlite3_bind_double(s, 6, changeDate);
    detail::BindText(s, 7, v.remarks);
    Step(s);
    RaiseProjectWide(zoneId == ZoneId::Tops ? TableId::TopsItem : TableId::ZoneItem, itemId,
                     changeDate);
}

// The stored change dates are left as they are when a value is removed.
void ProjectBuilder::RemoveZoneValue(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn) {
    sqlite3_stmt* s =
        Stmt(kRemoveZValue, "DELETE FROM zdata WHERE zone_id = ?1 AND item_id = ?2 AND wsn = ?3");
    sqlite3_bind_int(s, 1, zoneId);
    sqlite3_bind_int(s, 2, itemId);
    sqlite3_bind_int(s, 3, wsn);
    Step(s);
}

// ---- logs ----

void ProjectBuilder::AddLog(std::int32_t lsn, const std::string& name) {
    sqlite3_stmt* s = Stmt(kAddLog, "INSERT INTO log_defs(lsn, name) VALUES (?1, ?2)");
    sqlite3_bind_int(s, 1, lsn);
    detail::BindText(s, 2, name);
    Step(s);
}

void ProjectBuilder::SetLogData(std::int32_t wsn, std::int32_t lsn, const LogData& d,
                                KDate changeDate) {
    // The upsert keeps the row of the (lsn, wsn) pair and overwrites all its other columns with
    // the new values.
    sqlite3_stmt* s =
        Stmt(kSetLog,
             "INSERT INTO log_data(lsn, wsn, field6, top, base, step, absent, samples,"
             " chgd) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"
             " ON CONFLICT(lsn, wsn) DO UPDATE SET field6 = excluded.field6,"
             " top = excluded.top, base = excluded.base, step = excluded.step,"
             " absent = excluded.absent, samples = excluded.samples,"
             " chgd = excluded.chgd");
    sqlite3_bind_int(s, 1, lsn);
    sqlite3_bind_int(s, 2, wsn);
    sqlite3_bind_int(s, 3, d.field6);
    detail::BindNumber(s, 4, d.top);
    detail::BindNumber(s, 5, d.base);
    detail::BindNumber(s, 6, d.step);
    detail::BindNumber(s, 7, d.absent);
    // Samples as float64 in the machine's byte order (little-endian on every
    // platform we build for).
    sqlite3_bind_blob64(s, 8, d.samples.data(), d.samples.size() * sizeof(double), SQLITE_STATIC);
    sqlite3_bind_double(s, 9, changeDate);
    Step(s);
    // The raise is keyed by the log's LSN, so the project-wide row for a log reflects the newest
    // change among all wells.
    RaiseProjectWide(TableId::Log, lsn, changeDate);
}

// ---- monthly production ----

void ProjectBuilder::AddProdStream(std::int32_t streamId, const std::string& name) {
    sqlite3_stmt* s = Stmt(kAddStream, "INSERT INTO prod_streams(stream_id, name) VALUES (?1, ?2)");
    sqlite3_bind_int(s, 1, streamId);
    detail::BindText(s, 2, name);
    Step(s);
}

void ProjectBuilder::SetProdYear(std::int32_t wsn, std::int32_t streamId, std::int32_t year,
                                 const ProdMonths& months, KDate changeDate) {
    sqlite3_stmt* s = Stmt(kSetYear,
                           "INSERT OR REPLACE INTO prod_years(wsn, stream_id, year, m1, m2, m3, m4,"
                           " m5, m6, m7, m8, m9, m10, m11, m12) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7,"
                           " ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    sqlite3_bind_int(s, 1, wsn);
    sqlite3_bind_int(s, 2, streamId);
    sqlite3_bind_int(s, 3, year);
    // Month index m goes to parameter ?4+m, e.g. index 0 to ?4 and index 11 to ?15; a month at or
    // below -NullValue is stored as NULL.
    for (int m = 0; m < 12; ++m) {
        if (months[m] <= -NullValue)
            sqlite3_bind_null(s, 4 + m);
        else
            sqlite3_bind_double(s, 4 + m, months[m]);
    }
    Step(s);
    // Each year written also sets the per-well, per-stream change date; no project-wide date is
    // raised for production.
    SetProdChangeDate(wsn, streamId, changeDate);
}

// INSERT OR REPLACE sets the date whether it is newer or older than the stored one.
void ProjectBuilder::SetProdChangeDate(std::int32_t wsn, std::int32_t streamId, KDate date) {
    sqlite3_stmt* s = Stmt(
        kSetProdDate, "INSERT OR REPLACE INTO prod_chgd(wsn, stream_id, chgd) VALUES (?1, ?2, ?3)");
    sqlite3_bind_int(s, 1, wsn);
    sqlite3_bind_int(s, 2, streamId);
    sqlite3_bind_double(s, 3, date);
    Step(s);
}

}  // namespace kovra
