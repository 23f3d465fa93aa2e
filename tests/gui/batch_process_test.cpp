// Batch mode end to end: the real program run as a separate process with a
// command file, on a copy of the executable in a temporary program folder.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "db_damage.h"
#include "gui_fixture.h"
#include "program_copy.h"
#include "kovradb.h"
#include "project_builder.h"
#include "qt_locale.h"
#include "sample_project.h"

namespace guitest {
namespace {

// A line of 72 dashes. In the scan report it stands just before each "PROJECT: " line.
const QString kSeparator(72, QLatin1Char('-'));

// errText and outText keep the streams of the last Run, for the assertions and failure messages
// that follow it.
class BatchProcess : public guitest::ProgramCopy {
  protected:
    QString errText;
    QString outText;

    // Starts from the test's own environment. LC_ALL becomes the locale under test, and LANGUAGE,
    // DISPLAY and WAYLAND_DISPLAY are removed so the child is not tied to the tester's session.
    // With display false, QT_QPA_PLATFORM is removed too, so the program gets neither a display
    // nor a platform setting.
    static QProcessEnvironment Environment(bool display, const QString& locale) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", locale);
        env.remove("LANGUAGE");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        if (display)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        else
            env.remove("QT_QPA_PLATFORM");
        return env;
    }
    // Runs the program in workDir with the arguments; returns its exit status.
    int Run(const QStringList& arguments, const QString& workDir, bool display = true,
            const QString& locale = "en_US") {
        QProcess process;
        process.setProgram(exe);
        process.setArguments(arguments);
        process.setWorkingDirectory(workDir);
        process.setProcessEnvironment(Environment(display, locale));
        process.start();
        // The child gets 20 seconds to start and 60 to end. A batch run that opened a message box
        // would wait forever, so the timeout reports it instead.
        EXPECT_TRUE(process.waitForStarted(20000));
        const bool finished = process.waitForFinished(60000);
        EXPECT_TRUE(finished) << "the batch run did not end (waiting on a box?)";
        // A run that did not end is killed and reaped and returns -1, a status no case expects.
        // errText and outText then keep the previous run's text.
        if (!finished) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        errText = QString::fromLocal8Bit(process.readAllStandardError());
        outText = QString::fromLocal8Bit(process.readAllStandardOutput());
        // A crash ends with CrashExit, and exitCode() then carries no meaning. This check names
        // the crash first, with standard error attached.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errText.toStdString();
        return process.exitCode();
    }
    // Splitting on CR LF leaves an empty last element after a final CR LF, and that one element is
    // dropped. "a\r\nb\r\n" gives {"a","b"}, while "a\r\n\r\n" gives {"a",""}.
    static QStringList Lines(const QString& path) {
        QStringList lines = QString::fromUtf8(ReadFile(path)).split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }
    // The data folder is "data" beside the INI. This is the folder whose RovazAvivChanges.txt and
    // .kov the tests read.
    static void TinyProject(const QString& ini) {
        const std::filesystem::path iniPath(ini.toStdString());
        auto pb = kovra::ProjectBuilder::Create(iniPath, iniPath.parent_path() / "data");
        for (int wsn : {11, 12}) {
            kovra::WellHeader h;
            h.wsn = wsn;
            h.wellId = "W" + std::to_string(wsn);
            pb.AddWell(h, Day(2026, 3, 9) + 0.5);
        }
    }
    // A single-project command file over a tiny project, reporting into reportDir.
    QString CommandFile(const QString& name, const QString& reportDir, const QByteArray& extra) {
        QDir().mkpath(Path("proj"));
        if (!QFile::exists(Path("proj/p.ini"))) TinyProject(Path("proj/p.ini"));
        QDir().mkpath(Path("cmd"));
        const QString file = Path("cmd/" + name);
        WriteFile(file,
                  "[SETTINGS]\r\nREPORTDIR=" + reportDir.toUtf8() +
                      "\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + Path("proj/p.ini").toUtf8() +
                      "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nSORTRECS=1\r\n" + extra);
        return file;
    }
};

TEST_F(BatchProcess, ScanRunSavesTheReportInTheReportFolderAndExitsZero) {
    QDir().mkpath(Path("reports"));
    // TIMESTAMP=0 gives the report the fixed name RovazAvivChanges.TXT checked below.
    const QString cmd = CommandFile("daily.ini", Path("reports"), "TIMESTAMP=0\r\n");
    // The default command file of the program folder is not loaded in batch mode.
    WriteFile(programDir + "/ROVAZAVIV.INI", "[SETTINGS]\r\nSCANWELLS=0\r\n");
    const int rc = Run({"cmd/daily.ini"}, tmp.path());  // relative to the start folder
    EXPECT_EQ(rc, 0) << errText.toStdString();
    const QString report = Path("reports/RovazAvivChanges.TXT");
    ASSERT_TRUE(QFile::exists(report)) << errText.toStdString();
    const QStringList lines = Lines(report);
    // More than 20 lines guarantees that every index used below exists.
    ASSERT_GT(lines.size(), 20);
    EXPECT_TRUE(lines[0].startsWith("KOVRA PROJECT SCAN - "));
    EXPECT_EQ(lines[1], "MULTI-PROJECT MODE:");
    EXPECT_EQ(lines[2], " ");
    // The argument was relative, but the report names the command file by its absolute path, cmd.
    EXPECT_EQ(lines[3], "BATCH COMMAND FILE: " + cmd);
    EXPECT_EQ(lines[4], "[SETTINGS]");
    // The echo of the command file runs from [SETTINGS] to its last key, TIMESTAMP=0. A
    // single-space line separates it from "PROJECT LIST:".
    const int listAt = static_cast<int>(lines.indexOf("PROJECT LIST:"));
    ASSERT_GT(listAt, 5);
    EXPECT_EQ(lines[listAt - 1], " ");
    EXPECT_EQ(lines[listAt - 2], "TIMESTAMP=0");
    EXPECT_EQ(lines[listAt + 1], "SINGLE PROJECT MODE:");
    EXPECT_EQ(lines[listAt + 2], "   Project: " + Path("proj/p.ini"));
    // No WSN list was given, so the WSNFile value is empty.
    EXPECT_EQ(lines[listAt + 3], "   WSNFile: ");
    EXPECT_EQ(lines[listAt + 4], "  ");
    EXPECT_EQ(lines[listAt + 5], "");
    EXPECT_EQ(lines[listAt + 6], kSeparator);
    EXPECT_EQ(lines[listAt + 7], "PROJECT: " + Path("proj/p.ini"));
    EXPECT_TRUE(lines.contains("   WELL HDRS"));
    EXPECT_TRUE(lines.contains("2 Change Records Written"));
    EXPECT_TRUE(lines.last().startsWith("DONE - "));
    EXPECT_FALSE(lines.join('\n').contains("ERROR"));
    EXPECT_TRUE(QFile::exists(Path("proj/data/RovazAvivChanges.txt")));
    // A clean run gives a scheduler nothing to mail: no toolkit notes, no progress.
    EXPECT_EQ(errText, "");
    EXPECT_EQ(outText, "");
}

// Options are answered or refused without a scan. Help and version exit 0 with text on standard
// output. An unknown option, or --summary-json without its file name, exits 2 with the message and
// usage on standard error.
TEST_F(BatchProcess, CommandLineAnswersAndRefuses) {
    struct Case {
        QStringList arguments;
        int status;
        const char* outStarts;
        const char* errStarts;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: rovazaviv", ""},
        {{"--version"}, 0, "rovazaviv 1.", ""},
        {{"--bogus"}, 2, "", "rovazaviv: unknown option --bogus\nusage: rovazaviv"},
        {{"--summary-json"}, 2, "", "rovazaviv: --summary-json needs a file name\nusage:"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments, tmp.path()), c.status) << c.arguments.join(' ').toStdString();
        // An empty start means the stream stays empty.
        const auto begins = [](const QString& text, const char* start) {
            // An empty expected start means the stream must be empty, not just that it starts with
            // nothing.
            return *start ? text.startsWith(QLatin1String(start)) : text.isEmpty();
        };
        EXPECT_TRUE(begins(outText, c.outStarts)) << outText.toStdString();
        EXPECT_TRUE(begins(errText, c.errStarts)) << errText.toStdString();
    }
    // None of them looked for a command file or wrote a report.
    EXPECT_TRUE(QDir(programDir).entryList({"*.TXT"}, QDir::Files).isEmpty());
}

