// The INI module against the Windows profile rules: reading, writing in place,
// and files.
#include "ini_profile.h"

#include "output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace {

using ini::ProfileGet;
using ini::ProfileSet;

// The UTF-16 form of a UTF-8 text with its byte order mark: little-endian as Notepad
// saves "Unicode", big-endian as it saves "Unicode big endian".
std::string Utf16(std::string_view utf8, bool bigEndian = false) {
    std::u32string cps;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        cps.push_back(cp);
        i += len;
    }
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    };
    for (char32_t cp : cps) {
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string Utf16Be(std::string_view utf8) {
    return Utf16(utf8, true);
}

std::string Nuls(std::size_t n) {
    return std::string(n, '\0');
}

// A text with NUL bytes in it, written with "|" standing for each NUL.
std::string WithNuls(std::string text) {
    std::replace(text.begin(), text.end(), '|', '\0');
    return text;
}

// A table row's name as a test name: letters and digits, everything else "_".
template <class Case>
std::string RowName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

struct ReadCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// A failing row is named by its case, not dumped as bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ReadsAsTheProfileFunctions) {
    const ReadCase& c = GetParam();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProfileGet(c.content, c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"plain", "[SETTINGS]\r\nKEY=1\r\n", "SETTINGS", "KEY", "1"},
        ReadCase{"names without regard to case", "[settings]\nkey=v\n", "SETTINGS", "KEY", "v"},
        ReadCase{"blanks and tabs trimmed", "[S]\n \tKEY \t= \t a b \t\n", "S", "KEY", "a b"},
        ReadCase{"one pair of quotes removed", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
        ReadCase{"unmatched quote kept", "[S]\nK=\"x\n", "S", "K", "\"x"},
        ReadCase{"no inline comment", "[S]\nKEY=1 ; old\n", "S", "KEY", "1 ; old"},
        ReadCase{"semicolon line is a comment", "[S]\n;KEY=1\nKEY=2\n", "S", "KEY", "2"},
        ReadCase{"indented semicolon line is a comment", "[S]\n  ;KEY=1\n", "S", "KEY",
                 std::nullopt},
        ReadCase{"hash line is not a comment", "[S]\n#K=1\n", "S", "#K", "1"},
        ReadCase{"empty value is present", "[S]\nKEY=\n", "S", "KEY", ""},
        ReadCase{"missing key", "[S]\nA=1\n", "S", "B", std::nullopt},
        ReadCase{"missing section", "[T]\nA=1\n", "S", "A", std::nullopt},
        ReadCase{"keys before any section belong to none", "A=1\n[S]\n", "S", "A", std::nullopt},
        ReadCase{"header text after ] ignored", "[S] trailing\nA=1\n", "S", "A", "1"},
        ReadCase{"header without ] counts", "[S\nA=1\n", "S", "A", "1"},
        ReadCase{"first section of a name counts", "[S]\nA=1\n[s]\nA=2\nB=3\n", "S", "B",
                 std::nullopt},
        ReadCase{"first key of a name counts", "[S]\nA=1\na=2\n", "S", "A", "1"},
        ReadCase{"section ends at the next header", "[S]\n[T]\nA=1\n", "S", "A", std::nullopt},
        ReadCase{"byte order mark not skipped", "\xEF\xBB\xBF[S]\nA=1\n", "S", "A", std::nullopt},
        ReadCase{"value holds equals signs", "[S]\nA=b=c\n", "S", "A", "b=c"},
        ReadCase{"last line without line end", "[S]\nA=1", "S", "A", "1"},
        ReadCase{"CR only at the end of the file", "[S]\nA=1\r", "S", "A", "1"},
        ReadCase{"quotes come off after trimming", "[S]\nK=  \" /sp \"  \n", "S", "K", " /sp "},
        ReadCase{"key line without = is no key", "[S]\nK\nK=v\n", "S", "K", "v"},
        // Windows-written files.
        ReadCase{"single-quoted path", "[S]\r\nSingleProject='C:\\Kovra Projects\\North Field\\north.ini'\r\n",
                 "S", "SingleProject", "C:\\Kovra Projects\\North Field\\north.ini"},
        ReadCase{"single-quoted number", "[S]\r\nSCANWELLS='0'\r\n", "S", "SCANWELLS", "0"},
        ReadCase{"two single quotes are empty", "[S]\r\nKEY=''\r\n", "S", "KEY", ""},
        ReadCase{"two double quotes are empty", "[S]\r\nKEY=\"\"\r\n", "S", "KEY", ""},
        ReadCase{"quotes that do not match stay", "[S]\r\nKEY='x\"\r\n", "S", "KEY", "'x\""},
        ReadCase{"a lone quote is no pair", "[S]\r\nKEY='\r\n", "S", "KEY", "'"},
        ReadCase{"lone CR ends a line", "[SETTINGS]\rA=cr\rB=2\r", "SETTINGS", "A", "cr"},
        ReadCase{"lone CR ends every line", "[SETTINGS]\rA=cr\rB=2\r", "SETTINGS", "B", "2"},
        ReadCase{"lone CR line ends, no final one", "[S]\rA=1\rB=2", "S", "B", "2"},
        ReadCase{"CR CR LF leaves no CR", "[SETTINGS]\r\r\nSCANWELLS=0\r\r\nAUTODAYS=30\r\r\n",
                 "SETTINGS", "SCANWELLS", "0"},
        ReadCase{"CR CR LF, later key", "[SETTINGS]\r\r\nSCANWELLS=0\r\r\nAUTODAYS=30\r\r\n",
                 "SETTINGS", "AUTODAYS", "30"},
        ReadCase{"CR CR LF, path", "[S]\r\r\nREPORTDIR=/data/reports\r\r\n", "S", "REPORTDIR",
                 "/data/reports"},
        ReadCase{"mixed line ends", "[S]\nA=1\r\nB=2\rC=3\r\r\nD=4", "S", "C", "3"},
        ReadCase{"trailing NUL bytes", "[S]\r\nAUTODAYS=30" + Nuls(40), "S", "AUTODAYS", "30"},
        ReadCase{"NUL bytes after the last line end", "[S]\r\nAUTODAYS=30\r\n" + Nuls(512), "S",
                 "AUTODAYS", "30"},
        ReadCase{"Ctrl-Z after the last value", "[S]\r\nAUTODAYS=30\x1A", "S", "AUTODAYS", "30"},
        ReadCase{"Ctrl-Z and NULs", "[S]\r\nAUTODAYS=30\r\n\x1A" + Nuls(3), "S", "AUTODAYS", "30"},
        ReadCase{"UTF-16LE file", Utf16("[SETTINGS]\r\nSCANWELLS=0\r\nAUTODAYS=30\r\n"), "settings",
                 "AUTODAYS", "30"},
        ReadCase{"UTF-16LE value beyond ASCII", Utf16("[S]\r\nREPORTDIR='/data/Grüße 𝄞'\r\n"), "S",
                 "REPORTDIR", "/data/Grüße 𝄞"},
        ReadCase{"UTF-16LE with NUL padding", Utf16("[S]\r\nA=7") + Nuls(6), "S", "A", "7"},
        ReadCase{"UTF-16BE file", Utf16Be("[SETTINGS]\r\nSCANWELLS=0\r\nAUTODAYS=30\r\n"),
                 "settings", "AUTODAYS", "30"},
        ReadCase{"UTF-16BE value beyond ASCII", Utf16Be("[S]\r\nREPORTDIR='/data/Grüße 𝄞'\r\n"),
                 "S", "REPORTDIR", "/data/Grüße 𝄞"},
        ReadCase{"UTF-16BE with NUL padding", Utf16Be("[S]\r\nA=7") + Nuls(6), "S", "A", "7"},
        ReadCase{"UTF-16BE odd last byte dropped", Utf16Be("[S]\r\nA=7\r\n") + "\x0D", "S", "A",
                 "7"},
        ReadCase{"UTF-8 mark on a line of its own", "\xEF\xBB\xBF\r\n[SETTINGS]\r\nSCANWELLS=0\r\n",
                 "SETTINGS", "SCANWELLS", "0"},
        // Vertical tab, form feed and Ctrl-Z are trimmed as blanks and tabs are.
        ReadCase{"vertical tab before a value", "[SETTINGS]\r\nSCANWELLS=\v0\r\n", "SETTINGS",
                 "SCANWELLS", "0"},
        ReadCase{"form feed after a value", "[S]\r\nA=1\f\r\nB=2\r\n", "S", "A", "1"},
        ReadCase{"Ctrl-Z around a value", "[S]\r\nA=\x1A" "1\x1A\r\nB=2\r\n", "S", "A", "1"},
        ReadCase{"all five trimmed at both ends of a value", "[S]\r\nA= \t\v\f\x1Ax y\x1A\f\v\t \r\n",
                 "S", "A", "x y"},
        ReadCase{"VT, FF and Ctrl-Z around a name", "[S]\r\n\v\f\x1A" "AUTODAYS\x1A\f\v=30\r\n", "S",
                 "AUTODAYS", "30"},
        ReadCase{"VT, FF and Ctrl-Z inside a value kept", "[S]\r\nA=a\vb\fc\x1A" "d\r\n", "S", "A",
                 "a\vb\fc\x1A" "d"},
        ReadCase{"VT, FF and Ctrl-Z around a section name", "[\v\f\x1AS\x1A\f\v]\r\nA=1\r\n", "S",
                 "A", "1"},
        ReadCase{"Ctrl-Z before a header", "\x1A[S]\r\nA=1\r\n", "S", "A", "1"},
        ReadCase{"vertical tab before a comment", "[S]\r\n\v;A=1\r\n", "S", "A", std::nullopt},
        ReadCase{"quotes come off after a form feed is trimmed", "[S]\r\nA=\f'x '\v\r\n", "S", "A",
                 "x "},
        // A NUL inside a line ends the line's text.
        ReadCase{"NUL ends a value", WithNuls("[S]\r\nA=1|junk\r\nB=2\r\n"), "S", "A", "1"},
        ReadCase{"line after a NUL line read", WithNuls("[S]\r\nA=1|junk\r\nB=2\r\n"), "S", "B",
                 "2"},
        ReadCase{"NUL ends a value before its blanks", WithNuls("[S]\r\nA= 1 |x\r\n"), "S", "A", "1"},
        ReadCase{"NUL before the equals sign leaves no key", WithNuls("[S]\r\nA|=1\r\n"), "S", "A",
                 std::nullopt},
        ReadCase{"NUL at a line's start hides it", WithNuls("[S]\r\n|A=1\r\n"), "S", "A",
                 std::nullopt},
        ReadCase{"NUL inside a header", WithNuls("[S|T]\r\nA=1\r\n"), "S", "A", "1"},
        ReadCase{"NUL line in a UTF-16LE file", Utf16(WithNuls("[S]\r\nA=1|junk\r\n")), "S", "A",
                 "1"},
        ReadCase{"NUL line in a UTF-16BE file", Utf16Be(WithNuls("[S]\r\nA=1|junk\r\n")), "S", "A",
                 "1"}),
    RowName<ReadCase>);

