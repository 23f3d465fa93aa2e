// Opening and closing one project: the project INI file names the data directory
// ([PROJDEF] PublicDir); the database library opens the project there.
#pragma once

#include <string>

#include "scan_context.h"

namespace scan {

// Opens the project of projectIniFile; true when it is open. Failures are error lines.
// Sets ctx.ProjectPath (the PublicDir value as read) and, on success, ctx.ChangeFileName
// (the current directory after the open, then "RovazAvivChanges.txt"). Before the
// database opens, the data folder is locked against other runs (project_lock.h),
// waiting up to ctx.ProjectLockWaitMsec; a folder still locked then is the error
// "Project In Use By Another Run: " with the data folder; a lock file that cannot be
// opened or locked otherwise is "Unable To Lock Project: <lock file> (<reason>)".
// CloseProject releases it. With ctx.CheckDatabase the opened database is checked
// (SQLite's quick check): "Database Check Passed", or the error "Database Check
// Failed: <first problem>" and the project is closed again (not opened); a server
// project logs that there is nothing to check.
bool OpenProject(ScanContext& ctx, const std::string& projectIniFile);
// Closes the open project and logs "Projected Closed".
void CloseProject(ScanContext& ctx);

// Writes the open project's kept database error (see kovra::KOVRA_LastError) as
// an error line and clears it: "Project Database Busy: <database file>" when
// another connection kept the database locked past the wait, else "Database
// Error: <SQLite's message> (<database file>)". True when there was one. The
// check itself is cheap; callers make it after each pass that reads the
// database, never per row.
bool ReportDatabaseError(ScanContext& ctx);

// Writes one error line per change-date column of the open project that holds
// values that are not numbers ("Change Dates Not Numbers: <table>.<column> (<n>
// rows)") and marks the project's database as failed (ctx.DatabaseFailed): the
// scans count only the numeric dates, so their change file is short. True when
// there were any; a read that failed stays the kept error (ReportDatabaseError).
bool ReportNonNumericDates(ScanContext& ctx);

// A path the user gave, resolved against ctx.StartDir when it is relative and
// StartDir is set; otherwise unchanged.
std::string ResolveUserPath(const ScanContext& ctx, const std::string& path);

// The data directory a PublicDir value names: a relative value is taken relative to
// the folder of the INI file (iniFile as it was opened).
std::string ResolvePublicDir(const std::string& iniFile, const std::string& publicDir);

}  // namespace scan
