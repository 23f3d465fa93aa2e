// TEMPORARY: the export entry point so that the scanner library links while the
// well data file writer is being written. Replaced by the real writer.
#include "scan_context.h"

namespace scan {
void ExportWellDataFile(ScanContext&) {}
}  // namespace scan