TEST_F(BatchProcess, TimeStampedNameAndNoReportReplacesAnotherFile) {
    QDir().mkpath(Path("reports"));
    // With TIMESTAMP absent, the report name gets an underscore and a 14-digit stamp, checked by
    // the pattern below.
    CommandFile("stamp.ini", Path("reports"), "");  // TIMESTAMP absent: stamped
    EXPECT_EQ(Run({Path("cmd/stamp.ini")}, tmp.path()), 0) << errText.toStdString();
    const QStringList stamped =
        QDir(Path("reports")).entryList({"RovazAvivChanges_*.TXT"}, QDir::Files);
    ASSERT_EQ(stamped.size(), 1);
    EXPECT_TRUE(QRegularExpression("^RovazAvivChanges_\\d{14}\\.TXT$").match(stamped[0]).hasMatch())
        << stamped[0].toStdString();

    // Without the stamp: an existing report and a change file of the same name
    // (another case of the extension) are both kept.
    CommandFile("plain.ini", Path("reports"), "TIMESTAMP=0\r\n");
    // This file's name differs from the report's name only in the case of the extension. The first
    // plain run below still writes RovazAvivChanges-2.TXT, so names are compared without regard to
    // case, and the second run takes -3.
    WriteFile(Path("reports/RovazAvivChanges.txt"), "1,10,0,0,20260309\r\n");
    EXPECT_EQ(Run({Path("cmd/plain.ini")}, tmp.path()), 0);
    EXPECT_EQ(Run({Path("cmd/plain.ini")}, tmp.path()), 0);
    // The planted file keeps its one line, so neither run wrote over it.
    EXPECT_EQ(ReadFile(Path("reports/RovazAvivChanges.txt")), "1,10,0,0,20260309\r\n");
    EXPECT_TRUE(QFile::exists(Path("reports/RovazAvivChanges-2.TXT")));
    EXPECT_TRUE(QFile::exists(Path("reports/RovazAvivChanges-3.TXT")));
    EXPECT_TRUE(
        Lines(Path("reports/RovazAvivChanges-3.TXT")).value(0).startsWith("KOVRA PROJECT SCAN - "));
}

