// Tests of the utility library: text-file handles, bits, azimuth text and the
// line-break encoding.
#include "svcutil.h"

#include "output_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace svc;

namespace {

// TempDir makes a fresh directory under the system temp folder when built and removes it, with
// everything in it, when destroyed, so each test works only on its own files. A failed mkdtemp
// throws, which ends the test before any file call is made.
class TempDir {
  public:
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "svcutil_test_XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the template is copied into a
        // writable, NUL-terminated char buffer instead of being passed as the string's own data.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        char* made = ::mkdtemp(buf.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload is used so that a failed removal in a destructor reports nothing
        // and does not throw.
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Binary mode keeps the bytes exactly as given, so CR LF, lone CR and a missing final line end
// reach the reader unchanged.
void WriteRaw(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Returns the file's bytes with no line translation, so a test can check the exact CR LF the
// writer puts out.
std::string ReadRaw(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The two vectors run in parallel: results[i] is the value CREADASCIIFILE returned for lines[i].
struct ReadResult {
    std::vector<std::string> lines;
    std::vector<int> results;
};

// Reads every line of a file through the handle calls, the way callers do: stop at
// the first result that is not above 0. The buffer lies at an odd offset.
ReadResult ReadAll(const fs::path& path, int maxChars = 1024) {
    ReadResult r;
    // Mode 0 opens the file for reading. A zero handle means the open failed.
    std::int32_t h = COPENASCIIFILE(path.c_str(), 0);
    EXPECT_NE(h, 0);
    // Storage holds maxChars + 3 bytes of 'x': one lead byte for the odd offset, maxChars
    // characters, one NUL and a guard byte. With maxChars 3 the buffer starts at index 1, the text
    // fills indexes 1 to 3, the NUL goes at 4 and the guard sits at 5. A reader that writes past
    // maxChars + 1 bytes changes the guard.
    std::vector<char> storage(static_cast<std::size_t>(maxChars) + 3, 'x');
    char* buffer = storage.data() + 1;
    for (;;) {
        int n = CREADASCIIFILE(h, maxChars, buffer);
        // Any result of 0 or below ends the loop, so end of file and an error both stop the read.
        if (n <= 0) break;
        r.results.push_back(n);
        // The line is taken up to its NUL, so the reader must end every text it writes with a NUL.
        r.lines.emplace_back(buffer);
        EXPECT_EQ(storage.back(), 'x') << "wrote beyond the buffer";
    }
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
    return r;
}

}  // namespace

// ---- reading ----

TEST(SvcUtilRead, LineEndsAndEmptyLinesAreReadAsWritten) {
    // Each case pairs the raw bytes with the lines the reader must give back. CR LF and LF both
    // end a line. A CR that is not followed by LF stays in the text, except at the very end of the
    // file. A final line with no line end still counts as a line.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        {"lf", "one\ntwo\n", {"one", "two"}},
        {"mixed", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
        {"last line without end", "one\r\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"one empty line", "\r\n", {""}},
        {"empty lines inside", "a\r\n\r\n\nb\r\n", {"a", "", "", "b"}},
        {"empty line at the end", "a\n\n", {"a", ""}},
        {"lone CR inside a line is kept", "a\rb\r\n", {"a\rb"}},
        {"CR before the end of the file ends the line", "a\r\nb\r", {"a", "b"}},
        {"double CR before LF keeps one", "a\r\r\n", {"a\r"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = dir / "in.txt";
        WriteRaw(p, c.bytes);
        ReadResult r = ReadAll(p);
        EXPECT_EQ(r.lines, c.lines);
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            // A read returns the line length plus one: "two" gives 4 and an empty line gives 1,
            // which keeps an empty line apart from end of file at 0.
            EXPECT_EQ(r.results[i], static_cast<int>(r.lines[i].size()) + 1);
        }
    }
}

TEST(SvcUtilRead, LongLinesReadAsTheirFirstMaxCharsAndTheRestIsSkipped) {
    TempDir dir;
    fs::path p = dir / "long.txt";
    // The three lines are exactly at, one over and far over the 1024 limit. The huge one checks
    // that the skipped tail of a long line is thrown away rather than read back as more lines.
    std::string exact(1024, 'e');
    std::string over(1025, 'o');
    std::string huge = std::string(1024, 'h') + std::string(200000, 'H');
    // The 1024-character line ends CR LF: the CR must not count as a character.
    WriteRaw(p, exact + "\r\n" + over + "\r\n" + huge + "\nafter\r\n" + std::string(3000, 'z'));
    // The last 3000 'z' have no line end, so this final line is also cut to 1024 characters.
    ReadResult r = ReadAll(p);
    // Five lines, not more, shows that none of the cut tails of over, huge or the z run comes back
    // as a line of its own.
    ASSERT_EQ(r.lines.size(), 5u);
    EXPECT_EQ(r.lines[0], exact);
    EXPECT_EQ(r.lines[1], std::string(1024, 'o'));
    EXPECT_EQ(r.lines[2], std::string(1024, 'h'));
    EXPECT_EQ(r.lines[3], "after");
    EXPECT_EQ(r.lines[4], std::string(1024, 'z'));
}

TEST(SvcUtilRead, SmallMaxCharsCutsAtThatLength) {
    TempDir dir;
    fs::path p = dir / "small.txt";
    WriteRaw(p, "abcdef\r\nxy\r\n");
    // With maxChars 3, "abcdef" reads as "abc" and the next read starts at "xy", not at "def".
    ReadResult r = ReadAll(p, 3);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"abc", "xy"}));
}

TEST(SvcUtilRead, LinesAcrossTheReadBufferBoundaryStayWhole) {
    // Many lines so that CR LF pairs fall across the internal read buffer's edges.
    TempDir dir;
    fs::path p = dir / "many.txt";
    std::string bytes;
    std::vector<std::string> expected;
    // The fixed seed gives the same line lengths, 0 to 16, and the same file on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string line(rng() % 17, static_cast<char>('a' + i % 26));
        expected.push_back(line);
        // Every third line ends in LF alone and the rest in CR LF, so both kinds of line end land
        // on buffer edges.
        bytes += line + (i % 3 == 0 ? "\n" : "\r\n");
    }
    WriteRaw(p, bytes);
    EXPECT_EQ(ReadAll(p).lines, expected);
}

// ---- writing ----

TEST(SvcUtilWrite, LinesEndWithCrLfAndReadBack) {
    TempDir dir;
    fs::path p = dir / "out.txt";
    // Mode 1 creates the file for writing.
    std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
    ASSERT_NE(h, 0);
    // Each write returns 0 on success and puts out one line followed by CR LF.
    EXPECT_EQ(CWRITEASCIIFILE(h, "100,40,0,0,20260101"), 0);
    EXPECT_EQ(CWRITEASCIIFILE(h, ""), 0);
    // Text at an odd offset of a larger buffer.
    char storage[16] = "?odd text";
    EXPECT_EQ(CWRITEASCIIFILE(h, storage + 1), 0);
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
    // The empty write gives a line that is CR LF alone.
    EXPECT_EQ(ReadRaw(p), "100,40,0,0,20260101\r\n\r\nodd text\r\n");
}

TEST(SvcUtilWrite, LineBreaksInsideTextBecomeBlanksSoTheLineReadsBackAsOne) {
    TempDir dir;
    fs::path p = dir / "out.txt";
    std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
    ASSERT_NE(h, 0);
    // Each CR and each LF inside the text becomes one blank. "a\r\nb\nc" gives "a", two blanks,
    // "b", one blank, then "c", which reads back as a single line.
    EXPECT_EQ(CWRITEASCIIFILE(h, "a\r\nb\nc"), 0);
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
    EXPECT_EQ(ReadAll(p).lines, (std::vector<std::string>{"a  b c"}));
}

TEST(SvcUtilWrite, CreateReplacesAnExistingFile) {
    TempDir dir;
    fs::path p = dir / "out.txt";
    // The old content is far longer than the new, so a result of exactly "new\r\n" shows that no
    // old bytes are left after the new ones.
    WriteRaw(p, std::string(100000, 'x'));
    std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(CWRITEASCIIFILE(h, "new"), 0);
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
    EXPECT_EQ(ReadRaw(p), "new\r\n");
}

TEST(SvcUtilWrite, ManyLinesRoundTripThroughTheBuffer) {
    TempDir dir;
    fs::path p = dir / "big.txt";
    std::vector<std::string> lines;
    std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
    ASSERT_NE(h, 0);
    for (int i = 0; i < 50000; ++i) {
        // 50000 lines of about 20 characters each go far past any single buffer, so flushes happen
        // during writing as well as at the close.
        lines.push_back(std::to_string(i * 7919) + ",10,0,0,20260105");
        ASSERT_EQ(CWRITEASCIIFILE(h, lines.back().c_str()), 0);
    }
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
    EXPECT_EQ(ReadAll(p).lines, lines);
}

// A full disk: the N-th write call of the file fails. The failure shows at the write
// that meets it and sticks; the close reports it, leaves errno saying why and publishes
// nothing, so the file that was there stays.
TEST(SvcUtilWrite, DiskFullIsReportedRememberedAndLeavesTheOldFile) {
    TempDir dir;
    const fs::path p = dir / "out.txt";
    WriteRaw(p, "old\r\n");
    // n picks which write operation fails: 1 hits the first flush and 2 hits a later one.
    for (long n : {1, 2}) {
        SCOPED_TRACE(n);
        // Arm makes the n-th Write operation fail with ENOSPC. Reset below clears it before the
        // read-back, so the check itself is not failed.
        files::fault::Arm(files::fault::Op::Write, n, ENOSPC);
        std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
        ASSERT_NE(h, 0);
        const std::string line(1000, 'f');
        int firstFailure = -1;
        // The loop stops at the first nonzero result and records its index, trying at most 1000
        // lines of 1000 characters.
        for (int i = 0; i < 1000 && firstFailure < 0; ++i)
            if (CWRITEASCIIFILE(h, line.c_str()) != 0) firstFailure = i;
        // buffered: the first lines are accepted, the failure shows once the buffer is written
        EXPECT_GT(firstFailure, 0);
        // Once a write has failed, later writes keep returning -1, even for a short line.
        EXPECT_EQ(CWRITEASCIIFILE(h, "more"), -1);
        // errno is cleared first, so the check after the close sees the value the close set and
        // not a leftover.
        errno = 0;
        EXPECT_EQ(CCLOSEASCIIFILE(h), -1);
        EXPECT_EQ(errno, ENOSPC);
        files::fault::Reset();
        // Only "old" reads back, so the partial new content never took the file's place.
        EXPECT_EQ(ReadAll(p).lines, std::vector<std::string>{"old"});
        // Exactly one entry remains in the directory, so no temporary or partial file is left next
        // to out.txt.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(SvcUtilWrite, FailuresAtTheCloseLeaveTheOldFile) {
    TempDir dir;
    const fs::path p = dir / "out.txt";
    using files::fault::Op;
    // Each step of the close path is failed in turn. Because the short line stays in the buffer,
    // even the Write case first fails at the close.
    for (Op op : {Op::Write, Op::Fsync, Op::Close, Op::Publish}) {
        SCOPED_TRACE(files::fault::Name(op));
        // The old file is written again on each round, so every case starts from the same state.
        WriteRaw(p, "old\r\n");
        files::fault::Arm(op, 1, EIO);
        std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
        ASSERT_NE(h, 0);
        EXPECT_EQ(CWRITEASCIIFILE(h, "one short line stays in the buffer"), 0);
        EXPECT_EQ(ReadAll(p).lines, std::vector<std::string>{"old"}) << "nothing shows before the close";
        errno = 0;
        EXPECT_EQ(CCLOSEASCIIFILE(h), -1);
        EXPECT_EQ(errno, EIO);
        files::fault::Reset();
        EXPECT_EQ(ReadAll(p).lines, std::vector<std::string>{"old"});
    }
    // a link planted under the name is replaced, its target untouched
    WriteRaw(dir / "victim", "victim\r\n");
    fs::remove(p);
    // The name p is turned into a symbolic link to victim before it is opened for writing.
    fs::create_symlink(dir / "victim", p);
    std::int32_t h = COPENASCIIFILE(p.c_str(), 1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(CWRITEASCIIFILE(h, "new"), 0);
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
    // is_symlink being false shows that the close put a regular file at the name instead of
    // following the link.
    EXPECT_FALSE(fs::is_symlink(p));
    EXPECT_EQ(ReadAll(p).lines, std::vector<std::string>{"new"});
    EXPECT_EQ(ReadAll(dir / "victim").lines, std::vector<std::string>{"victim"});
}

// ---- handles ----

TEST(SvcUtilHandles, OpenFailuresGiveZero) {
    TempDir dir;
    fs::path existing = dir / "e.txt";
    WriteRaw(existing, "x\n");
    struct Case {
        const char* name;
        std::string path;
        int mode;
    } cases[] = {
        {"missing file for reading", (dir / "missing.txt").string(), 0},
        {"directory for reading", (dir / "").string(), 0},
        {"directory for writing", (dir / "").string(), 1},
        {"folder that does not exist", (dir / "no" / "f.txt").string(), 1},
        {"empty path", "", 0},
        {"unknown mode", existing.string(), 2},
        {"negative mode", existing.string(), -1},
    };
    // Every case must give handle 0: a missing or unusable path, a path ending in a separator
    // (which names the directory itself), or a mode other than 0 and 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(COPENASCIIFILE(c.path.c_str(), c.mode), 0);
    }
    // A null path also gives 0 rather than a handle.
    EXPECT_EQ(COPENASCIIFILE(nullptr, 0), 0);
}

TEST(SvcUtilHandles, HandlesAreNonZeroAndNotReusedWhileOpen) {
    TempDir dir;
    fs::path p = dir / "h.txt";
    WriteRaw(p, "x\n");
    std::set<std::int32_t> seen;
    std::vector<std::int32_t> open;
    // After every third open, the oldest handle still open is closed. seen keeps every handle ever
    // given, closed or not, so the test also requires that no value is given out twice within
    // these 50 opens.
    for (int i = 0; i < 50; ++i) {
        std::int32_t h = COPENASCIIFILE(p.c_str(), 0);
        ASSERT_NE(h, 0);
        EXPECT_TRUE(seen.insert(h).second) << "handle " << h << " handed out twice";
        open.push_back(h);
        // Closing some on the way must not let a later open reuse an open handle.
        if (i % 3 == 0) {
            EXPECT_EQ(CCLOSEASCIIFILE(open.front()), 0);
            open.erase(open.begin());
        }
    }
    // Closes the handles still open, and each close must return 0.
    for (std::int32_t h : open)
        EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
}

TEST(SvcUtilHandles, WrongDirectionUnknownAndClosedHandlesFailSafely) {
    TempDir dir;
    fs::path in = dir / "in.txt";
    WriteRaw(in, "line\r\n");
    fs::path out = dir / "out.txt";
    // 1025 bytes hold 1024 characters plus the NUL.
    char buffer[1025] = "unchanged";

    std::int32_t r = COPENASCIIFILE(in.c_str(), 0);
    std::int32_t w = COPENASCIIFILE(out.c_str(), 1);
    ASSERT_NE(r, 0);
    ASSERT_NE(w, 0);
    // A handle used against its direction is refused. A write on the read handle returns -1, while
    // a read on the write handle only has to return 0 or below. A null buffer or null text returns
    // -1.
    EXPECT_EQ(CWRITEASCIIFILE(r, "no"), -1);        // read handle
    EXPECT_LE(CREADASCIIFILE(w, 1024, buffer), 0);  // write handle
    EXPECT_EQ(CREADASCIIFILE(r, 1024, nullptr), -1);
    EXPECT_EQ(CWRITEASCIIFILE(w, nullptr), -1);
    // The read handle still works after the refused write.
    EXPECT_EQ(CREADASCIIFILE(r, 1024, buffer), 5);
    EXPECT_STREQ(buffer, "line");
    EXPECT_EQ(CCLOSEASCIIFILE(r), 0);
    EXPECT_EQ(CCLOSEASCIIFILE(w), 0);
    // Nothing was written through w, yet its close still leaves out.txt behind as an empty file.
    EXPECT_EQ(ReadRaw(out), "");

    // After closing, the handles are unknown.
    EXPECT_LE(CREADASCIIFILE(r, 1024, buffer), 0);
    // After the close, the handles count as unknown: reads give 0 or below, and writes and a
    // second close give -1. The same holds for 0 and -5, which are never given out.
    EXPECT_EQ(CWRITEASCIIFILE(w, "late"), -1);
    EXPECT_EQ(CCLOSEASCIIFILE(r), -1);
    EXPECT_EQ(CCLOSEASCIIFILE(0), -1);
    EXPECT_LE(CREADASCIIFILE(0, 1024, buffer), 0);
    EXPECT_LE(CREADASCIIFILE(-5, 1024, buffer), 0);
}

TEST(SvcUtilHandles, ReadingPastTheEndKeepsReturningZero) {
    TempDir dir;
    fs::path p = dir / "one.txt";
    WriteRaw(p, "only");
    std::int32_t h = COPENASCIIFILE(p.c_str(), 0);
    ASSERT_NE(h, 0);
    char buffer[1025];
    // "only" has no line end but still reads as one line with result 5. Each read after that
    // returns 0, not an error.
    EXPECT_EQ(CREADASCIIFILE(h, 1024, buffer), 5);
    EXPECT_EQ(CREADASCIIFILE(h, 1024, buffer), 0);
    EXPECT_EQ(CREADASCIIFILE(h, 1024, buffer), 0);
    EXPECT_EQ(CCLOSEASCIIFILE(h), 0);
}

// ---- bits ----

TEST(SvcUtilBits, EveryBitFromOneAtTheLeastSignificant) {
    // Bit numbers count from 1 at the least significant bit, so bit 1 tests the value 1 and bit 32
    // tests the sign bit.
    for (int bit = 1; bit <= 32; ++bit) {
        SCOPED_TRACE(bit);
        // The shift is done on an unsigned value, where shifting by up to 31 is defined. For bit
        // 32 the cast gives the most negative int32.
        std::int32_t only = static_cast<std::int32_t>(1u << (bit - 1));
        // ~only sets every other bit, so each probe must give the opposite answer.
        std::int32_t allBut = ~only;
        for (int probe = 1; probe <= 32; ++probe) {
            EXPECT_EQ(CTESTBIT(only, probe), probe == bit ? 1 : 0);
            EXPECT_EQ(CTESTBIT(allBut, probe), probe == bit ? 0 : 1);
        }
    }
    // -1 has every bit set, so bit 32 is 1. 0x7fffffff has every bit clear except bit 32...
    // rather, bit 32 is its only clear bit, so the answer is 0.
    EXPECT_EQ(CTESTBIT(-1, 32), 1);
    EXPECT_EQ(CTESTBIT(0x7fffffff, 32), 0);
}

TEST(SvcUtilBits, BitNumbersOutsideOneToThirtyTwoGiveZero) {
    // Zero, negative numbers and numbers above 32, out to the int32 extremes, must all answer 0,
    // even for a value with every bit set.
    for (int bit : {0, -1, 33, 64, -2147483647 - 1, 2147483647}) {
        EXPECT_EQ(CTESTBIT(-1, bit), 0) << bit;
    }
}

TEST(SvcUtilBits, SwapExchangesValuesAtOddOffsets) {
    // Aligning storage to 4 makes sure offsets 1 and 5 are not 4-aligned.
    alignas(4) unsigned char storage[12] = {};
    std::int32_t a = 17, b = -2147483647 - 1;
    CISWAP(&a, &b);
    EXPECT_EQ(a, -2147483647 - 1);
    EXPECT_EQ(b, 17);
    // Swapping a value with itself leaves it unchanged.
    CISWAP(&a, &a);
    EXPECT_EQ(a, -2147483647 - 1);
    // Values copied out of a packed record at odd offsets, swapped through locals
    // and copied back: the record then holds them exchanged.
    const std::int32_t first = 0x11223344, second = -987654321;
    // Every access at an odd offset goes through memcpy, so no misaligned int32 is read or written
    // directly.
    std::memcpy(storage + 1, &first, 4);
    std::memcpy(storage + 5, &second, 4);
    std::int32_t x, y;
    std::memcpy(&x, storage + 1, 4);
    std::memcpy(&y, storage + 5, 4);
    CISWAP(&x, &y);
    EXPECT_EQ(x, second);
    EXPECT_EQ(y, first);
    std::memcpy(storage + 1, &x, 4);
    std::memcpy(storage + 5, &y, 4);
    std::int32_t back1, back2;
    std::memcpy(&back1, storage + 1, 4);
    std::memcpy(&back2, storage + 5, 4);
    EXPECT_EQ(back1, second);
    EXPECT_EQ(back2, first);
    // a null address exchanges nothing and leaves the other value as it was
    CISWAP(nullptr, &y);
    // A null on either side leaves the other value as it was, so x and y keep the values from the
    // swap above.
    CISWAP(&x, nullptr);
    EXPECT_EQ(x, second);
    EXPECT_EQ(y, first);
}

// ---- azimuth ----

TEST(SvcUtilAzimuth, QuadrantBearings) {
    // The text is N or S, then an angle from 0 to 90 with two decimals, then E or W. For example,
    // 135 gives "S45.00E" and 225.25 gives "S45.25W". Values wrap into 0 to 360, so 405 acts as 45
    // and -45 as 315, giving "N45.00W". Rounding to hundredths happens before the quadrant is
    // chosen: 359.996 becomes 360, giving "N0.00E", and 179.994 becomes 179.99, giving "S0.01E".
    // Magnitudes of 1e29 and above give empty text.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "N0.00E"},      {45.5, "N45.50E"},   {90.0, "N90.00E"},  {90.01, "S89.99E"},
        {135.0, "S45.00E"},   {179.994, "S0.01E"}, {180.0, "S0.00W"},  {225.25, "S45.25W"},
        {269.999, "N90.00W"}, {270.0, "N90.00W"},  {315.0, "N45.00W"}, {359.99, "N0.01W"},
        {359.996, "N0.00E"},  {360.0, "N0.00E"},   {405.0, "N45.00E"}, {-45.0, "N45.00W"},
        {-90.0, "N90.00W"},   {-720.5, "N0.50W"},  {-0.001, "N0.00E"}, {12.345678, "N12.35E"},
        {1e30, ""},           {-1e30, ""},         {1e29, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // With the text at offset 1, AzimuthTextSize + 1 bytes leave exactly AzimuthTextSize bytes
        // for the function to use.
        std::vector<char> storage(AzimuthTextSize + 1, 'x');
        char* text = storage.data() + 1;  // odd offset
        // The result is the text length, which is 0 for the empty text.
        EXPECT_EQ(CNUMTOAZM(c.value, text), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(text, c.text);
    }
    char text[AzimuthTextSize];
    // NaN and negative infinity also give empty text. Here text is a plain array of exactly
    // AzimuthTextSize bytes.
    CNUMTOAZM(std::numeric_limits<double>::quiet_NaN(), text);
    EXPECT_STREQ(text, "");
    CNUMTOAZM(-std::numeric_limits<double>::infinity(), text);
    EXPECT_STREQ(text, "");
}

TEST(SvcUtilAzimuth, EveryHundredthRoundTrips) {
    char text[AzimuthTextSize];
    char again[AzimuthTextSize];
    std::set<std::string> distinct;
    // Every hundredth from 0 to 359.99 must parse back to within 1e-9 and format again to the same
    // text. The distinct count requires that no two of these angles share a bearing text.
    for (int c = 0; c < 36000; ++c) {
        double value = c / 100.0;
        CNUMTOAZM(value, text);
        double back = -1;
        // CAZMTONUM returns 1 on success and writes the angle through the pointer.
        ASSERT_EQ(CAZMTONUM(text, &back), 1) << text;
        ASSERT_NEAR(back, value, 1e-9) << text;
        CNUMTOAZM(back, again);
        ASSERT_STREQ(again, text);
        distinct.insert(text);
    }
    EXPECT_EQ(distinct.size(), 36000u);
}

TEST(SvcUtilAzimuth, ReaderRejectsJunk) {
    double v = 0;
    // The reader accepts only upper-case N or S, digits, a point followed by at least one digit,
    // upper-case E or W with nothing after it, and an angle no more than 90. Each junk text breaks
    // one of these rules and returns 0.
    for (const char* junk : {"", "N", "NE", "X45E", "N45", "N45.E", "N90.01E", "N45.00EX",
                             "n45.00e", "N-4.00E", "N1234E"}) {
        EXPECT_EQ(CAZMTONUM(junk, &v), 0) << junk;
    }
    // One decimal is enough. S12.5W is 12.5 west of south, so the angle is 180 + 12.5 = 192.5.
    EXPECT_EQ(CAZMTONUM("S12.5W", &v), 1);
    EXPECT_DOUBLE_EQ(v, 192.5);
}

// ---- line-break encoding ----

TEST(SvcUtilEncode, DocumentedForms) {
    // CR LF becomes \n, a lone LF becomes \l, a lone CR becomes \r and a backslash is doubled;
    // every other character stays as it is. "\r\r\n\n\r" reads as a lone CR, then CR LF, then LF,
    // then CR, which gives \r\n\l\r.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\r\nb", "a\\nb"},
        {"a\nb", "a\\lb"},
        {"a\rb", "a\\rb"},
        {"C:\\data\\x", "C:\\\\data\\\\x"},
        {"\r\r\n\n\r", "\\r\\n\\l\\r"},
        {"\n\r", "\\l\\r"},
        {"", ""},
        {"quote \" and, comma", "quote \" and, comma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The zero-filled buffer of EncodeBufferSize bytes ends the copied input with a NUL and
        // gives the text room to grow in place.
        std::vector<char> buf(EncodeBufferSize, '\0');
        std::memcpy(buf.data(), c.in.data(), c.in.size());
        // Encode and decode both return the new text length.
        EXPECT_EQ(CSTRCRLFENCODE(buf.data()), static_cast<int>(c.out.size()));
        EXPECT_EQ(std::string(buf.data()), c.out);
        EXPECT_EQ(CSTRCRLFDECODE(buf.data()), static_cast<int>(c.in.size()));
        EXPECT_EQ(std::string(buf.data()), c.in);
    }
}

TEST(SvcUtilEncode, RandomTextsRoundTripAndHoldNoLineEnd) {
    std::mt19937 rng(12345);
    // The alphabet mixes line breaks, backslashes and the letters used in escapes, so input such
    // as a backslash followed by n must stay apart from a real escape after the round trip.
    const char alphabet[] = {'\r', '\n', '\\', 'a', 'n', 'l', 'r', ' ', ',', '"', '\x7f', '\xe9'};
    for (int t = 0; t < 2000; ++t) {
        std::size_t len = rng() % 60;
        // 2400 characters can at most double to 4800, which is under the 5000-character limit, so
        // nothing is cut and the round trip must be exact.
        if (t % 100 == 0) len = 2400;  // long enough to grow but still fit
        std::string in;
        for (std::size_t i = 0; i < len; ++i)
            in += alphabet[rng() % sizeof alphabet];
        std::vector<char> buf(EncodeBufferSize, '\0');
        std::memcpy(buf.data(), in.data(), in.size());
        CSTRCRLFENCODE(buf.data());
        std::string enc(buf.data());
        // The encoded text must hold no CR or LF at all.
        ASSERT_EQ(enc.find_first_of("\r\n"), std::string::npos) << t;
        CSTRCRLFDECODE(buf.data());
        ASSERT_EQ(std::string(buf.data()), in) << t;
    }
}

TEST(SvcUtilEncode, WorstCaseIsCutAtAWholeEscapeWithinTheBuffer) {
    // A heap buffer of exactly 5001 bytes, so any write past it is caught by the
    // address sanitizer.
    struct Case {
        const char* name;
        std::string in;
    } cases[] = {
        {"5000 lone LF", std::string(5000, '\n')},
        {"5000 lone CR", std::string(5000, '\r')},
        {"5000 backslashes", std::string(5000, '\\')},
        {"odd prefix then escapes", "x" + std::string(4999, '\n')},
        {"CR LF at the very end", std::string(4998, 'a') + "\r\n"},
        {"escape straddling the limit", std::string(4999, 'a') + "\n"},
        {"mixed",
         [] {
             std::string s;
             while (s.size() < 5000)
                 s += "\\\r\n\r";
             return s.substr(0, 5000);
         }()},
    };
    // Each case fills all 5000 characters with what grows most, or puts an escape right at the
    // limit. For example, 4999 'a' followed by an LF would need 5001 characters, so the LF's
    // two-character escape has to be dropped whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.in.size(), static_cast<std::size_t>(EncodeBufferSize - 1));
        // The array is exactly EncodeBufferSize bytes on the heap, with no slack that would hide a
        // write past its end.
        auto buf = std::make_unique<char[]>(EncodeBufferSize);
        std::memcpy(buf.get(), c.in.data(), c.in.size());
        buf[c.in.size()] = '\0';
        int n = CSTRCRLFENCODE(buf.get());
        ASSERT_GE(n, 0);
        ASSERT_LE(n, EncodeBufferSize - 1);
        ASSERT_EQ(std::strlen(buf.get()), static_cast<std::size_t>(n));
        std::string enc(buf.get());
        EXPECT_EQ(enc.find_first_of("\r\n"), std::string::npos);
        // The encoded text is whole escapes: it decodes to a prefix of the input and
        // has no dangling escape character at its end.
        std::size_t trailing = 0;
        // The trailing backslashes are counted. An even count means they are all doubled
        // backslashes, while an odd count would mean the cut left half of an escape.
        while (trailing < enc.size() && enc[enc.size() - 1 - trailing] == '\\')
            ++trailing;
        EXPECT_EQ(trailing % 2, 0u);
        int d = CSTRCRLFDECODE(buf.get());
        std::string dec(buf.get(), static_cast<std::size_t>(d));
        // The decoded text must be a prefix of the input.
        EXPECT_EQ(c.in.compare(0, dec.size(), dec), 0);
        // Nothing that fits is dropped: at most one more escape would have overflowed.
        EXPECT_GE(n, EncodeBufferSize - 1 - 2);
    }
}

TEST(SvcUtilEncode, BufferWithoutNulIsTakenAsItsFirst5000Characters) {
    auto buf = std::make_unique<char[]>(EncodeBufferSize);
    // Every byte, the last one included, is 'q', so there is no NUL. The encoder takes 5000
    // characters, writes a NUL into the last byte and returns 5000.
    std::memset(buf.get(), 'q', EncodeBufferSize);
    EXPECT_EQ(CSTRCRLFENCODE(buf.get()), EncodeBufferSize - 1);
    EXPECT_EQ(buf[EncodeBufferSize - 1], '\0');
    // A null buffer returns -1 from both calls.
    EXPECT_EQ(CSTRCRLFENCODE(nullptr), -1);
    EXPECT_EQ(CSTRCRLFDECODE(nullptr), -1);
}

TEST(SvcUtilEncode, DecoderLeavesUnknownAndDanglingEscapes) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"a\\xb", "a\\xb"},
        {"end\\", "end\\"},
        {"\\\\n", "\\n"},
        {"\\n\\l\\r\\\\", "\r\n\n\r\\"},
    };
    // An unknown escape such as \x and a lone backslash at the end are left as they are. "\\\\n"
    // is an escaped backslash followed by a plain n, so it decodes to a backslash and n, not to a
    // line break.
    for (const auto& c : cases) {
        std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
        CSTRCRLFDECODE(buf.data());
        EXPECT_STREQ(buf.data(), c.out) << c.in;
    }
}
