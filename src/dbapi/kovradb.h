// Project database library: the entry points the scanner, the export and the
// date table population call. Every call works on the one open project.
//
// Conventions: integers, WSNs, LSNs and ids are signed 32-bit; dates are days
// since 1899-12-30 with the time of day as fraction (0 = no date); Booleans are
// one byte (0 = false); texts are NUL-terminated 8-bit text. Lists fill a
// caller-allocated array up to the given capacity and return the count;
// records fill a caller-allocated buffer of full record size (see
// kovradb_types.h for every size and offset).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kovra {

using KBool = std::uint8_t;  // one-byte Boolean: 0 false, anything else true
using KDate = double;        // days since 1899-12-30, fraction = time of day
using WindowHandle = void*;  // owner window of the confirmation boxes

// Result codes of KOVRA_Open.
enum KovraOpenResult : std::int32_t {
    KOVRA_OK = 0,
    KOVRA_ERR_NOT_INITIALIZED = 1,  // KOVRA_Init was not called
    KOVRA_ERR_ALREADY_OPEN = 2,     // a project is open already
    KOVRA_ERR_NO_DIRECTORY = 3,     // the data directory does not exist
    KOVRA_ERR_NO_DATABASE = 4,      // the directory holds no project database file
    KOVRA_ERR_NOT_KOVRA = 5,  // the file is not a KOVRA project database (not SQLite, wrong schema)
    KOVRA_ERR_SCHEMA_VERSION = 6,  // a KOVRA database of no schema version (below 1)
    KOVRA_ERR_CANNOT_OPEN = 7,     // the database exists but cannot be opened (locked, unreadable)
    KOVRA_ERR_DAMAGED = 8,         // an SQLite database that is damaged (truncated, corrupt pages)
    KOVRA_ERR_SCHEMA = 9,     // a KOVRA database lacking a table or column of its own schema
                              // version (those of later versions read as empty)
    KOVRA_ERR_BUSY = 10,      // locked by another connection past the wait for the lock
    KOVRA_ERR_PATH_TOO_LONG = 11,  // the database file's path is longer than SQLite accepts
    KOVRA_ERR_SERVER_UNREACHABLE = 12,  // no database server answers at the connection's address
    KOVRA_ERR_LOGIN = 13,               // the server refused the login (user, password, access)
    KOVRA_ERR_NO_SCHEMA = 14,           // the server's database has no schema of the given name
    KOVRA_ERR_PASSWORD_IN_INI = 15,     // the connection string holds a secret (password, ...)
    KOVRA_ERR_NO_SERVER_DATABASE = 16,  // the server has no database of the string's dbname
    KOVRA_ERR_BAD_CONNINFO = 17,        // the connection string is not valid
    KOVRA_ERR_TLS_REFUSED = 18,         // the server refused the string's TLS mode (sslmode)
    KOVRA_ERR_SCHEMA_DENIED = 19,       // the login may not use the project's schema
    KOVRA_ERR_SERVER_TIMEOUT = 20,      // a request of the open timed out (statement timeout,
                                        // or no answer within the reply timeout)
    KOVRA_ERR_NEWER_SCHEMA = 21,        // a KOVRA database of a newer schema version than
                                        // the library reads (KOVRA_OpenFailureDetail names both)
};

// One line of text for each KovraOpenResult saying why the open failed
// ("the project database is damaged"); a text for unknown codes too. Never null.
const char* KOVRA_OpenResultText(std::int32_t code);

// Kinds of the kept database error of the open project.
enum KovraDbError : std::int32_t {
    KOVRA_DB_OK = 0,     // no error since the open (or the last KOVRA_ClearError)
    KOVRA_DB_ERROR = 1,  // a statement failed: damaged file, altered schema, I/O error,
                         // failed write or commit
    KOVRA_DB_BUSY = 2,   // another connection kept the database locked past the wait
};

