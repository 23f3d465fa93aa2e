// Reading PublicDir from a project INI file, and resolving the paths a user gives.
#include <gtest/gtest.h>

#include "project_open.h"
#include "scan_fixture.h"

namespace scan {
namespace {

using namespace scan::testing;

// The project INI file is read by the program's one INI module: a file written with
// lone CR line ends or with a quoted PublicDir opens the project like a plain one.
TEST(ProjectIniReading, WindowsWrittenProjectFilesOpen) {
    struct Case {
        const char* name;
        std::string text;  // {dir} stands for the data directory
    };
    const Case cases[] = {
        {"CR LF", "[PROJDEF]\r\nPublicDir={dir}\r\n"},
        {"lone CR line ends", "[PROJDEF]\rPublicDir={dir}\rOther=1\r"},
        {"CR CR LF line ends", "[PROJDEF]\r\r\nPublicDir={dir}\r\r\n"},
        {"single quotes", "[PROJDEF]\r\nPublicDir='{dir}'\r\n"},
        {"double quotes, NUL padding", "[PROJDEF]\r\nPublicDir=\"{dir}\"\r\n" + std::string(3, '\0')},
    };
    LibraryScope library;
    TempDir dir;
    const fs::path made = MakeProject(dir.Path(), "north", {{1, 0.0}});
    const std::string dataDir = (dir / "north_data").string();
    for (const Case& c : cases) {
        std::string text = c.text;
        text.replace(text.find("{dir}"), 5, dataDir);
        const fs::path ini = dir / "copy.ini";
        WriteFileText(ini, text);
        CwdGuard cwd;
        ScanHarness h;
        ASSERT_TRUE(OpenProject(h.ctx, ini.string())) << c.name;
        EXPECT_EQ(h.ctx.ProjectPath, dataDir) << c.name;
        CloseProject(h.ctx);
    }
    EXPECT_TRUE(fs::exists(made));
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
