// The main window's controls, start-up states, keys and simple handlers.
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include "gui_fixture.h"
#include "report_font.h"

namespace guitest {
namespace {

const char* const kDataTypeBoxes[] = {"ckOptWellHdrs", "ckOptLoc",    "ckOptSurvey", "ckOptCasing",
                                      "ckOptLiner",    "ckOptCement", "ckOptPerfs",  "ckOptPdTest",
                                      "ckOptFmTest",   "ckOptShows",  "ckOptCores",  "ckOptTops",
                                      "ckOptZData",    "ckOptLogs",   "ckOPtMoProd"};

using WindowStart = WindowTest;

TEST_F(WindowStart, ControlsCarryTheirNamesCaptionsAndStartStates) {
    auto& w = Open();
    EXPECT_EQ(w.windowTitle(), "KOVRA Data Scan and Report");
    struct Caption {
        const char* name;
        const char* text;
    };
    const Caption buttons[] = {
        {"btnExit", "Exit"},
        {"btnScan", "Scan..."},
        {"btnAbort", "ABORT"},
        {"btnBrowseSingleProject", "..."},
        {"btnBrowseSingleWsnFile", "..."},
        {"btnAllOpts", "All"},
        {"btnNoOPts", "None"},
        {"btnAddProj", "Add Projects..."},
        {"btnDrop", "<"},
        {"btnClear", "<<"},
        {"btnLoadLast", "Default List"},
        {"btnLoad", "Load List..."},
        {"btnSave", "Save List"},
        {"btnSinceYesterday", "Since Yesterday"},
        {"btnOneWeek", "Since 1 Week Ago"},
        {"btnLastMonth", "In Last 30 Days"},
        {"btnSaveOpts", "Save Command File..."},
        {"btnLoadOpts", "Load Command File..."},
        {"btnSaveOpts2", "Save Command File..."},
        {"btnLoadOpts2", "Load Command File..."},
        {"btnPopulateDates", "Populate Date Table..."},
        {"rbMultiProject", "Run in Multi-Project Mode Using Project List File"},
        {"rbSingleProject", "Run in Single Project Mode Using Files Listed Below"},
        {"CkDays", "Always Use the Last "},
        {"ckAppendLists", "Append File List When Loaded"},
        {"ckKwdFile", "Output Kovra Ascii Well Data File"},
        {"ckSortRecs", "Sort Change Records By Well"},
        {"ckTimeStamp", "Time Stamp Saved Report File"},
        {"ckOptWellHdrs", "Well Hdrs"},
        {"ckOptLoc", "Locations"},
        {"ckOptSurvey", "Dir Survey"},
        {"ckOptCasing", "Casing"},
        {"ckOptTops", "Fm Tops"},
        {"ckOptZData", "Z Data"},
        {"ckOptLiner", "Liner"},
        {"ckOptLogs", "Logs"},
        {"ckOPtMoProd", "Mo Production"},
        {"ckOptCement", "Cement"},
        {"ckOptCores", "Cores"},
        {"ckOptPerfs", "Perfs"},
        {"ckOptPdTest", "Pd Tests"},
        {"ckOptFmTest", "Fm Tests"},
        {"ckOptShows", "Shows"},
    };
    for (const auto& c : buttons) {
        auto* b = W<QAbstractButton>(c.name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), c.text) << c.name;
    }
    EXPECT_EQ(W<QAbstractButton>("btnDrop")->toolTip(), "Drop Selected");
    EXPECT_EQ(W<QAbstractButton>("btnClear")->toolTip(), "Clear");
    EXPECT_EQ(W<QLabel>("AbortLabel")->text(), "ABORT IN PROGRESS");

    // Pages in tab order, General in front; the Changes page (an addition) after Report.
    auto* pages = W<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 6);
    const char* titles[] = {"General", "Projects", "Data", "Options", "Report", "Changes"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pages->tabText(i), titles[i]);
    EXPECT_EQ(pages->currentWidget(), W<QWidget>("TabSheet1"));
    EXPECT_EQ(pages->widget(4), W<QWidget>("TabSheet3"));

