// Names that are not valid UTF-8 (a Latin-1 folder) passed byte for byte from the
// command line, the command file, a project list, a WSN list and a project INI file
// to the file system and into the report; and two batch runs of one command file at
// once. The real program runs as a separate process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui_fixture.h"
#include "project_builder.h"

// environ is this process's own environment list; RawProcess copies it into the child's
// environment, minus the display, platform and locale entries it replaces.
extern char** environ;

namespace guitest {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and bytes that are not UTF-8 exactly as stored. A file that cannot
// be opened gives an empty string, because nothing can be read from its stream buffer.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
// Binary mode and trunc make the file hold exactly the given bytes. Any earlier content is dropped
// and no newline translation happens.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}
// Splits on CR LF only, so a lone LF stays inside its line. A trailing CR LF adds no empty last
// line. "a\r\nb\r\n" (6 bytes) gives {"a","b"}, because start reaches 6 and the loop ends.
// "a\r\n\r\nb" gives {"a","","b"}.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        // With no CR LF left, the rest of the text is the last line.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // If end was set to text.size(), start passes the end here and the loop stops.
        start = end + 2;
    }
    return lines;
}
// The lines must be equal as wholes. A report line with extra spaces or another prefix does not
// count as a match.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The program started with raw byte arguments (QProcess would re-encode them).
class RawProcess {
  public:
    // The argv and envp pointers point into exe, args and envText. These must stay alive until
    // posix_spawn has copied them, which happens before the constructor returns.
    RawProcess(const std::string& exe, const std::vector<std::string>& args, const fs::path& workDir,
               const fs::path& errFile) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string v(*e);
            // rfind(prefix, 0) == 0 is a starts-with test. The inherited display, platform and
            // locale entries are dropped so that the two entries added below are the only ones the
            // child sees.
            if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                v.rfind("QT_QPA_PLATFORM=", 0) == 0 || v.rfind("LC_ALL=", 0) == 0)
                continue;
            envText.push_back(v);
        }
        // The offscreen platform lets the child start without a display. A fixed UTF-8 locale
        // makes the run independent of the tester's locale settings.
        envText.push_back("QT_QPA_PLATFORM=offscreen");
        envText.push_back("LC_ALL=en_US.UTF-8");
        std::vector<char*> envp;
        // envp holds pointers into envText's strings, so envText must not grow or change before
        // posix_spawn.
        for (std::string& v : envText) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2, the child's standard error, is opened on errFile (created or truncated).
        // The failing assertions then print that file.
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string cwd = workDir.string();
        // the child starts in workDir: a relative command file is taken from there
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        // started_ stays false if the spawn fails. pid_ then stays -1, and neither the destructor
        // nor the tests wait on it.
        started_ = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A child that was started but never waited on (for example when an ASSERT ends the test
    // early) is killed and reaped. Otherwise no run would outlive the test or linger as a zombie.
    ~RawProcess() {
        if (started_ && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return started_; }
    // Blocks until the child ends and marks it as waited on, so the destructor leaves it alone.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        // An exit by a signal, such as the SIGKILL from the destructor, is returned as -1, a
        // status no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    bool started_ = false;
    bool waited_ = false;
};

class BatchNames : public ::testing::Test {
  protected:
    // QTemporaryDir deletes its folder and everything under it when the fixture is destroyed. Each
    // test therefore starts in an empty root.
    QTemporaryDir tmp;
    fs::path root;
    std::string exe;

    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = fs::path(tmp.path().toStdString());
        fs::create_directories(root / "prog");
        // The program runs from a copy in root/prog. Files it writes beside itself, such as the
        // default project list checked in the first test, land inside the temporary folder.
        exe = (root / "prog" / "rovazaviv").string();
        fs::copy_file(ROVAZAVIV_EXE, exe);
        // Adding owner_exec makes the copy runnable whatever permissions it was copied with.
        fs::permissions(exe, fs::perms::owner_exec, fs::perm_options::add);
        fs::create_directories(root / "reports");
    }
    // A project of two wells whose headers changed on 9 March 2026.
    static void TwoWellProject(const fs::path& ini, const fs::path& dataDir) {
        auto pb = kovra::ProjectBuilder::Create(ini, dataDir);
        for (int wsn : {11, 12}) {
            kovra::WellHeader h;
            h.wsn = wsn;
            h.wellId = "W" + std::to_string(wsn);
            pb.AddWell(h, Day(2026, 3, 9) + 0.5);
        }
    }
    int Run(const std::vector<std::string>& args, const fs::path& errFile) {
        // The child starts in root, so a relative command-file argument is resolved against root.
        RawProcess p(exe, args, root, errFile);
        EXPECT_TRUE(p.Started());
        return p.Wait();
    }
    // The default name is the report of a run with TIMESTAMP=0. The concurrent test also reads the
    // "-2" name that a second report gets.
    std::vector<std::string> Report(const std::string& name = "RovazAvivChanges.TXT") const {
        return CrLfLines(ReadBytes(root / "reports" / name));
    }
};

