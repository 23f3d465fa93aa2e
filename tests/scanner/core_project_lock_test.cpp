// One run at a time per project: the data folder's lock, a project scanned while
// another holder keeps the lock, a holder killed with SIGKILL, and two scans of one
// project at once as separate processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "project_lock.h"
#include "sample_project.h"
#include "scan_fixture.h"

extern char** environ;

namespace scan {
namespace {

using namespace scan::testing;
using Lines = std::vector<std::string>;

const double kFrom = EncodeDate(2026, 3, 1);
const double kThru = EncodeDate(2026, 3, 8);

bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::size_t ErrorLines(const Lines& lines) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("####ERROR####", 0) == 0;
    }));
}

// scan_once running as a child process with its standard output in a file.
class ScanProcess {
  public:
    ScanProcess(const fs::path& ini, std::int32_t waitMsec, const fs::path& output)
        : output_(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string exe = SCAN_ONCE_EXE;
        const std::string wait = std::to_string(waitMsec);
        const std::string iniText = ini.string();
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(iniText.c_str()),
                        const_cast<char*>(wait.c_str()), nullptr};
        started_ = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ScanProcess() {
        if (started_ && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }
    void Kill() { kill(pid_, SIGKILL); }
    // The exit status; -1 when the process did not exit normally.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Lines Output() const { return ReadLines(output_); }

  private:
    fs::path output_;
    pid_t pid_ = -1;
    bool started_ = false;
    bool waited_ = false;
};

class ProjectLockTest : public ::testing::Test {
  protected:
    LibraryScope library;
    CwdGuard cwd;
    TempDir dir;
};

TEST_F(ProjectLockTest, OneHolderAtATimeAndTheNextGetsItWhenReleased) {
    fs::create_directories(dir / "data");
    const std::string data = (dir / "data").string();
    ProjectLock first, second;
    ASSERT_EQ(first.Acquire(data, 0), ProjectLock::Outcome::Locked);
    EXPECT_TRUE(fs::is_regular_file(dir / "data" / kProjectLockFileName));
    EXPECT_EQ(second.Acquire(data, 50), ProjectLock::Outcome::Busy);
    EXPECT_FALSE(second.Held());
    // a waiter gets the lock when the holder lets go during its wait
    std::thread releaser([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        first.Release();
    });
    EXPECT_EQ(second.Acquire(data, 30000), ProjectLock::Outcome::Locked);
    releaser.join();
    // the same folder by another name is the same lock
    fs::create_directory_symlink(dir / "data", dir / "alias");
    ProjectLock third;
    EXPECT_EQ(third.Acquire((dir / "alias").string(), 0), ProjectLock::Outcome::Busy);
    // a wait that the caller ends early
    int asked = 0;
    EXPECT_EQ(third.Acquire(data, 30000, [&asked] { return ++asked == 2; }),
              ProjectLock::Outcome::Busy);
    EXPECT_EQ(asked, 2);
    second.Release();
    EXPECT_EQ(third.Acquire(data, 0), ProjectLock::Outcome::Locked);
}

TEST_F(ProjectLockTest, ALockOfAKilledProcessVanishesWithIt) {
    fs::create_directories(dir / "data");
    const std::string data = (dir / "data").string();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ProjectLock held;
        const char answer = held.Acquire(data, 0) == ProjectLock::Outcome::Locked ? 'L' : 'B';
        (void)!write(ready[1], &answer, 1);
        for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'L');
    ProjectLock mine;
    EXPECT_EQ(mine.Acquire(data, 0), ProjectLock::Outcome::Busy);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.Acquire(data, 0), ProjectLock::Outcome::Locked);
}

