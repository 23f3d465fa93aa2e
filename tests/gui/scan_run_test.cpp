// Scan runs from the window over real projects: the report's line order, abort,
// the running state, relative paths, the report save button and the hidden
// date table population command.
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QToolButton>
#include <tuple>

#include "gui_fixture.h"
#include "project_builder.h"
#include "sample_project.h"

namespace guitest {
namespace {

const QString kSeparator(72, QLatin1Char('-'));
const QString kNowText =
    "3/10/2026 9:00:00 AM";  // FixedNow in the English short date and long time

class ScanRun : public WindowTest {
  protected:
    // A generated project with changes in the week up to the fixed "today".
    QString SampleProject(const QString& name, int wells = 12) {
        sample::Options o;
        o.dir = std::filesystem::path(tmp.path().toStdString());
        o.name = name.toStdString();
        o.wells = wells;
        o.seed = 7;
        o.days = 7;
        o.changedShare = 0.5;
        o.today = sample::SerialDay(2026, 3, 10);
        return QString::fromStdString(sample::BuildSampleProject(o).iniPath.string());
    }
    // A project of a few wells whose headers changed on the fixed "today".
    static void TinyProject(const QString& ini, const std::vector<int>& wsns) {
        const std::filesystem::path iniPath(ini.toStdString());
        auto pb = kovra::ProjectBuilder::Create(iniPath, iniPath.parent_path() / "data");
        for (int wsn : wsns) {
            kovra::WellHeader h;
            h.wsn = wsn;
            h.wellId = "W" + std::to_string(wsn);
            pb.AddWell(h, Day(2026, 3, 10) + 0.3);
        }
    }
    void StartScan() {
        confirm->answers = {1};
        W<QPushButton>("btnScan")->click();
    }
    QStringList Report() { return window->ReportLines(); }
    static int IndexOf(const QStringList& lines, const QString& line, int from = 0) {
        return static_cast<int>(lines.indexOf(line, from));
    }
    static int IndexStarting(const QStringList& lines, const QString& prefix, int from = 0) {
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix)) return i;
        return -1;
    }
};

TEST_F(ScanRun, TwoProjectsGiveTheReportInItsLineOrder) {
    const QString p1 = SampleProject("north");
    const QString p2 = SampleProject("south");
    auto& w = Open();
    w.show();
    W<QDateEdit>("fromdate")->setDate(QDay(2026, 3, 3));
    W<QListWidget>("lbProjects")->addItems({p1, p2});
    StartScan();
    ASSERT_EQ(confirm->calls.size(), 1u);
    EXPECT_EQ(confirm->calls[0].question, "Start Project Scan?");

    const QStringList lines = Report();
    ASSERT_GT(lines.size(), 10);
    EXPECT_EQ(lines[0], "KOVRA PROJECT SCAN - " + kNowText);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], kSeparator);
    EXPECT_EQ(lines[3], "PROJECT: " + p1);
    // Each block in turn, each closed before the next opens.
    const int open1 = IndexOf(lines, "Project Opened Successfully");
    const int written1 =
        static_cast<int>(lines.indexOf(QRegularExpression("^\\d+ Change Records Written$"), open1));
    const int closed1 = IndexOf(lines, "Projected Closed");
    const int start2 = IndexOf(lines, "PROJECT: " + p2);
    const int closed2 = IndexOf(lines, "Projected Closed", closed1 + 1);
    EXPECT_LT(open1, written1);
    EXPECT_LT(written1, closed1);
    EXPECT_LT(closed1, start2);
    EXPECT_LT(start2, closed2);
    EXPECT_EQ(lines[start2 - 1], kSeparator);
    EXPECT_TRUE(lines[IndexStarting(lines, "Total Elapse Time ")].startsWith("Total Elapse Time "));
    // The run's trailer.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_EQ(lines[lines.size() - 2], kSeparator);
    EXPECT_EQ(lines.last(), "DONE - " + kNowText);
    EXPECT_FALSE(lines.join('\n').contains("ERROR"));
    EXPECT_EQ(w.RunErrorCount(), 0);
    // Both projects found changes and wrote their change files beside themselves.
    for (const QString& p : {p1, p2}) {
        const QString changes = QFileInfo(p).absolutePath() + "/" +
                                QFileInfo(p).completeBaseName() + "/RovazAvivChanges.txt";
        EXPECT_TRUE(QFile::exists(changes)) << changes.toStdString();
    }
    EXPECT_EQ(ReadFile(programDir + "/ROVAZAVIVDEFAULT.LST"), (p1 + "\r\n" + p2 + "\r\n").toUtf8());
    // Back to idle with the report in front.
    EXPECT_TRUE(W<QWidget>("btnAbort")->isHidden());
    EXPECT_TRUE(W<QWidget>("ProgressBar1")->isHidden());
    EXPECT_TRUE(W<QWidget>("btnScan")->isEnabled());
    EXPECT_TRUE(W<QWidget>("btnExit")->isEnabled());
    EXPECT_TRUE(W<QWidget>("lbProjects")->isEnabled());
    EXPECT_EQ(W<QTabWidget>("PageControl1")->currentWidget(), W<QWidget>("TabSheet3"));
    EXPECT_FALSE(w.IsRunning());
}