// The header a UTF-8 byte order mark hides: only a header on the first line is.
TEST(ProfileRead, SectionHiddenByUtf8Mark) {
    const std::string mark = "\xEF\xBB\xBF";
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark + "[SETTINGS]\r\nSCANWELLS=0\r\n"), "SETTINGS");
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark + " [ Settings ] x\nA=1"), "Settings");
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark + "[OTHER]\r\n[SETTINGS]\r\n"), "OTHER");
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark("[SETTINGS]\r\nSCANWELLS=0\r\n"), std::nullopt);
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark + "\r\n[SETTINGS]\r\n"), std::nullopt);
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark + "; note\r\n[SETTINGS]\r\n"), std::nullopt);
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark + "A=1\r\n[SETTINGS]\r\n"), std::nullopt);
    EXPECT_EQ(ini::SectionHiddenByUtf8Mark(mark), std::nullopt);
}

TEST(ProfileRead, ValueCutAt2047Characters) {
    const std::string content = "[S]\nA=" + std::string(3000, 'x') + "\n";
    EXPECT_EQ(ProfileGet(content, "S", "A")->size(), 2047u);
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWriteTest, EditsInPlace) {
    const WriteCase& c = GetParam();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProfileSet(c.before, c.section, c.key, c.value), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"new file", "", "SETTINGS", "A", "1", "[SETTINGS]\r\nA=1\r\n"},
        WriteCase{"existing key replaced where it stands, file's spelling kept",
                  "; head\r\n[settings]\r\n  Key = old ; x\r\nB=2\r\n", "SETTINGS", "KEY", "new",
                  "; head\r\n[settings]\r\nKey=new\r\nB=2\r\n"},
        WriteCase{"LF line end of the replaced line kept", "[S]\nA=1\nB=2\n", "S", "A", "9",
                  "[S]\nA=9\nB=2\n"},
        WriteCase{"missing key after the last key line, before blank lines",
                  "[S]\r\nA=1\r\n\r\n[T]\r\nX=1\r\n", "S", "B", "2",
                  "[S]\r\nA=1\r\nB=2\r\n\r\n[T]\r\nX=1\r\n"},
        WriteCase{"missing key in a section without keys goes after its header",
                  "[S]\r\n\r\n[T]\r\n", "S", "B", "2", "[S]\r\nB=2\r\n\r\n[T]\r\n"},
        WriteCase{"missing key after comments of the section stays before them",
                  "[S]\r\nA=1\r\n; note\r\n", "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n; note\r\n"},
        WriteCase{"missing section at the end, no blank line before", "[T]\r\nX=1\r\n", "S", "A",
                  "1", "[T]\r\nX=1\r\n[S]\r\nA=1\r\n"},
        WriteCase{"missing final line end added before a new section", "[T]\r\nX=1", "S", "A", "1",
                  "[T]\r\nX=1\r\n[S]\r\nA=1\r\n"},
        WriteCase{"missing final line end added before a new key", "[S]\r\nA=1", "S", "B", "2",
                  "[S]\r\nA=1\r\nB=2\r\n"},
        WriteCase{"only the first section of the name is written", "[S]\r\nA=1\r\n[S]\r\nB=1\r\n",
                  "S", "B", "2", "[S]\r\nA=1\r\nB=2\r\n[S]\r\nB=1\r\n"},
        WriteCase{"comment line with the key name is not the key", "[S]\r\n;A=1\r\n", "S", "A", "2",
                  "[S]\r\nA=2\r\n;A=1\r\n"},
        WriteCase{"a value is cut at a line break", "", "S", "A", "x\r\ny", "[S]\r\nA=x\r\n"},
        WriteCase{"other lines kept byte for byte",
                  "junk line\n[S]  # odd\r\n\tA\t=\t1\n[T]\nweird\r\n", "s", "a", "2",
                  "junk line\n[S]  # odd\r\nA=2\n[T]\nweird\r\n"},
        // Windows-written files.
        WriteCase{"new section after a last line ended by a lone CR", "[OTHER]\r\nX=1\r", "SETTINGS",
                  "A", "v", "[OTHER]\r\nX=1\r[SETTINGS]\r\nA=v\r\n"},
        WriteCase{"new key after a line ended by a lone CR", "[S]\rA=1\r[T]\rB=1\r", "S", "C", "3",
                  "[S]\rA=1\rC=3\r\n[T]\rB=1\r"},
        WriteCase{"replaced key keeps its lone CR", "[S]\rA=1\rB=2\r", "S", "A", "9",
                  "[S]\rA=9\rB=2\r"},
        WriteCase{"replaced key keeps CR CR LF", "[S]\r\r\nA=1\r\r\nB=2\r\r\n", "S", "A", "9",
                  "[S]\r\r\nA=9\r\r\nB=2\r\r\n"},
        WriteCase{"new key after a line ended by CR CR LF", "[S]\r\r\nA=1\r\r\n", "S", "B", "2",
                  "[S]\r\r\nA=1\r\r\nB=2\r\n"},
        WriteCase{"new section before NUL padding", "[T]\r\nX=30" + Nuls(4), "S", "A", "1",
                  "[T]\r\nX=30\r\n[S]\r\nA=1\r\n" + Nuls(4)},
        WriteCase{"new key before a Ctrl-Z", "[S]\r\nX=30\x1A", "S", "A", "1",
                  "[S]\r\nX=30\r\nA=1\r\n\x1A"},
        WriteCase{"UTF-16LE file stays UTF-16LE", Utf16("[S]\r\nA=1\r\n"), "S", "B", "Grüße",
                  Utf16("[S]\r\nA=1\r\nB=Grüße\r\n")},
        WriteCase{"UTF-16LE key replaced, other text kept",
                  Utf16("; Notizen 𝄞\r\n[S]\r\nA=1\r\nB=ä\r\n"), "S", "A", "2",
                  Utf16("; Notizen 𝄞\r\n[S]\r\nA=2\r\nB=ä\r\n")},
        WriteCase{"UTF-16LE new section", Utf16("[T]\r\nX=1"), "S", "A", "1",
                  Utf16("[T]\r\nX=1\r\n[S]\r\nA=1\r\n")},
        WriteCase{"UTF-16BE file stays UTF-16BE", Utf16Be("[S]\r\nA=1\r\n"), "S", "B", "Grüße",
                  Utf16Be("[S]\r\nA=1\r\nB=Grüße\r\n")},
        WriteCase{"UTF-16BE key replaced, other text kept",
                  Utf16Be("; Notizen 𝄞\r\n[S]\r\nA=1\r\nB=ä\r\n"), "S", "A", "2",
                  Utf16Be("; Notizen 𝄞\r\n[S]\r\nA=2\r\nB=ä\r\n")},
        WriteCase{"UTF-16BE new section", Utf16Be("[T]\r\nX=1"), "S", "A", "1",
                  Utf16Be("[T]\r\nX=1\r\n[S]\r\nA=1\r\n")},
        WriteCase{"UTF-16BE NUL padding kept", Utf16Be("[S]\r\nA=1\r\n") + Nuls(4), "S", "A", "2",
                  Utf16Be("[S]\r\nA=2\r\n") + Nuls(4)},
        WriteCase{"key among VT, FF and Ctrl-Z replaced, file's spelling kept",
                  "[S]\r\n\vKey\x1A=\f0\v\r\nB=2\r\n", "S", "KEY", "1", "[S]\r\nKey=1\r\nB=2\r\n"},
        WriteCase{"NUL line written back up to the NUL",
                  WithNuls("[S]\r\nA=1|junk\r\nB=2\r\n"), "S", "B", "3", "[S]\r\nA=1\r\nB=3\r\n"},
        WriteCase{"NUL line's key replaced", WithNuls("[S]\r\nA=1|junk\r\nB=2\r\n"), "S", "A", "2",
                  "[S]\r\nA=2\r\nB=2\r\n"},
        WriteCase{"NUL line of another section cut, its line end kept",
                  WithNuls("[T]\nX=1|\x01\x02\r\r\nY=2\r[U]\n"), "S", "A", "1",
                  "[T]\nX=1\r\r\nY=2\r[U]\n[S]\r\nA=1\r\n"},
        WriteCase{"NUL line in a UTF-16LE file", Utf16(WithNuls("[S]\r\nA=1|junk\r\n")), "S", "B",
                  "2", Utf16("[S]\r\nA=1\r\nB=2\r\n")},
        WriteCase{"a value is cut at a NUL", "", "S", "A", WithNuls("x|y"), "[S]\r\nA=x\r\n"}),
    RowName<WriteCase>);

