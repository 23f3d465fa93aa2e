// Reading PublicDir from a project INI file, and resolving the paths a user gives.
#include <gtest/gtest.h>

#include "project_open.h"
#include "scan_fixture.h"

namespace scan {
namespace {

using namespace scan::testing;

TEST(ProfileReading, FollowsWindowsProfileRules) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", "[PROJDEF]\r\nPublicDir=/data/p1\r\n", "/data/p1"},
        {"LF line ends", "[PROJDEF]\nPublicDir=/data/p1\n", "/data/p1"},
        {"no final line end", "[PROJDEF]\r\nPublicDir=/data/p1", "/data/p1"},
        {"names without regard to case", "[projdef]\r\npublicdir=/x\r\n", "/x"},
        {"blanks and tabs trimmed", "  [ PROJDEF ]  \r\n\t PublicDir \t=  /x y \t\r\n", "/x y"},
        {"outer quotes removed once", "[PROJDEF]\r\nPublicDir=\"\"/q\"\"\r\n", "\"/q\""},
        {"a lone quote stays", "[PROJDEF]\r\nPublicDir=\"/q\r\n", "\"/q"},
        {"quotes after trimming", "[PROJDEF]\r\nPublicDir=  \" /sp \"  \r\n", " /sp "},
        {"semicolon line is a comment", "[PROJDEF]\r\n;PublicDir=/c\r\nPublicDir=/d\r\n", "/d"},
        {"no inline comments", "[PROJDEF]\r\nPublicDir=/d ; old\r\n", "/d ; old"},
        {"hash is no comment", "[PROJDEF]\r\n#x=1\r\nPublicDir=/d\r\n", "/d"},
        {"first key wins", "[PROJDEF]\r\nPublicDir=/a\r\nPUBLICDIR=/b\r\n", "/a"},
        {"first section wins", "[PROJDEF]\r\nOther=1\r\n[X]\r\n[PROJDEF]\r\nPublicDir=/b\r\n", ""},
        {"other sections ignored", "[A]\r\nPublicDir=/a\r\n[PROJDEF]\r\nPublicDir=/p\r\n", "/p"},
        {"header text after ] ignored", "[PROJDEF] trailing\r\nPublicDir=/t\r\n", "/t"},
        {"header without ]", "[PROJDEF\r\nPublicDir=/u\r\n", "/u"},
        {"empty value", "[PROJDEF]\r\nPublicDir=\r\n", ""},
        {"value with =", "[PROJDEF]\r\nPublicDir=/a=b\r\n", "/a=b"},
        {"no section", "PublicDir=/a\r\n", ""},
        {"byte order mark not skipped", "\xEF\xBB\xBF[PROJDEF]\r\nPublicDir=/a\r\n", ""},
        {"key line without =", "[PROJDEF]\r\nPublicDir\r\nPublicDir=/v\r\n", "/v"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path ini = dir / "p.ini";
        WriteFileText(ini, c.text);
        EXPECT_EQ(ReadProfileString(ini.string(), "PROJDEF", "PublicDir"), c.expected) << c.name;
    }
    EXPECT_EQ(ReadProfileString((dir / "missing.ini").string(), "PROJDEF", "PublicDir"), "");
}

TEST(ProfileReading, LongValuesAreCutTo2047Characters) {
    TempDir dir;
    const std::string longValue(3000, 'v');
    WriteFileText(dir / "p.ini", "[PROJDEF]\r\nPublicDir=" + longValue + "\r\n");
    EXPECT_EQ(ReadProfileString((dir / "p.ini").string(), "PROJDEF", "PublicDir"),
              std::string(2047, 'v'));
}

TEST(UserPaths, RelativePathsMeanTheStartFolder) {
    ScanContext ctx;
    EXPECT_EQ(ResolveUserPath(ctx, "wells.txt"), "wells.txt");
    ctx.StartDir = "/start/here";
    EXPECT_EQ(ResolveUserPath(ctx, "wells.txt"), "/start/here/wells.txt");
    EXPECT_EQ(ResolveUserPath(ctx, "sub/w.txt"), "/start/here/sub/w.txt");
    EXPECT_EQ(ResolveUserPath(ctx, "/abs/w.txt"), "/abs/w.txt");
    EXPECT_EQ(ResolveUserPath(ctx, ""), "");
}

TEST(UserPaths, PublicDirIsRelativeToTheIniFolder) {
    EXPECT_EQ(ResolvePublicDir("/p/q/proj.ini", "data"), "/p/q/data");
    EXPECT_EQ(ResolvePublicDir("/p/q/proj.ini", "../data"), "/p/data");
    EXPECT_EQ(ResolvePublicDir("/p/q/proj.ini", "/abs/data"), "/abs/data");
    EXPECT_EQ(ResolvePublicDir("/p/q/proj.ini", ""), "");
    CwdGuard cwd;
    TempDir dir;
    fs::current_path(dir.Path());
    EXPECT_EQ(fs::path(ResolvePublicDir("proj.ini", "data")),
              (fs::canonical(dir.Path()) / "data").lexically_normal());
}

}  // namespace
}  // namespace scan