TEST_F(ScanRun, DeclinedConfirmationChangesNothing) {
    auto& w = Open();
    W<QListWidget>("lbProjects")->addItem(Path("p.ini"));
    confirm->answers = {-1};
    W<QPushButton>("btnScan")->click();
    EXPECT_TRUE(w.ReportLines().isEmpty());
    EXPECT_FALSE(QFile::exists(programDir + "/ROVAZAVIVDEFAULT.LST"));
    EXPECT_EQ(W<QTabWidget>("PageControl1")->currentIndex(), 0);
}

TEST_F(ScanRun, EmptyListGivesOnlyTheRunHeaderAndTrailer) {
    auto& w = Open();
    WriteFile(programDir + "/ROVAZAVIVDEFAULT.LST", "/kept.ini\r\n");
    StartScan();
    EXPECT_EQ(w.ReportLines(), QStringList({"KOVRA PROJECT SCAN - " + kNowText, "", "", kSeparator,
                                            "DONE - " + kNowText}));
    EXPECT_EQ(ReadFile(programDir + "/ROVAZAVIVDEFAULT.LST"), "/kept.ini\r\n");
}

TEST_F(ScanRun, SecondRunStartsEmptyAndCountsOnlyItsOwnErrors) {
    auto& w = Open();
    W<QListWidget>("lbProjects")->addItem(Path("missing1.ini"));
    StartScan();
    EXPECT_EQ(w.ReportLines().last(), "1 ERRORS Listed");
    W<QListWidget>("lbProjects")->addItem(Path("missing2.ini"));
    StartScan();
    const QStringList lines = w.ReportLines();
    EXPECT_EQ(lines.filter("KOVRA PROJECT SCAN - ").size(), 1);
    EXPECT_EQ(lines.filter("####ERROR#### Project INI File Does Not Exist").size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "DONE - " + kNowText);
    EXPECT_EQ(lines.last(), "2 ERRORS Listed");
    EXPECT_EQ(w.RunErrorCount(), 2);
}

TEST_F(ScanRun, AbortDuringTheFirstOfThreeProjectsEndsTheRunAfterIt) {
    const QString p1 = SampleProject("a");
    const QString p2 = SampleProject("b");
    const QString p3 = SampleProject("c");
    auto& w = Open();
    w.show();
    W<QListWidget>("lbProjects")->addItems({p1, p2, p3});
    bool clicked = false;
    bool labelShown = false;
    w.RunLog().SetLineObserver([&](const QString& line) {
        if (!clicked && line.startsWith("Report File: ")) {
            clicked = true;
            W<QPushButton>("btnAbort")->click();
            labelShown =
                !W<QWidget>("AbortLabel")->isHidden() && W<QWidget>("btnAbort")->isHidden();
        }
    });
    StartScan();
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(labelShown);
    const QStringList lines = w.ReportLines();
    const int written =
        static_cast<int>(lines.indexOf(QRegularExpression("^\\d+ Change Records Written$")));
    ASSERT_GE(written, 0);
    EXPECT_EQ(lines[written + 1], "############# ABORTED BY USER ##############");
    EXPECT_GE(IndexOf(lines, "DATA CHANGES BASED ON SCAN RESULTS:"), written);
    EXPECT_EQ(lines.filter("Projected Closed").size(), 1);
    EXPECT_GE(IndexStarting(lines, "Total Elapse Time "), 0);
    EXPECT_EQ(IndexOf(lines, "PROJECT: " + p2), -1);
    EXPECT_EQ(IndexOf(lines, "PROJECT: " + p3), -1);
    EXPECT_EQ(lines.last(), "DONE - " + kNowText);
    EXPECT_TRUE(W<QWidget>("AbortLabel")->isHidden());
    EXPECT_TRUE(W<QWidget>("btnAbort")->isHidden());
    EXPECT_TRUE(w.close());  // after the run the window can be closed
}

