// Opening and closing one project: the project INI file names the data directory
// ([PROJDEF] PublicDir); the database library opens the project there.
#pragma once

#include <string>

#include "scan_context.h"

namespace scan {

// Opens the project of projectIniFile; true when it is open. Failures are error lines.
// Sets ctx.ProjectPath (the PublicDir value as read) and, on success, ctx.ChangeFileName
// (the current directory after the open, then "RovazAvivChanges.txt").
bool OpenProject(ScanContext& ctx, const std::string& projectIniFile);
// Closes the open project and logs "Projected Closed".
void CloseProject(ScanContext& ctx);

// A path the user gave, resolved against ctx.StartDir when it is relative and
// StartDir is set; otherwise unchanged.
std::string ResolveUserPath(const ScanContext& ctx, const std::string& path);

// The data directory a PublicDir value names: a relative value is taken relative to
// the folder of the INI file (iniFile as it was opened).
std::string ResolvePublicDir(const std::string& iniFile, const std::string& publicDir);

// Reads one value from an INI file the way the Windows profile functions do: section
// and key names without regard to case, only lines starting with ";" are comments,
// names and values trimmed of blanks and tabs, one pair of outer double quotes
// removed from the value, the first section of a name and the first key within it
// count, at most 2047 characters. A missing file, section or key gives "".
std::string ReadProfileString(const std::string& iniFile, const std::string& section,
                              const std::string& key);

}  // namespace scan