// ---- start, open, close, stop ----
void KOVRA_Init(WindowHandle mainWindow, const char* text);
std::int32_t KOVRA_Open(const char* projectPath);
// Opens a project whose database is on a PostgreSQL server: dataDir is the
// project's data directory (where the change file and the .kov go; it becomes
// the current directory as with KOVRA_Open), conninfo a libpq connection string
// or "service=NAME", schema the schema that holds the project's tables ("kovra"
// when null or empty). A connection string that gives a value to any option
// libpq marks as secret (password, sslpassword, ...) is refused
// (KOVRA_ERR_PASSWORD_IN_INI) before connecting: secrets belong in the user's
// password file or service file. TLS settings of the connection string are
// passed to the server as given. Without connect_timeout in the string the
// connect waits 10 s at most; every request waits for its answer up to the
// store's reply timeout (90 s), after which the connection fails for good.
std::int32_t KOVRA_OpenServer(const char* dataDir, const char* conninfo, const char* schema);
// The server's (or its client library's) own message about the last failed
// KOVRA_OpenServer, on one line (line breaks and tabs as blanks); empty after a
// success or another failure. Never null.
const char* KOVRA_OpenServerMessage();
// What the library found about the last failed open of either store beyond its
// code, on one line: the table or column a schema check missed, or the project's
// and the library's schema versions; empty when there is nothing to add. Never null.
const char* KOVRA_OpenFailureDetail();
void SVSetPublicDir();
void KOVRA_Close();
void KOVRA_Term();

// ---- database errors and the read transaction ----
// The first database error met by the entry points since the project was opened
// or the error was last cleared (a statement that did not prepare, a step that
// gave neither a row nor its end, a failed write or commit). Entry points that
// meet one answer "nothing" (0, false, an empty record), so a caller that needs
// to tell "no data" from "could not read" asks here. Returns the KovraDbError
// kind (KOVRA_DB_OK when there is none or no project is open); message, when
// given, receives SQLite's message and file the database file's path, each
// NUL-terminated and cut to its size. The check with null buffers is cheap.
std::int32_t KOVRA_LastError(char* message, std::int32_t messageSize, char* file,
                             std::int32_t fileSize);
void KOVRA_ClearError();
// Begins a read transaction: every entry point until KOVRA_EndRead reads the
// same state of the database, whatever other connections commit meanwhile, and
// a writer cannot lock readers out halfway. Waits for a lock held by another
// connection up to the busy wait (30 s). Returns KOVRA_DB_OK when it began,
// else the kind of the kept error. Not for the date table population, whose
// writes take their own transactions (SVDBStartTransaction).
std::int32_t KOVRA_BeginRead();
// Ends the read transaction (nothing when none is open). KOVRA_Close ends it too.
void KOVRA_EndRead();

// ---- checks of the open project's database ----
// A change-date column holding values that are not numbers (texts or blobs, which
// only writers other than this library can store in an SQLite project's REAL
// columns) and how many rows hold them. The scans' ranged reads never see them.
struct NonNumericDates {
    std::string table;
    std::string column;
    std::int64_t rows;
};
// The change-date columns of the open project that hold values that are not
// numbers, one entry per column, each found through the column's change-date
// index (one seek per group of the index). Returns the number of entries written
// to `out` (replacing what it held), or -1 when a read failed (the error is kept,
// see KOVRA_LastError) or no project is open. A server project keeps its dates as
// numbers only: always 0 there.
std::int32_t KOVRA_FindNonNumericDates(std::vector<NonNumericDates>* out);

// Results of KOVRA_CheckDatabase.
enum KovraCheckResult : std::int32_t {
    KOVRA_CHECK_OK = 0,                // the database file passed
    KOVRA_CHECK_FAILED = 1,            // damage found, or the file could not be checked
    KOVRA_CHECK_NOTHING_TO_CHECK = 2,  // a server project: its server keeps its files
    KOVRA_CHECK_NOT_OPEN = -1,         // no project is open
};
// Runs SQLite's quick check of the open project's database file: every page of
// every table and index read and its structure checked (without comparing the
// indexes with their tables). message, when given, receives the first problem on
// one line (NUL-terminated, cut to its size). It reads the whole file: its cost
// grows with the database's size.
std::int32_t KOVRA_CheckDatabase(char* message, std::int32_t messageSize);