TEST_F(ScanRun, WhileRunningCloseIsRefusedAndTheListModeAndCommandFileControlsWait) {
    const QString p1 = SampleProject("a");
    auto& w = Open();
    w.show();
    W<QListWidget>("lbProjects")->addItem(p1);
    bool checked = false;
    w.RunLog().SetLineObserver([&](const QString& line) {
        if (checked || !line.startsWith("Report File: ")) return;
        checked = true;
        EXPECT_TRUE(w.IsRunning());
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        for (const char* name :
             {"btnScan", "btnExit", "lbProjects", "btnAddProj", "btnDrop", "btnClear",
              "btnLoadLast", "btnLoad", "btnSave", "rbMultiProject", "rbSingleProject",
              "btnSaveOpts", "btnLoadOpts", "btnSaveOpts2", "btnLoadOpts2"})
            EXPECT_FALSE(W<QWidget>(name)->isEnabled()) << name;
        EXPECT_TRUE(W<QWidget>("sbSaveRpt")->isEnabled());
        EXPECT_FALSE(W<QWidget>("btnAbort")->isHidden());
        EXPECT_FALSE(W<QWidget>("ProgressBar1")->isHidden());
        EXPECT_EQ(W<QTabWidget>("PageControl1")->currentWidget(), W<QWidget>("TabSheet3"));
        if (const QString shots = qEnvironmentVariable("ROVAZ_SCREENSHOT_DIR"); !shots.isEmpty())
            w.grab().save(QDir(shots).filePath("running.png"));
        // The batch codes arrive during the run: a close is refused, a start ignored.
        app::PostBatchMessage(app::kBatchCloseCode);
        app::PostBatchMessage(app::kBatchStartCode);
        QApplication::processEvents();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(w.BatchMode());
    });
    StartScan();
    ASSERT_TRUE(checked);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.BatchMode());
    EXPECT_EQ(w.ReportLines().filter("KOVRA PROJECT SCAN - ").size(), 1);
    EXPECT_TRUE(W<QWidget>("lbProjects")->isEnabled());
    EXPECT_TRUE(w.close());
}

