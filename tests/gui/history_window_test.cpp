// "Since the Last Good Run" in the window: the check box, its key in the command
// file (written only when in use), and an aborted run that leaves the mark alone.
#include <QRegularExpression>

#include "command_line.h"
#include "gui_fixture.h"
#include "project_builder.h"
#include "run_history.h"

namespace guitest {
namespace {

class HistoryWindow : public WindowTest {
  protected:
    double now = FixedNow();
    app::TMainForm1& OpenWithClock() {
        app::AppEnvironment env = Env();
        env.clock = [this] { return now; };
        window = std::make_unique<app::TMainForm1>(env);
        window->RunLog().SetEventInterval(0);
        return *window;
    }
};

TEST_F(HistoryWindow, CheckBoxIsSavedAndLoadedAndItsKeyWrittenOnlyWhenInUse) {
    auto& w = Open();
    auto* box = W<QCheckBox>("ckSinceLastRun");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Since the Last Good Run");
    EXPECT_FALSE(box->isChecked());
    // Off and absent: the saved command file has only the specified keys.
    ASSERT_TRUE(w.SaveINI(Path("off.ini")));
    const QByteArray off = ReadFile(Path("off.ini"));
    EXPECT_EQ(QString::fromUtf8(off).count("\r\n"), 29) << off.toStdString();
    EXPECT_FALSE(off.contains("SINCELASTRUN")) << off.toStdString();
    EXPECT_FALSE(off.contains("HISTORY")) << off.toStdString();
    // On: the key is written, and loads back.
    box->setChecked(true);
    ASSERT_TRUE(w.SaveINI(Path("on.ini")));
    EXPECT_TRUE(ReadFile(Path("on.ini")).endsWith("SINCELASTRUN=1\r\n"));
    box->setChecked(false);
    ASSERT_EQ(w.LoadINI(Path("on.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_TRUE(box->isChecked());
    // A file that has the key keeps it when the box is off again.
    box->setChecked(false);
    ASSERT_TRUE(w.SaveINI(Path("on.ini")));
    EXPECT_TRUE(ReadFile(Path("on.ini")).endsWith("SINCELASTRUN=0\r\n"));
    ASSERT_EQ(w.LoadINI(Path("on.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_FALSE(box->isChecked());
    // The history keys come back as written.
    WriteFile(Path("h.ini"), "[SETTINGS]\r\nHISTORYFILE=shared.db\r\nHISTORYDAYS=30\r\nSINCELASTRUNWARN=2\r\n");
    ASSERT_EQ(w.LoadINI(Path("h.ini")), app::TMainForm1::LoadOutcome::Loaded);
    EXPECT_EQ(w.History().historyFile, "shared.db");
    EXPECT_EQ(w.History().keepDays, 30);
    EXPECT_EQ(w.History().warnDays, 2);
}

TEST_F(HistoryWindow, AnAbortedRunLeavesTheMarkWhereTheLastGoodRunPutIt) {
    const std::filesystem::path ini(Path("p.ini").toStdString());
    {
        auto pb = kovra::ProjectBuilder::Create(ini, ini.parent_path() / "data");
        for (int wsn : {1, 2, 3}) {
            kovra::WellHeader h;
            h.wsn = wsn;
            h.wellId = "W" + std::to_string(wsn);
            pb.AddWell(h, Day(2026, 3, 9) + 0.3);
        }
    }
    auto& w = OpenWithClock();
    W<QRadioButton>("rbSingleProject")->setChecked(true);
    W<QLineEdit>("EditSingleProject")->setText(Path("p.ini"));
    W<QCheckBox>("ckSinceLastRun")->setChecked(true);
    // Well headers only: no other type's mark holds the range back.
    W<QPushButton>("btnNoOPts")->click();
    W<QCheckBox>("ckOptWellHdrs")->setChecked(true);
    const auto scan = [&](bool abort) {
        bool clicked = false;
        w.RunLog().SetLineObserver([&](const QString& line) {
            if (abort && !clicked && line.startsWith("Report File: ")) {
                clicked = true;
                W<QPushButton>("btnAbort")->click();
            }
        });
        confirm->answers = {1};
        W<QPushButton>("btnScan")->click();
        w.RunLog().SetLineObserver({});
        const QStringList lines = w.ReportLines();
        EXPECT_EQ(lines.value(1), "SINCE LAST GOOD RUN: ON");
        const QStringList options = lines.filter(QRegularExpression("^SCAN OPTIONS: "));
        return options.value(0);
    };
    // Mar 10, 09:00: the first run starts where the pickers would (yesterday).
    EXPECT_EQ(scan(false), "SCAN OPTIONS: FROM 09-Mar-2026  THRU 10-Mar-2026");
    // Mar 12: aborted; Mar 14: starts again on Mar 10, the last good run's day.
    now = FixedNow() + 2;
    EXPECT_EQ(scan(true), "SCAN OPTIONS: FROM 10-Mar-2026  THRU 12-Mar-2026");
    now = FixedNow() + 4;
    EXPECT_EQ(scan(false), "SCAN OPTIONS: FROM 10-Mar-2026  THRU 14-Mar-2026");
    now = FixedNow() + 5;
    EXPECT_EQ(scan(false), "SCAN OPTIONS: FROM 14-Mar-2026  THRU 15-Mar-2026");
    // Window runs are recorded as "(window)".
    std::string error;
    auto store = history::Store::Open((programDir + "/ROVAZAVIVHISTORY.DB").toStdString(), &error);
    ASSERT_TRUE(store) << error;
    std::vector<history::RunRow> rows;
    ASSERT_TRUE(store->LastRuns(0, &rows, &error));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].commandFile, "(window)");
    EXPECT_EQ(rows[2].exitStatus, 1);  // the aborted one
}

}  // namespace
}  // namespace guitest

namespace guitest {
namespace {

TEST(HistoryCommandLine, HistoryResetMarkAndTheirErrors) {
    using A = app::CommandLine::Action;
    struct Case {
        QStringList arguments;
        A action;
        int count;
        QString commandFile;
        QString project;
        QString historyFile;
        QString error;
    };
    const Case cases[] = {
        {{"--history"}, A::History, 10, "", "", "", ""},
        {{"--history", "5"}, A::History, 5, "", "", "", ""},
        {{"--history-json", "3", "--history-file", "h.db"}, A::HistoryJson, 3, "", "", "h.db", ""},
        {{"--history-file", "h.db", "--history"}, A::History, 10, "", "", "h.db", ""},
        {{"--reset-mark", "n.ini"}, A::ResetMark, 10, "n.ini", "", "", ""},
        {{"--reset-mark", "n.ini", "p.ini", "--history-file", "h.db"}, A::ResetMark, 10, "n.ini", "p.ini", "h.db", ""},
        {{"--history", "0"}, A::Error, 10, "", "", "", "--history takes a number of runs"},
        {{"--history", "many"}, A::Error, 10, "", "", "", "--history takes a number of runs"},
        {{"--history", "2", "daily.ini"}, A::Error, 2, "", "", "", "unexpected argument daily.ini"},
        {{"--reset-mark"}, A::Error, 10, "", "", "", "--reset-mark needs a command file"},
        {{"--history-file", "h.db"}, A::Error, 10, "", "", "h.db",
         "--history-file goes with --history, --history-json or --reset-mark"},
    };
    for (const Case& c : cases) {
        const app::CommandLine line = app::ParseCommandLine(c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << name;
        EXPECT_EQ(line.error, c.error) << name;
        if (c.action == A::Error) continue;
        EXPECT_EQ(line.historyCount, c.count) << name;
        EXPECT_EQ(line.commandFile, c.commandFile) << name;
        EXPECT_EQ(line.resetProject, c.project) << name;
        EXPECT_EQ(line.historyFile, c.historyFile) << name;
    }
}

}  // namespace
}  // namespace guitest