// However a file was written, setting one key never changes what another key reads.
TEST(ProfileWrite, NeverChangesWhatOtherKeysRead) {
    const std::string files[] = {
        "[OTHER]\r\nX=1\r",
        "[OTHER]\rX=1\rY=2",
        "[OTHER]\r\r\nX=1\r\r\nY=2\r\r\n",
        "[OTHER]\nX=1\nY=2",
        "[OTHER]\r\nX=1\r\nY=2" + Nuls(9),
        "[OTHER]\r\nX=1\r\nY=2\x1A",
        Utf16("[OTHER]\r\nX=1\r\nY=2\r") + Nuls(2),
        Utf16Be("[OTHER]\r\nX=1\r\nY=2\r") + Nuls(2),
        WithNuls("[OTHER]\r\nX=1|z\r\nY=2|\r\n"),
        "[OTHER]\r\n\vX\f=\x1A" "1\r\nY=\v2\r\n",
        "[SETTINGS]\rX=1\r[OTHER]\rX=1\rY=2\r",
    };
    for (const std::string& before : files) {
        for (const char* section : {"SETTINGS", "OTHER", "NEW"}) {
            const std::string after = ProfileSet(before, section, "A", "v");
            EXPECT_EQ(ProfileGet(after, section, "A"), "v") << section << " in " << before;
            for (const char* key : {"X", "Y"})
                EXPECT_EQ(ProfileGet(after, "OTHER", key), ProfileGet(before, "OTHER", key))
                    << key << " after writing " << section << " into " << before;
        }
    }
}

