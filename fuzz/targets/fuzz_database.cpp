// The project database file: any bytes as a project's database, opened and scanned
// through the library by the real scan driver with every data type, the well data
// file export and the sort. Only a crash, a hang or a sanitizer report is a finding:
// a damaged database may give error lines.
#include <unistd.h>

#include "fuzz_util.h"
#include "kovradb.h"
#include "plain_runlog.h"
#include "scan_context.h"

namespace {

const std::filesystem::path& ProjectIni() {
    static const std::filesystem::path ini = [] {
        const std::filesystem::path dir = fuzzutil::WorkDir();
        std::filesystem::create_directories(dir / "data");
        fuzzutil::WriteFile(dir / "fuzz.ini", "[PROJDEF]\r\nPublicDir=data\r\n");
        return dir / "fuzz.ini";
    }();
    return ini;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path ini = ProjectIni();
    const std::filesystem::path dataDir = ini.parent_path() / "data";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir, ec))
        std::filesystem::remove_all(entry.path(), ec);
    fuzzutil::WriteFile(dataDir / "kovra.db", std::string_view(reinterpret_cast<const char*>(data), size));

    scan::PlainRunLog log;
    std::int32_t runErrors = 0;
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    ctx.Clock = [] { return 46000.5; };
    ctx.ProjectLockWaitMsec = 0;
    scan::ScanOptionSet options{};
    for (int code : {10, 20, 21, 30, 32, 34, 36, 38, 40, 42, 44, 60, 65, 70, 75})
        options[static_cast<std::size_t>(code)] = true;
    kovra::KOVRA_Init(nullptr, "");
    // the whole range of dates, so that every dated entry is a change
    scan::ScanProject(ctx, ini.string(), options, -700000, 2900000, true, true, std::string());
    kovra::KOVRA_Term();
    return 0;
}
