// The change file reader: change record lines (ParseChangeLine, SplitCommaText),
// loading a whole change file (LoadChangeRecords) and the comb sort of its index.
// Checks: a parsed record's sort key matches its fields; the record written back
// in the change file's line form parses to the same record; the loaded index is a
// permutation sorted by key; nothing reads past what the file holds.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "change_sort.h"
#include "dates.h"
#include "fuzz_util.h"
#include "plain_runlog.h"
#include "scan_context.h"

namespace {

std::string LineOf(const scan::ChangeRecord& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,", r.Wsn, r.DataType, r.SubKey1, r.SubKey2);
    return buf + scan::FormatYyyymmdd(r.ChangeDate);
}

bool Same(const scan::ChangeRecord& a, const scan::ChangeRecord& b) {
    return a.SortKey == b.SortKey && a.DataType == b.DataType && a.Wsn == b.Wsn &&
           a.SubKey1 == b.SubKey1 && a.SubKey2 == b.SubKey2 && a.ChangeDate == b.ChangeDate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // every line on its own
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == bytes.npos) end = bytes.size();
        std::string line(bytes.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++lines;
        (void)scan::SplitCommaText(line);
        scan::ChangeRecord r;
        if (scan::ParseChangeLine(line, &r)) {
            FUZZ_CHECK(r.SortKey == scan::ChangeSortKey(r.Wsn, r.DataType), line);
            scan::ChangeRecord again;
            const std::string written = LineOf(r);
            FUZZ_CHECK(scan::ParseChangeLine(written, &again), line + " -> " + written);
            FUZZ_CHECK(Same(r, again), line + " -> " + written);
        }
        start = end + 1;
    }

    // the whole file through the sort's loader
    const std::filesystem::path file = fuzzutil::WorkDir() / "RovazAvivChanges.txt";
    fuzzutil::WriteFile(file, bytes);
    scan::PlainRunLog log;
    scan::ScanContext ctx;
    ctx.Log = &log;
    ctx.ChangeFileName = file.string();
    const auto capacity = static_cast<std::int32_t>(std::min<std::size_t>(lines, 4096));
    std::vector<std::int32_t> index(static_cast<std::size_t>(capacity) + 1, -7);
    std::vector<scan::ChangeRecord> records(static_cast<std::size_t>(capacity) + 1);
    const std::int32_t k = scan::LoadChangeRecords(ctx, capacity, index.data(), records.data());
    FUZZ_CHECK(k >= 0 && k <= capacity, std::to_string(k));
    FUZZ_CHECK(index[static_cast<std::size_t>(capacity)] == -7, "index written past capacity");
    std::vector<bool> used(static_cast<std::size_t>(k), false);
    for (std::int32_t i = 0; i < k; ++i) {
        const std::int32_t at = index[static_cast<std::size_t>(i)];
        FUZZ_CHECK(at >= 0 && at < k && !used[static_cast<std::size_t>(at)], "not a permutation");
        used[static_cast<std::size_t>(at)] = true;
        if (i > 0)
            FUZZ_CHECK(records[static_cast<std::size_t>(index[static_cast<std::size_t>(i - 1)])].SortKey <=
                           records[static_cast<std::size_t>(at)].SortKey,
                       "index not sorted");
    }
    return 0;
}