    // Hidden at start.
    EXPECT_TRUE(W<QWidget>("btnAbort")->isHidden());
    EXPECT_TRUE(W<QWidget>("AbortLabel")->isHidden());
    EXPECT_TRUE(W<QWidget>("ProgressBar1")->isHidden());
    EXPECT_TRUE(W<QWidget>("btnPopulateDates")->isHidden());
    EXPECT_TRUE(W<QLabel>("Label1")->text().isEmpty());
    EXPECT_TRUE(W<QPushButton>("btnScan")->isDefault());

    // Report memo: every character of a report line has the same advance, both
    // scroll bars, no wrapping, skipped by Tab.
    auto* memo = W<QPlainTextEdit>("Memo1");
    EXPECT_TRUE(app::HasEqualAdvances(memo->font())) << memo->font().family().toStdString();
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(memo->focusPolicy() & Qt::TabFocus);
    EXPECT_NE(W<QToolButton>("sbSaveRpt"), nullptr);

    auto* days = W<QSpinBox>("UpDnDays");
    EXPECT_EQ(days->minimum(), 1);
    EXPECT_EQ(days->maximum(), 100);
    EXPECT_TRUE(W<QLineEdit>("EditDays")->isReadOnly());
}

// The memo's font lines up report columns: equal advances decide, not the font's
// own fixed-pitch flag, and a proportional font is told apart.
TEST(ReportFont, EqualAdvancesAreWhatIsChecked) {
    EXPECT_TRUE(app::HasEqualAdvances(app::ReportFont()));
    bool sawProportional = false;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family) || family.contains("Mono")) continue;
        EXPECT_FALSE(app::HasEqualAdvances(QFont(family))) << family.toStdString();
        sawProportional = true;
        break;
    }
    if (!sawProportional) GTEST_SKIP() << "no proportional font installed";
}

// Dialogs show the captions and filter descriptions the program gives them, and boxes
// without a caption of their own take the window's.
TEST_F(WindowStart, DialogsAndBoxesShowTheirOwnTexts) {
    auto& w = Open();
    EXPECT_EQ(app::BoxCaption(&w), "KOVRA Data Scan and Report");
    EXPECT_EQ(app::BoxCaption(W<QWidget>("btnScan")), "KOVRA Data Scan and Report");

    app::FileDialogRequest request;
    request.mode = app::FileDialogRequest::Mode::Save;
    request.title = "Save RovazAviv INI File";
    request.filter = "RovazAviv Files (.ini)|*.ini|All Files|*.*";
    request.initialDir = tmp.path();
    QFileDialog dialog(&w);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    app::SetUpFileDialog(dialog, request);
    EXPECT_EQ(dialog.windowTitle(), "Save RovazAviv INI File");
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"RovazAviv Files (.ini) (*.ini)", "All Files (*)"}));
    auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0).trimmed(), "RovazAviv Files (.ini)");
    EXPECT_EQ(types->itemText(1).trimmed(), "All Files");
}

TEST_F(WindowStart, WithoutDefaultCommandFileTheDesignStateHolds) {
    auto& w = Open();
    for (const char* name : kDataTypeBoxes)
        EXPECT_TRUE(W<QCheckBox>(name)->isChecked()) << name;
    EXPECT_TRUE(W<QCheckBox>("ckSortRecs")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckTimeStamp")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckAppendLists")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckKwdFile")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("CkDays")->isChecked());
    EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), 1);
    EXPECT_EQ(W<QLineEdit>("EditDays")->text(), "1");
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2026, 3, 9));
    EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2026, 3, 10));
    EXPECT_TRUE(W<QRadioButton>("rbMultiProject")->isChecked());
    EXPECT_TRUE(W<QTabWidget>("PageControl1")->isTabVisible(1));
    EXPECT_EQ(W<QListWidget>("lbProjects")->count(), 0);
    EXPECT_EQ(w.ReportDir(), programDir);
    EXPECT_TRUE(w.ProjectListFile().isEmpty());
    EXPECT_TRUE(w.LastBrowseDir().isEmpty());
    EXPECT_FALSE(w.BatchMode());
    EXPECT_TRUE(dialogs->messages.isEmpty());  // a missing default command file is silent
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(programDir).canonicalPath());
}

