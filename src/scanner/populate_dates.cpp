// TEMPORARY until project opening lands: the date table population.
#include "scan_context.h"

namespace scan {
void PopulateDateTable(ScanContext&, const std::string&) {}
}  // namespace scan
