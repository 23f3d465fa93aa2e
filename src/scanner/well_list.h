// The well list of a project scan and the well header pass.
#pragma once

#include <string>

#include "scan_context.h"

namespace scan {

// Builds ctx.WellList (all wells, or the wells of wsnListFile), writes the well list
// lines and, with scanHeaders, the well header change records (code 10). True when
// there are wells to scan.
bool LoadWellList(ScanContext& ctx, const std::string& wsnListFile, bool scanHeaders);

}  // namespace scan