// ---- reads for scans over many wells ----
// A well and a change date of its data.
struct WellDate {
    std::int32_t wsn;
    KDate date;
};
// One changed value of a zone item: the well and the value's change date.
using ZDataChange = WellDate;
// The values of one zone item whose change date can lie between fromDay and
// thruDay (whole days, both included, as the scans count a change: the date
// truncated to whole days), in ascending WSN order, from one ranged read of
// the item. The caller applies its exact test to each date; values dated
// outside the range are never delivered, nor values without a date (0). Returns
// the number of rows written to `out` (replacing what it held), or -1 when the
// read failed (the error is kept, see KOVRA_LastError). Projects whose database
// has the change date index of zone data are read through it; older ones read
// the item's rows and are answered the same.
std::int32_t KOVRA_ZDataChangesInRange(std::int32_t zoneId, std::int32_t itemId, KDate fromDay,
                                       KDate thruDay, std::vector<ZDataChange>* out);
// The same for the other data the scans read well by well, each from one ranged
// read (through its index where the project has it), in ascending WSN order,
// -1 when the read failed; the caller applies its exact test:
// - the deviated wells whose survey change date (0 when it has none) can have its
//   whole day between fromDate and thruDate (taken with their times of day);
std::int32_t KOVRA_SurveyChangesInRange(KDate fromDate, KDate thruDate, std::vector<WellDate>* out);
// - the wells with data of the log whose change date can lie between fromDay and
//   thruDay (whole days), never undated ones;
std::int32_t KOVRA_LogChangesInRange(std::int32_t lsn, KDate fromDay, KDate thruDay,
                                     std::vector<WellDate>* out);
// - the wells with monthly production of the stream whose change date can have its
//   whole day between fromDate and thruDate, never undated ones.
std::int32_t KOVRA_ProdChangesInRange(std::int32_t streamId, KDate fromDate, KDate thruDate,
                                      std::vector<WellDate>* out);
// - the entries of a datechgd table id and sub-key (any WSN) whose date can have
//   its whole day between fromDate and thruDate;
std::int32_t KOVRA_DatesChangedInRange(std::int32_t tableId, std::int32_t subKey, KDate fromDate,
                                       KDate thruDate, std::vector<WellDate>* out);
// - the wells with a location change date whose whole day can lie between
//   fromDate and thruDate (wells without a location date never);
std::int32_t KOVRA_LocationChangesInRange(KDate fromDate, KDate thruDate,
                                          std::vector<WellDate>* out);
// - the wells whose header change date (0 when it has none) can have its whole
//   day between fromDate and thruDate.
std::int32_t KOVRA_HeaderChangesInRange(KDate fromDate, KDate thruDate, std::vector<WellDate>* out);
// The change date of a well's header (the well record's change date) without
// filling the record: 0 when it has none or there is no such well.
KDate KOVRA_GetWellChangeDate(std::int32_t wsn);

// ---- lists ----
// kind 1 = all wells of the project (other kinds: 0).
std::int32_t SVDBGetWSNCount(std::int32_t kind);
// Ascending WSN order; writes at most the count SVDBGetWSNCount(1) last reported.
std::int32_t SVDBGetWSNListC(std::int32_t* wells);
// WSN list file: one WSN per line, blank lines ignored, file order kept, a repeated
// WSN taken once. A file with any other line (junk, WSN 0, out of range) yields 0.
// wells == nullptr counts. A relative path is taken from the directory that was
// current when the open project was opened.
std::int32_t SVLoadWSNList(const char* path, std::int32_t capacity, std::int32_t* wells,
                           std::int32_t flags);
