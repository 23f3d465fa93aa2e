// The output writer: a new file beside the target, published by a rename only when
// every step succeeded; failures injected at every step leave the old file whole.
#include "output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using files::fault::Op;

class OutputFileTest : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/outputfileXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        files::fault::Reset();
    }
    void TearDown() override {
        files::fault::Reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const fs::path& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
    // The names in the folder.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
    static mode_t ModeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // Writes text in pieces of 7 bytes through a 16-byte buffer, so that the file
    // takes several write calls.
    static bool WriteInPieces(const fs::path& target, const std::string& text,
                              files::OutputOptions options, fs::path* published = nullptr) {
        options.bufferSize = 16;
        files::OutputFile out;
        if (!out.Open(target, options)) return false;
        for (std::size_t i = 0; i < text.size(); i += 7)
            if (!out.Write(text.substr(i, 7))) return false;
        return out.Commit(published);
    }
};

const std::string kOld = "old content\r\n";
const std::string kNew = "the new content, long enough for several writes\r\n";

TEST_F(OutputFileTest, ReplacesTheFileAndLeavesNothingElse) {
    const fs::path target = dir / "out.txt";
    Write(target, kOld);
    ::chmod(target.c_str(), 0640);
    files::OutputFile out;
    ASSERT_TRUE(out.Open(target));
    ASSERT_TRUE(out.Write(kNew));
    // until the commit the old file is what a reader sees, and the new one is hidden
    EXPECT_EQ(Read(target), kOld);
    EXPECT_EQ(out.TempPath().parent_path(), dir);
    EXPECT_TRUE(files::IsTempName(out.TempPath().filename().string()));
    EXPECT_EQ(out.TempPath().filename().string().front(), '.');
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Read(target), kNew);
    EXPECT_EQ(ModeOf(target), 0640u) << "the replaced file's permissions are kept";
    EXPECT_EQ(Names(), std::set<std::string>{"out.txt"});
}

TEST_F(OutputFileTest, NewFileTakesItsModeFromTheUmask) {
    const mode_t saved = ::umask(027);
    const bool ok = files::WriteWholeFile(dir / "new.txt", kNew);
    ::umask(saved);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ModeOf(dir / "new.txt"), 0640u);
    EXPECT_EQ(Read(dir / "new.txt"), kNew);
}

TEST_F(OutputFileTest, DroppedWithoutCommitLeavesTheOldFile) {
    const fs::path target = dir / "out.txt";
    Write(target, kOld);
    {
        files::OutputFile out;
        ASSERT_TRUE(out.Open(target));
        ASSERT_TRUE(out.Write(kNew));
    }
    EXPECT_EQ(Read(target), kOld);
    EXPECT_EQ(Names(), std::set<std::string>{"out.txt"});
}

TEST_F(OutputFileTest, EveryInjectedFailureLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        files::Publish publish;
    };
    for (const Case& c : {Case{"replace", files::Publish::Replace},
                          Case{"new name", files::Publish::NewName}}) {
        files::OutputOptions options;
        options.publish = c.publish;
        const fs::path target = dir / "out.txt";
        // a clean run counts the calls of each kind
        Write(target, kOld);
        fs::remove(dir / "out-2.txt");
        files::fault::Reset();
        ASSERT_TRUE(WriteInPieces(target, kNew, options)) << c.name;
        long counts[5];
        for (Op op : {Op::Create, Op::Write, Op::Fsync, Op::Close, Op::Publish})
            counts[static_cast<int>(op)] = files::fault::Count(op);
        EXPECT_GE(counts[static_cast<int>(Op::Write)], 3) << c.name;
        int tried = 0;
        for (Op op : {Op::Create, Op::Write, Op::Fsync, Op::Close, Op::Publish}) {
            for (long n = 1; n <= counts[static_cast<int>(op)]; ++n) {
                for (int err : {ENOSPC, EIO}) {
                    SCOPED_TRACE(std::string(c.name) + ": " + files::fault::Name(op) + " " +
                                 std::to_string(n) + ", errno " + std::to_string(err));
                    fs::remove(dir / "out-2.txt");
                    Write(target, kOld);
                    files::fault::Arm(op, n, err);
                    files::OutputFile out;
                    options.bufferSize = 16;
                    bool ok = out.Open(target, options);
                    for (std::size_t i = 0; ok && i < kNew.size(); i += 7)
                        ok = out.Write(kNew.substr(i, 7));
                    ok = ok && out.Commit();
                    files::fault::Reset();
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(out.ErrorNumber(), err);
                    EXPECT_EQ(out.ErrorText(), std::strerror(err));
                    EXPECT_EQ(Read(target), kOld);
                    EXPECT_EQ(Names(), std::set<std::string>{"out.txt"});
                    ++tried;
                }
            }
        }
        EXPECT_GE(tried, 2 * 7) << c.name;
    }
}

