// The WSN list file reader (SVLoadWSNList) on any file content.
// Checks: the counting call and the loading call agree; no count passes the
// capacity; the list holds no WSN twice and no 0; a smaller capacity gives the
// first entries of the full list.
#include <set>
#include <vector>

#include "fuzz_util.h"
#include "kovradb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzzutil::WorkDir() / "wells.lst";
    fuzzutil::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string path = file.string();

    const std::int32_t count = kovra::SVLoadWSNList(path.c_str(), 1000000, nullptr, 0);
    FUZZ_CHECK(count >= 0 && count <= 1000000, std::to_string(count));
    if (count == 0) return 0;
    std::vector<std::int32_t> wells(static_cast<std::size_t>(count) + 1, 0x5A5A5A5A);
    const std::int32_t loaded = kovra::SVLoadWSNList(path.c_str(), count, wells.data(), 0);
    FUZZ_CHECK(loaded == count, std::to_string(loaded) + " loaded of " + std::to_string(count));
    FUZZ_CHECK(wells[static_cast<std::size_t>(count)] == 0x5A5A5A5A, "written past the capacity");
    std::set<std::int32_t> seen;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t wsn = wells[static_cast<std::size_t>(i)];
        FUZZ_CHECK(wsn != 0, "WSN 0 listed");
        FUZZ_CHECK(seen.insert(wsn).second, "WSN listed twice: " + std::to_string(wsn));
    }
    // a capacity below the count cuts the list to its first entries
    const std::int32_t cut = count / 2;
    if (cut > 0) {
        std::vector<std::int32_t> first(static_cast<std::size_t>(cut) + 1, 0x5A5A5A5A);
        FUZZ_CHECK(kovra::SVLoadWSNList(path.c_str(), cut, first.data(), 0) == cut, "cut count");
        FUZZ_CHECK(first[static_cast<std::size_t>(cut)] == 0x5A5A5A5A, "written past a cut");
        FUZZ_CHECK(std::equal(first.begin(), first.begin() + cut, wells.begin()), "cut order");
    }
    return 0;
}
