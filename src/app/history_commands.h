// The run history from the command line: --history [N] prints the last N runs as a
// table, --history-json [N] as JSON, --reset-mark COMMANDFILE [PROJECT.ini] forgets the
// since-last-run marks of a command file (or of one project of it).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "command_line.h"
#include "run_history.h"

namespace app {

// Runs the history action of line (History, HistoryJson or ResetMark), with the
// history file of programDir unless the line or the command file names another.
// Returns the exit status: 0 done, 2 the history could not be read or written.
int RunHistoryCommand(const CommandLine& line, const QString& programDir);

// The --history-json document of rows.
QByteArray HistoryJson(const std::vector<history::RunRow>& rows);

}  // namespace app