TEST(ProfileInt, ParsesAsTheProfileReaders) {
    EXPECT_EQ(ini::ParseProfileInt("0"), 0);
    EXPECT_EQ(ini::ParseProfileInt("-17"), -17);
    EXPECT_EQ(ini::ParseProfileInt("+5"), 5);
    EXPECT_EQ(ini::ParseProfileInt("0x1F"), 31);
    EXPECT_EQ(ini::ParseProfileInt("$10"), 16);
    EXPECT_EQ(ini::ParseProfileInt("0xFFFFFFFF"), -1);
    EXPECT_EQ(ini::ParseProfileInt("2147483647"), 2147483647);
    EXPECT_EQ(ini::ParseProfileInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(ini::ParseProfileInt("2147483648"), std::nullopt);
    EXPECT_EQ(ini::ParseProfileInt(""), std::nullopt);
    EXPECT_EQ(ini::ParseProfileInt("1x"), std::nullopt);
    EXPECT_EQ(ini::ParseProfileInt("yes"), std::nullopt);
    EXPECT_EQ(ini::ParseProfileInt("0x"), std::nullopt);
}

class ProfileFileTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/iniprofileXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    static std::string Read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::filesystem::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
    // Runs check in a child process without root's rights (a root test run drops to
    // nobody, whose way into the test folder is opened first), as the program's users
    // run it. Returns 0 when check held, 1 when not, 2 when the child could not start.
    int AsUnprivileged(const std::function<bool()>& check) {
        const bool root = ::geteuid() == 0;
        if (root) std::filesystem::permissions(dir, std::filesystem::perms::all);
        const pid_t child = ::fork();
        if (child == 0) {
            if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
            ::_exit(check() ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 2;
        return WEXITSTATUS(status);
    }
};

TEST_F(ProfileFileTest, WritesCreatesAndReadsBack) {
    const auto file = dir / "a.ini";
    ASSERT_TRUE(ini::WriteProfileString(file, "SETTINGS", "A", "1"));
    ASSERT_TRUE(ini::WriteProfileString(file, "SETTINGS", "B", "two"));
    EXPECT_EQ(Read(file), "[SETTINGS]\r\nA=1\r\nB=two\r\n");
    EXPECT_EQ(ini::ReadProfileString(file, "settings", "b"), "two");
    ini::ProfileReader reader(file);
    EXPECT_TRUE(reader.Exists());
    EXPECT_EQ(reader.ReadInteger("SETTINGS", "A", 7), 1);
    EXPECT_EQ(reader.ReadInteger("SETTINGS", "B", 7), 7);  // not an integer: default
    EXPECT_EQ(reader.ReadInteger("SETTINGS", "C", 7), 7);  // absent: default
    EXPECT_TRUE(reader.ReadBool("SETTINGS", "A", false));
    EXPECT_EQ(reader.ReadString("SETTINGS", "C", "dflt"), "dflt");
}

TEST_F(ProfileFileTest, TypedReadersTrimVerticalTabFormFeedAndCtrlZ) {
    const auto file = dir / "t.ini";
    Write(file, "[SETTINGS]\r\nSCANWELLS=\v0\r\nAUTODAYS=\f30\x1A\r\nSCANLOC=\x1A" "0\v\r\n");
    ini::ProfileReader reader(file);
    EXPECT_FALSE(reader.ReadBool("SETTINGS", "SCANWELLS", true));
    EXPECT_FALSE(reader.ReadBool("SETTINGS", "SCANLOC", true));
    EXPECT_EQ(reader.ReadInteger("SETTINGS", "AUTODAYS", 1), 30);
    EXPECT_EQ(reader.SectionHiddenByUtf8Mark(), std::nullopt);
}

TEST_F(ProfileFileTest, ReaderNamesTheSectionAUtf8MarkHides) {
    const auto file = dir / "bom.ini";
    Write(file, "\xEF\xBB\xBF[SETTINGS]\r\nSCANWELLS=0\r\n");
    ini::ProfileReader reader(file);
    EXPECT_EQ(reader.SectionHiddenByUtf8Mark(), "SETTINGS");
    EXPECT_TRUE(reader.ReadBool("SETTINGS", "SCANWELLS", true));  // the key is not read
}

TEST_F(ProfileFileTest, EmptyValueReadsAsDefaultThroughTheTypedReaders) {
    const auto file = dir / "e.ini";
    Write(file, "[S]\nN=\nT=\n");
    ini::ProfileReader reader(file);
    EXPECT_EQ(reader.ReadString("S", "T"), std::optional<std::string>(""));
    EXPECT_EQ(reader.ReadString("S", "T", "d"), "d");
    EXPECT_EQ(reader.ReadInteger("S", "N", 5), 5);
}

TEST_F(ProfileFileTest, MissingFileReadsAsAbsent) {
    ini::ProfileReader reader(dir / "none.ini");
    EXPECT_FALSE(reader.Exists());
    EXPECT_EQ(reader.ReadString("S", "A"), std::nullopt);
    EXPECT_EQ(ini::ReadProfileString(dir / "none.ini", "S", "A"), std::nullopt);
}

TEST_F(ProfileFileTest, WritingIntoAMissingFolderFails) {
    EXPECT_FALSE(ini::WriteProfileString(dir / "no" / "a.ini", "S", "A", "1"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST_F(ProfileFileTest, ReadOnlyFileIsRefusedAndKept) {
    const auto file = dir / "ro.ini";
    Write(file, "[S]\nA=1\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    EXPECT_EQ(AsUnprivileged([&] { return !ini::WriteProfileString(file, "S", "A", "2"); }), 0);
    EXPECT_EQ(Read(file), "[S]\nA=1\n");
}

TEST_F(ProfileFileTest, FileModeKeptOnRewrite) {
    const auto file = dir / "m.ini";
    Write(file, "[S]\nA=1\n");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(ini::WriteProfileString(file, "S", "A", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Read(file), "[S]\nA=2\n");
}

TEST_F(ProfileFileTest, WritesThroughASymbolicLink) {
    const auto target = dir / "real.ini";
    Write(target, "[S]\nA=1\n");
    std::filesystem::create_symlink(target, dir / "link.ini");
    ASSERT_TRUE(ini::WriteProfileString(dir / "link.ini", "S", "A", "3"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(Read(target), "[S]\nA=3\n");
}

TEST_F(ProfileFileTest, AFolderThatTakesNoNewFilesFailsTheSaveAndKeepsTheFileWhole) {
    // The file is never rewritten in place: without a new file beside it there is no save.
    const auto sub = dir / "locked";
    std::filesystem::create_directory(sub);
    const auto file = sub / "a.ini";
    Write(file, "[S]\nA=1\n");
    std::filesystem::permissions(file, std::filesystem::perms::all);
    std::filesystem::permissions(sub, std::filesystem::perms::all &
                                          ~(std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_write |
                                            std::filesystem::perms::others_write));
    EXPECT_EQ(AsUnprivileged([&] {
                  return !ini::WriteProfileString(file, "S", "A", "2") &&
                         !ini::WriteProfileString(sub / "new.ini", "S", "A", "2");
              }),
              0);
    std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
    EXPECT_EQ(Read(file), "[S]\nA=1\n");
    EXPECT_FALSE(std::filesystem::exists(sub / "new.ini"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sub),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(ProfileFileTest, AFailedStepOfTheSaveKeepsTheFileWhole) {
    // every step of the one replacement a save makes, failing in turn
    const auto file = dir / "a.ini";
    const std::string before = "[S]\r\nA=1\r\nB=1\r\n";
    using files::fault::Op;
    for (Op op : {Op::Create, Op::Write, Op::Fsync, Op::Close, Op::Publish}) {
        SCOPED_TRACE(files::fault::Name(op));
        Write(file, before);
        files::fault::Arm(op, 1, ENOSPC);
        const std::pair<std::string_view, std::string_view> values[] = {{"A", "2"}, {"B", "2"}};
        EXPECT_FALSE(ini::WriteProfileStrings(file, "S", values));
        files::fault::Reset();
        EXPECT_EQ(Read(file), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                                std::filesystem::directory_iterator()),
                  1);
    }
    const std::pair<std::string_view, std::string_view> values[] = {{"A", "2"}, {"B", "3"}};
    ASSERT_TRUE(ini::WriteProfileStrings(file, "S", values));
    EXPECT_EQ(Read(file), "[S]\r\nA=2\r\nB=3\r\n");
    EXPECT_EQ(files::fault::Count(Op::Publish), 1) << "all keys in one replacement";
}

}  // namespace