TEST_F(WindowStart, PickersKeepTheirDesignTimeOfDay) {
    auto& w = Open();
    EXPECT_NEAR(w.FromDateValue() - Day(2026, 3, 9), 0.48338778936, 1e-9);
    EXPECT_NEAR(w.ThruDateValue() - Day(2026, 3, 10), 0.48355574074, 1e-9);
    W<QDateEdit>("fromdate")->setDate(QDay(2025, 1, 2));
    EXPECT_NEAR(w.FromDateValue() - Day(2025, 1, 2), 0.48338778936, 1e-9);
}

// Before 1899-12-30 a date value's day is its whole part, so the pickers' time of
// day goes away from zero there: 1899-12-20 at 11:36:04.705 is -10.48338778936.
TEST_F(WindowStart, PickersKeepTheirTimeOfDayOnDaysBefore1899_12_30) {
    auto& w = Open();
    struct Case {
        QDate from, thru;
        double fromValue, thruValue;
    };
    const Case cases[] = {
        {QDay(1899, 12, 20), QDay(1899, 12, 29), -10.48338778936, -1.48355574074},
        {QDay(1899, 12, 30), QDay(1899, 12, 31), 0.48338778936, 1.48355574074},
        {QDay(1899, 12, 29), QDay(1899, 12, 30), -1.48338778936, 0.48355574074},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.toString(Qt::ISODate).toStdString());
        W<QDateEdit>("fromdate")->setDate(c.from);
        W<QDateEdit>("thrudate")->setDate(c.thru);
        EXPECT_NEAR(w.FromDateValue(), c.fromValue, 1e-9);
        EXPECT_NEAR(w.ThruDateValue(), c.thruValue, 1e-9);
    }
    // A command file's dates land on their own days, and are saved back so.
    WriteFile(Path("old.ini"), "[SETTINGS]\r\nFROMDATE=1899-12-20\r\nTHRUDATE=12/29/1899\r\n");
    ASSERT_EQ(w.LoadINI(Path("old.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(1899, 12, 20));
    EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(1899, 12, 29));
    EXPECT_NEAR(w.FromDateValue(), -10.48338778936, 1e-9);
    EXPECT_NEAR(w.ThruDateValue(), -1.48355574074, 1e-9);
    ASSERT_TRUE(w.SaveINI(Path("saved.ini")));
    const QByteArray saved = ReadFile(Path("saved.ini"));
    EXPECT_TRUE(saved.contains("FROMDATE=12/20/1899\r\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("THRUDATE=12/29/1899\r\n")) << saved.constData();
    // Loading the saved file gives the same days back.
    window.reset();
    auto& v = Open();
    ASSERT_EQ(v.LoadINI(Path("saved.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(1899, 12, 20));
    EXPECT_NEAR(v.FromDateValue(), -10.48338778936, 1e-9);
}

TEST_F(WindowStart, DefaultCommandFileIsLoadedFromTheProgramFolder) {
    WriteFile(programDir + "/ROVAZAVIV.INI",
              "[SETTINGS]\r\nSINGLEPROJECTMODE=1\r\nSCANLOGS=0\r\nSINGLEPROJECT=/p/a.ini\r\n"
              "REPORTDIR=/reports\r\nFROMDATE=1/2/2026\r\nSORTRECS=1\r\n");
    WriteFile(programDir + "/ROVAZAVIVDEFAULT.LST", "/p/one.ini\r\n/p/two.ini\r\n");
    auto& w = Open();
    EXPECT_TRUE(W<QRadioButton>("rbSingleProject")->isChecked());
    EXPECT_FALSE(W<QTabWidget>("PageControl1")->isTabVisible(1));
    EXPECT_FALSE(W<QCheckBox>("ckOptLogs")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckOptCores")->isChecked());
    EXPECT_EQ(W<QLineEdit>("EditSingleProject")->text(), "/p/a.ini");
    EXPECT_EQ(w.ReportDir(), "/reports");
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2026, 1, 2));
    EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2026, 3, 10));
    EXPECT_EQ(w.ProjectList(), QStringList({"/p/one.ini", "/p/two.ini"}));
    EXPECT_TRUE(w.ProjectListFile().isEmpty());  // the default list leaves it alone
}

TEST_F(WindowStart, DefaultCommandFileWithoutListAndNoDefaultListTellsTheUser) {
    WriteFile(programDir + "/ROVAZAVIV.INI", "[SETTINGS]\r\nSCANLOGS=0\r\n");
    Open();
    EXPECT_EQ(dialogs->messages, QStringList{"Default file containing last list not found"});
}

using WindowControls = WindowTest;

TEST_F(WindowControls, NoneThenAllRestoresEveryDataTypeAndLeavesOptionsAlone) {
    Open();
    W<QCheckBox>("ckKwdFile")->setChecked(true);
    W<QCheckBox>("ckAppendLists")->setChecked(true);
    QTest::mouseClick(W<QPushButton>("btnNoOPts"), Qt::LeftButton);
    for (const char* name : kDataTypeBoxes)
        EXPECT_FALSE(W<QCheckBox>(name)->isChecked()) << name;
    EXPECT_TRUE(W<QCheckBox>("ckKwdFile")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckSortRecs")->isChecked());
    W<QPushButton>("btnAllOpts")->click();
    for (const char* name : kDataTypeBoxes)
        EXPECT_TRUE(W<QCheckBox>(name)->isChecked()) << name;
    EXPECT_TRUE(W<QCheckBox>("ckAppendLists")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckTimeStamp")->isChecked());
}

TEST_F(WindowControls, ModeButtonsShowTheProjectsTabOnlyInMultiProjectMode) {
    Open();
    auto* pages = W<QTabWidget>("PageControl1");
    W<QRadioButton>("rbSingleProject")->click();
    EXPECT_FALSE(pages->isTabVisible(1));
    EXPECT_TRUE(W<QLineEdit>("EditSingleProject")->isEnabled());
    W<QRadioButton>("rbMultiProject")->click();
    EXPECT_TRUE(pages->isTabVisible(1));
    EXPECT_TRUE(W<QLineEdit>("EditSingleWSNFile")->isEnabled());
}

TEST_F(WindowControls, BrowsingForAWsnFileSwitchesToSingleProjectMode) {
    auto& w = Open();
    dialogs->nextFiles.push_back({"/data/lists/wells.wsn"});
    W<QPushButton>("btnBrowseSingleWsnFile")->click();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    const auto& r = dialogs->requests[0];
    EXPECT_EQ(r.mode, app::FileDialogRequest::Mode::OpenOne);
    EXPECT_EQ(r.title, "Select Kovra WSN List File");
    EXPECT_EQ(r.filter, "Kovra WSN Files (.WSN)|*.wsn|All Files|*.*");
    EXPECT_TRUE(r.presetName.isEmpty());
    EXPECT_TRUE(r.initialDir.isEmpty());
    EXPECT_EQ(W<QLineEdit>("EditSingleWSNFile")->text(), "/data/lists/wells.wsn");
    EXPECT_TRUE(W<QLineEdit>("EditSingleProject")->text().isEmpty());
    EXPECT_TRUE(W<QRadioButton>("rbSingleProject")->isChecked());
    EXPECT_FALSE(W<QTabWidget>("PageControl1")->isTabVisible(1));
    EXPECT_EQ(w.LastBrowseDir(), "/data/lists");

    dialogs->nextFiles.push_back({"/data/proj/p.ini"});
    W<QPushButton>("btnBrowseSingleProject")->click();
    ASSERT_EQ(dialogs->requests.size(), 2u);
    EXPECT_EQ(dialogs->requests[1].title, "Select Kovra Project INI file");
    EXPECT_EQ(dialogs->requests[1].filter, "Kovra INI Files (.INI)|*.ini|All Files|*.*");
    EXPECT_EQ(dialogs->requests[1].initialDir, "/data/lists");
    EXPECT_EQ(W<QLineEdit>("EditSingleProject")->text(), "/data/proj/p.ini");

    // Cancel changes nothing.
    W<QPushButton>("btnBrowseSingleProject")->click();
    EXPECT_EQ(W<QLineEdit>("EditSingleProject")->text(), "/data/proj/p.ini");
}

TEST_F(WindowControls, QuickRangeButtonsSetTheDayCountAndDatesWithoutLastDaysMode) {
    Open();
    struct Case {
        const char* button;
        int days;
        QDate from;
    };
    const Case cases[] = {{"btnOneWeek", 7, QDay(2026, 3, 3)},
                          {"btnLastMonth", 30, QDay(2026, 2, 8)},
                          {"btnSinceYesterday", 1, QDay(2026, 3, 9)}};
    for (const auto& c : cases) {
        W<QDateEdit>("thrudate")->setDate(QDay(2020, 1, 1));
        W<QPushButton>(c.button)->click();
        EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), c.days) << c.button;
        EXPECT_EQ(W<QLineEdit>("EditDays")->text(), QString::number(c.days)) << c.button;
        EXPECT_EQ(W<QDateEdit>("fromdate")->date(), c.from) << c.button;
        EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2026, 3, 10)) << c.button;
        EXPECT_FALSE(W<QCheckBox>("CkDays")->isChecked());
    }
}

TEST_F(WindowControls, SpinControlRecomputesTheRangeOnlyInLastDaysMode) {
    Open();
    auto* spin = W<QSpinBox>("UpDnDays");
    W<QDateEdit>("fromdate")->setDate(QDay(2020, 5, 5));
    spin->stepUp();
    EXPECT_EQ(W<QLineEdit>("EditDays")->text(), "2");
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2020, 5, 5));
    W<QCheckBox>("CkDays")->click();  // checking recomputes with N = 2
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2026, 3, 8));
    spin->stepUp();
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2026, 3, 7));
    W<QCheckBox>("CkDays")->click();  // unchecking leaves the range
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2026, 3, 7));
}

