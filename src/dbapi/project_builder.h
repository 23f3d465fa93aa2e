// Writing side of the project database: creates KOVRA projects and adds or edits
// their well data. Used by tests, the sample project generator and benchmarks.
//
// A project is a project INI file whose [PROJDEF] PublicDir names the data
// directory, and one SQLite database file (kDatabaseFileName) in that directory.
//
// Change dates. Every edit takes the date it happened (days since 1899-12-30,
// time of day as fraction) and keeps the change dates as an editing application
// would:
//  - header edits set the well's header change date;
//  - zone data edits set the value's change date and raise the project-wide
//    datechgd entry (WSN 0, TableId::TopsItem for items of the tops zone,
//    TableId::ZoneItem for other zones, sub-key = item id) to that date when it
//    is later;
//  - log data edits set the well's log change date and raise (0, TableId::Log, LSN);
//  - monthly production edits set the well's stream change date.
// In import mode (SetImportMode(true)) the project-wide entries are left alone,
// as a bulk import does; the date table population fills them later.
// Editors of the other record kinds (casing = TableId::Casing, ...) set the per-well
// datechgd entry with SetDateChanged.
//
// Errors (a file that cannot be created, a constraint broken, an unknown well)
// throw std::runtime_error with the database's message.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_tables.h"
#include "kovradb_types.h"

namespace kovra {

// The database file inside a project's data directory.
inline constexpr const char* kProjectDatabaseFileName = "kovra.db";

// The header fields of a well (the well record's texts and datum ids). Texts
// longer than their record field are stored whole and cut when read.
struct WellHeader {
    std::int32_t wsn = 0;
    std::string wellId;  // WELL field 1
    std::string name1;   // WELLNAME field 1
    std::string name2;   // WELLNAME field 2
    std::string name3;   // WELLNAME field 3
    std::string symbol;
    std::string operator1, operator2;
    std::string lease1, lease2;
    std::string field;
    std::string fmAtTd;
    std::string prodFm;
    std::int32_t datumZoneId = 0;
    std::int32_t datumItemId = 0;  // also the datum kind: 3 GR, 2 DF, other KB
    std::string remarks;
};

// One zone data value of a well.
struct ZoneValue {
    double value = NullValue;  // NullValue = no value
    std::string text;          // short text (8 characters fit the record)
    std::string remarks;
};

// One well's data of one log.
struct LogData {
    std::int32_t field6 = 0;  // LOGHDR field 6
    double top = 0, base = 0, step = 0;
    double absent = -999.25;  // absent-sample value
    std::vector<double> samples;
};

// Twelve months of production; -NullValue (-1e30) = no value for the month.
using ProdMonths = std::array<double, 12>;

class ProjectBuilder {
  public:
    // Creates a new project: the INI file at iniPath with [PROJDEF] PublicDir =
    // dataDir as given (a relative dataDir is taken relative to the INI file's
    // folder), the data directory when missing, and the database with the whole
    // schema. Fails when the database file exists already.
    static ProjectBuilder Create(const std::filesystem::path& iniPath,
                                 const std::filesystem::path& dataDir);
    // Creates only a database with the whole schema in dataDir (no INI file).
    static ProjectBuilder CreateInDirectory(const std::filesystem::path& dataDir);
    // Opens an existing project's database (in dataDir) for editing.
    static ProjectBuilder OpenExisting(const std::filesystem::path& dataDir);

    ProjectBuilder(ProjectBuilder&& other) noexcept;
    ProjectBuilder& operator=(ProjectBuilder&& other) noexcept;
    ProjectBuilder(const ProjectBuilder&) = delete;
    ProjectBuilder& operator=(const ProjectBuilder&) = delete;
    ~ProjectBuilder();  // commits an open transaction, closes the database

    sqlite3* Db() const { return db_; }
    const std::filesystem::path& DataDir() const { return dataDir_; }
    std::filesystem::path DatabasePath() const { return dataDir_ / kProjectDatabaseFileName; }
    // Closes the database now (the destructor does nothing more).
    void Close();

    // ---- transactions for bulk building ----
    void Begin();
    void Commit();
    void Rollback();
    bool InTransaction() const { return inTxn_; }

    // In import mode edits leave the project-wide datechgd entries alone.
    void SetImportMode(bool import) { import_ = import; }
    bool ImportMode() const { return import_; }

    // ---- wells ----
    // Adds a well (fails when the WSN exists) with its header change date.
    void AddWell(const WellHeader& header, KDate headerChangeDate);
    // Replaces every header field of an existing well and sets the header change date.
    void UpdateWell(const WellHeader& header, KDate headerChangeDate);
    void SetHeaderChangeDate(std::int32_t wsn, KDate date);
    // std::nullopt: the well has no location change date.
    void SetLocationChangeDate(std::int32_t wsn, std::optional<KDate> date);
    void SetSurveyChangeDate(std::int32_t wsn, std::optional<KDate> date);
    void SetDeviated(std::int32_t wsn, bool deviated);
    // Removes a well with its zone data, log data, production and datechgd entries.
    void DeleteWell(std::int32_t wsn);

    // ---- datechgd entries, set explicitly ----
    void SetDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey, KDate date);
    void ClearDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey);

    // ---- zones (zone 1 = tops) ----
    void AddZone(std::int32_t zoneId, const std::string& name);
    // kind: 'Z' numeric, 'D' date, others write no value.
    void AddZoneField(std::int32_t zoneId, std::int32_t itemId, char kind, const std::string& name,
                      const std::string& shortText);
    // Sets a well's value of an item (adds or replaces) with its change date and
    // raises the project-wide entry unless in import mode.
    void SetZoneValue(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn,
                      const ZoneValue& value, KDate changeDate);
    // Removes a well's value of an item (the well then no longer holds the item).
    void RemoveZoneValue(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn);

    // ---- logs ----
    void AddLog(std::int32_t lsn, const std::string& name);
    // Sets a well's data of a log (adds or replaces) with its change date and
    // raises (0, 25, LSN) unless in import mode.
    void SetLogData(std::int32_t wsn, std::int32_t lsn, const LogData& data, KDate changeDate);

    // ---- monthly production ----
    void AddProdStream(std::int32_t streamId, const std::string& name);
    // Sets one year of a well's stream (adds or replaces) and the well's stream change date.
    void SetProdYear(std::int32_t wsn, std::int32_t streamId, std::int32_t year,
                     const ProdMonths& months, KDate changeDate);
    // Sets the well's stream change date alone.
    void SetProdChangeDate(std::int32_t wsn, std::int32_t streamId, KDate date);

    // Writes a project INI file naming dataDir as PublicDir (CR LF line ends).
    static void WriteProjectIni(const std::filesystem::path& iniPath,
                                const std::filesystem::path& dataDir);

  private:
    ProjectBuilder(sqlite3* db, std::filesystem::path dataDir);
    sqlite3_stmt* Stmt(int slot, const char* sql);
    void Step(sqlite3_stmt* s);
    void RaiseProjectWide(std::int32_t tableId, std::int32_t subKey, KDate date);

    sqlite3* db_ = nullptr;
    std::filesystem::path dataDir_;
    std::vector<sqlite3_stmt*> stmts_;
    bool inTxn_ = false;
    bool import_ = false;
};

}  // namespace kovra