std::int32_t SVDBGetZoneList(std::int32_t capacity, std::int32_t selector, std::int32_t* zones);
std::int32_t SVDBGetZoneFieldList(std::int32_t zoneId, std::int32_t capacity, std::int32_t* items);
std::int32_t SVDBLogGetLSNList(std::int32_t capacity, std::int32_t* lsns);
std::int32_t SVDBMoProdGetIDList(std::int32_t capacity, std::int32_t* streams);
std::int32_t SVDBMoProdGetYearList(std::int32_t wsn, std::int32_t streamId, std::int32_t capacity,
                                   std::int32_t* years);

// ---- bulk date-range queries ----
// kind 1 = well headers, 2 = locations. A date is in range when, truncated to whole
// days, it is >= fromDate and <= thruDate (as given, with their time of day); datechgd
// entries must also not truncate to 0. Ascending WSN order, at most capacity wells.
std::int32_t SVDBQueryDataModifiedByDate(std::int32_t kind, std::int32_t capacity, KDate fromDate,
                                         KDate thruDate, std::int32_t* wells, std::int32_t arg6,
                                         std::int32_t arg7);
std::int32_t SVDBQueryDateChanged(std::int32_t tableId, std::int32_t subKey, std::int32_t capacity,
                                  KDate fromDate, KDate thruDate, std::int32_t* wells);

// ---- wells holding a zone item ----
// count > 0: the array holds count WSNs; < 0: it holds -count WSNs (same meaning).
std::int32_t SVDBFindWellsWithZoneItem(std::int32_t zoneId, std::int32_t itemId, std::int32_t count,
                                       std::int32_t* wells);

// ---- change dates ----
KDate SVDBGetDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey);
void SVDBSetDateChanged(std::int32_t wsn, std::int32_t tableId, std::int32_t subKey, KDate date);
KDate SVDBGetSurveyChangeDate(std::int32_t wsn);
KDate SVDBLogGetChangeDate(std::int32_t wsn, std::int32_t lsn);
KDate SVDBMoProdGetChangeDate(std::int32_t wsn, std::int32_t streamId);

// ---- record readers ----
void SVDBGetWellRec(std::int32_t wsn, void* wellRec);
void SVDBGetLocRec(std::int32_t wsn, void* locRec);
// Test shape: buffer null -> true when the well has an NE location. Read shape fills the buffer.
KBool SVDBGetNELoc(std::int32_t wsn, void* neLocRec);
void SVDBGetSurveyHdr(std::int32_t wsn, void* surveyHdr);
void SVDBGetZoneDef(std::int32_t zoneId, void* zoneDef);
void SVDBGetZoneFieldDef(std::int32_t zoneId, std::int32_t itemId, void* fieldDef);
void SVDBGetZData(std::int32_t zoneId, std::int32_t itemId, std::int32_t wsn, void* zdata);
void SVDBLogGetDef(std::int32_t lsn, void* logDef);
void SVDBLogGetDataHdr(std::int32_t wsn, std::int32_t lsn, void* dataHdr);
std::int32_t SVDBLogGetData(std::int32_t wsn, std::int32_t lsn, std::int32_t capacity, double* top,
                            double* base, double* step, double* absent, std::int32_t* flags,
                            double* samples);
void SVDBMoProdGetDef(std::int32_t streamId, void* streamDef);
void SVDBMoProdGetData(std::int32_t wsn, std::int32_t streamId, std::int32_t year, void* yearRec);

// ---- first/next getters: switch 0 on the first call for a well, 1 after ----
// Switch 0 reads all of the well's rows (in the order they were stored) and
// delivers the first; every later call delivers the next. A continue call for
// another well than the one started begins that well. False when no row is left;
// the buffer (or the six outputs) is then left as it was. A production test
// delivers at most 20 treatments and a formation test at most 51 recoveries: the
// count at offset 8 is cut to what the record holds.
KBool SVDBGetSurveyRec(std::int32_t next, std::int32_t wsn, double* v1, double* v2, double* v3,
                       double* v4, double* v5, double* v6);
KBool SVDBCasingGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBLinerGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBCementGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBPerfsGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBPdTestGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBFmTestGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBShowsGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);
KBool SVDBCoresGet(std::int32_t next, std::int32_t arg2, std::int32_t wsn, void* rec);

