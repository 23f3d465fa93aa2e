// A headless scan of one project for tests that run scans as separate processes:
//   scan_once PROJECT.INI LOCK_WAIT_MSEC
// scans every data type over all dates with the well data file and sorting on,
// under a fixed clock, prints the run log to standard output and exits 0 when the
// project listed no error, 1 when it did.
#include <cstdlib>
#include <iostream>
#include <string>

#include "data_types.h"
#include "dates.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "scan_context.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: scan_once PROJECT.INI LOCK_WAIT_MSEC\n";
        return 2;
    }
    scan::PlainRunLog log(&std::cout);
    std::int32_t runErrors = 0;
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    ctx.Clock = [] { return scan::EncodeDate(2026, 3, 9) + 0.5; };
    ctx.ProjectLockWaitMsec = std::atoi(argv[2]);
    const scan::ScanOptionSet options = scan::EveryDataType();
    kovra::KOVRA_Init(nullptr, "");
    scan::ScanProject(ctx, argv[1], options, scan::EncodeDate(1900, 1, 1),
                      scan::EncodeDate(2100, 1, 1), true, true, std::string());
    kovra::KOVRA_Term();
    std::cout.flush();
    return runErrors > 0 ? 1 : 0;
}
