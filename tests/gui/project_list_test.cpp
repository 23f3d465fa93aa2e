// Project list files and the Projects page handlers.
#include <QLabel>

#include "gui_fixture.h"

namespace guitest {
namespace {

using ProjectList = WindowTest;

TEST_F(ProjectList, LoadAddsWithoutDuplicatesWhenTheAppendBoxIsNotChecked) {
    auto& w = Open();
    WriteFile(Path("a.lst"), "/p/One.ini\r\n/p/two.ini\n\r\n/P/ONE.INI\r\n/p/two.ini \r\n");
    w.LoadList(Path("a.lst"));
    w.LoadList(Path("a.lst"));
    // Case-insensitive duplicates once (first spelling kept), empty lines skipped,
    // a trailing blank makes another entry.
    EXPECT_EQ(w.ProjectList(), QStringList({"/p/One.ini", "/p/two.ini", "/p/two.ini "}));
    EXPECT_EQ(W<QLabel>("Label1")->text(), "List File: " + Path("a.lst"));
    EXPECT_TRUE(w.ProjectListFile().isEmpty());  // LoadList leaves it alone
}

TEST_F(ProjectList, CheckedAppendBoxReplacesTheList) {
    auto& w = Open();
    W<QListWidget>("lbProjects")->addItem("/p/old.ini");
    W<QCheckBox>("ckAppendLists")->setChecked(true);
    WriteFile(Path("b.lst"), "/p/new.ini\r\n");
    w.LoadList(Path("b.lst"));
    EXPECT_EQ(w.ProjectList(), QStringList({"/p/new.ini"}));
    // A file that cannot be opened still empties the list, silently, label unchanged.
    w.LoadList(Path("missing.lst"));
    EXPECT_TRUE(w.ProjectList().isEmpty());
    EXPECT_EQ(W<QLabel>("Label1")->text(), "List File: " + Path("b.lst"));
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ProjectList, LongLineReadsAsItsFirst1024Characters) {
    auto& w = Open();
    const QByteArray longLine(1500, 'x');
    WriteFile(Path("long.lst"), "/" + longLine + "\r\n/p/next.ini\r\n");
    w.LoadList(Path("long.lst"));
    ASSERT_GE(w.ProjectList().size(), 1);
    EXPECT_EQ(w.ProjectList()[0].size(), 1024);
    EXPECT_TRUE(w.ProjectList().contains("/p/next.ini"));
}

TEST_F(ProjectList, SaveWritesOneLinePerEntryAndNeverAnEmptyList) {
    auto& w = Open();
    WriteFile(Path("keep.lst"), "untouched\r\n");
    w.SaveList(Path("keep.lst"));
    EXPECT_EQ(ReadFile(Path("keep.lst")), "untouched\r\n");
    W<QListWidget>("lbProjects")->addItem("/p/a.ini");
    W<QListWidget>("lbProjects")->addItem("/p/b.ini");
    w.SaveList(Path("keep.lst"));
    EXPECT_EQ(ReadFile(Path("keep.lst")), "/p/a.ini\r\n/p/b.ini\r\n");
}

TEST_F(ProjectList, AddProjectsSkipsListedOnesAndFollowsTheLastAddedFolder) {
    auto& w = Open();
    dialogs->nextFiles.push_back({"/d1/a.ini", "/d2/b.ini"});
    W<QPushButton>("btnAddProj")->click();
    ASSERT_EQ(dialogs->requests.size(), 1u);
    const auto& r = dialogs->requests[0];
    EXPECT_EQ(r.mode, app::FileDialogRequest::Mode::OpenMany);
    EXPECT_EQ(r.title, "Select Kovra Project INI file(s)");
    EXPECT_EQ(r.filter, "Kovra INI Files (.INI)|*.ini|All Files|*.*");
    EXPECT_TRUE(r.initialDir.isEmpty());
    EXPECT_EQ(w.LastBrowseDir(), "/d2");
    dialogs->nextFiles.push_back({"/d3/c.ini", "/D1/A.INI"});
    W<QPushButton>("btnAddProj")->click();
    EXPECT_EQ(dialogs->requests[1].initialDir, "/d2");
    EXPECT_EQ(w.ProjectList(), QStringList({"/d1/a.ini", "/d2/b.ini", "/d3/c.ini"}));
    EXPECT_EQ(w.LastBrowseDir(), "/d3");  // the duplicate changed nothing
}

TEST_F(ProjectList, ProjectListFileFollowsTheButtons) {
    auto& w = Open();
    WriteFile(Path("l.lst"), "/p/a.ini\r\n/p/b.ini\r\n/p/c.ini\r\n");

    // Load List...: sets it.
    dialogs->nextFiles.push_back({Path("l.lst")});
    W<QPushButton>("btnLoad")->click();
    const auto& load = dialogs->requests.back();
    EXPECT_EQ(load.title, "Select File Containing List Kovra Project INI files");
    EXPECT_EQ(load.filter, "All Files|*.*");
    EXPECT_EQ(load.presetName, "ROVAZAVIV.LST");
    EXPECT_EQ(load.initialDir, programDir);
    EXPECT_EQ(w.ProjectListFile(), Path("l.lst"));

    // Add Projects...: leaves it.
    dialogs->nextFiles.push_back({"/p/d.ini"});
    W<QPushButton>("btnAddProj")->click();
    EXPECT_EQ(w.ProjectListFile(), Path("l.lst"));
    EXPECT_EQ(w.ProjectList().size(), 4);

    // <: drops the selected entries and clears it, also with nothing selected.
    auto* list = W<QListWidget>("lbProjects");
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    W<QPushButton>("btnDrop")->click();
    EXPECT_EQ(w.ProjectList(), QStringList({"/p/b.ini", "/p/d.ini"}));
    EXPECT_TRUE(w.ProjectListFile().isEmpty());
    dialogs->nextFiles.push_back({Path("l.lst")});
    W<QPushButton>("btnLoad")->click();
    list->clearSelection();
    W<QPushButton>("btnDrop")->click();
    EXPECT_TRUE(w.ProjectListFile().isEmpty());
    EXPECT_EQ(w.ProjectList().size(), 4);

    // Save List: sets it, even for an empty list that writes no file.
    dialogs->nextFiles.push_back({Path("s.lst")});
    W<QPushButton>("btnSave")->click();
    const auto& save = dialogs->requests.back();
    EXPECT_EQ(save.mode, app::FileDialogRequest::Mode::Save);
    EXPECT_EQ(save.title, "Save File Containing List Kovra Project INI files");
    EXPECT_EQ(save.presetName, "ROVAZAVIV.LST");
    EXPECT_EQ(w.ProjectListFile(), Path("s.lst"));
    EXPECT_EQ(ReadFile(Path("s.lst")).count("\r\n"), 4);

    // <<: empties the list and clears it.
    W<QPushButton>("btnClear")->click();
    EXPECT_TRUE(w.ProjectList().isEmpty());
    EXPECT_TRUE(w.ProjectListFile().isEmpty());
    dialogs->nextFiles.push_back({Path("empty.lst")});
    W<QPushButton>("btnSave")->click();
    EXPECT_EQ(w.ProjectListFile(), Path("empty.lst"));
    EXPECT_FALSE(QFile::exists(Path("empty.lst")));
}

TEST_F(ProjectList, DefaultListButtonLoadsTheProgramFoldersListOrSaysItIsMissing) {
    auto& w = Open();
    W<QPushButton>("btnLoadLast")->click();
    EXPECT_EQ(dialogs->messages, QStringList{"Default file containing last list not found"});
    EXPECT_TRUE(w.ProjectList().isEmpty());

    WriteFile(programDir + "/ROVAZAVIVDEFAULT.LST", "/p/x.ini\r\n");
    dialogs->nextFiles.push_back({Path("l.lst")});
    WriteFile(Path("l.lst"), "/p/y.ini\r\n");
    W<QPushButton>("btnLoad")->click();
    W<QPushButton>("btnLoadLast")->click();
    EXPECT_EQ(w.ProjectList(), QStringList({"/p/y.ini", "/p/x.ini"}));
    EXPECT_EQ(w.ProjectListFile(), Path("l.lst"));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(programDir).canonicalPath());
}

TEST_F(ProjectList, CommandFileListFileWithAppendBoxCheckedAndMissingLeavesTheListEmpty) {
    auto& w = Open();
    W<QListWidget>("lbProjects")->addItem("/p/old.ini");
    WriteFile(Path("c.ini"),
              "[SETTINGS]\r\nAPPENDLIST=1\r\nPROJLIST=" + Path("gone.lst").toUtf8() + "\r\n");
    ASSERT_EQ(w.LoadINI(Path("c.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_TRUE(w.ProjectList().isEmpty());
    EXPECT_EQ(w.ProjectListFile(), Path("gone.lst"));
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

}  // namespace
}  // namespace guitest