TEST_F(OutputFileTest, APlantedLinkIsReplacedNeverFollowed) {
    const fs::path victim = dir / "victim.txt";
    Write(victim, kOld);
    const fs::path target = dir / "out.txt";
    fs::create_symlink(victim, target);
    ASSERT_TRUE(files::WriteWholeFile(target, kNew));
    EXPECT_EQ(Read(victim), kOld);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(Read(target), kNew);
    // a dangling link does not make its target appear either
    fs::remove(target);
    fs::create_symlink(dir / "nowhere.txt", target);
    ASSERT_TRUE(files::WriteWholeFile(target, kNew));
    EXPECT_FALSE(fs::exists(dir / "nowhere.txt"));
    EXPECT_EQ(Read(target), kNew);
}

TEST_F(OutputFileTest, FollowLinkWritesAtTheLinksTargetAndKeepsTheLink) {
    fs::create_directory(dir / "real");
    const fs::path real = dir / "real" / "a.ini";
    Write(real, kOld);
    ::chmod(real.c_str(), 0600);
    fs::create_symlink("real/a.ini", dir / "hop.ini");  // relative
    fs::create_symlink(dir / "hop.ini", dir / "a.ini");  // a chain
    files::OutputOptions options;
    options.followLink = true;
    files::OutputFile out;
    ASSERT_TRUE(out.Open(dir / "a.ini", options));
    EXPECT_EQ(out.Target(), dir / "real" / "a.ini");
    ASSERT_TRUE(out.Write(kNew));
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(fs::is_symlink(dir / "a.ini"));
    EXPECT_TRUE(fs::is_symlink(dir / "hop.ini"));
    EXPECT_EQ(Read(real), kNew);
    EXPECT_EQ(ModeOf(real), 0600u);
    EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "a.ini");
}

TEST_F(OutputFileTest, RefusesATargetThatIsNotAFile) {
    fs::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        int err;
    };
    for (const Case& c : {Case{"folder", EISDIR}, Case{"pipe", EINVAL}}) {
        files::OutputFile out;
        EXPECT_FALSE(out.Open(dir / c.name)) << c.name;
        EXPECT_EQ(out.ErrorNumber(), c.err) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    // and a folder that does not exist
    std::string reason;
    EXPECT_FALSE(files::WriteWholeFile(dir / "no" / "a.txt", kNew, {}, &reason));
    EXPECT_EQ(reason, std::strerror(ENOENT));
}

TEST_F(OutputFileTest, NewNameNeverReplacesAFile) {
    files::OutputOptions options;
    options.publish = files::Publish::NewName;
    Write(dir / "R.TXT", kOld);
    fs::create_symlink(dir / "victim", dir / "R-2.TXT");  // a link holds a name too
    Write(dir / "victim", kOld);
    fs::path published;
    ASSERT_TRUE(WriteInPieces(dir / "R.TXT", kNew, options, &published));
    EXPECT_EQ(published, dir / "R-3.TXT");
    EXPECT_EQ(Read(dir / "R-3.TXT"), kNew);
    EXPECT_EQ(Read(dir / "R.TXT"), kOld);
    EXPECT_EQ(Read(dir / "victim"), kOld);
    // a name the caller rules out is skipped as well
    files::OutputFile out;
    ASSERT_TRUE(out.Open(dir / "R.TXT", options));
    ASSERT_TRUE(out.Write(kNew));
    ASSERT_TRUE(out.Commit(&published, [](const std::string& name) { return name == "R-4.TXT"; }));
    EXPECT_EQ(published, dir / "R-5.TXT");
    EXPECT_EQ(Names(), (std::set<std::string>{"R.TXT", "R-2.TXT", "R-3.TXT", "R-5.TXT", "victim"}));
}