using WindowKeys = WindowTest;

TEST_F(WindowKeys, EscapePressesExitAndAsksToSaveTheDefaultCommandFile) {
    auto& w = Open();
    w.show();
    confirm->answers = {-1};
    QTest::keyClick(&w, Qt::Key_Escape);
    ASSERT_EQ(confirm->calls.size(), 1u);
    EXPECT_EQ(confirm->calls[0].kind, kovra::ConfirmKind::YesNoCancel);
    EXPECT_EQ(confirm->calls[0].question, "Save Default Command File?");
    const std::string path = QDir(programDir).filePath("ROVAZAVIV.INI").toStdString();
    EXPECT_EQ(confirm->calls[0].text, "Default Command File Name : \r" + path);
    EXPECT_TRUE(w.isVisible());  // Cancel: stays
    EXPECT_FALSE(QFile::exists(programDir + "/ROVAZAVIV.INI"));

    confirm->answers = {0};  // No: closes without saving
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(QFile::exists(programDir + "/ROVAZAVIV.INI"));
}

TEST_F(WindowKeys, ExitWithYesSavesTheDefaultCommandFileThenCloses) {
    auto& w = Open();
    w.show();
    W<QCheckBox>("ckOptLogs")->setChecked(false);
    confirm->answers = {1};
    W<QPushButton>("btnExit")->click();
    EXPECT_FALSE(w.isVisible());
    const QByteArray saved = ReadFile(programDir + "/ROVAZAVIV.INI");
    EXPECT_TRUE(saved.startsWith("[SETTINGS]\r\nREPORTDIR="));
    EXPECT_TRUE(saved.contains("\r\nSCANLOGS=0\r\n"));
}