TEST_F(BatchProcess, FailureRowsSaveTheirReportAndExitTwoOrOne) {
    QDir().mkpath(Path("work"));
    QDir().mkpath(Path("reports"));
    // one.lst names a project INI in a folder that does not exist.
    WriteFile(Path("one.lst"), Path("nowhere/p.ini").toUtf8() + "\r\n");
    // The report folder given here does not exist, so the report of this run goes elsewhere, as
    // the case table shows.
    const QString cmdMissingDir =
        CommandFile("nodir.ini", Path("no_such_dir"),
                    "TIMESTAMP=0\r\nPROJLIST=" + Path("one.lst").toUtf8() + "\r\n");
    const QString cmdErrors = Path("cmd/errors.ini");
    // A multi-project command file over one.lst, with no dates. Its scan runs, but lists the
    // missing project as an error.
    WriteFile(cmdErrors, "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                             "\r\nTIMESTAMP=0\r\nPROJLIST=" + Path("one.lst").toUtf8() + "\r\n");
    const QString cmdBadDate = Path("cmd/baddate.ini");
    // The month field is out of range in the locale's short date form, so the date does not read.
    WriteFile(cmdBadDate, "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                              "\r\nTIMESTAMP=0\r\nFROMDATE=31/31/2026\r\n");

    struct Case {
        const char* name;
        QString argument;
        int status;
        QString reportFile;
        QStringList head;  // the report's first lines
    };
    // The argument "none.ini" is relative to work, the start folder, so the report names it by
    // this absolute path.
    const QString missing = Path("work/none.ini");
    // Where the report goes when its normal place is unavailable: for a missing command file, the
    // program folder; for a missing report folder, the start folder work. A bad date still reports
    // into REPORTDIR. In each case the report holds only the listed head lines.
    const Case cases[] = {
        {"command file missing",
         "none.ini",
         2,
         programDir + "/RovazAvivChanges.TXT",
         {"Batch command file: " + missing, "Command File NOT FOUND"}},
        {"report directory missing",
         cmdMissingDir,
         2,
         Path("work/RovazAvivChanges.TXT"),
         {"Batch command file: " + cmdMissingDir, "Report Dir: " + Path("no_such_dir"),
          "Report Directory Does Not Exist"}},
        {"bad date",
         cmdBadDate,
         2,
         Path("reports/RovazAvivChanges.TXT"),
         {"Batch command file: " + cmdBadDate, "####ERROR#### '31/31/2026' is not a valid date"}},
    };
    for (const auto& c : cases) {
        // Removing the report first makes Lines read this run's file and not one left by an
        // earlier case.
        QFile::remove(c.reportFile);
        EXPECT_EQ(Run({c.argument}, Path("work")), c.status) << c.name << errText.toStdString();
        // Equality with head means the report of a run that stopped early holds only these lines
        // and nothing after them.
        EXPECT_EQ(Lines(c.reportFile), c.head) << c.name;
    }
    // errText is from the last case, the bad date. Its message reaches standard error as well as
    // the report.
    EXPECT_TRUE(errText.contains("'31/31/2026' is not a valid date"));

    // A scan that lists errors exits with 1.
    QFile::remove(Path("reports/RovazAvivChanges.TXT"));
    // Status 1: the scan ran but listed an error, because the listed project INI does not exist.
    EXPECT_EQ(Run({cmdErrors}, Path("work")), 1);
    const QStringList lines = Lines(Path("reports/RovazAvivChanges.TXT"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "1 ERRORS Listed");
    // The project list is echoed into the batch header, one path per line.
    EXPECT_TRUE(lines.contains(Path("nowhere/p.ini")));  // the list in the batch header
}

// What a scheduler mails: problems of the command file and its project list go to
// standard error, and a multi-project run with nothing to scan exits 2.
TEST_F(BatchProcess, SchedulerSeesListAndDateProblemsOnStandardError) {
    QDir().mkpath(Path("reports"));
    CommandFile("base.ini", Path("reports"), "");  // makes the tiny project
    // The list holds only blank lines, so it names no project.
    WriteFile(Path("empty.lst"), "\r\n\r\n");
    WriteFile(Path("good.lst"), Path("proj/p.ini").toUtf8() + "\r\n");
    // The head, dates and single-project pieces are joined per case. Cases without PROJLIST or
    // SINGLEPROJECTMODE fall back to multi-project mode.
    const QByteArray head = "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() + "\r\nTIMESTAMP=0\r\n";
    const QByteArray dates = "FROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\n";
    const QByteArray single = "SINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + Path("proj/p.ini").toUtf8() + "\r\n";
    struct Case {
        const char* name;
        QByteArray text;
        int status;
        QStringList errHas;   // texts standard error holds
        QStringList errLacks; // texts it must not hold
        const char* reportHas;
    };
    // In the failing cases, "DONE - " shows that the report is still written through to its
    // closing line. In the others, the record count is checked.
    const Case cases[] = {
        {"list file cannot be opened", head + dates + "PROJLIST=" + Path("gone.lst").toUtf8() + "\r\n", 2,
         {"Nothing to scan: ", Path("gone.lst") + " (PROJLIST) cannot be opened"}, {}, "DONE - "},
        {"no list named, no default list", head + dates, 2,
         {"Default file containing last list not found", "Nothing to scan: ",
          "names no project list (PROJLIST)"},
         {},
         "DONE - "},
        {"list names no project", head + dates + "PROJLIST=" + Path("empty.lst").toUtf8() + "\r\n", 2,
         {"Nothing to scan: ", Path("empty.lst") + " (PROJLIST) names no project"}, {}, "DONE - "},
        {"single project needs no default list", head + dates + single, 0, {},
         {"Default file containing last list not found", "Nothing to scan"},
         "2 Change Records Written"},
        {"a good list", head + dates + "PROJLIST=" + Path("good.lst").toUtf8() + "\r\n", 0, {},
         {"Nothing to scan"}, "2 Change Records Written"},
        {"reversed dates run with a warning",
         head + single + "FROMDATE=3/31/2026\r\nTHRUDATE=3/1/2026\r\n", 0,
         {"Warning: FROMDATE 2026-03-31 is after THRUDATE 2026-03-01"}, {},
         "0 Change Records Written"},
        {"ISO dates", head + single + "FROMDATE=2026-03-01\r\nTHRUDATE=2026-03-31\r\n", 0, {},
         {"not a valid date"}, "2 Change Records Written"},
        {"a date neither form reads", head + single + "FROMDATE=2026-13-01\r\n", 2,
         {"'2026-13-01' is not a valid date",
          "FROMDATE: dates are read in the short date form of the locale (12/7/2026) or as "
          "YYYY-MM-DD (2026-12-07)"},
         {},
         "####ERROR#### '2026-13-01' is not a valid date"},
        {"lone CR line ends and single quotes",
         "[SETTINGS]\rREPORTDIR='" + Path("reports").toUtf8() + "'\rTIMESTAMP='0'\r" +
             "SINGLEPROJECTMODE='1'\rSINGLEPROJECT='" + Path("proj/p.ini").toUtf8() +
             "'\rFROMDATE='3/1/2026'\rTHRUDATE=3/31/2026\r",
         0, {}, {"Nothing to scan"}, "2 Change Records Written"},
    };
    // Each case overwrites the same cmd/case.ini and deletes the report first, so no line from an
    // earlier case can satisfy reportHas.
    for (const Case& c : cases) {
        const QString report = Path("reports/RovazAvivChanges.TXT");
        QFile::remove(report);
        WriteFile(Path("cmd/case.ini"), c.text);
        EXPECT_EQ(Run({Path("cmd/case.ini")}, tmp.path()), c.status) << c.name << "\n"
                                                                       << errText.toStdString();
        for (const QString& text : c.errHas)
            EXPECT_TRUE(errText.contains(text)) << c.name << ": " << errText.toStdString();
        for (const QString& text : c.errLacks)
            EXPECT_FALSE(errText.contains(text)) << c.name << ": " << errText.toStdString();
        const QStringList lines = Lines(report);
        // reportHas is a prefix that any one line of the report must start with.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const QString& l) { return l.startsWith(c.reportHas); }))
            << c.name << ": " << lines.join("\n").toStdString();
    }
}

// A command file that starts with a UTF-8 byte order mark is read as the profile rules
// read it (the mark hides its [SETTINGS] header, so every key takes its default); the
// run names the file on standard error. Without the mark, or with it before a section
// the run does not read, nothing is said.
TEST_F(BatchProcess, AUtf8MarkBeforeTheSettingsHeaderIsNamedOnStandardError) {
    QDir().mkpath(Path("reports"));
    const QString plain = CommandFile("plain.ini", Path("reports"), "TIMESTAMP=0\r\n");
    const QByteArray text = ReadFile(plain);
    const QString said = "UTF-8 byte order mark";

    // Baseline: the same text without the mark runs cleanly and produces no warning.
    EXPECT_EQ(Run({plain}, tmp.path()), 0) << errText.toStdString();
    EXPECT_FALSE(errText.contains(said)) << errText.toStdString();

    const QString marked = Path("cmd/marked.ini");
    // The mark's bytes are put before the otherwise identical text, so any difference in the run
    // comes from the mark alone.
    WriteFile(marked, "\xEF\xBB\xBF" + text);
    // Every key took its default: multi-project mode with no list, nothing to scan.
    EXPECT_EQ(Run({marked}, tmp.path()), 2) << errText.toStdString();
    // Splitting on LF and matching a whole element requires the warning to be one complete line.
    const QStringList errLines = errText.split('\n');
    EXPECT_TRUE(errLines.contains("Warning: " + marked +
                                  " starts with a UTF-8 byte order mark: its first line [SETTINGS] "
                                  "is not read as a section header, and the keys under it take "
                                  "their defaults"))
        << errText.toStdString();
    // The warning appears exactly once, not once per key that took its default.
    EXPECT_EQ(errText.count(said), 1) << errText.toStdString();
    EXPECT_TRUE(errText.contains("Nothing to scan")) << errText.toStdString();

    const QString notes = Path("cmd/notes.ini");
    // Here the mark stands before a [NOTES] section. The later [SETTINGS] header is read normally,
    // so the run succeeds and gives no warning.
    WriteFile(notes, "\xEF\xBB\xBF[NOTES]\r\nWHO=me\r\n" + text);
    EXPECT_EQ(Run({notes}, tmp.path()), 0) << errText.toStdString();
    EXPECT_FALSE(errText.contains(said)) << errText.toStdString();
}

// The project block with its clock readings taken out.
QStringList ProjectBlock(const QStringList& report) {
    // start and end are the indexes of the first matching lines, or -1 when a pattern is not
    // found.
    const int start = static_cast<int>(report.indexOf(QRegularExpression("PROJECT: .*")));
    const int end = static_cast<int>(report.indexOf(QRegularExpression("Total Elapse Time .*")));
    // start < 1 covers both "not found" and a "PROJECT: " line with no separator before it. The
    // empty result makes the caller's size check fail.
    if (start < 1 || end < start) return {};
    QStringList block = report.mid(start - 1, end - start + 2);
    // Elapsed and interval readings and lines that hold only a clock time are replaced. Two runs
    // at different moments then compare equal.
    const QRegularExpression timing("Time: Elaps=\\S+ +Int=\\S+$");
    const QRegularExpression stamp("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d\\d:\\d\\d [AP]M$");
    for (QString& line : block) {
        line.replace(timing, "Time:");
        if (stamp.match(line).hasMatch()) line = "<now>";
        if (line.startsWith("Total Elapse Time ")) line = "Total Elapse Time";
    }
    return block;
}

TEST_F(BatchProcess, WindowAndBatchRunGiveTheSameProjectBlock) {
    QDir().mkpath(Path("reports"));
    CommandFile("same.ini", Path("reports"), "TIMESTAMP=0\r\nWRITEKWDFILE=1\r\n");
    ASSERT_EQ(Run({Path("cmd/same.ini")}, tmp.path()), 0) << errText.toStdString();
    const QStringList batchBlock = ProjectBlock(Lines(Path("reports/RovazAvivChanges.TXT")));
    ASSERT_GT(batchBlock.size(), 20)
        << Lines(Path("reports/RovazAvivChanges.TXT")).join("\n").toStdString();

    // The same settings in the window, loaded from the same command file.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    ScriptedConfirm confirm;
    confirm.answers = {1};
    app::AppEnvironment env;
    env.programDir = programDir;
    env.startDir = tmp.path();
    env.dialogs = dialogs;
    env.locale = std::make_shared<scan::EnglishLocale>();
    // The current folder is saved and restored after the window is destroyed, so a change made
    // while loading or scanning does not affect later tests.
    const QString saved = QDir::currentPath();
    {
        app::TMainForm1 window(env);
        // The window loads the very command file the batch run used, so both scans share the same
        // settings.
        ASSERT_EQ(window.LoadINI(Path("cmd/same.ini")), app::TMainForm1::LoadOutcome::Loaded);
        window.findChild<QPushButton*>("btnScan")->click();
        EXPECT_EQ(ProjectBlock(window.ReportLines()), batchBlock);
        // After the timing text is replaced, a step line is its label padded to 50 characters
        // followed by "Time:".
        EXPECT_TRUE(batchBlock.contains(
            QString("===> Writing Kovra ASCII File...").leftJustified(50) + "Time:"));
    }
    QDir::setCurrent(saved);
}

// A run over several projects shows at a terminal which project its progress is of:
// "[2/5] north: 37% Writing Kovra ASCII File...".
TEST_F(BatchProcess, ProgressOfAMultiProjectRunNamesTheProject) {
    QDir().mkpath(Path("reports"));
    QDir().mkpath(Path("north"));
    QDir().mkpath(Path("south"));
    TinyProject(Path("north/north.ini"));
    TinyProject(Path("south/south.ini"));
    WriteFile(Path("two.lst"),
              Path("north/north.ini").toUtf8() + "\r\n" + Path("south/south.ini").toUtf8() + "\r\n");
    WriteFile(Path("multi.ini"), "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                                     "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nPROJLIST=" +
                                     Path("two.lst").toUtf8() + "\r\nWRITEKWDFILE=1\r\n");
    auto dialogs = std::make_shared<ScriptedDialogs>();
    ScriptedConfirm confirm;
    confirm.answers = {1};
    app::AppEnvironment env;
    env.programDir = programDir;
    env.startDir = tmp.path();
    env.dialogs = dialogs;
    env.locale = std::make_shared<scan::EnglishLocale>();
    const QString saved = QDir::currentPath();
    // A temporary file stands in for the terminal. The window's progress is written to it and read
    // back after the window is gone.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        app::TMainForm1 window(env);
        ASSERT_EQ(window.LoadINI(Path("multi.ini")), app::TMainForm1::LoadOutcome::Loaded);
        window.RunLog().SetEventInterval(0);
        window.RunLog().SetStreamProgress(stream);
        window.findChild<QPushButton*>("btnScan")->click();
        // The stream is detached while the window still exists, before the file is read and closed
        // below.
        window.RunLog().SetStreamProgress(nullptr);
    }
    QDir::setCurrent(saved);
    std::rewind(stream);
    std::string shown;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        shown.append(buffer, n);
    std::fclose(stream);
    const QString text = QString::fromStdString(shown);
    // Each progress update starts with CR and ends with ESC [K. At a terminal it overwrites the
    // previous update and clears what is left of the line. "[1/2]" and "[2/2]" give the project's
    // place in the two-line list.
    const QRegularExpression north("\\r\\[1/2\\] north: \\d{1,3}% Writing Kovra ASCII File\\.\\.\\.\\x1b\\[K");
    const QRegularExpression south("\\r\\[2/2\\] south: \\d{1,3}% Writing Kovra ASCII File\\.\\.\\.\\x1b\\[K");
    EXPECT_TRUE(north.match(text).hasMatch()) << shown;
    EXPECT_TRUE(south.match(text).hasMatch()) << shown;
    // north's progress comes first, in the order of the project list.
    EXPECT_LT(text.indexOf("[1/2] north: "), text.indexOf("[2/2] south: "));
}

// The program takes the user's conventions from the system locale, which Qt builds
// from LC_ALL with its own locale data; a locale Qt has no data for is missing on
// this system and its run is skipped.
struct LocaleRun {
    const char* locale;    // the LC_ALL value
    const char* modified;  // header line 12 of the well data file
    const char* stamp;     // the user's date and time of "now"
};

// Lets gtest print a failing parameter as its locale name.
void PrintTo(const LocaleRun& c, std::ostream* os) {
    *os << c.locale;
}

// The header line of the .kov uses the locale's date separator: a dot for de_DE, a slash for the
// others. The stamp patterns accept the date with or without a time. The ar_EG pattern allows
// right-to-left marks after the day and the month, and the fa_IR pattern puts the year first.
const LocaleRun kLocaleRuns[] = {
    {"C", "!Data Modified From: 2026/03/01   Thru: 2026/03/31",
     "^\\d{1,2} [A-Z][a-z]{2} \\d{4}( \\d\\d:\\d\\d:\\d\\d)?$"},
    {"en_US.UTF-8", "!Data Modified From: 2026/03/01   Thru: 2026/03/31",
     "^\\d{1,2}/\\d{1,2}/\\d{4}( \\d{1,2}:\\d\\d:\\d\\d [AP]M)?$"},
    {"de_DE.UTF-8", "!Data Modified From: 2026.03.01   Thru: 2026.03.31",
     "^\\d\\d\\.\\d\\d\\.\\d{4}( \\d\\d:\\d\\d:\\d\\d)?$"},
    {"ar_EG.UTF-8", "!Data Modified From: 2026/03/01   Thru: 2026/03/31",
     "^\\d{1,2}\u200F/\\d{1,2}\u200F/\\d{4}( \\d{1,2}:\\d\\d:\\d\\d (\u0635|\u0645))?$"},
    {"fa_IR.UTF-8", "!Data Modified From: 2026/03/01   Thru: 2026/03/31",
     "^\\d{4}/\\d{1,2}/\\d{1,2}( \\d{1,2}:\\d\\d:\\d\\d)?$"},
};

class BatchLocale : public BatchProcess, public ::testing::WithParamInterface<LocaleRun> {};

TEST_P(BatchLocale, DatesAndTimesFollowTheSystemLocale) {
    QDir().mkpath(Path("reports"));
    QDir().mkpath(Path("proj"));
    TinyProject(Path("proj/p.ini"));
    const LocaleRun& c = GetParam();
    // name is the part before the dot: "de_DE.UTF-8" gives "de_DE". A QLocale built from a name Qt
    // has no data for reports a different name(), and the run is skipped.
    const QString name = QString::fromLatin1(c.locale).section('.', 0, 0);
    if (QLocale(name).name() != name) GTEST_SKIP() << "no system locale " << c.locale;
    // the command file's dates in the locale's own short date
    const app::QtSystemLocale user((QLocale(name)));
    const QByteArray from =
        QByteArray::fromStdString(scan::FormatShortDate(scan::EncodeDate(2026, 3, 1), user));
    const QByteArray thru =
        QByteArray::fromStdString(scan::FormatShortDate(scan::EncodeDate(2026, 3, 31), user));
    const QString cmd = Path("locale.ini");
    WriteFile(cmd, "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                       "\r\nTIMESTAMP=0\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" +
                       Path("proj/p.ini").toUtf8() + "\r\nFROMDATE=" + from +
                       "\r\nTHRUDATE=" + thru + "\r\nWRITEKWDFILE=1\r\n");
    QFile::remove(Path("reports/RovazAvivChanges.TXT"));
    QFile::remove(Path("proj/data/RovazAvivChanges.kov"));
    // The locale is passed to Run, which sets it as LC_ALL for the child.
    ASSERT_EQ(Run({cmd}, tmp.path(), true, c.locale), 0) << errText.toStdString();

    const QRegularExpression stamp(QString::fromUtf8(c.stamp));
    const QByteArray kov = ReadFile(Path("proj/data/RovazAvivChanges.kov"));
    // Decoding and re-encoding gives back the same bytes only if the file was valid UTF-8.
    EXPECT_EQ(QString::fromUtf8(kov).toUtf8(), kov) << "the well data file is not UTF-8";
    const QStringList kovLines = Lines(Path("proj/data/RovazAvivChanges.kov"));
    ASSERT_GT(kovLines.size(), 16);
    // Index 11 is the file's 12th line, the data-modified header.
    EXPECT_EQ(kovLines[11].toStdString(), c.modified);
    const QString outputBy = "!Output By \"ROVAZAVIV\" Utility - ";
    // Index 14 is the "!Output By" line, whose time part must follow the locale's form.
    ASSERT_TRUE(kovLines[14].startsWith(outputBy)) << kovLines[14].toStdString();
    EXPECT_TRUE(stamp.match(kovLines[14].mid(outputBy.size())).hasMatch())
        << kovLines[14].toStdString();

    const QByteArray reportBytes = ReadFile(Path("reports/RovazAvivChanges.TXT"));
    EXPECT_EQ(QString::fromUtf8(reportBytes).toUtf8(), reportBytes) << "the report is not UTF-8";
    const QStringList report = Lines(Path("reports/RovazAvivChanges.TXT"));
    ASSERT_FALSE(report.isEmpty());
    const QString head = "KOVRA PROJECT SCAN - ";
    ASSERT_TRUE(report.first().startsWith(head));
    EXPECT_TRUE(stamp.match(report.first().mid(head.size())).hasMatch())
        << report.first().toStdString();
    EXPECT_TRUE(report.contains("2 Change Records Written"));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, BatchLocale, ::testing::ValuesIn(kLocaleRuns),
    [](const ::testing::TestParamInfo<LocaleRun>& info) {
        // The test name suffix is the locale without its encoding. de_DE.UTF-8 runs as
        // Locales/BatchLocale.DatesAndTimesFollowTheSystemLocale/de_DE.
        return QString::fromLatin1(info.param.locale).section('.', 0, 0).toStdString();
    });

// A project database whose pages are damaged where the scan reads them: the
// report has the database error line, no well data file is written, exit 1.
TEST_F(BatchProcess, DatabaseErrorWhileScanningIsListedAndExitsOne) {
    QDir().mkpath(Path("reports"));
    QDir().mkpath(Path("damaged"));
    const std::filesystem::path ini = Path("damaged/p.ini").toStdString();
    const std::filesystem::path data = Path("damaged/data").toStdString();
    {
        kovra::ProjectBuilder b = kovra::ProjectBuilder::Create(ini, data);
        b.Begin();
        // 2000 wells make the wells table span several leaf pages, at least 3 as checked below, so
        // one in the middle can be damaged.
        for (std::int32_t w = 1; w <= 2000; ++w) {
            kovra::WellHeader h;
            h.wsn = w;
            h.name1 = "Well " + std::to_string(w);
            b.AddWell(h, sample::SerialDay(2026, 3, 5));
        }
        b.Commit();
    }
    const std::filesystem::path db = data / kovra::kProjectDatabaseFileName;
    // With the rollback journal mode, the database is kept in its one file, which is the file
    // whose page is overwritten.
    damage::Exec(db, "PRAGMA journal_mode = DELETE");
    const std::vector<std::uint32_t> leaves = damage::LeafPagesOf(db, "wells");
    ASSERT_GE(leaves.size(), 3u);
    // A fixed seed makes the damage the same on every run.
    std::mt19937 rng(1);
    // Zeroing a leaf page in the middle leaves the database openable. The error surfaces only when
    // the scan reads that page, giving the "malformed" message checked below.
    damage::OverwritePage(db, leaves[leaves.size() / 2], damage::Fill::Zeros, rng);

    QDir().mkpath(Path("cmd"));
    WriteFile(Path("cmd/damaged.ini"),
              "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                  "\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + Path("damaged/p.ini").toUtf8() +
                  "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nSORTRECS=1\r\n"
                  "TIMESTAMP=0\r\nWRITEKWDFILE=1\r\n");
    // the change file of the night before
    WriteFile(Path("damaged/data/RovazAvivChanges.txt"), "5,10,0,0,20260301\r\n");
    EXPECT_EQ(Run({Path("cmd/damaged.ini")}, tmp.path()), 1) << errText.toStdString();
    const QStringList lines = Lines(Path("reports/RovazAvivChanges.TXT"));
    const QString dbError = "Database Error: database disk image is malformed (" +
                            QString::fromStdString(db.string()) + ")";
    // canonicalFilePath resolves links in the temporary path, as the program's message does.
    const QString notWritten = "Change File Not Written: " +
                               QFileInfo(Path("damaged/data")).canonicalFilePath() +
                               "/RovazAvivChanges.txt (database error)";
    EXPECT_TRUE(lines.contains("####ERROR#### " + dbError)) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("####ERROR#### " + notWritten)) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.value(lines.size() - 1), "2 ERRORS Listed");
    EXPECT_FALSE(QFile::exists(Path("damaged/data/RovazAvivChanges.kov")));
    EXPECT_EQ(ReadFile(Path("damaged/data/RovazAvivChanges.txt")), "5,10,0,0,20260301\r\n");
    const QString source = "rovazaviv: " + Path("damaged/p.ini") + ": ";
    // Standard error holds exactly the two report errors, each as one line prefixed with
    // "rovazaviv: " and the project INI.
    EXPECT_EQ(errText, source + dbError + "\n" + source + notWritten + "\n");
}

