// Command files: saving, loading, defaults, the bad date, last-days mode and
// hand-edited files.
#include "gui_fixture.h"

namespace guitest {
namespace {

using CommandFile = WindowTest;

const char* const kKeysInOrder[] = {
    "REPORTDIR",  "APPENDLIST", "PROJLIST",      "FROMDATE",     "THRUDATE",   "SCANWELLS",
    "SCANLOC",    "SCANSURVEY", "SCANTOPS",      "SCANZDATA",    "SCANLOGS",   "SCANMOPROD",
    "SCANCASING", "SCANLINER",  "SCANCEMENT",    "SCANPERFS",    "SCANPDTEST", "SCANFMTEST",
    "SCANSHOWS",  "SCANCORES",  "AUTODAYSMODE",  "WRITEKWDFILE", "SORTRECS",   "SINGLEPROJECTMODE",
    "TIMESTAMP",  "AUTODAYS",   "SINGLEPROJECT", "SINGLEWSNLIST"};

// A date typed into the window, here the leap day, is saved as month/day/year with no leading
// zeros and a four-digit year.
TEST_F(CommandFile, NewFileGetsAll28KeysInOrderWithFourDigitYears) {
    auto& w = Open();
    W<QDateEdit>("fromdate")->setDate(QDay(2024, 2, 29));
    ASSERT_TRUE(w.SaveINI(Path("new.ini")));
    const QList<QByteArray> lines = ReadFile(Path("new.ini")).split('\n');
    // Every saved line ends in CR LF, so splitting on LF leaves a trailing "\r" on each piece and
    // one empty piece after the final LF.
    ASSERT_EQ(lines.size(), 30);  // header, 28 keys, the empty piece after the last line end
    EXPECT_EQ(lines[0], "[SETTINGS]\r");
    // The header takes index 0, so key i of kKeysInOrder is expected at lines[i + 1].
    for (int i = 0; i < 28; ++i)
        EXPECT_TRUE(lines[i + 1].startsWith(QByteArray(kKeysInOrder[i]) + "=")) << kKeysInOrder[i];
    // FROMDATE is the fourth key (index 3), so it sits at lines[4].
    EXPECT_EQ(lines[4], "FROMDATE=2/29/2024\r");
    // The thru date was not touched, so this is the window's starting thru date.
    EXPECT_EQ(lines[5], "THRUDATE=3/10/2026\r");
    EXPECT_EQ(lines[1], "REPORTDIR=" + programDir.toUtf8() + "\r");
    // AUTODAYS is key 25 and so sits at lines[26]; an untouched spin box saves 1.
    EXPECT_EQ(lines[26], "AUTODAYS=1\r");
}

TEST_F(CommandFile, SavedAndLoadedBackRestoresEverySetting) {
    auto& w = Open();
    // Every setting away from its start state.
    const char* flipped[] = {"ckOptWellHdrs", "ckOptSurvey", "ckOptZData",  "ckOPtMoProd",
                             "ckOptLiner",    "ckOptPerfs",  "ckOptFmTest", "ckOptCores"};
    // Unchecking these eight leaves the other scan boxes checked, so the reload must tell the two
    // groups apart.
    for (const char* name : flipped)
        W<QCheckBox>(name)->setChecked(false);
    W<QCheckBox>("ckAppendLists")->setChecked(true);
    W<QCheckBox>("ckKwdFile")->setChecked(true);
    W<QCheckBox>("ckSortRecs")->setChecked(false);
    W<QCheckBox>("ckTimeStamp")->setChecked(true);
    W<QRadioButton>("rbSingleProject")->setChecked(true);
    W<QLineEdit>("EditSingleProject")->setText("/proj/north.ini");
    W<QLineEdit>("EditSingleWSNFile")->setText("/proj/wells.wsn");
    W<QDateEdit>("fromdate")->setDate(QDay(2023, 11, 5));
    W<QDateEdit>("thrudate")->setDate(QDay(2024, 1, 31));
    W<QSpinBox>("UpDnDays")->setValue(42);
    // A list file of its own.
    WriteFile(Path("saved.lst"), "/proj/a.ini\r\n/proj/b.ini\r\n");
    // The next file dialog hands back this file, so btnLoad picks saved.lst without a user.
    dialogs->nextFiles.push_back({Path("saved.lst")});
    W<QPushButton>("btnLoad")->click();
    // Checked before saving so that PROJLIST in all.ini is known to name saved.lst.
    ASSERT_EQ(w.ProjectListFile(), Path("saved.lst"));
    ASSERT_TRUE(w.SaveINI(Path("all.ini")));
    // Read before the window goes away, so the reloaded window can be compared with it.
    const QString reportDir = w.ReportDir();

    // A fresh window loads it.
    window.reset();
    auto& v = Open();
    ASSERT_EQ(v.LoadINI(Path("all.ini")), app::TMainForm1::LoadOutcome::Loaded);
    for (const char* name : flipped)
        EXPECT_FALSE(W<QCheckBox>(name)->isChecked()) << name;
    // These boxes were never unchecked and saved as 1, so they must come back checked.
    for (const char* name : {"ckOptLoc", "ckOptCasing", "ckOptTops", "ckOptLogs", "ckOptCement",
                             "ckOptPdTest", "ckOptShows"})
        EXPECT_TRUE(W<QCheckBox>(name)->isChecked()) << name;
    EXPECT_TRUE(W<QCheckBox>("ckAppendLists")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckKwdFile")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckSortRecs")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckTimeStamp")->isChecked());
    EXPECT_TRUE(W<QRadioButton>("rbSingleProject")->isChecked());
    EXPECT_FALSE(W<QRadioButton>("rbMultiProject")->isChecked());
    // Single-project mode hides tab 1 of PageControl1 once the file is loaded.
    EXPECT_FALSE(W<QTabWidget>("PageControl1")->isTabVisible(1));
    EXPECT_EQ(W<QLineEdit>("EditSingleProject")->text(), "/proj/north.ini");
    EXPECT_EQ(W<QLineEdit>("EditSingleWSNFile")->text(), "/proj/wells.wsn");
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2023, 11, 5));
    EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2024, 1, 31));
    // Last-days mode was never turned on, yet the day count 42 still loads, and EditDays shows the
    // same number as the spin box.
    EXPECT_FALSE(W<QCheckBox>("CkDays")->isChecked());
    EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), 42);
    EXPECT_EQ(W<QLineEdit>("EditDays")->text(), "42");
    EXPECT_EQ(v.ReportDir(), reportDir);
    EXPECT_EQ(v.ProjectListFile(), Path("saved.lst"));
    // The list file named by PROJLIST is read again on load, and its CR LF line ends are dropped
    // from the entries.
    EXPECT_EQ(v.ProjectList(), QStringList({"/proj/a.ini", "/proj/b.ini"}));
}