TEST_F(BatchNames, Latin1NamesReachTheFilesAndTheReportByteForByte) {
    const fs::path dir = root / "Gr\xFC\xDF" "e";  // "Große" in Latin-1: not UTF-8
    fs::create_directories(dir);
    const fs::path ini = dir / "north.ini";
    TwoWellProject(ini, dir / "n\xF6rd");
    const fs::path wsnList = dir / "w\xE9lls.lst";
    WriteBytes(wsnList, "12\r\n");
    const fs::path projList = dir / "list\xE9.lst";
    // The project list holds one line, the Latin-1 INI path bytes, ended by CR LF.
    WriteBytes(projList, ini.string() + "\r\n");
    // TIMESTAMP=0 gives the report the fixed name that Report() reads. REPORTDIR is an absolute
    // path, so both runs report into root/reports.
    const std::string common = "[SETTINGS]\r\nREPORTDIR=" + (root / "reports").string() +
                               "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nTIMESTAMP=0\r\n"
                               "APPENDLIST=1\r\nSCANWELLS=1\r\n";

    // one project with a WSN list; the command file itself under a Latin-1 name
    const fs::path single = dir / "t\xE4glich.ini";
    WriteBytes(single, common + "SINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + ini.string() +
                           "\r\nSINGLEWSNLIST=" + wsnList.string() + "\r\n");
    // The command file is named by absolute path bytes that are not valid UTF-8. On failure, the
    // child's standard error is printed with the assertion.
    ASSERT_EQ(Run({single.string()}, root / "single.err"), 0) << ReadBytes(root / "single.err");
    std::vector<std::string> lines = Report();
    // Each path must come back in the report with the same bytes. A re-encoded name would not
    // match these lines.
    EXPECT_TRUE(HasLine(lines, "BATCH COMMAND FILE: " + single.string()));
    EXPECT_TRUE(HasLine(lines, "   Project: " + ini.string()));
    EXPECT_TRUE(HasLine(lines, "   WSNFile: " + wsnList.string()));
    EXPECT_TRUE(HasLine(lines, "PROJECT: " + ini.string()));
    EXPECT_TRUE(HasLine(lines, "1 Wells Scanned Using WSN List " + wsnList.string()));
    EXPECT_TRUE(HasLine(lines, "1 Change Records Written"));
    EXPECT_FALSE(HasLine(lines, "1 ERRORS Listed"));
    // Only WSN 12 has a record, because the WSN list names just that well. The change file goes to
    // the Latin-1 data folder.
    EXPECT_EQ(ReadBytes(dir / "n\xF6rd" / "RovazAvivChanges.txt"), "12,10,0,0,20260309\r\n");

    // a project list under a Latin-1 name that names the project by its Latin-1 path,
    // from a command file given by a relative name
    fs::remove(root / "reports" / "RovazAvivChanges.TXT");
    // The first report was removed above, so this run writes RovazAvivChanges.TXT again rather
    // than a numbered name.
    const fs::path multi = dir / "multi.ini";
    WriteBytes(multi, common + "SINGLEPROJECTMODE=0\r\nPROJLIST=" + projList.string() + "\r\n");
    // The relative argument is resolved against root, the child's start folder. The report
    // nevertheless names the command file by its absolute path, multi.string().
    ASSERT_EQ(Run({"Gr\xFC\xDF" "e/multi.ini"}, root / "multi.err"), 0) << ReadBytes(root / "multi.err");
    lines = Report();
    EXPECT_TRUE(HasLine(lines, "BATCH COMMAND FILE: " + multi.string()));
    EXPECT_TRUE(HasLine(lines, "PROJLIST=" + projList.string()));
    EXPECT_TRUE(HasLine(lines, "PROJECT: " + ini.string()));
    // Without a WSN list all wells are scanned: both WSN 11 and 12, giving two records in WSN
    // order below.
    EXPECT_TRUE(HasLine(lines, "2 Wells Scanned (All Wells)"));
    EXPECT_TRUE(HasLine(lines, "2 Change Records Written"));
    EXPECT_EQ(ReadBytes(dir / "n\xF6rd" / "RovazAvivChanges.txt"),
              "11,10,0,0,20260309\r\n12,10,0,0,20260309\r\n");
    // the list the run saves as the default list keeps the name's bytes
    EXPECT_EQ(ReadBytes(root / "prog" / "ROVAZAVIVDEFAULT.LST"), ini.string() + "\r\n");
}