// What a scheduler mails: every failure that makes the exit status non-zero is one
// line "rovazaviv: <project INI or command file>: <message>" on standard error (the
// report's error text with its reason joined), and a clean run writes nothing there.
TEST_F(BatchProcess, EveryFailureIsOneLineOnStandardError) {
    QDir().mkpath(Path("work"));
    QDir().mkpath(Path("reports"));
    CommandFile("base.ini", Path("reports"), "");  // makes the tiny project
    const QByteArray head =
        "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
        "\r\nTIMESTAMP=0\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nSINGLEPROJECTMODE=1\r\n";
    // Builds a single-project command file over the given INI, with the shared settings and dates.
    auto single = [&](const QString& ini) { return head + "SINGLEPROJECT=" + ini.toUtf8() + "\r\n"; };
    // a project INI whose data folder holds no database, one whose database is no
    // project database, and one whose change file name is taken by a folder
    auto emptyProject = [&](const QString& name) {
        QDir().mkpath(Path(name + "/data"));
        WriteFile(Path(name + "/p.ini"), "[PROJDEF]\r\nPublicDir=data\r\n");
        return Path(name + "/p.ini");
    };
    const QString noDb = emptyProject("nodb");
    const QString notDb = emptyProject("notdb");
    // The database file name is taken by plain text, so the open is refused as not being a project
    // database.
    WriteFile(Path("notdb/data/") + QString::fromLatin1(kovra::kProjectDatabaseFileName),
              "plain text\r\n");
    QDir().mkpath(Path("taken"));
    TinyProject(Path("taken/p.ini"));
    // A folder takes the change file's path, so the change file cannot be created.
    QDir().mkpath(Path("taken/data/RovazAvivChanges.txt"));
    const QString takenChanges =
        QFileInfo(Path("taken/data")).canonicalFilePath() + "/RovazAvivChanges.txt";
    // The reason text that the open result code gives, joined into the expected error line.
    auto reason = [](std::int32_t code) {
        return QString::fromUtf8(kovra::KOVRA_OpenResultText(code));
    };

    struct Case {
        const char* name;
        QString argument;     // the command file argument
        QByteArray text;      // the command file's text; empty: not written
        int status;
        QString err;          // standard error, exactly
    };
    const QString cmd = Path("cmd/case.ini");
    const QString missingCmd = Path("work/none.ini");
    const QString defaultReport = programDir + "/RovazAvivChanges.TXT";
    // Failures of the run as a whole are named by the command file and say where the report went.
    // Failures of a project are named by its INI. A message that spans two report lines gives two
    // prefixed lines, while the date hint stays unprefixed.
    const Case cases[] = {
        {"clean run", cmd, single(Path("proj/p.ini")), 0, ""},
        {"command file missing", "none.ini", "", 2,
         "rovazaviv: " + missingCmd + ": Command File NOT FOUND (report saved as " +
             defaultReport + ")\n"},
        {"report folder missing", cmd,
         "[SETTINGS]\r\nREPORTDIR=" + Path("no_such_dir").toUtf8() +
             "\r\nTIMESTAMP=0\r\nSINGLEPROJECTMODE=1\r\n",
         2,
         "rovazaviv: " + cmd + ": Report Directory Does Not Exist: " + Path("no_such_dir") +
             " (report saved as " + defaultReport + ")\n"},
        {"project INI missing", cmd, single(Path("nowhere/p.ini")), 1,
         "rovazaviv: " + Path("nowhere/p.ini") + ": Project INI File Does Not Exist\n"},
        {"database file missing", cmd, single(noDb), 1,
         "rovazaviv: " + noDb + ": DB API Open Failed rc=" +
             QString::number(kovra::KOVRA_ERR_NO_DATABASE) + "; Reason: " +
             reason(kovra::KOVRA_ERR_NO_DATABASE) + "\n"},
        {"open refused", cmd, single(notDb), 1,
         "rovazaviv: " + notDb + ": DB API Open Failed rc=" +
             QString::number(kovra::KOVRA_ERR_NOT_KOVRA) + "; Reason: " +
             reason(kovra::KOVRA_ERR_NOT_KOVRA) + "\n"},
        {"change file cannot be made", cmd, single(Path("taken/p.ini")), 1,
         "rovazaviv: " + Path("taken/p.ini") + ": Unable To Open Project Report File:\n" +
             "rovazaviv: " + Path("taken/p.ini") + ": " + takenChanges + "\n"},
        {"nothing to scan", cmd,
         "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() + "\r\nTIMESTAMP=0\r\nPROJLIST=" +
             Path("gone.lst").toUtf8() + "\r\n",
         2,
         "rovazaviv: " + cmd + ": Nothing to scan: the project list file " + Path("gone.lst") +
             " (PROJLIST) cannot be opened\n"},
        {"a date that does not read", cmd,
         "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() + "\r\nFROMDATE=2026-13-01\r\n", 2,
         "rovazaviv: " + cmd + ": '2026-13-01' is not a valid date\n"
         "FROMDATE: dates are read in the short date form of the locale (12/7/2026) or as "
         "YYYY-MM-DD (2026-12-07)\n"},
    };
    // All three places a report may land are cleared. The command file is rewritten only when a
    // case has text, and the missing-file case uses none.ini in work instead.
    for (const Case& c : cases) {
        QFile::remove(Path("reports/RovazAvivChanges.TXT"));
        QFile::remove(Path("work/RovazAvivChanges.TXT"));
        QFile::remove(defaultReport);
        if (!c.text.isEmpty()) WriteFile(cmd, c.text);
        EXPECT_EQ(Run({c.argument}, Path("work")), c.status) << c.name;
        EXPECT_EQ(errText.toStdString(), c.err.toStdString()) << c.name;
    }
}