// CHECKDATABASE, an addition of ours: saved after the 28 keys only when it is on or
// the file holds it already, so a command file without it stays as specified.
TEST_F(CommandFile, CheckDatabaseIsSavedOnlyWhenOnOrAlreadyThere) {
    auto& w = Open();
    EXPECT_FALSE(W<QCheckBox>("ckCheckDatabase")->isChecked());
    W<QCheckBox>("ckCheckDatabase")->setChecked(true);
    ASSERT_TRUE(w.SaveINI(Path("check.ini")));
    QList<QByteArray> lines = ReadFile(Path("check.ini")).split('\n');
    ASSERT_EQ(lines.size(), 31);
    EXPECT_EQ(lines[29], "CHECKDATABASE=1\r");
    // off again: the key the file holds now says 0, where it stands
    W<QCheckBox>("ckCheckDatabase")->setChecked(false);
    // The file now holds the key, so saving with the box off rewrites it as 0 in its place and the
    // line count does not change.
    ASSERT_TRUE(w.SaveINI(Path("check.ini")));
    lines = ReadFile(Path("check.ini")).split('\n');
    ASSERT_EQ(lines.size(), 31);
    EXPECT_EQ(lines[29], "CHECKDATABASE=0\r");
    // loading: 1 checks the box, a file without the key clears it
    WriteFile(Path("on.ini"), "[SETTINGS]\r\ncheckdatabase=1\r\n");
    ASSERT_EQ(w.LoadINI(Path("on.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_TRUE(W<QCheckBox>("ckCheckDatabase")->isChecked());
    // The box was checked by the previous load, so only a missing key can clear it.
    WriteFile(Path("none.ini"), "[SETTINGS]\r\nSORTRECS=1\r\n");
    ASSERT_EQ(w.LoadINI(Path("none.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_FALSE(W<QCheckBox>("ckCheckDatabase")->isChecked());
}

// HTMLREPORT, an addition: like CHECKDATABASE, saved only when on or already there,
// after it; loading sets the box and a file without the key clears it.
TEST_F(CommandFile, HtmlReportIsSavedOnlyWhenOnOrAlreadyThere) {
    auto& w = Open();
    auto* box = W<QCheckBox>("ckHtmlReport");
    EXPECT_FALSE(box->isChecked());
    // With both additions off, the key is not written at all.
    ASSERT_TRUE(w.SaveINI(Path("plain.ini")));
    EXPECT_FALSE(ReadFile(Path("plain.ini")).contains("HTMLREPORT"));
    box->setChecked(true);
    // CHECKDATABASE is turned on as well, so HTMLREPORT lands after it at index 30 and the file
    // has 32 pieces.
    W<QCheckBox>("ckCheckDatabase")->setChecked(true);
    ASSERT_TRUE(w.SaveINI(Path("html.ini")));
    QList<QByteArray> lines = ReadFile(Path("html.ini")).split('\n');
    ASSERT_EQ(lines.size(), 32);
    EXPECT_EQ(lines[29], "CHECKDATABASE=1\r");
    EXPECT_EQ(lines[30], "HTMLREPORT=1\r");
    box->setChecked(false);
    // Saving into the same file keeps the key that is already there and writes 0, so the count
    // stays at 32.
    ASSERT_TRUE(w.SaveINI(Path("html.ini")));
    lines = ReadFile(Path("html.ini")).split('\n');
    ASSERT_EQ(lines.size(), 32);
    EXPECT_EQ(lines[30], "HTMLREPORT=0\r");
    WriteFile(Path("on.ini"), "[SETTINGS]\r\nhtmlreport=1\r\n");
    ASSERT_EQ(w.LoadINI(Path("on.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_TRUE(box->isChecked());
    WriteFile(Path("none.ini"), "[SETTINGS]\r\nSORTRECS=1\r\n");
    ASSERT_EQ(w.LoadINI(Path("none.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_FALSE(box->isChecked());
}

// Only the SETTINGS section is read: the SCANLOGS and SORTRECS lines under [OTHER] are ignored,
// and each setting takes its default.
TEST_F(CommandFile, FileWithoutSettingsSectionLoadsAllDefaults) {
    auto& w = Open();
    // Away from the defaults first.
    W<QCheckBox>("ckOptLogs")->setChecked(false);
    W<QCheckBox>("ckKwdFile")->setChecked(true);
    W<QRadioButton>("rbSingleProject")->setChecked(true);
    W<QLineEdit>("EditSingleProject")->setText("x");
    W<QDateEdit>("fromdate")->setDate(QDay(2021, 6, 1));
    WriteFile(Path("other.ini"), "[OTHER]\r\nSCANLOGS=0\r\nSORTRECS=1\r\n");
    ASSERT_EQ(w.LoadINI(Path("other.ini")), app::TMainForm1::LoadOutcome::Loaded);
    // ckOptLogs was unchecked above and is checked again, even though [OTHER] says SCANLOGS=0.
    EXPECT_TRUE(W<QCheckBox>("ckOptLogs")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckSortRecs")->isChecked());
    EXPECT_TRUE(W<QCheckBox>("ckTimeStamp")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckAppendLists")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckKwdFile")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("CkDays")->isChecked());
    EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), 1);
    EXPECT_TRUE(W<QRadioButton>("rbMultiProject")->isChecked());
    EXPECT_TRUE(W<QLineEdit>("EditSingleProject")->text().isEmpty());
    EXPECT_TRUE(W<QLineEdit>("EditSingleWSNFile")->text().isEmpty());
    EXPECT_EQ(w.ReportDir(), programDir);
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2021, 6, 1));  // unchanged
    EXPECT_TRUE(w.ProjectListFile().isEmpty());
    // Without a PROJLIST key the load shows this as a message, not as an error, and still returns
    // Loaded.
    EXPECT_EQ(dialogs->messages, QStringList{"Default file containing last list not found"});
}

// A file that does not exist returns Missing before anything is applied, so the unchecked box
// stays unchecked and no message is shown.
TEST_F(CommandFile, MissingFileChangesNothing) {
    auto& w = Open();
    W<QCheckBox>("ckOptLogs")->setChecked(false);
    EXPECT_EQ(w.LoadINI(Path("none.ini")), app::TMainForm1::LoadOutcome::Missing);
    EXPECT_FALSE(W<QCheckBox>("ckOptLogs")->isChecked());
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(CommandFile, BadDateStopsTheLoadAtThatKey) {
    // from is the from date expected after the failed load: the starting date when FROMDATE itself
    // is bad, the file's date when only THRUDATE is bad.
    struct Case {
        const char* name;
        const char* fromValue;
        const char* thruValue;
        const char* error;
        QDate from;
    };
    const Case cases[] = {
        {"bad FROMDATE", "13/45/2026", "3/1/2026", "'13/45/2026' is not a valid date",
         QDay(2026, 3, 9)},
        {"bad THRUDATE after a good FROMDATE", "2/1/2026", "someday",
         "'someday' is not a valid date", QDay(2026, 2, 1)},
    };
    for (const auto& c : cases) {
        // The dialog record is shared across iterations, so each case clears it before checking
        // for exactly one error.
        dialogs->errors.clear();
        dialogs->messages.clear();
        auto& w = Open();
        WriteFile(Path("list.lst"), "/p/one.ini\r\n");
        // SCANLOGS, PROJLIST and SINGLEPROJECT come before the dates in this file, and
        // AUTODAYSMODE and AUTODAYS come after them.
        WriteFile(Path("bad.ini"),
                  QByteArray("[SETTINGS]\r\nSCANLOGS=0\r\nPROJLIST=") + Path("list.lst").toUtf8() +
                      "\r\nSINGLEPROJECT=/p/s.ini\r\nFROMDATE=" + c.fromValue +
                      "\r\nTHRUDATE=" + c.thruValue + "\r\nAUTODAYSMODE=1\r\nAUTODAYS=9\r\n");
        // A date that does not parse makes the whole load return Failed, with the bad text quoted
        // in a single error.
        EXPECT_EQ(w.LoadINI(Path("bad.ini")), app::TMainForm1::LoadOutcome::Failed) << c.name;
        EXPECT_EQ(dialogs->errors, QStringList{c.error}) << c.name;
        // Keys before the date stay applied.
        EXPECT_FALSE(W<QCheckBox>("ckOptLogs")->isChecked()) << c.name;
        EXPECT_EQ(w.ProjectListFile(), Path("list.lst")) << c.name;
        EXPECT_EQ(W<QLineEdit>("EditSingleProject")->text(), "/p/s.ini") << c.name;
        EXPECT_EQ(W<QDateEdit>("fromdate")->date(), c.from) << c.name;
        // Keys after it and the list are not loaded.
        EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2026, 3, 10)) << c.name;
        EXPECT_FALSE(W<QCheckBox>("CkDays")->isChecked()) << c.name;
        EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), 1) << c.name;
        // PROJLIST was applied as a name, but the list file itself is not read when the load
        // stops.
        EXPECT_EQ(w.ProjectList().size(), 0) << c.name;
    }
}

// Command files written on Windows, by Notepad or by scripts load as the same settings.
TEST_F(CommandFile, WindowsWrittenFilesLoadTheSameSettings) {
    // The two bytes are the little-endian UTF-16 byte-order mark, given with an explicit length.
    const QByteArray utf16Mark("\xFF\xFE", 2);
    // Each QChar is written low byte first, then high byte, which gives little-endian UTF-16 after
    // the mark.
    auto utf16 = [&](const QString& text) {
        QByteArray out = utf16Mark;
        for (QChar c : text) {
            out.append(static_cast<char>(c.unicode() & 0xFF));
            out.append(static_cast<char>(c.unicode() >> 8));
        }
        return out;
    };
    // The project path has spaces and backslashes, so quoting and separators must survive each
    // encoding unchanged.
    const QString project = "C:\\Kovra Projects\\North Field\\north.ini";
    struct Case {
        const char* name;
        QByteArray text;
    };
    // Three cases: lone CR line ends with single quotes (including an empty '' value); CR CR LF
    // line ends with ISO dates; UTF-16 with double quotes and eight NUL bytes after the text.
    const Case cases[] = {
        {"lone CR, single quotes",
         "[SETTINGS]\rSCANWELLS='0'\rSINGLEPROJECTMODE=1\rSINGLEPROJECT='" + project.toUtf8() +
             "'\rSINGLEWSNLIST=''\rFROMDATE=2/1/2026\rTHRUDATE=2/28/2026\r"},
        {"CR CR LF, ISO dates",
         "[SETTINGS]\r\r\nSCANWELLS=0\r\r\nSINGLEPROJECTMODE=1\r\r\nSINGLEPROJECT=" +
             project.toUtf8() + "\r\r\nFROMDATE=2026-02-01\r\r\nTHRUDATE=2026-02-28\r\r\n"},
        {"UTF-16 with NUL padding",
         utf16("[SETTINGS]\r\nSCANWELLS=0\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=\"" + project +
               "\"\r\nFROMDATE=2/1/2026\r\nTHRUDATE=\"2/28/2026\"\r\n") +
             QByteArray(8, '\0')},
    };
    for (const Case& c : cases) {
        auto& w = Open();
        WriteFile(Path("win.ini"), c.text);
        ASSERT_EQ(w.LoadINI(Path("win.ini")), app::TMainForm1::LoadOutcome::Loaded) << c.name;
        EXPECT_TRUE(dialogs->errors.isEmpty()) << c.name;
        // SCANWELLS drives ckOptWellHdrs, while ckOptLoc has no key in these files and keeps its
        // checked default.
        EXPECT_FALSE(W<QCheckBox>("ckOptWellHdrs")->isChecked()) << c.name;
        EXPECT_TRUE(W<QCheckBox>("ckOptLoc")->isChecked()) << c.name;
        EXPECT_TRUE(W<QRadioButton>("rbSingleProject")->isChecked()) << c.name;
        EXPECT_EQ(W<QLineEdit>("EditSingleProject")->text(), project) << c.name;
        // The quoted empty value and the absent key both give an empty WSN list field.
        EXPECT_EQ(W<QLineEdit>("EditSingleWSNFile")->text(), "") << c.name;
        EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2026, 2, 1)) << c.name;
        EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2026, 2, 28)) << c.name;
        // The window is dropped after each case, so the next Open starts from defaults.
        window.reset();
    }
}

TEST_F(CommandFile, LastDaysModeReplacesTheDatesAndBoundsTheDayCount) {
    struct Case {
        const char* autodays;
        int expected;
        QDate from;
    };
    // The day count is kept between 1 and 100: 0, -5 and "abc" give 1, 500 gives 100, and "0x0A"
    // is read as hex 10. The from date is the thru date minus the count, e.g. 3/10/2026 minus 7 is
    // 3/3/2026 and minus 100 is 11/30/2025.
    const Case cases[] = {{"7", 7, QDay(2026, 3, 3)},      {"0", 1, QDay(2026, 3, 9)},
                          {"-5", 1, QDay(2026, 3, 9)},     {"500", 100, QDay(2025, 11, 30)},
                          {"abc", 1, QDay(2026, 3, 9)},    {"0x0A", 10, QDay(2026, 2, 28)},
                          {"100", 100, QDay(2025, 11, 30)}};
    // One window serves every case, since each load sets the days, the check box and both dates
    // again.
    auto& w = Open();
    for (const auto& c : cases) {
        WriteFile(Path("days.ini"), QByteArray("[SETTINGS]\r\nFROMDATE=1/1/2020\r\n"
                                               "THRUDATE=1/2/2020\r\nAUTODAYSMODE=1\r\nAUTODAYS=") +
                                        c.autodays + "\r\n");
        ASSERT_EQ(w.LoadINI(Path("days.ini")), app::TMainForm1::LoadOutcome::Loaded);
        EXPECT_TRUE(W<QCheckBox>("CkDays")->isChecked());
        EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), c.expected) << c.autodays;
        EXPECT_EQ(W<QLineEdit>("EditDays")->text(), QString::number(c.expected)) << c.autodays;
        EXPECT_EQ(W<QDateEdit>("fromdate")->date(), c.from) << c.autodays;
        // In last-days mode the file's THRUDATE is replaced by the window's starting thru date,
        // 3/10/2026.
        EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2026, 3, 10)) << c.autodays;
    }
    // Without last-days mode the file's dates hold.
    WriteFile(Path("days.ini"),
              "[SETTINGS]\r\nFROMDATE=1/1/2020\r\nTHRUDATE=01/02/2020\r\nAUTODAYS=7\r\n");
    ASSERT_EQ(w.LoadINI(Path("days.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_EQ(W<QDateEdit>("fromdate")->date(), QDay(2020, 1, 1));
    EXPECT_EQ(W<QDateEdit>("thrudate")->date(), QDay(2020, 1, 2));
    EXPECT_EQ(W<QSpinBox>("UpDnDays")->value(), 7);
}

TEST_F(CommandFile, SavingIntoAHandEditedFileKeepsItsOtherLines) {
    auto& w = Open();
    // A settings section with a lower-case name, a spaced key with an inline "; was on" note, a
    // LF-only section and no final line end, all of which saving must leave alone except the
    // ScanLogs value.
    const QByteArray before =
        "; my daily scan\r\n"
        "[Other]\r\n"
        "keep=this  \r\n"
        "\r\n"
        "[settings]\r\n"
        "  ScanLogs = 1 ; was on\r\n"
        "# not a comment=1\r\n"
        "\r\n"
        "[Tail]\n"
        "x=1";
    WriteFile(Path("hand.ini"), before);
    // Changes the one key the file already holds, so the save rewrites it as "ScanLogs=0", keeping
    // the file's spelling and dropping the spaces and the note.
    W<QCheckBox>("ckOptLogs")->setChecked(false);
    ASSERT_TRUE(w.SaveINI(Path("hand.ini")));
    const QByteArray after = ReadFile(Path("hand.ini"));
    // "# not a comment=1" is a key line: the missing keys follow it.
    EXPECT_TRUE(
        after.startsWith("; my daily scan\r\n[Other]\r\nkeep=this  \r\n\r\n[settings]\r\n"
                         "ScanLogs=0\r\n# not a comment=1\r\nREPORTDIR="));
    EXPECT_TRUE(after.contains("\r\nSCANZDATA=1\r\nSCANMOPROD=1\r\n"));
    // The added keys end just before the blank line that closes the section, and [Tail] keeps its
    // LF and its missing final line end.
    EXPECT_TRUE(after.endsWith("SINGLEWSNLIST=\r\n\r\n[Tail]\nx=1"));
    EXPECT_EQ(after.count("ScanLogs"), 1);
    // The existing key is matched ignoring case, so it is not written a second time in upper case.
    EXPECT_EQ(after.count("SCANLOGS"), 0);
}

TEST_F(CommandFile, UnwritableFileStopsWithTheErrorBox) {
    auto& w = Open();
    WriteFile(Path("plain.txt"), "x");
    // A path whose folder is a plain file cannot be created, so the save must fail.
    const QString bad = Path("plain.txt") + "/sub.ini";  // its folder is a file
    EXPECT_FALSE(w.SaveINI(bad));
    // On failure SaveINI returns false and shows one error naming the full path.
    EXPECT_EQ(dialogs->errors, QStringList{"Unable to write to " + bad});
}

TEST_F(CommandFile, SaveButtonWritesTheIniAndAListFileOfItsOwn) {
    auto& w = Open();
    W<QListWidget>("lbProjects")->addItem("/p/one.ini");
    dialogs->nextFiles.push_back({Path("daily.txt")});
    // btnSaveOpts2 and btnSaveOpts both lead to the same save dialog and the same save.
    W<QPushButton>("btnSaveOpts2")->click();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    const auto& r = dialogs->requests[0];
    EXPECT_EQ(r.mode, app::FileDialogRequest::Mode::Save);
    EXPECT_EQ(r.title, "Save RovazAviv INI File");
    EXPECT_EQ(r.filter, "RovazAviv Files (.ini)|*.ini|All Files|*.*");
    EXPECT_EQ(r.initialDir, programDir);
    EXPECT_TRUE(r.presetName.isEmpty());
    // The chosen ".txt" extension is replaced, so the INI file is written as daily.ini and no
    // daily.txt is made.
    EXPECT_TRUE(QFile::exists(Path("daily.ini")));
    EXPECT_FALSE(QFile::exists(Path("daily.txt")));
    // With no list file named yet, the save names one from the INI file's base name plus
    // "_PROJECTS.LST" and writes the list box entries to it with CR LF line ends.
    EXPECT_EQ(w.ProjectListFile(), Path("daily_PROJECTS.LST"));
    EXPECT_EQ(ReadFile(Path("daily_PROJECTS.LST")), "/p/one.ini\r\n");
    EXPECT_TRUE(ReadFile(Path("daily.ini"))
                    .contains("PROJLIST=" + Path("daily_PROJECTS.LST").toUtf8() + "\r\n"));

    // A name without extension gets ".ini"; an existing list file name is kept and not rewritten.
    W<QListWidget>("lbProjects")->addItem("/p/two.ini");
    // A list file is already named, so this save keeps that name: no weekly list file is made, and
    // the old file is not rewritten with the second entry.
    dialogs->nextFiles.push_back({Path("weekly")});
    W<QPushButton>("btnSaveOpts")->click();
    EXPECT_TRUE(QFile::exists(Path("weekly.ini")));
    EXPECT_FALSE(QFile::exists(Path("weekly_PROJECTS.LST")));
    EXPECT_EQ(ReadFile(Path("daily_PROJECTS.LST")), "/p/one.ini\r\n");
}

TEST_F(CommandFile, SaveButtonWithAnEmptyListNamesAListFileButWritesNone) {
    auto& w = Open();
    dialogs->nextFiles.push_back({Path("empty.ini")});
    W<QPushButton>("btnSaveOpts")->click();
    // An empty list still gets a list file name, and PROJLIST holds that name, but no file is
    // written for it.
    EXPECT_EQ(w.ProjectListFile(), Path("empty_PROJECTS.LST"));
    EXPECT_FALSE(QFile::exists(Path("empty_PROJECTS.LST")));
    EXPECT_TRUE(
        ReadFile(Path("empty.ini")).contains("PROJLIST=" + Path("empty_PROJECTS.LST").toUtf8()));
}

TEST_F(CommandFile, LoadButtonAppliesTheChosenFile) {
    Open();
    WriteFile(Path("pick.ini"), "[SETTINGS]\r\nSINGLEPROJECTMODE=1\r\nSCANCORES=0\r\n");
    dialogs->nextFiles.push_back({Path("pick.ini")});
    // The load dialog opens one existing file, and its settings are applied straight away.
    W<QPushButton>("btnLoadOpts")->click();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    EXPECT_EQ(dialogs->requests[0].title, "Load RovazAviv INI File");
    EXPECT_EQ(dialogs->requests[0].mode, app::FileDialogRequest::Mode::OpenOne);
    EXPECT_TRUE(W<QRadioButton>("rbSingleProject")->isChecked());
    EXPECT_FALSE(W<QCheckBox>("ckOptCores")->isChecked());
}

}  // namespace
}  // namespace guitest
