// The baseline: the images of every well and section of a project, stored without
// writing a well data file, so that the first night with images on already has a
// "before" to compare with.
#pragma once

#include <cstdio>
#include <string>

namespace changes {

// Opens the project of projectIni, writes every well's sections (every data type,
// and every top, zone item, stream and log) through the export's section writers
// into the image tap, and commits the store when all were read. Progress lines go to
// progress (null: none), the run's lines to log (null: none). Returns the exit
// status: 0 done, 1 errors (the store then unchanged), 2 the project did not open.
int RunBaseline(const std::string& projectIni, std::FILE* progress, std::FILE* log);

}  // namespace changes
