// The command line, the per-user folder and the readable progress.
#include <QJsonDocument>
#include <QProgressBar>
#include <QTimeZone>
#include <QThread>
#include <QTimer>
#include <QPushButton>
#include <cstdio>

#include "command_line.h"
#include "gui_fixture.h"
#include "program_folder.h"
#include "run_summary.h"
#include "scan_context.h"
#include "window_runlog.h"

namespace guitest {
namespace {

using app::CommandLine;

TEST(CommandLineParsing, ActionsFilesAndErrors) {
    struct Case {
        QStringList arguments;
        CommandLine::Action action;
        QString commandFile;
        QString summary;
        QString error;
    };
    using A = CommandLine::Action;
    const Case cases[] = {
        {{}, A::Window, "", "", ""},
        {{"daily.ini"}, A::Batch, "daily.ini", "", ""},
        {{"daily.ini", "ignored", "--bogus"}, A::Batch, "daily.ini", "", ""},
        {{"--help"}, A::Help, "", "", ""},
        {{"-h", "daily.ini"}, A::Help, "", "", ""},
        {{"--version"}, A::Version, "", "", ""},
        {{"--summary-json", "out.json", "daily.ini"}, A::Batch, "daily.ini", "out.json", ""},
        {{"--summary-json=out.json", "daily.ini"}, A::Batch, "daily.ini", "out.json", ""},
        {{"--", "-odd.ini"}, A::Batch, "-odd.ini", "", ""},
        {{"-"}, A::Batch, "-", "", ""},
        {{"--bogus"}, A::Error, "", "", "unknown option --bogus"},
        {{"-x", "daily.ini"}, A::Error, "", "", "unknown option -x"},
        {{"--summary-json"}, A::Error, "", "", "--summary-json needs a file name"},
        {{"--summary-json="}, A::Error, "", "", "--summary-json needs a file name"},
        {{"--summary-json", "out.json"}, A::Error, "", "out.json",
         "--summary-json needs a command file"},
        {{"--check-database"}, A::Error, "", "", "--check-database needs a command file"},
        {{"--html"}, A::Error, "", "", "--html needs a file name"},
        {{"--html", ""}, A::Error, "", "", "--html needs a file name"},
        {{"--html", "out.html"}, A::Error, "", "", "--html needs a command file"},
    };
    for (const Case& c : cases) {
        const CommandLine line = app::ParseCommandLine(c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << name;
        EXPECT_EQ(line.commandFile, c.commandFile) << name;
        EXPECT_EQ(line.summaryJson, c.summary) << name;
        EXPECT_EQ(line.error, c.error) << name;
    }
    // --check-database goes with a command file, before it, with or without the summary
    for (const QStringList& arguments :
         {QStringList{"--check-database", "daily.ini"},
          QStringList{"--summary-json", "out.json", "--check-database", "daily.ini"}}) {
        const CommandLine line = app::ParseCommandLine(arguments);
        EXPECT_EQ(line.action, A::Batch);
        EXPECT_EQ(line.commandFile, "daily.ini");
        EXPECT_TRUE(line.checkDatabase);
    }
    // --html names the page of a batch run, before the command file
    const CommandLine html = app::ParseCommandLine({"--html", "out.html", "--", "-daily.ini"});
    EXPECT_EQ(html.action, A::Batch);
    EXPECT_EQ(html.commandFile, "-daily.ini");
    EXPECT_EQ(html.htmlReport, "out.html");
    EXPECT_TRUE(app::ParseCommandLine({"daily.ini", "--html", "x.html"}).htmlReport.isEmpty());
    EXPECT_FALSE(app::ParseCommandLine({"daily.ini"}).checkDatabase);
    EXPECT_FALSE(app::ParseCommandLine({"daily.ini", "--check-database"}).checkDatabase);
    EXPECT_TRUE(app::UsageText().startsWith("usage: rovazaviv"));
    EXPECT_TRUE(app::VersionText().startsWith("rovazaviv "));
}

TEST(ProgramFolders, PerUserFolderFollowsXdgConfigHome) {
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/someone");
    qputenv("XDG_CONFIG_HOME", "/etc/xdg-user");
    EXPECT_EQ(app::PerUserFolder(), "/etc/xdg-user/rovazaviv");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(app::PerUserFolder(), "/home/someone/.config/rovazaviv");
    qputenv("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    EXPECT_EQ(app::PerUserFolder(), "/home/someone/.config/rovazaviv");
    qputenv("HOME", savedHome);
    if (savedXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);

    // A writable folder of the executable is the program's folder, as it always was.
    QTemporaryDir dir;
    EXPECT_EQ(app::ProgramFolder(dir.path()), dir.path());
}

// The window's run log over a memo, a progress bar and an ABORT button of its own.
class ReadableProgress : public ::testing::Test {
  protected:
    QPlainTextEdit memo;
    QProgressBar bar;
    QPushButton abort;
    bool aborted = false;
    app::WindowRunLog log{&memo, &bar, &abort, &aborted};
};

// The progress bar and a terminal show the percentage and the step the run is at.
TEST_F(ReadableProgress, BarAndStreamShowPercentageAndStep) {
    log.SetEventInterval(0);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    log.SetStreamProgress(stream);

    log.LogLine(std::string("===> Scanning Casing Records") + std::string(22, ' ') +
                "Time: Elaps=00:00:01    Int=00:00:00:120");
    log.SetProgress(0, 200, 100);
    log.Flush();
    EXPECT_EQ(log.Step(), "Scanning Casing Records");
    EXPECT_TRUE(bar.isTextVisible());
    EXPECT_EQ(bar.text(), "50%  Scanning Casing Records");
    log.LogLine(QStringLiteral("Report File: x"));  // not a step
    log.LogLine(QStringLiteral("===> Writing Kovra ASCII File..."));
    log.SetProgress(0, 10, 10);
    log.Flush();
    EXPECT_EQ(bar.text(), "100%  Writing Kovra ASCII File...");
    log.EndStreamProgress();

    std::rewind(stream);
    std::string written;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        written.push_back(static_cast<char>(c));
    std::fclose(stream);
    // One line, rewritten in place when what it shows changes, cleared at the end.
    EXPECT_EQ(written,
              "\r  0% Scanning Casing Records\x1b[K"
              "\r 50% Scanning Casing Records\x1b[K"
              "\r 50% Writing Kovra ASCII File...\x1b[K"
              "\r100% Writing Kovra ASCII File...\x1b[K"
              "\r\x1b[K");
}

// The scans move the bar at every well: a position whose percentage the bar
// already shows neither repaints nor processes events; a new percentage or a new
// range does both. The abort poll still processes events.
TEST_F(ReadableProgress, OnlyAShownChangeRepaintsAndProcessesEvents) {
    log.SetEventInterval(0);  // every call that pumps processes events and repaints
    QObject receiver;
    int delivered = 0;
    auto post = [&] { QTimer::singleShot(0, &receiver, [&] { ++delivered; }); };

    log.SetProgress(0, 1000, 0);
    EXPECT_EQ(bar.maximum(), 1000);
    post();
    for (int i = 1; i < 10; ++i)
        log.SetProgress(0, 1000, i);  // still 0 %
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(bar.value(), 0);
    log.SetProgress(0, 1000, 10);  // 1 %
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(bar.value(), 10);
    post();
    log.SetProgress(0, 500, 5);  // a new range, the same 1 %
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(bar.maximum(), 500);
    post();
    log.SetProgress(0, 500, 6);
    EXPECT_EQ(delivered, 2);
    EXPECT_FALSE(log.AbortRequested());
    EXPECT_EQ(delivered, 3);
    // a flush does not repaint a position within the shown percentage either
    log.Flush();
    EXPECT_EQ(bar.value(), 5);
    log.SetProgress(0, 500, 499);
    EXPECT_EQ(bar.value(), 499);
}

// The scans' calls go through the context, which answers most of them inline: a
// poll between two looks only reads the flag (and sees a flag set meanwhile at
// once), every 16th poll looks at the events; a position within the shown
// percentage is only kept, and a later repaint shows the kept one.
TEST_F(ReadableProgress, ScansCallsAnsweredInlineSeeWhatTheWindowShows) {
    scan::ScanContext ctx;
    ctx.Log = &log;
    QObject receiver;
    int delivered = 0;
    auto post = [&] { QTimer::singleShot(0, &receiver, [&] { ++delivered; }); };
    auto pause = [] { QThread::msleep(20); };  // past the interval of 1 ms, coarse clock or not

    // Interval 0: every poll processes events.
    log.SetEventInterval(0);
    for (int i = 1; i <= 3; ++i) {
        post();
        EXPECT_FALSE(ctx.AbortRequested());
        EXPECT_EQ(delivered, i);
    }

    // Interval 1 ms: a look, then 15 polls that only read the flag, then a look.
    log.SetEventInterval(1);
    pause();
    post();
    EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_EQ(delivered, 4);
    post();
    pause();
    for (int i = 0; i < 15; ++i)
        EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_EQ(delivered, 4);
    EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_EQ(delivered, 5);
    // A flag set between two looks (the ABORT click seen while a line was logged)
    // is answered by the very next poll, and by every one after it.
    EXPECT_FALSE(ctx.AbortRequested());
    aborted = true;
    EXPECT_TRUE(ctx.AbortRequested());
    EXPECT_TRUE(ctx.AbortRequested());
    aborted = false;
    // A new interval takes effect at the next poll: no poll is skipped any more.
    log.SetEventInterval(0);
    post();
    EXPECT_FALSE(ctx.AbortRequested());
    EXPECT_EQ(delivered, 6);

    // Positions within the shown percentage are kept without a repaint; the next
    // repaint shows the last kept position.
    ctx.SetProgress(0, 1000, 10);
    EXPECT_EQ(bar.value(), 10);
    ctx.SetProgress(0, 1000, 15);
    ctx.SetProgress(0, 1000, 19);
    EXPECT_EQ(bar.value(), 10);
    log.LogLine(QStringLiteral("===> Scanning Liner Records"));  // a new step: repainted
    log.Flush();
    EXPECT_EQ(bar.value(), 19);
    ctx.SetProgress(0, 1000, 20);  // 2 %
    EXPECT_EQ(bar.value(), 20);
    ctx.SetProgress(0, 100, 20);  // a new range at the same position: 20 %
    EXPECT_EQ(bar.maximum(), 100);
    ctx.SetProgress(0, 100, 20);
    ctx.SetProgress(0, 100, 21);
    EXPECT_EQ(bar.value(), 21);
}

TEST(RunSummaryJson, OffsetsAndNamesThatAreNotUtf8) {
    const QDate day(2026, 12, 14);
    const QTime time(2, 30, 5);
    EXPECT_EQ(app::IsoWithOffset(QDateTime(day, time, Qt::OffsetFromUTC, 0)),
              "2026-12-14T02:30:05+00:00");
    EXPECT_EQ(app::IsoWithOffset(QDateTime(day, time, Qt::OffsetFromUTC, 5 * 3600 + 1800)),
              "2026-12-14T02:30:05+05:30");
    EXPECT_EQ(app::IsoWithOffset(QDateTime(day, time, Qt::OffsetFromUTC, -3 * 3600)),
              "2026-12-14T02:30:05-03:00");

    scan::ScanContext ctx;
    ctx.ProjectOpened = false;
    ctx.ProjectErrors = {"DB API Open Failed rc=4"};
    scan::ScanOptionSet options{};
    options[scan::kWellHeader] = true;
    options[scan::kPdTest] = true;
    ctx.TypeCounts[scan::kPdTest] = 3;
    const QJsonObject project = app::ProjectSummary("/p/Gr\xFC\xDF" "e.ini", ctx, options);
    EXPECT_EQ(project["ini"].toString(), QString("/p/Gr") + QChar(0xFFFD) + QChar(0xFFFD) + "e.ini");
    EXPECT_FALSE(project["opened"].toBool());
    EXPECT_TRUE(project["change_file"].isNull());
    EXPECT_TRUE(project["kov_file"].isNull());
    const QJsonObject counts = project["counts"].toObject();
    EXPECT_EQ(counts.keys(), (QStringList{"PDTEST", "WELL HDRS"}));
    EXPECT_EQ(counts["PDTEST"].toInt(), 3);
    EXPECT_EQ(project["errors"].toArray().first().toString(), "DB API Open Failed rc=4");

    app::RunSummary run;
    run.projects.append(project);
    run.exitStatus = 1;
    const QJsonDocument doc = QJsonDocument::fromJson(app::RunSummaryJson(run));
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(doc["program"].toString(), "rovazaviv");
    EXPECT_EQ(doc["exit_status"].toInt(), 1);
    EXPECT_EQ(doc["projects"].toArray().size(), 1);
}

// What changed (an addition): --what-changed and --changes-json go with a command
// file; --baseline takes one project INI file and nothing after it.
TEST(CommandLineParsing, WhatChangedOptions) {
    struct Case {
        QStringList arguments;
        CommandLine::Action action;
        QString commandFile;
        bool whatChanged;
        QString changesJson;
        QString error;
    };
    using A = CommandLine::Action;
    const Case cases[] = {
        {{"--what-changed", "daily.ini"}, A::Batch, "daily.ini", true, "", ""},
        {{"--changes-json", "c.json", "daily.ini"}, A::Batch, "daily.ini", false, "c.json", ""},
        {{"--summary-json", "s.json", "--what-changed", "--changes-json", "c.json", "daily.ini"},
         A::Batch, "daily.ini", true, "c.json", ""},
        {{"daily.ini", "--what-changed"}, A::Batch, "daily.ini", false, "", ""},
        {{"--what-changed"}, A::Error, "", true, "", "--what-changed needs a command file"},
        {{"--changes-json", "c.json"}, A::Error, "", false, "c.json",
         "--changes-json needs a command file"},
        {{"--changes-json"}, A::Error, "", false, "", "--changes-json needs a file name"},
        {{"--baseline", "p.ini"}, A::Baseline, "p.ini", false, "", ""},
        {{"--baseline"}, A::Error, "", false, "", "--baseline takes one project INI file"},
        {{"--baseline", "p.ini", "q.ini"}, A::Error, "", false, "",
         "--baseline takes one project INI file"},
    };
    for (const Case& c : cases) {
        const CommandLine line = app::ParseCommandLine(c.arguments);
        const std::string name = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << name;
        EXPECT_EQ(line.commandFile, c.commandFile) << name;
        EXPECT_EQ(line.whatChanged, c.whatChanged) << name;
        EXPECT_EQ(line.changesJson, c.changesJson) << name;
        EXPECT_EQ(line.error, c.error) << name;
    }
}

}  // namespace
}  // namespace guitest
