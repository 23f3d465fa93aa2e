// TEMPORARY: empty scans so that the scanner library links while the data type
// scans are being written. Replaced by the real scans.
#include "scan_context.h"

namespace scan {
void ScanLocations(ScanContext&) {}
void ScanDirSurveys(ScanContext&) {}
void ScanCasing(ScanContext&) {}
void ScanLiners(ScanContext&) {}
void ScanCement(ScanContext&) {}
void ScanPerfs(ScanContext&) {}
void ScanPdTests(ScanContext&) {}
void ScanFmTests(ScanContext&) {}
void ScanShows(ScanContext&) {}
void ScanCores(ScanContext&) {}
void ScanTops(ScanContext&) {}
void ScanZoneData(ScanContext&) {}
void ScanLogs(ScanContext&) {}
void ScanMoProd(ScanContext&) {}
void PopulateDateTable(ScanContext&, const std::string&) {}
}  // namespace scan