// The .kov without its "!Output By" line, which holds the time of the run.
std::string KovBody(const fs::path& file) {
    // Each kept line is ended by LF instead of CR LF. Only KovBody results are compared with each
    // other, so the ending does not matter.
    std::string body;
    for (const std::string& line : CrLfLines(ReadBytes(file)))
        if (line.rfind("!Output By", 0) != 0) body += line + "\n";
    return body;
}

// Two runs of one command file over one project, at the same time. Each must finish with status 0
// and a whole report of its own, and the shared output files must equal those of a run alone.
TEST_F(BatchNames, TwoRunsOfOneCommandFileAtOnceBothReportAndLeaveWholeFiles) {
    const fs::path ini = root / "proj" / "p.ini";
    fs::create_directories(ini.parent_path());
    TwoWellProject(ini, root / "proj" / "data");
    const fs::path cmd = root / "daily.ini";
    WriteBytes(cmd, "[SETTINGS]\r\nREPORTDIR=" + (root / "reports").string() +
                        "\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + ini.string() +
                        "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nTIMESTAMP=0\r\n"
                        "WRITEKWDFILE=1\r\nSORTRECS=1\r\n");
    // A run alone records the expected change file and .kov body that the concurrent runs must
    // reproduce.
    ASSERT_EQ(Run({cmd.string()}, root / "alone.err"), 0) << ReadBytes(root / "alone.err");
    const std::string changes = ReadBytes(root / "proj" / "data" / "RovazAvivChanges.txt");
    // KovBody is used because the .kov holds the time of the run in its "!Output By" line, which
    // differs between runs.
    const std::string kov = KovBody(root / "proj" / "data" / "RovazAvivChanges.kov");
    ASSERT_FALSE(kov.empty());
    // Removing the alone run's report leaves the plain name free. The two concurrent runs then get
    // the plain name and the "-2" name.
    fs::remove(root / "reports" / "RovazAvivChanges.TXT");

    // Both children are spawned before either is waited on, so their runs overlap.
    RawProcess a(exe, {cmd.string()}, root, root / "a.err");
    RawProcess b(exe, {cmd.string()}, root, root / "b.err");
    ASSERT_TRUE(a.Started() && b.Started());
    EXPECT_EQ(a.Wait(), 0) << ReadBytes(root / "a.err");
    EXPECT_EQ(b.Wait(), 0) << ReadBytes(root / "b.err");
    // Each of the two reports must be complete, with both records and no line mentioning an ERROR.
    // The second name proves the two runs did not write into one file.
    for (const char* name : {"RovazAvivChanges.TXT", "RovazAvivChanges-2.TXT"}) {
        const std::vector<std::string> lines = Report(name);
        EXPECT_TRUE(HasLine(lines, "2 Change Records Written")) << name;
        for (const std::string& l : lines) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
    }
    // Byte equality with the alone run shows that neither run left a truncated or interleaved
    // change file.
    EXPECT_EQ(ReadBytes(root / "proj" / "data" / "RovazAvivChanges.txt"), changes);
    EXPECT_EQ(KovBody(root / "proj" / "data" / "RovazAvivChanges.kov"), kov);
}

}  // namespace
}  // namespace guitest