// The JSON summary field by field, for a run over one project, a run over two (one
// of them failing) and a run that could not happen.
TEST_F(BatchProcess, SummaryJsonHoldsEveryProjectFieldByField) {
    QDir().mkpath(Path("reports"));
    // SCANLOGS=0 leaves logs out of counts. everyButLogs lists the other 14 categories, which the
    // one-project run scans.
    CommandFile("single.ini", Path("reports"), "TIMESTAMP=0\r\nSCANLOGS=0\r\n");
    WriteFile(Path("two.lst"), Path("proj/p.ini").toUtf8() + "\r\n" +
                                   Path("nowhere/p.ini").toUtf8() + "\r\n");
    // Only SCANWELLS and SCANCORES are 1 here, so this run's counts hold just WELL HDRS and CORES.
    WriteFile(Path("cmd/multi.ini"),
              "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                  "\r\nTIMESTAMP=0\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nPROJLIST=" +
                  Path("two.lst").toUtf8() + "\r\nSCANWELLS=1\r\nSCANLOC=0\r\nSCANSURVEY=0\r\n"
                  "SCANTOPS=0\r\nSCANZDATA=0\r\nSCANLOGS=0\r\nSCANMOPROD=0\r\nSCANCASING=0\r\n"
                  "SCANLINER=0\r\nSCANCEMENT=0\r\nSCANPERFS=0\r\nSCANPDTEST=0\r\nSCANFMTEST=0\r\n"
                  "SCANSHOWS=0\r\nSCANCORES=1\r\n");
    const QString changes = QFileInfo(Path("proj/data")).canonicalFilePath() + "/RovazAvivChanges.txt";
    const QStringList everyButLogs = {"WELL HDRS", "LOCATIONS", "DIR SURVEY", "CASING", "LINER",
                                      "CEMENT",    "PERFS",     "PDTEST",     "FMTEST", "SHOWS",
                                      "CORES",     "FM TOPS",   "ZONE DATA",  "MO PROD"};
    auto readJson = [&](const QString& file) {
        return QJsonDocument::fromJson(ReadFile(file)).object();
    };
    // Gives WELL HDRS the header count and every other name 0. counts({"WELL HDRS","CORES"}, 2)
    // gives {"WELL HDRS":2,"CORES":0}.
    auto counts = [](const QStringList& names, int headers) {
        QJsonObject o;
        for (const QString& n : names)
            o.insert(n, n == "WELL HDRS" ? headers : 0);
        return o;
    };
    // A local time with seconds and a numeric UTC offset.
    const QRegularExpression moment("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$");
    auto checkRun = [&](const QJsonObject& doc, const QString& commandFile, int status, int errors) {
        EXPECT_EQ(doc.value("program").toString(), "rovazaviv");
        EXPECT_TRUE(doc.value("version").toString().startsWith("1."));
        EXPECT_EQ(doc.value("command_file").toString(), commandFile);
        EXPECT_TRUE(moment.match(doc.value("started").toString()).hasMatch());
        EXPECT_TRUE(moment.match(doc.value("finished").toString()).hasMatch());
        EXPECT_EQ(doc.value("error_count").toInt(-1), errors);
        EXPECT_EQ(doc.value("exit_status").toInt(-1), status);
    };
    // change_file is the canonical path in the data folder. kov_file is null and kov_wells 0,
    // since this command file does not set WRITEKWDFILE.
    const QJsonObject goodProject{
        {"ini", Path("proj/p.ini")},
        {"opened", true},
        {"wells_scanned", 2},
        {"counts", counts(everyButLogs, 2)},
        {"errors", QJsonArray{}},
        {"incomplete", QJsonArray{}},
        {"change_file", changes},
        {"change_records", 2},
        {"kov_file", QJsonValue()},
        {"kov_wells", 0},
    };

    // one project
    ASSERT_EQ(Run({"--summary-json", Path("single.json"), Path("cmd/single.ini")}, tmp.path()), 0)
        << errText.toStdString();
    QJsonObject doc = readJson(Path("single.json"));
    checkRun(doc, Path("cmd/single.ini"), 0, 0);
    EXPECT_EQ(doc.value("from").toString(), "2026-03-01");
    EXPECT_EQ(doc.value("thru").toString(), "2026-03-31");
    EXPECT_EQ(doc.value("projects").toArray(), QJsonArray{goodProject})
        << QJsonDocument(doc.value("projects").toArray()).toJson().toStdString();
    EXPECT_EQ(doc.value("errors").toArray(), QJsonArray{});
    EXPECT_EQ(doc.value("report_file").toString(), Path("reports/RovazAvivChanges.TXT"));

    // two projects, the second failing
    QFile::remove(Path("reports/RovazAvivChanges.TXT"));
    // Status 1: one of the two listed projects failed, but the run itself went through.
    ASSERT_EQ(Run({"--summary-json", Path("multi.json"), Path("cmd/multi.ini")}, tmp.path()), 1);
    doc = readJson(Path("multi.json"));
    checkRun(doc, Path("cmd/multi.ini"), 1, 1);
    QJsonObject first = goodProject;
    first.insert("counts", QJsonObject{{"WELL HDRS", 2}, {"CORES", 0}});
    // The project that was not opened reports zero counts, and lists as incomplete every category
    // the command file asked for.
    const QJsonObject second{
        {"ini", Path("nowhere/p.ini")},
        {"opened", false},
        {"wells_scanned", 0},
        {"counts", QJsonObject{{"WELL HDRS", 0}, {"CORES", 0}}},
        {"errors", QJsonArray{"Project INI File Does Not Exist"}},
        {"incomplete", QJsonArray{"WELL HDRS", "CORES"}},
        {"change_file", QJsonValue()},
        {"change_records", 0},
        {"kov_file", QJsonValue()},
        {"kov_wells", 0},
    };
    EXPECT_EQ(doc.value("projects").toArray(), (QJsonArray{first, second}))
        << QJsonDocument(doc.value("projects").toArray()).toJson().toStdString();
    // The run-level errors stay empty. The failure appears only in its project's entry and on
    // standard error.
    EXPECT_EQ(doc.value("errors").toArray(), QJsonArray{});
    EXPECT_EQ(errText, "rovazaviv: " + Path("nowhere/p.ini") + ": Project INI File Does Not Exist\n");

    // a run that could not happen
    ASSERT_EQ(Run({"--summary-json", Path("failed.json"), Path("cmd/none.ini")}, tmp.path()), 2);
    doc = readJson(Path("failed.json"));
    checkRun(doc, Path("cmd/none.ini"), 2, 0);
    EXPECT_EQ(doc.value("projects").toArray(), QJsonArray{});
    EXPECT_EQ(doc.value("errors").toArray(), QJsonArray{"Command File NOT FOUND"});
    // Only the start of the name is checked: the report goes to the program folder and may take a
    // numbered name.
    EXPECT_TRUE(doc.value("report_file").toString().startsWith(programDir + "/RovazAvivChanges"));
}