TEST_F(ProjectLockTest, AProjectLockedByAnotherRunIsAnErrorAndItsFilesStayAsTheyWere) {
    const fs::path busyIni = MakeProject(dir.Path(), "busy", {{10, EncodeDate(2026, 3, 2)}});
    const fs::path freeIni = MakeProject(dir.Path(), "free", {{20, EncodeDate(2026, 3, 3)}});
    const fs::path busyData = fs::canonical(dir / "busy_data");
    WriteFileText(busyData / "RovazAvivChanges.txt", "99,10,0,0,20200101\r\n");

    ProjectLock otherRun;
    ASSERT_EQ(otherRun.Acquire(busyData.string(), 0), ProjectLock::Outcome::Locked);
    ScanHarness h;
    h.ctx.ProjectLockWaitMsec = 100;
    h.Run(busyIni.string(), Options({kWellHeader}), kFrom, kThru, true, true);
    const Lines lines = h.Lines();
    const auto opening = std::find(lines.begin(), lines.end(), "Opening Project...");
    ASSERT_NE(opening, lines.end());
    EXPECT_EQ(Lines(opening + 1, lines.end()),
              (Lines{"####ERROR#### Project In Use By Another Run: " + busyData.string(), "",
                     kFixedNowText, "Total Elapse Time 00:00:00"}));
    EXPECT_EQ(h.ctx.ErrorCount, 1);
    EXPECT_EQ(h.runErrorCount, 1);
    EXPECT_EQ(ReadFileText(busyData / "RovazAvivChanges.txt"), "99,10,0,0,20200101\r\n");
    EXPECT_FALSE(fs::exists(busyData / "RovazAvivChanges.kov"));
    EXPECT_EQ(fs::current_path(), cwd.Saved());

    // the run goes on with its next project, which it scans as usual
    h.log.ClearLines();
    h.Run(freeIni.string(), Options({kWellHeader}), kFrom, kThru, false, true);
    EXPECT_EQ(ErrorLines(h.Lines()), 0u) << h.log.Text();
    EXPECT_TRUE(Contains(h.Lines(), "1 Change Records Written")) << h.log.Text();
    EXPECT_EQ(h.runErrorCount, 1);

    // once the other run is done the project scans, and its lock is free again after
    otherRun.Release();
    h.log.ClearLines();
    h.Run(busyIni.string(), Options({kWellHeader}), kFrom, kThru, false, true);
    EXPECT_EQ(ErrorLines(h.Lines()), 0u) << h.log.Text();
    EXPECT_EQ(ReadLines(busyData / "RovazAvivChanges.txt"), (Lines{"10,10,0,0,20260302"}));
    EXPECT_EQ(otherRun.Acquire(busyData.string(), 0), ProjectLock::Outcome::Locked);
}

TEST_F(ProjectLockTest, TheDatePopulationWaitsForTheLockToo) {
    const fs::path ini = MakeProject(dir.Path(), "p", {{10, EncodeDate(2026, 3, 2)}});
    ProjectLock otherRun;
    ASSERT_EQ(otherRun.Acquire(fs::canonical(dir / "p_data").string(), 0),
              ProjectLock::Outcome::Locked);
    ScanHarness h;
    h.ctx.ProjectLockWaitMsec = 50;
    PopulateDateTable(h.ctx, ini.string());
    EXPECT_TRUE(Contains(h.Lines(), "####ERROR#### Project In Use By Another Run: " +
                                        fs::canonical(dir / "p_data").string()))
        << h.log.Text();
}

// The lines after "Opening Project..." of a project whose lock file could not be
// opened or locked: the error line and the closing lines, nothing scanned.
Lines UnableToLock(const fs::path& data, const std::string& reason) {
    return {"####ERROR#### Unable To Lock Project: " + (data / kProjectLockFileName).string() +
                " (" + reason + ")",
            "", kFixedNowText, "Total Elapse Time 00:00:00"};
}

Lines AfterOpening(const Lines& lines) {
    const auto opening = std::find(lines.begin(), lines.end(), "Opening Project...");
    return opening == lines.end() ? Lines{} : Lines(opening + 1, lines.end());
}

// Whatever is planted under the lock file's name, the lock is never silently off:
// the project is an error and is not scanned, and its earlier change file stays.
TEST_F(ProjectLockTest, ALockFileThatCannotBeLockedIsAnErrorAndTheProjectIsNotScanned) {
    struct Plant {
        const char* name;
        std::function<void(const fs::path& lockFile)> plant;
        const char* reason;
    };
    const Plant plants[] = {
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "Is a directory"},
        {"a link to a file",
         [this](const fs::path& f) {
             WriteFileText(dir / "elsewhere", "");
             fs::create_symlink(dir / "elsewhere", f);
         },
         "Is a symbolic link"},
        {"a dangling link",
         [this](const fs::path& f) { fs::create_symlink(dir / "nowhere", f); },
         "Is a symbolic link"},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         "Not a regular file"},
    };
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.name);
        TempDir here;
        const fs::path ini = MakeProject(here.Path(), "p", {{10, EncodeDate(2026, 3, 2)}});
        const fs::path data = fs::canonical(here / "p_data");
        WriteFileText(data / "RovazAvivChanges.txt", "99,10,0,0,20200101\r\n");
        p.plant(data / kProjectLockFileName);
        ScanHarness h;
        h.ctx.ProjectLockWaitMsec = 100;
        h.Run(ini.string(), Options({kWellHeader}), kFrom, kThru, true, true);
        EXPECT_EQ(AfterOpening(h.Lines()), UnableToLock(data, p.reason)) << h.log.Text();
        EXPECT_EQ(h.runErrorCount, 1);
        EXPECT_EQ(ReadFileText(data / "RovazAvivChanges.txt"), "99,10,0,0,20200101\r\n");
        EXPECT_FALSE(fs::exists(data / "RovazAvivChanges.kov"));
        EXPECT_FALSE(fs::exists(dir / "elsewhere") && !ReadFileText(dir / "elsewhere").empty());
        EXPECT_EQ(fs::current_path(), cwd.Saved());
    }
}

