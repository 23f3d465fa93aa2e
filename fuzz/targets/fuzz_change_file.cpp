// The change file reader: change record lines (ParseChangeLine, SplitCommaText),
// loading a whole change file (LoadChangeRecords) and the comb sort of its index.
// Checks: a parsed record's sort key matches its fields; the record written back
// in the change file's line form parses to the same record; the loaded index is a
// permutation sorted by key; nothing reads past what the file holds; the loader,
// which reads the file in blocks, gives the records and index that the utility
// library's line reader with ParseChangeLine and the comb sort through the records
// give, whatever the block size.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "change_sort.h"
#include "dates.h"
#include "fuzz_util.h"
#include "plain_runlog.h"
#include "scan_context.h"
#include "svcutil.h"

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

// The loader read line by line: CREADASCIIFILE with 1024 characters, each line read
// as a C string, then the comb sort comparing the records through the index.
std::int32_t LineByLineLoad(const std::string& path, std::int32_t capacity, std::int32_t* index,
                            scan::ChangeRecord* records) {
    const std::int32_t h = svc::COPENASCIIFILE(path.c_str(), 0);
    if (h == 0) return 0;
    std::int32_t k = 0;
    char buffer[1025];
    while (k < capacity && svc::CREADASCIIFILE(h, 1024, buffer) > 0) {
        scan::ChangeRecord r;
        if (scan::ParseChangeLine(buffer, &r)) {
            records[k] = r;
            index[k] = k;
            ++k;
        }
    }
    svc::CCLOSEASCIIFILE(h);
    std::int64_t gap = k;
    bool swapped = true;
    while (swapped || gap > 1) {
        gap = gap * 10 / 13;
        if (gap == 0)
            gap = 1;
        else if (gap == 9 || gap == 10)
            gap = 11;
        swapped = false;
        for (std::int64_t i = 0; i + gap < k; ++i) {
            if (records[index[i]].SortKey > records[index[i + gap]].SortKey) {
                svc::CISWAP(&index[i], &index[i + gap]);
                swapped = true;
            }
        }
    }
    return k;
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

    // the same as line by line, with blocks of the default size and of a few bytes
    std::vector<std::int32_t> wantIndex(index.size(), -7);
    std::vector<scan::ChangeRecord> wantRecords(records.size());
    const std::int32_t want =
        LineByLineLoad(ctx.ChangeFileName, capacity, wantIndex.data(), wantRecords.data());
    FUZZ_CHECK(k == want, std::to_string(k) + " records, line by line " + std::to_string(want));
    for (const std::size_t block : {std::size_t{0}, std::size_t{1} + size % 13}) {
        std::vector<std::int32_t> gotIndex(index.size(), -7);
        std::vector<scan::ChangeRecord> gotRecords(records.size());
        const std::int32_t got =
            block == 0 ? k
                       : scan::detail::LoadChangeRecordsWithBlock(ctx, capacity, gotIndex.data(),
                                                                  gotRecords.data(), block);
        if (block == 0) {
            gotIndex = index;
            gotRecords = records;
        }
        FUZZ_CHECK(got == want, "block " + std::to_string(block) + ": " + std::to_string(got));
        FUZZ_CHECK(gotIndex == wantIndex, "block " + std::to_string(block) + ": index differs");
        for (std::size_t i = 0; i < gotRecords.size(); ++i)
            FUZZ_CHECK(Same(gotRecords[i], wantRecords[i]),
                       "block " + std::to_string(block) + ": record " + std::to_string(i));
    }
    return 0;
}
