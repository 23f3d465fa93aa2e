// The change file sort against the line-at-a-time way it was done before: the block
// reader and loader against the utility library's line reader with ParseChangeLine,
// the comb sort over a key copy against the comb sort through the records, and the
// block writer against one CWRITEASCIIFILE per line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>

#include "change_file.h"
#include "change_sort.h"
#include "output_file.h"
#include "scan_fixture.h"
#include "svcutil.h"

namespace scan {
namespace {

using namespace scan::testing;

// ---- the line-at-a-time reference ----

// The lines as CREADASCIIFILE(handle, 1024, buffer) stores them, NULs included.
std::vector<std::string> ReferenceLines(const std::string& path) {
    std::vector<std::string> lines;
    // Mode 0 opens for reading, and a handle of 0 means the open failed, which gives an empty
    // list.
    const std::int32_t h = svc::COPENASCIIFILE(path.c_str(), 0);
    if (h == 0) return lines;
    char buffer[1025];
    for (;;) {
        // A result of zero or below ends the file; a positive result is the stored length plus
        // one.
        const std::int32_t rc = svc::CREADASCIIFILE(h, 1024, buffer);
        if (rc <= 0) break;
        // Taking rc - 1 bytes keeps any NULs inside the line, which a C-string copy would cut at
        // the first one.
        lines.emplace_back(buffer, static_cast<std::size_t>(rc - 1));
    }
    svc::CCLOSEASCIIFILE(h);
    return lines;
}

// The comb sort as it was: exchanges index entries with CISWAP, comparing the records.
void ReferenceCombSortIndex(std::int32_t count, std::int32_t* index, const ChangeRecord* records) {
    // The gap is 64-bit so gap * 10 cannot overflow when count is near the int32 maximum.
    std::int64_t gap = count;
    bool swapped = true;
    while (swapped || gap > 1) {
        // Integer arithmetic: a count of 14 gives 10, which is raised to 11, while 3 gives 2 and
        // then 1.
        gap = gap * 10 / 13;
        if (gap == 0)
            gap = 1;
        else if (gap == 9 || gap == 10)
            gap = 11;
        swapped = false;
        // When the gap reaches past the last entry, last is negative and the pass compares
        // nothing.
        const std::int64_t last = static_cast<std::int64_t>(count) - 1 - gap;
        for (std::int64_t i = 0; i <= last; ++i) {
            std::int32_t* a = &index[i];
            std::int32_t* b = &index[i + gap];
            // Keys are read through the index, so only index entries move while the records stay
            // in place.
            if (records[*a].SortKey > records[*b].SortKey) {
                svc::CISWAP(a, b);
                swapped = true;
            }
        }
    }
}

// One load's full result: count, index, records and log lines, compared field by field between the
// two loaders.
struct Loaded {
    std::int32_t count = 0;
    std::vector<std::int32_t> index;
    std::vector<ChangeRecord> records;
    std::vector<std::string> log;
};

// The loader as it was: the line reader, each line read as a C string by
// ParseChangeLine, then the reference comb sort.
Loaded ReferenceLoad(const std::string& path, std::int32_t capacity) {
    Loaded out;
    // Unused slots start as -1 and default records, so slots past the count must also match
    // between the two loaders.
    out.index.assign(static_cast<std::size_t>(capacity), -1);
    out.records.assign(static_cast<std::size_t>(capacity), ChangeRecord{});
    const std::int32_t h = svc::COPENASCIIFILE(path.c_str(), 0);
    if (h == 0) {
        out.log.push_back("Unable To Open: " + path);
        return out;
    }
    char buffer[1025];
    std::int32_t rc = svc::CREADASCIIFILE(h, 1024, buffer);
    // Reading stops as soon as capacity is reached, so later lines are never read or parsed.
    while (rc > 0 && out.count < capacity) {
        ChangeRecord r;
        // Building the string from the buffer stops at the first NUL, so the parser sees only the
        // text before it.
        if (ParseChangeLine(std::string(buffer), &r)) {
            out.records[static_cast<std::size_t>(out.count)] = r;
            out.index[static_cast<std::size_t>(out.count)] = out.count;
            ++out.count;
        }
        rc = svc::CREADASCIIFILE(h, 1024, buffer);
    }
    svc::CCLOSEASCIIFILE(h);
    // The two sorting lines are logged only when the file opened; an open failure returns with
    // just the open message.
    out.log = {"Sorting...", "Sorting Complete..."};
    ReferenceCombSortIndex(out.count, out.index.data(), out.records.data());
    return out;
}

// Runs the block loader with a given block size in a context of its own, so its log holds only the
// loader's lines.
Loaded BlockLoad(const std::string& path, std::int32_t capacity, std::size_t blockSize) {
    PlainRunLog log;
    ScanContext ctx;
    ctx.Log = &log;
    ctx.Clock = [] { return FixedNow(); };
    ctx.ChangeFileName = path;
    Loaded out;
    out.index.assign(static_cast<std::size_t>(capacity), -1);
    out.records.assign(static_cast<std::size_t>(capacity), ChangeRecord{});
    out.count = detail::LoadChangeRecordsWithBlock(ctx, capacity, out.index.data(),
                                                   out.records.data(), blockSize);
    out.log = log.Lines();
    return out;
}

std::vector<std::string> BlockLines(const std::string& path, std::size_t blockSize) {
    std::vector<std::string> lines;
    // The reader under test, with the block size chosen by the caller so block ends fall at
    // different places in the lines.
    detail::ChangeLineReader reader(blockSize);
    if (!reader.Open(path.c_str())) return lines;
    std::string_view line;
    while (reader.Next(&line))
        lines.emplace_back(line);
    return lines;
}

bool SameRecord(const ChangeRecord& a, const ChangeRecord& b) {
    // Dates are compared by their bytes, so NaN must match NaN and -0.0 must stay apart from 0.0,
    // where == would get both wrong.
    return a.SortKey == b.SortKey && a.DataType == b.DataType && a.Wsn == b.Wsn &&
           a.SubKey1 == b.SubKey1 && a.SubKey2 == b.SubKey2 &&
           std::memcmp(&a.ChangeDate, &b.ChangeDate, sizeof(double)) == 0;
}

// Checks the block reader and loader against the reference on the file's bytes.
void ExpectLoadsAsBefore(const std::string& path, std::int32_t capacity, std::size_t blockSize) {
    SCOPED_TRACE("block size " + std::to_string(blockSize) + ", capacity " +
                 std::to_string(capacity));
    // The lines are compared first, so a difference is reported at the reader before it shows up
    // in the parsed records.
    ASSERT_EQ(BlockLines(path, blockSize), ReferenceLines(path));
    const Loaded want = ReferenceLoad(path, capacity);
    const Loaded got = BlockLoad(path, capacity, blockSize);
    ASSERT_EQ(got.count, want.count);
    EXPECT_EQ(got.log, want.log);
    EXPECT_EQ(got.index, want.index);
    for (std::size_t i = 0; i < got.records.size(); ++i)
        ASSERT_TRUE(SameRecord(got.records[i], want.records[i])) << "record " << i;
}

// Sizes of a few bytes, sizes around the 1024 characters the line reader keeps, and the loader's
// own block size, so block ends land before, at and after every kind of line end.
const std::size_t kBlockSizes[] = {1, 2, 3, 7, 16, 61, 1023, 1024, 1025, 1026, 1027, 4096,
                                   detail::kChangeReadBlock};

// ---- reading ----

class ChangeSortFileTest : public ::testing::Test {
  protected:
    std::string Put(const std::string& bytes) {
        // Every call writes the same path, so each case replaces the file of the case before.
        const std::string path = (dir / "changes.txt").string();
        WriteFileText(path, bytes);
        return path;
    }
    TempDir dir;
};

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

TEST_F(ChangeSortFileTest, EdgeCaseFilesLoadAsTheLineReaderAndParserDid) {
    using namespace std::string_literals;
    const std::string valid = "12,60,3,4,20060207";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"one line end", "\n"},
        {"lone CR", "\r"},
        {"CR LF only", "\r\n\r\n"},
        {"no last line end", "5,10,0,0,20060207\r\n4,10,0,0,20060208"},
        {"last line ends in CR", "5,10,0,0,20060207\r\n4,10,0,0,20060208\r"},
        {"LF line ends", "5,10,0,0,20060207\n4,10,0,0,20060208\n"},
        {"CR inside a line", "5,10,0,0,20060207\r4,10,0,0,20060208\r\n3,10,0\r,0,20060207\n"},
        {"CR CR LF", "5,10,0,0,20060207\r\r\n4,10,0,0,20060208\r\r"},
        {"empty lines between", "\n\n5,10,0,0,20060207\n\r\n\n4,10,0,0,20060208\n\n"},
        {"NUL ends the text", "5,10,0,0,20060207\0junk\n\0" + valid + "\n4,10,0,0,2006\0" "0208\n"s},
        {"NUL in the date", "5,10,0,0,2006020\0\n"s},
        {"quoted and blank-separated", "\"7\",10,0,0,\"20060207\"\n7 10 0 0 20060207\n"
                                       "\t8,\t10 ,0,0 ,20060207  \n\"9\"\"\",10,0,0,20060207\n"},
        {"signs", "+5,10,0,0,20060207\n-5,10,-0,+0,20060207\n5,-10,0,0,20060207\n"
                  "--5,10,0,0,20060207\n-,10,0,0,20060207\n5-,10,0,0,20060207\n"
                  "5,10,0,0,-20060207\n"},
        {"range", "2147483647,10,0,0,20060207\n2147483648,10,0,0,20060207\n"
                  "-2147483648,10,0,0,20060207\n-2147483649,10,0,0,20060207\n"
                  "99999999999999999999,10,0,0,20060207\n"},
        {"leading zeros", "0000000000005,10,0,0,20060207\n-000000000000007,10,0,0,20060207\n"
                          "+0000000000005,10,0,0,20060207\n00000000002147483648,1,0,0,20060207\n"},
        {"fields missing or over", "1,2,3,4\n1,2,3,4,20060207,6\n1,,3,4,20060207\n,1,2,3,4,20060207\n"
                                   "1,2,3,4,20060207,\n1,2,3,4,20060207 ,\n,\n,,,,\n"},
        {"dates", "1,10,0,0,20000229\n1,10,0,0,19000229\n1,10,0,0,00000101\n"
                  "1,10,0,0,99991231\n1,10,0,0,20061301\n1,10,0,0,20060200\n"
                  "1,10,0,0,200602071\n1,10,0,0,2006027\n1,10,0,0,20060207\n1,11,0,0,20060207\n"},
        {"letters", "a,10,0,0,20060207\n1e3,10,0,0,20060207\n0x10,10,0,0,20060207\n"
                    "1,10,0,0,2006O207\n"},
        {"high bytes", "1,10,0,0,20060207\xff\n\xef\xbb\xbf" "2,10,0,0,20060207\n"
                       "3,10,0,0,\xa0" "20060207\n"},
        // the line reader keeps 1024 characters of a line and skips the rest
        {"1023, 1024, 1025 and 1026 characters",
         valid + Repeat(' ', 1023 - valid.size()) + "\n" +
             valid + Repeat(' ', 1024 - valid.size()) + "\n" +
             valid + Repeat(' ', 1025 - valid.size()) + "\r\n" +
             valid + Repeat(',', 1026 - valid.size()) + "\n"},
        {"a record beyond character 1024 is cut",
         Repeat(' ', 1010) + valid + "\n" + Repeat(' ', 1006) + valid + "\n"},
        {"the rest of a long line is skipped, not read as a line",
         valid + Repeat(' ', 2000) + "\n" + Repeat('x', 1024) + "\n" + valid + "\n" +
             Repeat('x', 1030) + valid + "\n"},
        {"CR at the cut",
         Repeat(' ', 1005) + valid + "\r\n" + Repeat(' ', 1006) + valid + "\r\n" +
             Repeat(' ', 1007) + valid + "\r\n" + Repeat(' ', 1006) + valid + "\r\r\n" +
             Repeat(' ', 1006) + valid + "\r"},
        {"a CR as character 1024 or 1025",
         Repeat('1', 1023) + "\rjunk\n" + Repeat('1', 1024) + "\rjunk\n" + Repeat('1', 1023) + "\r\r\n"},
        {"long last line without line end", valid + "\n" + valid + Repeat(' ', 3000)},
        {"line of several megabytes", valid + "\n" + valid + Repeat(' ', 3 << 20) + "\n" + valid},
        {"NUL in a long line", valid + "\0"s + Repeat('\0', 5000) + "\n" + valid + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Put(c.bytes);
        for (std::size_t block : kBlockSizes) {
            // a block of a few bytes is one read call each: not for megabytes
            if (c.bytes.size() > 100000 && block < 1000) continue;
            ExpectLoadsAsBefore(path, 64, block);
            // The first fatal failure ends the test, rather than repeating it for every block size
            // and case.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST_F(ChangeSortFileTest, LinesCutByBlockEndsLoadAsTheLineReaderGaveThem) {
    // plain records with every line length from 17 to 1040 characters (padding
    // before the line end), so that the block ends fall at every place of a line
    const std::string valid = "12,60,3,4,20060207";
    std::string bytes;
    // Lengths start at 17, one short of the 18-character record, so the first line has a cut date
    // and is refused.
    for (std::size_t len = valid.size() - 1; len <= 1040; ++len) {
        std::string line = len < valid.size() ? valid.substr(0, len) : valid + Repeat(' ', len - valid.size());
        // The first digit cycles through 1 to 9, giving the records different wsns for the sort to
        // order.
        line[0] = static_cast<char>('1' + len % 9);
        // Every third line ends in LF and the rest in CR LF, so both kinds of line end meet block
        // ends.
        bytes += line + (len % 3 == 0 ? "\n" : "\r\n");
    }
    const std::string path = Put(bytes);
    for (std::size_t block : {std::size_t{7}, std::size_t{1000}, std::size_t{1031},
                              std::size_t{4096}, std::size_t{65536}, detail::kChangeReadBlock}) {
        ExpectLoadsAsBefore(path, 2000, block);
        // The file holds over a thousand lines, so a capacity of 100 checks that both loaders stop
        // at the same line.
        ExpectLoadsAsBefore(path, 100, block);  // stops at capacity
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
}

// Random files from the characters change lines are made of and the ones that break
// them, with plain records, long lines and NULs mixed in.
std::string RandomFile(std::mt19937& rng) {
    static const char kChars[] = "0123456789,,,,---++\"\"  \t\r\r\n\n\nax\0\xff";
    // sizeof counts the literal's closing terminator, which is left out, but the NUL written
    // inside the literal stays a choice.
    const std::size_t nChars = sizeof kChars - 1;
    std::string s;
    const int pieces = static_cast<int>(rng() % 60);
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 8) {
            case 0:
            case 1:
            case 2: {  // a plain record, sometimes broken
                // Shifting by a random amount varies how many digits each field has; types run
                // from -5 to 94 and dates from 1900 over two centuries plus up to 400 days.
                std::string line = FormatChangeLine(
                    static_cast<std::int32_t>(rng()) >> (rng() % 32),
                    static_cast<std::int32_t>(rng() % 100) - 5, static_cast<std::int32_t>(rng() % 7),
                    static_cast<std::int32_t>(rng()) >> (rng() % 32),
                    EncodeDate(1900 + static_cast<int>(rng() % 200), 1, 1) + rng() % 400);
                // One record in four has a character replaced and one in eight gets a character
                // inserted, so near-valid lines are common.
                if (rng() % 4 == 0) line[rng() % line.size()] = kChars[rng() % nChars];
                if (rng() % 8 == 0) line.insert(rng() % line.size(), 1, kChars[rng() % nChars]);
                s += line;
                s += (rng() % 3 == 0) ? "\n" : "\r\n";
                break;
            }
            case 3: {  // a long run
                const std::size_t n = 900 + rng() % 400;
                const char c = kChars[rng() % nChars];
                // A run of line ends becomes spaces, so a long run makes one long line rather than
                // many empty ones.
                s += std::string(n, c == '\n' ? ' ' : c);
                break;
            }
            default: {  // random characters
                const std::size_t n = rng() % 40;
                for (std::size_t k = 0; k < n; ++k)
                    s += kChars[rng() % nChars];
            }
        }
    }
    return s;
}

TEST_F(ChangeSortFileTest, RandomFilesLoadAsTheLineReaderAndParserDid) {
    std::mt19937 rng(1302);
    std::size_t records = 0, refused = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string path = Put(RandomFile(rng));
        // Each round picks a block size and a capacity at random, so every pairing of the two is
        // tried over the rounds.
        const std::size_t block = kBlockSizes[rng() % std::size(kBlockSizes)];
        const std::int32_t capacity = 1 + static_cast<std::int32_t>(rng() % 80);
        ExpectLoadsAsBefore(path, capacity, block);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        // A capacity of 1000 is above any line count these files reach, so this count is every
        // record the reference reads.
        const std::size_t read = static_cast<std::size_t>(ReferenceLoad(path, 1000).count);
        records += read;
        // Lines the reference read but could not parse are counted as refused.
        refused += ReferenceLines(path).size() - read;
    }
    // the files hold both records that read and lines that do not
    EXPECT_GT(records, 1000u);
    EXPECT_GT(refused, 1000u);
}

TEST_F(ChangeSortFileTest, AFileThatCannotBeOpenedLoadsNothing) {
    // A missing file, a directory and an empty name all fail to open.
    const std::string names[] = {(dir / "missing.txt").string(), dir.Path().string(), ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Loaded got = BlockLoad(name, 4, detail::kChangeReadBlock);
        EXPECT_EQ(got.count, 0);
        // Both loaders log only the open message and load nothing.
        EXPECT_EQ(got.log, std::vector<std::string>{"Unable To Open: " + name});
        EXPECT_EQ(got.log, ReferenceLoad(name, 4).log);
    }
}

// ---- sorting ----

// Records with keys from a few values (many equal keys), in random order.
std::vector<ChangeRecord> RandomRecords(std::mt19937& rng, std::size_t n, int distinctWells,
                                        bool wideWsns) {
    std::vector<ChangeRecord> records(n);
    for (ChangeRecord& r : records) {
        const int well = static_cast<int>(rng() % static_cast<unsigned>(distinctWells));
        // Narrow wsns are small multiples of 7; wide ones sit at both ends of int32, so the keys
        // span more than 2^32.
        r.Wsn = wideWsns ? (well % 2 ? INT32_MAX - well : INT32_MIN + well) : well * 7 - 100;
        r.DataType = static_cast<std::int32_t>(rng() % 3) * 10;
        // Types 0, 10 and 20 with few wells give many equal keys, which is where the order of
        // equal keys shows.
        r.SortKey = ChangeSortKey(r.Wsn, r.DataType);
    }
    return records;
}

TEST(ChangeSortIndex, TheKeyCopySortLeavesTheIndexAsTheRecordSortDid) {
    std::mt19937 rng(77);
    // Sizes 9 to 15 meet the rule that raises a gap of 9 or 10 to 11; 100000 checks a large file.
    const std::size_t sizes[] = {0, 1, 2, 3, 9, 10, 11, 12, 13, 14, 15, 100, 1000, 4099, 100000};
    for (std::size_t n : sizes) {
        for (int variant = 0; variant < 6; ++variant) {
            SCOPED_TRACE("n " + std::to_string(n) + ", variant " + std::to_string(variant));
            // few or many distinct keys; keys within 2^32 and keys spanning more
            const int distinct = variant % 3 == 0 ? 2 : variant % 3 == 1 ? 17 : 5000;
            const bool wide = variant >= 3;
            const std::vector<ChangeRecord> records = RandomRecords(rng, n, distinct, wide);
            std::vector<std::int32_t> start(n);
            for (std::size_t i = 0; i < n; ++i)
                start[i] = static_cast<std::int32_t>(i);
            // the index need not start in order
            if (variant % 2 == 1) std::shuffle(start.begin(), start.end(), rng);
            std::vector<std::int32_t> want = start, got = start;
            ReferenceCombSortIndex(static_cast<std::int32_t>(n), want.data(), records.data());
            CombSortIndex(static_cast<std::int32_t>(n), got.data(), records.data());
            // The two index arrays must match entry for entry, including where equal keys ended
            // up.
            ASSERT_EQ(got, want);
        }
    }
}

TEST(ChangeSortIndex, KeysAtTheEndsOfTheRangeSortByWellAndCode) {
    // the key copy takes distances from the lowest key: spans just below, at and
    // above 2^32, and the whole 64-bit key range
    const std::int64_t spans[] = {0, 1, 4294967295LL, 4294967296LL, 4294967297LL};
    std::mt19937 rng(5);
    for (std::int64_t span : spans) {
        // The lowest possible key, a small negative key, and a key span that ends at the highest
        // possible key.
        for (std::int64_t low : {ChangeSortKey(INT32_MIN, INT32_MIN), std::int64_t{-5000},
                                 ChangeSortKey(INT32_MAX, INT32_MAX) - span}) {
            std::vector<ChangeRecord> records(200);
            for (ChangeRecord& r : records)
                r.SortKey = low + (rng() % 2 ? span : rng() % 3 == 0 ? 0 : span / 2);
            std::vector<std::int32_t> want(records.size()), got;
            for (std::size_t i = 0; i < want.size(); ++i)
                want[i] = static_cast<std::int32_t>(i);
            got = want;
            ReferenceCombSortIndex(200, want.data(), records.data());
            CombSortIndex(200, got.data(), records.data());
            ASSERT_EQ(got, want) << "span " << span << " low " << low;
        }
    }
}

// ---- writing ----

class ChangeSortWriteTest : public ::testing::Test {
  protected:
    ChangeSortWriteTest() {
        ctx.Log = &log;
        ctx.RunErrorCount = &runErrors;
        ctx.Clock = [] { return FixedNow(); };
    }
    TempDir dir;
    PlainRunLog log;
    ScanContext ctx;
    std::int32_t runErrors = 0;
};

// The file as it was written: one CWRITEASCIIFILE per FormatChangeLine.
std::string ReferenceWrite(const fs::path& path, const std::vector<std::int32_t>& index,
                           const std::vector<ChangeRecord>& records) {
    // Mode 1 opens the reference file for writing, one library write per line.
    const std::int32_t h = svc::COPENASCIIFILE(path.c_str(), 1);
    for (std::int32_t i : index) {
        const ChangeRecord& r = records[static_cast<std::size_t>(i)];
        svc::CWRITEASCIIFILE(
            h, FormatChangeLine(r.Wsn, r.DataType, r.SubKey1, r.SubKey2, r.ChangeDate).c_str());
    }
    svc::CCLOSEASCIIFILE(h);
    return ReadFileText(path);
}

TEST_F(ChangeSortWriteTest, BlocksHoldTheBytesOfOneLineWriteEach) {
    std::mt19937 rng(31);
    // Dates include zero, negatives, huge values, NaN, infinity and -0.0, so the block writer must
    // format any double exactly as FormatChangeLine does.
    const double dates[] = {0,
                            -1,
                            EncodeDate(2006, 2, 7),
                            EncodeDate(2006, 2, 7) + 0.99999,
                            EncodeDate(1, 1, 1),
                            EncodeDate(9999, 12, 31),
                            -700000.5,
                            1e30,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -0.0};
    const std::int32_t ints[] = {0, -1, 7, INT32_MIN, INT32_MAX, 1000000000, -999999999};
    std::vector<ChangeRecord> records(3000);
    for (ChangeRecord& r : records) {
        auto pick = [&] {
            return rng() % 2 ? ints[rng() % std::size(ints)] : static_cast<std::int32_t>(rng());
        };
        r.Wsn = pick();
        r.DataType = pick();
        r.SubKey1 = pick();
        r.SubKey2 = pick();
        r.ChangeDate = rng() % 3 ? dates[rng() % std::size(dates)]
                                 : EncodeDate(1950, 1, 1) + rng() % 40000 + (rng() % 100) / 100.0;
    }
    std::vector<std::int32_t> index(records.size());
    for (std::size_t i = 0; i < index.size(); ++i)
        index[i] = static_cast<std::int32_t>(i);
    // The index is shuffled, so the writer must follow index order rather than record order.
    std::shuffle(index.begin(), index.end(), rng);
    const std::string want = ReferenceWrite(dir / "reference.txt", index, records);
    const std::string path = (dir / "sorted.txt").string();
    // Block sizes from one byte upward split lines across blocks at many different places.
    for (std::size_t block : {std::size_t{1}, std::size_t{57}, std::size_t{58}, std::size_t{4096},
                              detail::kChangeWriteBlock}) {
        SCOPED_TRACE("block size " + std::to_string(block));
        // Old content is put back before each run, so each block size must replace it with exactly
        // the reference bytes.
        WriteFileText(path, "old\n");
        ASSERT_TRUE(detail::WriteSortedChangesWithBlock(ctx, static_cast<std::int32_t>(index.size()),
                                                        index.data(), records.data(), path, block));
        EXPECT_EQ(ReadFileText(path), want);
    }
    EXPECT_EQ(runErrors, 0);
}

TEST_F(ChangeSortWriteTest, AFailureAfterSomeBlocksLeavesTheFileAsItWas) {
    // 20000 lines through 4 KiB writes: each of the first, a middle and the last
    // write fails in turn, and so do the fsync, close and publish
    std::vector<ChangeRecord> records(20000);
    std::vector<std::int32_t> index(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].Wsn = static_cast<std::int32_t>(i);
        records[i].DataType = 60;
        records[i].ChangeDate = EncodeDate(2006, 2, 7);
        index[i] = static_cast<std::int32_t>(i);
    }
    const std::string path = (dir / "sorted.txt").string();
    struct CapGuard {
        // Caps the library's buffer at 4 KiB for the scope of the test and lifts the cap on exit,
        // even when an assertion ends the test early.
        CapGuard() { files::fault::SetBufferCap(4096); }
        ~CapGuard() { files::fault::SetBufferCap(0); }
    } cap;
    files::fault::Reset();
    // A run with no failures first counts how many write calls the file takes, so the failures
    // below can aim at the first, a middle and the last one.
    ASSERT_TRUE(detail::WriteSortedChangesWithBlock(ctx, 20000, index.data(), records.data(), path,
                                                    64 * 1024));
    const long writes = files::fault::Count(files::fault::Op::Write);
    ASSERT_GT(writes, 50);
    using files::fault::Op;
    const std::pair<Op, long> failures[] = {{Op::Write, 1},  {Op::Write, writes / 2},
                                            {Op::Write, writes}, {Op::Fsync, 1},
                                            {Op::Close, 1},  {Op::Publish, 1}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(std::string(files::fault::Name(failure.first)) + " " +
                     std::to_string(failure.second));
        WriteFileText(path, "old\n");
        log.ClearLines();
        // The armed operation fails with EIO at the chosen call, and the reason appears in the
        // last log line.
        files::fault::Arm(failure.first, failure.second, EIO);
        const bool ok = detail::WriteSortedChangesWithBlock(ctx, 20000, index.data(),
                                                            records.data(), path, 64 * 1024);
        files::fault::Reset();
        EXPECT_FALSE(ok);
        EXPECT_EQ(ReadFileText(path), "old\n");
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "Writing Sorted Change Records to Disk",
                                   "####ERROR#### Unable To Write Sorted Change Records:",
                                   "####ERROR#### " + path + " (Input/output error)"}));
        // No temporary file is left behind after any failure.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
    }
}

TEST_F(ChangeSortWriteTest, ATargetThatCannotBeWrittenIsReportedWithTheReason) {
    const std::string folder = (dir / "folder").string();
    fs::create_directories(folder);
    ChangeRecord r;
    std::int32_t index = 0;
    // A directory cannot be opened as a file, and an empty path is not a file name at all.
    for (const std::string& path : {folder, std::string()}) {
        log.ClearLines();
        EXPECT_FALSE(WriteSortedChanges(ctx, 1, &index, &r, path));
        // The reason in the log is the strerror text of the error, which differs by target.
        const int reason = path.empty() ? EINVAL : EISDIR;
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "Writing Sorted Change Records to Disk",
                                   "####ERROR#### Unable To Write Sorted Change Records:",
                                   "####ERROR#### " + path + " (" + std::strerror(reason) + ")"}));
    }
    // The failed write leaves the directory in place.
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace scan