TEST_F(ScanRun, RelativePathsMeanTheProgramFolderForEveryProject) {
    QDir(programDir).mkpath("rel/one");
    QDir(programDir).mkpath("rel/two");
    TinyProject(programDir + "/rel/one/p.ini", {101, 102});
    TinyProject(programDir + "/rel/two/p.ini", {201});
    auto& w = Open();
    W<QCheckBox>("ckSortRecs")->setChecked(false);
    W<QListWidget>("lbProjects")->addItems({"rel/one/p.ini", "rel/two/p.ini"});
    QDir::setCurrent(tmp.path());
    StartScan();
    const QStringList lines = w.ReportLines();
    EXPECT_EQ(w.RunErrorCount(), 0) << lines.join('\n').toStdString();
    EXPECT_GE(IndexOf(lines, "PROJECT: rel/one/p.ini"), 0);  // shown as given
    EXPECT_GE(IndexOf(lines, "PROJECT: rel/two/p.ini"), 0);
    EXPECT_EQ(lines.filter(QRegularExpression("^2 Change Records Written$")).size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^1 Change Records Written$")).size(), 1);
}

TEST_F(ScanRun, SingleProjectModeUsesTheTrimmedWsnFileName) {
    TinyProject(Path("solo/p.ini"), {101, 102, 103});
    WriteFile(Path("solo/pick.wsn"), "102\r\n103\r\n");
    auto& w = Open();
    W<QRadioButton>("rbSingleProject")->setChecked(true);
    W<QLineEdit>("EditSingleProject")->setText(Path("solo/p.ini"));
    W<QLineEdit>("EditSingleWSNFile")->setText("  " + Path("solo/pick.wsn") + "  ");
    StartScan();
    const QStringList lines = w.ReportLines();
    EXPECT_EQ(w.RunErrorCount(), 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^2 Change Records Written$")).size(), 1)
        << lines.join('\n').toStdString();
    // The default list is written at every run with a non-empty list, also in this mode.
    W<QListWidget>("lbProjects")->addItem("/x/listed.ini");
    StartScan();
    EXPECT_EQ(ReadFile(programDir + "/ROVAZAVIVDEFAULT.LST"), "/x/listed.ini\r\n");
}

// CHECKDATABASE, loaded from a command file: 1 checks each project's database
// before its scan (one line more in the report, nothing else changes); 0 is the run
// of a command file without the key, line for line.
TEST_F(ScanRun, CheckDatabaseKeyChecksEachProjectAndZeroIsTheRunWithoutIt) {
    TinyProject(Path("solo/p.ini"), {101, 102, 103});
    auto& w = Open();
    const QString base = "[SETTINGS]\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" +
                         Path("solo/p.ini") + "\r\nFROMDATE=3/9/2026\r\nTHRUDATE=3/10/2026\r\n";
    QStringList without, off, on;
    for (auto [file, key, report] : {std::tuple{"without.ini", "", &without},
                                     std::tuple{"off.ini", "CHECKDATABASE=0\r\n", &off},
                                     std::tuple{"on.ini", "CHECKDATABASE=1\r\n", &on}}) {
        WriteFile(Path(file), (base + key).toUtf8());
        ASSERT_EQ(w.LoadINI(Path(file)), app::TMainForm1::LoadOutcome::Loaded);
        EXPECT_EQ(W<QCheckBox>("ckCheckDatabase")->isChecked(), report == &on) << file;
        StartScan();
        *report = w.ReportLines();
        EXPECT_EQ(w.RunErrorCount(), 0) << report->join('\n').toStdString();
    }
    EXPECT_EQ(off, without);
    QStringList expected = without;
    const int opening = IndexOf(expected, "Opening Project...");
    ASSERT_GE(opening, 0);
    expected.insert(opening + 1, "Database Check Passed");
    EXPECT_EQ(on, expected);
    EXPECT_EQ(on.filter(QRegularExpression("^3 Change Records Written$")).size(), 1);
}

TEST_F(ScanRun, SaveButtonWritesExactlyTheMemoLines) {
    Open();
    W<QListWidget>("lbProjects")->addItem(Path("missing.ini"));
    StartScan();
    dialogs->nextFiles.push_back({Path("report.txt")});
    W<QToolButton>("sbSaveRpt")->click();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    const auto& r = dialogs->requests[0];
    EXPECT_EQ(r.title, "Save Kovra Scan Report");
    EXPECT_EQ(r.filter, "Text Files (.txt)|*.txt|All Files|*.*");
    EXPECT_EQ(r.presetName, "ROVAZAVIV.TXT");
    EXPECT_EQ(r.initialDir, programDir);
    const QString text = W<QPlainTextEdit>("Memo1")->toPlainText();
    EXPECT_EQ(ReadFile(Path("report.txt")), (text.split('\n').join("\r\n") + "\r\n").toUtf8());
    // Replaces an existing file of the chosen name as it is.
    dialogs->nextFiles.push_back({Path("report.txt")});
    W<QToolButton>("sbSaveRpt")->click();
    EXPECT_FALSE(QFile::exists(Path("report-2.txt")));
}

TEST_F(ScanRun, PopulateDateTableAsksFirstAndGoesOnOnlyOnOk) {
    TinyProject(Path("pop/p.ini"), {1, 2});
    auto& w = Open();
    W<QLineEdit>("EditSingleProject")->setText(Path("pop/p.ini"));
    QTest::keyClick(&w, Qt::Key_F12, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    for (int answer : {0, -1}) {
        confirm->answers = {answer};
        W<QPushButton>("btnPopulateDates")->click();
        EXPECT_TRUE(w.ReportLines().isEmpty()) << answer;
    }
    ASSERT_EQ(confirm->calls.size(), 2u);
    EXPECT_EQ(confirm->calls[0].kind, kovra::ConfirmKind::OKCancel);
    EXPECT_EQ(confirm->calls[0].question, "Populate Date Table?");
    EXPECT_EQ(confirm->calls[0].text,
              "This will scan all zdata and logs and update the \"datechgd\" table\r"
              "It might take several minutes to hours to complete.");
    confirm->answers = {1};
    W<QPushButton>("btnPopulateDates")->click();
    const QStringList lines = w.ReportLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "===> Opening Project - ");
    EXPECT_EQ(lines.value(1), Path("pop/p.ini"));
    EXPECT_EQ(lines.last(), "Done");
    EXPECT_TRUE(W<QWidget>("btnAbort")->isHidden());
    EXPECT_TRUE(W<QWidget>("btnScan")->isEnabled());
    EXPECT_EQ(W<QTabWidget>("PageControl1")->currentWidget(), W<QWidget>("TabSheet3"));
}

TEST_F(ScanRun, BatchRunAbortedStillSavesItsReportInTheProgramFolderAndCloses) {
    const QString p1 = SampleProject("a");
    const QString p2 = SampleProject("b");
    WriteFile(Path("list.lst"), (p1 + "\r\n" + p2 + "\r\n").toUtf8());
    // No REPORTDIR, no dates, last-days mode off, no TIMESTAMP (stamped).
    WriteFile(Path("abort.ini"), "[SETTINGS]\r\nPROJLIST=" + Path("list.lst").toUtf8() + "\r\n");
    auto& w = Open({"abort.ini"});  // relative to the start folder
    w.show();
    bool clicked = false;
    w.RunLog().SetLineObserver([&](const QString& line) {
        if (!clicked && line.startsWith("Report File: ")) {
            clicked = true;
            W<QPushButton>("btnAbort")->click();
        }
    });
    QApplication::processEvents();  // the start code: the whole batch run
    QApplication::processEvents();  // the close code
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(w.BatchMode());
    EXPECT_EQ(w.BatchCommandFile(), Path("abort.ini"));
    EXPECT_EQ(w.BatchExitCode(), app::kBatchErrorsListed);
    EXPECT_FALSE(w.isVisible());
    const QString report = w.LastReportFile();
    EXPECT_EQ(QFileInfo(report).absolutePath(), programDir);
    EXPECT_TRUE(QRegularExpression("^RovazAvivChanges_\\d{14}\\.TXT$")
                    .match(QFileInfo(report).fileName())
                    .hasMatch())
        << report.toStdString();
    const QString text = QString::fromUtf8(ReadFile(report));
    EXPECT_TRUE(text.contains("\r\nSCAN OPTIONS: FROM 09-Mar-2026  THRU 10-Mar-2026\r\n"));
    EXPECT_TRUE(text.contains("\r\n############# ABORTED BY USER ##############\r\n"));
    EXPECT_FALSE(text.contains("PROJECT: " + p2));
    EXPECT_TRUE(text.contains("\r\nPROJECT LIST:\r\n" + p1 + "\r\n" + p2 + "\r\n  \r\n"));
}

TEST_F(ScanRun, BatchStartWithoutArgumentSavesTheMissingParameterReport) {
    auto& w = Open();
    w.show();
    app::PostBatchMessage(app::kBatchStartCode);
    QApplication::processEvents();
    EXPECT_TRUE(w.BatchMode());
    EXPECT_EQ(w.BatchExitCode(), app::kBatchFailed);
    EXPECT_EQ(w.LastReportFile(), QDir(programDir).filePath("RovazAvivChanges.TXT"));
    EXPECT_EQ(ReadFile(w.LastReportFile()), "Batch mode missing command file parameter\r\n");
    QApplication::processEvents();  // the close code
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
}  // namespace guitest