// A service account whose home cannot take the per-user folder, running an
// installed program (its own folder not writable): the error line says which
// variable gives the program a place. Run as a user without root (a root test run
// drops to nobody), as such accounts run it.
TEST_F(BatchProcess, ServiceAccountWithoutAPlaceIsToldWhichVariableToSet) {
    // Under root the child drops its user and group below, so it runs as an account without root.
    const bool root = ::geteuid() == 0;
    QDir().mkpath(Path("reports"));
    QDir().mkpath(Path("home"));
    QDir().mkpath(Path("proj"));
    TinyProject(Path("proj/p.ini"));
    WriteFile(Path("one.lst"), Path("proj/p.ini").toUtf8() + "\r\n");
    WriteFile(Path("nightly.ini"), "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                                       "\r\nTIMESTAMP=0\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026"
                                       "\r\nPROJLIST=" + Path("one.lst").toUtf8() + "\r\n");
    // Everything the account must use is opened to all users, so the dropped account can read and
    // write it.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                      QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // everything the account may use is open to it; its home and the program's folder are not
    for (const QString& p : {tmp.path(), Path("reports"), Path("proj"), Path("proj/data")})
        QFile::setPermissions(p, open);
    // Data files are readable and writable by all, but not executable.
    for (const QString& f : QDir(Path("proj/data")).entryList(QDir::Files))
        QFile::setPermissions(Path("proj/data/") + f, open & ~(QFileDevice::ExeOwner |
                                                               QFileDevice::ExeGroup |
                                                               QFileDevice::ExeOther));
    for (const QString& f : {Path("proj/p.ini"), Path("one.lst"), Path("nightly.ini")})
        QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // The home folder and the program folder become read-only. Neither place can take the default
    // project list or the program's files.
    QFile::setPermissions(Path("home"), readOnly);
    QFile::setPermissions(programDir, readOnly);

    QProcess process;
    process.setProgram(exe);
    process.setArguments({Path("nightly.ini")});
    process.setWorkingDirectory(tmp.path());
    QProcessEnvironment env = Environment(true, "en_US");
    env.insert("HOME", Path("home"));
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_CACHE_HOME");
    process.setProcessEnvironment(env);
    if (root)
        process.setChildProcessModifier([] {
            // If switching user or group fails, the child exits 99, which the exit-code check then
            // reports.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        });
    process.start();
    ASSERT_TRUE(process.waitForStarted(20000));
    ASSERT_TRUE(process.waitForFinished(60000));
    // Permissions are restored as soon as the run ends, so the temporary folder can be removed
    // even if a check below fails.
    QFile::setPermissions(programDir, open);
    QFile::setPermissions(Path("home"), open);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
    // The expected message names the file, the system's reason, the variable to set, and the
    // folder the program would use now under HOME.
    const QString message = "Unable To Write Default Project List: " + programDir +
                            "/ROVAZAVIVDEFAULT.LST (Permission denied); set XDG_CONFIG_HOME to a "
                            "folder this user may write (the program then keeps its files in "
                            "$XDG_CONFIG_HOME/rovazaviv, now " + Path("home") + "/.config/rovazaviv)";
    const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
    // Only lines starting with the program's prefix are error lines. Exactly one is expected.
    const QStringList ours = lines.filter(QRegularExpression("^rovazaviv: "));
    EXPECT_EQ(ours, QStringList{"rovazaviv: " + Path("nightly.ini") + ": " + message})
        << err.toStdString();
    // the run history has no place either, and its warning says how to give it one
    const QStringList history = lines.filter(QRegularExpression("^Warning: the run history "));
    ASSERT_EQ(history.size(), 1) << err.toStdString();
    EXPECT_TRUE(history[0].contains("; set XDG_CONFIG_HOME to a folder this user may write"))
        << history[0].toStdString();
    // nothing else: no note of the font library about a cache folder it cannot write
    EXPECT_EQ(lines.size(), ours.size() + history.size()) << err.toStdString();
    const QStringList report = Lines(Path("reports/RovazAvivChanges.TXT"));
    EXPECT_TRUE(report.contains("####ERROR#### " + message)) << report.join("\n").toStdString();
    // the project was scanned all the same
    EXPECT_TRUE(report.contains("2 Change Records Written"));
}

// A project INI whose DBServer holds a secret of any kind is refused before
// connecting, and the secret shows nowhere: not on standard output or error,
// not in the report, not in the JSON summary.
TEST_F(BatchProcess, ASecretInDBServerIsRefusedAndNeverPrinted) {
    QDir().mkpath(Path("reports"));
    QDir().mkpath(Path("srv/data"));
    // A made-up value that is searched for in every output below.
    const QByteArray secret = "Zq9SecretValue";
    for (const QByteArray& key : {QByteArray("password"), QByteArray("sslpassword")}) {
        SCOPED_TRACE(key.toStdString());
        // The same INI is written once with each key name, so the check covers both keys.
        WriteFile(Path("srv/p.ini"), "[PROJDEF]\r\nPublicDir=data\r\nDBServer=host=127.0.0.1 port=1 "
                                     "dbname=geo user=kovra " + key + "=" + secret +
                                         "\r\nDBSchema=wells\r\n");
        QDir().mkpath(Path("cmd"));
        WriteFile(Path("cmd/srv.ini"),
                  "[SETTINGS]\r\nREPORTDIR=" + Path("reports").toUtf8() +
                      "\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + Path("srv/p.ini").toUtf8() +
                      "\r\nFROMDATE=3/1/2026\r\nTHRUDATE=3/31/2026\r\nTIMESTAMP=0\r\n");
        QFile::remove(Path("reports/RovazAvivChanges.TXT"));
        // Status 1: the project is refused at open time, and the run still writes its report and
        // summary.
        EXPECT_EQ(Run({"--summary-json", Path("summary.json"), Path("cmd/srv.ini")}, tmp.path()), 1)
            << errText.toStdString();
        const QByteArray report = ReadFile(Path("reports/RovazAvivChanges.TXT"));
        const QByteArray json = ReadFile(Path("summary.json"));
        EXPECT_TRUE(report.contains("####ERROR#### DB API Open Failed rc=15")) << report.toStdString();
        EXPECT_TRUE(json.contains("DB API Open Failed rc=15")) << json.toStdString();
        // The secret must appear in none of the four outputs: report, JSON summary, standard error
        // and standard output.
        for (const QByteArray& shown : {report, json, errText.toUtf8(), outText.toUtf8()})
            EXPECT_FALSE(shown.contains(secret)) << shown.toStdString();
    }
}

TEST_F(BatchProcess, RunsWithoutADisplayOnTheOffscreenPlatform) {
    QDir().mkpath(Path("reports"));
    CommandFile("nodisplay.ini", Path("reports"), "TIMESTAMP=0\r\n");
    // With display false, neither a display nor QT_QPA_PLATFORM is set. The run must still end
    // with 0 and write its report.
    EXPECT_EQ(Run({Path("cmd/nodisplay.ini")}, tmp.path(), /*display=*/false), 0)
        << errText.toStdString();
    EXPECT_TRUE(QFile::exists(Path("reports/RovazAvivChanges.TXT")));
}

}  // namespace
}  // namespace guitest