// A data folder the user may not write to, where no lock file exists yet: the run
// cannot make one, so it may not scan. Run as a user without root, as the program's
// users run it (root writes anywhere).
TEST_F(ProjectLockTest, AReadOnlyDataFolderIsAnError) {
    const fs::path ini = MakeProject(dir.Path(), "p", {{10, EncodeDate(2026, 3, 2)}});
    const fs::path data = fs::canonical(dir / "p_data");
    const bool root = ::geteuid() == 0;
    fs::permissions(dir.Path(), fs::perms::all);
    for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
        fs::permissions(e.path(), e.is_directory() ? fs::perms::all
                                                   : fs::perms::owner_all | fs::perms::others_read |
                                                         fs::perms::group_read);
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    const fs::path out = dir / "child.out";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ScanHarness h;
        h.ctx.ProjectLockWaitMsec = 100;
        h.Run(ini.string(), Options({kWellHeader}), kFrom, kThru, false, true);
        WriteFileText(out, h.log.Text());
        ::_exit(AfterOpening(h.Lines()) == UnableToLock(data, "Permission denied") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(data, fs::perms::all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFileText(out);
    EXPECT_FALSE(fs::exists(data / kProjectLockFileName));
    EXPECT_FALSE(fs::exists(data / "RovazAvivChanges.txt"));
}

// A project with every kind of data, large enough that a scan with its export takes
// a while, scanned by two processes at once: the second waits for the first, then
// scans; neither reports an error and the files are whole.
class TwoRunsTest : public ProjectLockTest {
  protected:
    fs::path BuildProject() {
        sample::Options o;
        o.dir = dir.Path();
        o.name = "two";
        o.wells = 400;
        o.changedShare = 0.5;
        o.today = sample::SerialDay(2026, 3, 8);
        return sample::BuildSampleProject(o).iniPath;
    }
};

TEST_F(TwoRunsTest, TwoScansOfOneProjectAtOnceNeverCutEachOthersFiles) {
    const fs::path ini = BuildProject();
    const fs::path data = fs::canonical(dir / "two");
    // the files one scan alone leaves
    {
        ScanProcess alone(ini, 1000, dir / "alone.out");
        ASSERT_TRUE(alone.Started());
        ASSERT_EQ(alone.Wait(), 0) << ReadFileText(dir / "alone.out");
    }
    const std::string changes = ReadFileText(data / "RovazAvivChanges.txt");
    const std::string kov = ReadFileText(data / "RovazAvivChanges.kov");
    const Lines aloneLines = ReadLines(dir / "alone.out");
    const auto written = std::find_if(aloneLines.begin(), aloneLines.end(), [](const std::string& l) {
        return l.find(" Change Records Written") != std::string::npos;
    });
    ASSERT_NE(written, aloneLines.end());
    ASSERT_NE(*written, "0 Change Records Written");
    ASSERT_FALSE(kov.empty());

    for (int trial = 0; trial < 4; ++trial) {
        const fs::path outA = dir / ("a" + std::to_string(trial) + ".out");
        const fs::path outB = dir / ("b" + std::to_string(trial) + ".out");
        ScanProcess a(ini, 60000, outA);
        ScanProcess b(ini, 60000, outB);
        ASSERT_TRUE(a.Started() && b.Started());
        EXPECT_EQ(a.Wait(), 0) << ReadFileText(outA);
        EXPECT_EQ(b.Wait(), 0) << ReadFileText(outB);
        for (const Lines& out : {a.Output(), b.Output()}) {
            EXPECT_EQ(ErrorLines(out), 0u);
            EXPECT_TRUE(Contains(out, *written)) << "trial " << trial;
            EXPECT_TRUE(Contains(out, "Projected Closed")) << "trial " << trial;
        }
        EXPECT_EQ(ReadFileText(data / "RovazAvivChanges.txt"), changes) << "trial " << trial;
        EXPECT_EQ(ReadFileText(data / "RovazAvivChanges.kov"), kov) << "trial " << trial;
    }
}

// The lines of a file in order of their text: a change file before and after its
// sorted rewrite holds the same records.
Lines SortedLines(const fs::path& file) {
    Lines lines = ReadLines(file);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// kill -9 at moments spread over a scan with export: the change file and the well
// data file are each as they were or complete, and a clean rerun gives what a scan
// alone gives.
TEST_F(TwoRunsTest, AScanKilledAtAnyMomentLeavesEachFileAsItWasOrComplete) {
    const fs::path ini = BuildProject();
    const fs::path data = fs::canonical(dir / "two");
    const auto started = std::chrono::steady_clock::now();
    {
        ScanProcess alone(ini, 1000, dir / "alone.out");
        ASSERT_TRUE(alone.Started());
        ASSERT_EQ(alone.Wait(), 0) << ReadFileText(dir / "alone.out");
    }
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string kov = ReadFileText(data / "RovazAvivChanges.kov");
    const std::string changes = ReadFileText(data / "RovazAvivChanges.txt");
    const Lines changeRecords = SortedLines(data / "RovazAvivChanges.txt");
    ASSERT_FALSE(kov.empty());

    const std::string oldChanges = "99,10,0,0,20200101\r\n";
    const std::string oldKov = "!old well data file\r\n";
    std::mt19937 random(20261214);
    const int trials = 12;
    int killedMidway = 0;
    for (int trial = 0; trial < trials; ++trial) {
        WriteFileText(data / "RovazAvivChanges.txt", oldChanges);
        WriteFileText(data / "RovazAvivChanges.kov", oldKov);
        const double share =
            (trial + std::uniform_real_distribution<double>(0, 1)(random)) / trials;
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(took * share);
        const fs::path out = dir / ("killed" + std::to_string(trial) + ".out");
        ScanProcess scan(ini, 60000, out);
        ASSERT_TRUE(scan.Started());
        std::this_thread::sleep_for(delay);
        scan.Kill();
        const bool killed = scan.Wait() == -1;
        killedMidway += killed ? 1 : 0;
        const std::string nowChanges = ReadFileText(data / "RovazAvivChanges.txt");
        EXPECT_TRUE(nowChanges == oldChanges ||
                    SortedLines(data / "RovazAvivChanges.txt") == changeRecords)
            << "trial " << trial << ": a cut change file of " << nowChanges.size() << " bytes";
        const std::string nowKov = ReadFileText(data / "RovazAvivChanges.kov");
        EXPECT_TRUE(nowKov == oldKov || nowKov == kov)
            << "trial " << trial << ": a cut well data file of " << nowKov.size() << " bytes";
    }
    EXPECT_GT(killedMidway, 0) << "no scan was killed before it ended";

    // A clean rerun: the leftovers of the killed runs are neither read nor kept.
    ScanProcess rerun(ini, 60000, dir / "rerun.out");
    ASSERT_TRUE(rerun.Started());
    ASSERT_EQ(rerun.Wait(), 0) << ReadFileText(dir / "rerun.out");
    EXPECT_EQ(ReadFileText(data / "RovazAvivChanges.txt"), changes);
    EXPECT_EQ(ReadFileText(data / "RovazAvivChanges.kov"), kov);
    for (const auto& entry : fs::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().find(".rovaz-tmp"), std::string::npos)
            << entry.path();
}

TEST_F(TwoRunsTest, ASecondScanThatWaitsTooLongReportsTheProjectBusy) {
    const fs::path ini = BuildProject();
    const fs::path data = fs::canonical(dir / "two");
    ProjectLock otherRun;
    ASSERT_EQ(otherRun.Acquire(data.string(), 0), ProjectLock::Outcome::Locked);
    ScanProcess busy(ini, 200, dir / "busy.out");
    ASSERT_TRUE(busy.Started());
    EXPECT_EQ(busy.Wait(), 1);
    const Lines lines = busy.Output();
    EXPECT_TRUE(Contains(lines, "####ERROR#### Project In Use By Another Run: " + data.string()))
        << ReadFileText(dir / "busy.out");
    EXPECT_EQ(ErrorLines(lines), 1u);
    EXPECT_FALSE(fs::exists(data / "RovazAvivChanges.txt"));

    // one that is still waiting when the holder lets go scans the project
    ScanProcess waiting(ini, 60000, dir / "waiting.out");
    ASSERT_TRUE(waiting.Started());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    otherRun.Release();
    EXPECT_EQ(waiting.Wait(), 0) << ReadFileText(dir / "waiting.out");
    EXPECT_EQ(ErrorLines(waiting.Output()), 0u);
    EXPECT_TRUE(fs::exists(data / "RovazAvivChanges.kov"));
}

}  // namespace
}  // namespace scan