// A pid that no process has: a child that has exited and been reaped.
long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(OutputFileTest, OpeningRemovesLeftoversNoLiveWriterHolds) {
    const fs::path target = dir / "out.txt";
    Write(target, kOld);
    const std::string dead = ".out.txt." + std::to_string(DeadPid()) + "-1.rovaz-tmp";
    const std::string liveYoung = ".out.txt." + std::to_string(::getppid()) + "-1.rovaz-tmp";
    const std::string liveOld = ".out.txt." + std::to_string(::getppid()) + "-2.rovaz-tmp";
    const std::string locked = ".out.txt." + std::to_string(DeadPid()) + "-3.rovaz-tmp";
    const std::string otherOutput = ".other.txt." + std::to_string(DeadPid()) + "-1.rovaz-tmp";
    const std::string notOurs = ".out.txt.backup";
    for (const std::string& n : {dead, liveYoung, liveOld, locked, otherOutput, notOurs})
        Write(dir / n, "partial");
    const struct timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / liveOld).c_str(), times, 0), 0);
    const int holder = ::open((dir / locked).c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // as a live writer holds its file

    ASSERT_TRUE(files::WriteWholeFile(target, kNew));
    ::close(holder);
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt", liveYoung, locked, otherOutput, notOurs}));
    EXPECT_EQ(Read(target), kNew);
}

// A leftover under our pattern that belongs to another user (a shared folder) is not
// ours to remove, however stale; our own stale one beside it goes. Made as root (who
// can give a file away); a run without root has another user's file to hand only
// where one was planted, so that case is root's.
TEST_F(OutputFileTest, AnotherUsersLeftoverIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path target = dir / "out.txt";
    Write(target, kOld);
    const std::string theirs = ".out.txt." + std::to_string(DeadPid()) + "-1.rovaz-tmp";
    const std::string ours = ".out.txt." + std::to_string(DeadPid()) + "-2.rovaz-tmp";
    Write(dir / theirs, "partial");
    Write(dir / ours, "partial");
    ASSERT_EQ(::chown((dir / theirs).c_str(), 65534, 65534), 0);

    files::RemoveLeftovers(target);
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt", theirs}));
    ASSERT_TRUE(files::WriteWholeFile(target, kNew));  // opening clears up the same way
    EXPECT_EQ(Names(), (std::set<std::string>{"out.txt", theirs}));
}

TEST_F(OutputFileTest, AWriterKilledMidWayLeavesTheOldFileAndTheNextRunClearsUp) {
    const fs::path target = dir / "out.txt";
    Write(target, kOld);
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        const pid_t child = ::fork();
        if (child == 0) {
            files::OutputFile out;
            files::OutputOptions options;
            options.bufferSize = 16;
            if (!out.Open(target, options)) ::_exit(1);
            if (stage >= 1) (void)out.Write(kNew);  // some of it written
            if (stage >= 2) (void)out.Write(kNew);
            ::kill(::getpid(), SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(Read(target), kOld);
        EXPECT_EQ(Names().size(), 2u) << "the killed writer's file is left";
        files::RemoveLeftovers(target);
        EXPECT_EQ(Names(), std::set<std::string>{"out.txt"});
    }
}

TEST(OutputFileNames, TemporaryNamesAreRecognised) {
    EXPECT_TRUE(files::IsTempName(".RovazAvivChanges.txt.123-4.rovaz-tmp"));
    EXPECT_TRUE(files::IsTempName(".a.1-1.rovaz-tmp"));
    EXPECT_FALSE(files::IsTempName("RovazAvivChanges.txt"));
    EXPECT_FALSE(files::IsTempName("RovazAvivChanges.txt.1-1.rovaz-tmp"));  // no dot first
    EXPECT_FALSE(files::IsTempName(".a.x-1.rovaz-tmp"));
    EXPECT_FALSE(files::IsTempName(".a.12.rovaz-tmp"));
    EXPECT_FALSE(files::IsTempName(".a.1-1.tmp"));
}

TEST_F(OutputFileTest, ALongNameStillGetsATemporaryFile) {
    const std::string name(250, 'n');
    ASSERT_TRUE(files::WriteWholeFile(dir / name, kNew));
    EXPECT_EQ(Read(dir / name), kNew);
    EXPECT_EQ(Names(), std::set<std::string>{name});
}

}  // namespace