TEST_F(WindowKeys, EnterPressesScanUnlessFocusIsOnAnotherButtonOrTheMemo) {
    auto& w = Open();
    w.show();
    confirm->answers = {-1};
    W<QLineEdit>("EditSingleProject")->setFocus();
    QTest::keyClick(W<QLineEdit>("EditSingleProject"), Qt::Key_Return);
    ASSERT_EQ(confirm->calls.size(), 1u);
    EXPECT_EQ(confirm->calls[0].kind, kovra::ConfirmKind::OKCancel);
    EXPECT_EQ(confirm->calls[0].question, "Start Project Scan?");
    EXPECT_EQ(confirm->calls[0].text, "Ready to begin project scanning for data changes.");
    EXPECT_TRUE(W<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());  // declined: nothing ran

    // Focus on another button: Enter presses that one.
    W<QPushButton>("btnNoOPts")->setFocus();
    QTest::keyClick(W<QPushButton>("btnNoOPts"), Qt::Key_Return);
    EXPECT_EQ(confirm->calls.size(), 1u);
    EXPECT_FALSE(W<QCheckBox>("ckOptLoc")->isChecked());

    // Focus in the memo: nothing.
    W<QTabWidget>("PageControl1")->setCurrentIndex(4);
    W<QPlainTextEdit>("Memo1")->setFocus();
    QTest::keyClick(W<QPlainTextEdit>("Memo1"), Qt::Key_Return);
    EXPECT_EQ(confirm->calls.size(), 1u);
}