// ---- Boolean queries ----
KBool SVDBGetLocChangeDate(std::int32_t wsn, KDate* date);
KBool SVDBIsWellDeviated(std::int32_t wsn);
KBool SVDBLogOpenWell(std::int32_t wsn, std::int32_t lsn, std::int32_t arg3, std::int32_t arg4);
KBool SVDBMoProdAnyProdData(std::int32_t wsn, std::int32_t streamId);
// Describes a projection object that ParmDBGetObj filled: false (empty text)
// unless byte 4 is 1 and the object names something. The text (2501 bytes) holds
// the items separated by ";", in this order and each only when set: the system,
// "Zone " zone, the datum, "Units " units, then "Central Meridian ",
// "Origin Latitude ", "False Easting ", "False Northing ", "Scale Factor ",
// "Standard Parallel 1 ", "Standard Parallel 2 " each followed by its number
// (up to 15 significant digits, "." as decimal separator). An item holding a
// blank, a control character, ";" or a double quote is written in double quotes
// with inner double quotes doubled, so that a split at ";" and blanks gives it
// back whole: UTM;"Zone 14N";NAD83;"Units m";"Central Meridian -99".
KBool QueryProjectionInfo1(const void* projection, char* text);

// ---- others ----
// Begins a write transaction that takes the write lock at once (waiting for it
// up to the busy wait), so the writes inside it never fail for a lock.
void SVDBStartTransaction();
void SVTransactionPause(std::int32_t index, std::int32_t arg2);
void SVDBCommit(std::int32_t mode);
void SVDBFlushDatasets();
// kind 1, selector 1: the project's map projection object (ProjectionObj in
// kovradb_types.h: int32 1 at 0, valid byte at 4, latitude/longitude byte at 5,
// system text at 8, zone at 48, datum at 64, units at 96, then seven float64 at
// 108..156: central meridian, origin latitude, false easting, false northing,
// scale factor, standard parallels 1 and 2, NullValue when not set). Returns 172
// with the object filled (byte 4 is 0 when the project has no valid projection);
// 0 and the buffer untouched for other selectors, a size below 172 or no open
// project.
std::int32_t ParmDBGetObj(std::int32_t kind, std::int32_t selector, std::int32_t size, void* obj);
// Writes the date's text into text (2501 bytes): "YYYY-MM-DD" (ISO 8601), with
// " HH:MM:SS" after it when the time of day, rounded to the second, is not
// midnight ("2024-03-05", "2024-03-05 14:30:00"). The whole part of the date
// counts the days from 1899-12-30 and the magnitude of its fraction is the time
// of day. A date outside the years 1 to 9999 (NullValue, NaN) gives an empty text.
void PutDateField(double date, char* text);
// 1 when bit number `flag` of flagWord is set, bits numbered from 1 at the least
// significant bit (as CTESTBIT numbers them); 0 when not set or flag is not 1..32.
// Flag 1 of the survey header's flag word: stations in the long form.
std::int32_t SVSurveyFlagGet(std::int32_t flagWord, std::int32_t flag);
void SVDBLogCloseWell(std::int32_t wsn, std::int32_t lsn, std::int32_t arg3, std::int32_t arg4);

// ---- confirmation boxes ----
// The application installs a handler that asks the user; without one, both boxes
// answer Cancel (-1). GetOKCancel: 1 OK, -1 Cancel. GetYesNoCancel: 1 Yes, 0 No, -1 Cancel.
enum class ConfirmKind { OKCancel, YesNoCancel };
using ConfirmHandler = std::function<std::int32_t(
    WindowHandle owner, ConfirmKind kind, const std::string& question, const std::string& text)>;
void SetConfirmHandler(ConfirmHandler handler);
std::int32_t GetOKCancel(WindowHandle owner, const char* question, const char* text);
std::int32_t GetYesNoCancel(WindowHandle owner, const char* question, const char* text);

}  // namespace kovra
