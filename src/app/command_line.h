// The program's command line: no argument opens the window, a command file runs it
// unattended, --help and --version answer on standard output, --summary-json names a
// machine-readable run summary for the batch run.
#pragma once

#include <QString>
#include <QStringList>

namespace app {

struct CommandLine {
    enum class Action { Window, Batch, Help, Version, Error, History, HistoryJson, ResetMark, Baseline };
    Action action = Action::Window;
    QString commandFile;   // Batch: the command file as given
    QString summaryJson;   // Batch: where the run summary goes; empty for none
    bool checkDatabase = false;  // Batch: --check-database, each project's database checked first
    QString htmlReport;    // Batch: --html, where the HTML report goes; empty for none
    QString error;         // Error: what was wrong
    // What changed (an addition): --what-changed keeps well images and compares them
    // (as WHATCHANGED=1); --changes-json FILE writes the run's changes as JSON (and
    // keeps images); --baseline PROJECT.ini stores a project's images (Action::Baseline,
    // the project in commandFile).
    bool whatChanged = false;
    QString changesJson;
    // The run history (an addition): --history [N], --history-json [N],
    // --reset-mark COMMANDFILE [PROJECT.ini] (the command file in commandFile), and
    // --history-file FILE to read another history than the program's.
    int historyCount = 10;
    QString historyFile;
    QString resetProject;
};

// arguments without the program name. "--" ends the options, so a command file whose
// name starts with "-" can be given after it; arguments after the command file are
// ignored, as they always were.
CommandLine ParseCommandLine(const QStringList& arguments);

// The usage text (ends with a line end).
QString UsageText();
// "rovazaviv <version>" and a line end.
QString VersionText();

}  // namespace app