TEST_F(WindowKeys, CtrlAltShiftF12RevealsThePopulateButtonForGood) {
    auto& w = Open();
    w.show();
    auto* button = W<QPushButton>("btnPopulateDates");
    QTest::keyClick(&w, Qt::Key_F12);
    QTest::keyClick(&w, Qt::Key_F12, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(button->isHidden());
    QTest::keyClick(&w, Qt::Key_F12, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(button->isHidden());
    QTest::keyClick(&w, Qt::Key_F12);
    EXPECT_FALSE(button->isHidden());
}

TEST_F(WindowControls, EveryPageLaysItsControlsOutInsideTheWindow) {
    // With ROVAZ_SCREENSHOT_DIR set, each page is also saved as a PNG for a look.
    auto& w = Open();
    w.show();
    W<QPushButton>("btnPopulateDates")->setVisible(true);
    auto* pages = W<QTabWidget>("PageControl1");
    const QString shots = qEnvironmentVariable("ROVAZ_SCREENSHOT_DIR");
    // A control of each page that the walk must reach, so that a walk that skips
    // every control cannot pass.
    const char* const kOnPage[] = {"btnLoadOpts", "lbProjects", "UpDnDays", "btnPopulateDates",
                                   "Memo1", "btnSaveHtml"};
    ASSERT_EQ(pages->count(), static_cast<int>(std::size(kOnPage)));
    int visitedInAll = 0;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        QWidget* page = pages->widget(i);
        QStringList visited;
        // Every named control of the page at any depth (inside group boxes, spin
        // boxes' edits excluded as parts of their control), as it shows on the page.
        for (QWidget* child : page->findChildren<QWidget*>()) {
            if (child->objectName().isEmpty() || child->objectName().startsWith("qt_")) continue;
            if (!child->isVisibleTo(page)) continue;
            visited << child->objectName();
            const QRect r(child->mapTo(page, QPoint(0, 0)), child->size());
            EXPECT_TRUE(page->rect().contains(r))
                << child->objectName().toStdString() << " of page " << i << " lies outside: "
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in "
                << page->width() << "x" << page->height();
            EXPECT_GT(child->width(), 0) << child->objectName().toStdString();
            EXPECT_GT(child->height(), 0) << child->objectName().toStdString();
        }
        EXPECT_TRUE(visited.contains(kOnPage[i]))
            << kOnPage[i] << " not visited on page " << i << ": "
            << visited.join(' ').toStdString();
        visitedInAll += static_cast<int>(visited.size());
        if (!shots.isEmpty())
            w.grab().save(QDir(shots).filePath(QStringLiteral("page%1.png").arg(i)));
    }
    // the pages hold the controls of the design (59 of them), not a few
    EXPECT_GE(visitedInAll, 50);
    // and the pages themselves lie inside the window
    const QRect pageArea(pages->mapTo(&w, QPoint(0, 0)), pages->size());
    EXPECT_TRUE(w.rect().contains(pageArea));
}

}  // namespace
}  // namespace guitest
