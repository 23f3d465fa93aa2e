#include "command_line.h"

#include "version.h"

namespace app {
namespace {

// After a history action: only --history-file may follow.
CommandLine HistoryOptions(CommandLine line, const QStringList& arguments, int from) {
    for (int i = from; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--history-file") && i + 1 < arguments.size() &&
            !arguments[i + 1].isEmpty()) {
            line.historyFile = arguments[++i];
            continue;
        }
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("unexpected argument %1").arg(arguments[i]);
        return line;
    }
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            if (a == QLatin1String("--")) {
                optionsEnded = true;
            } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
                line.action = CommandLine::Action::Help;
                return line;
            } else if (a == QLatin1String("--version")) {
                line.action = CommandLine::Action::Version;
                return line;
            } else if (a == QLatin1String("--summary-json")) {
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--summary-json needs a file name");
                    return line;
                }
                line.summaryJson = arguments[++i];
            } else if (a == QLatin1String("--check-database")) {
                line.checkDatabase = true;
            } else if (a == QLatin1String("--html")) {
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--html needs a file name");
                    return line;
                }
                line.htmlReport = arguments[++i];
            } else if (a == QLatin1String("--what-changed")) {
                line.whatChanged = true;
            } else if (a == QLatin1String("--changes-json")) {
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--changes-json needs a file name");
                    return line;
                }
                line.changesJson = arguments[++i];
            } else if (a == QLatin1String("--baseline")) {
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty() ||
                    i + 2 < arguments.size()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--baseline takes one project INI file");
                    return line;
                }
                line.action = CommandLine::Action::Baseline;
                line.commandFile = arguments[++i];
                return line;
            } else if (a.startsWith(QLatin1String("--summary-json="))) {
                line.summaryJson = a.mid(15);
                if (line.summaryJson.isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--summary-json needs a file name");
                    return line;
                }
            } else if (a == QLatin1String("--history") || a == QLatin1String("--history-json")) {
                line.action = a == QLatin1String("--history") ? CommandLine::Action::History
                                                              : CommandLine::Action::HistoryJson;
                if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'))) {
                    bool ok = false;
                    const int n = arguments[i + 1].toInt(&ok);
                    if (!ok || n < 1) {
                        line.action = CommandLine::Action::Error;
                        line.error = QStringLiteral("%1 takes a number of runs").arg(a);
                        return line;
                    }
                    line.historyCount = n;
                    ++i;
                }
                return HistoryOptions(line, arguments, i + 1);
            } else if (a == QLatin1String("--reset-mark")) {
                line.action = CommandLine::Action::ResetMark;
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--reset-mark needs a command file");
                    return line;
                }
                line.commandFile = arguments[++i];
                if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1String("--")))
                    line.resetProject = arguments[++i];
                return HistoryOptions(line, arguments, i + 1);
            } else if (a == QLatin1String("--history-file")) {
                if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--history-file needs a file name");
                    return line;
                }
                line.historyFile = arguments[++i];
            } else {
                line.action = CommandLine::Action::Error;
                line.error = QStringLiteral("unknown option %1").arg(a);
                return line;
            }
            continue;
        }
        line.action = CommandLine::Action::Batch;
        line.commandFile = a;
        return line;
    }
    if (!line.historyFile.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("--history-file goes with --history, --history-json or --reset-mark");
        return line;
    }
    if (!line.summaryJson.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("--summary-json needs a command file");
    } else if (line.checkDatabase) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("--check-database needs a command file");
    } else if (!line.htmlReport.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("--html needs a command file");
    } else if (line.whatChanged || !line.changesJson.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("%1 needs a command file")
                         .arg(line.whatChanged ? QStringLiteral("--what-changed")
                                               : QStringLiteral("--changes-json"));
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "usage: rovazaviv                     open the window\n"
        "       rovazaviv [--summary-json OUT.json] [--check-database] [--html OUT.html]\n"
        "                 [--] COMMANDFILE\n"
        "                                     run the command file's scan unattended\n"
        "       rovazaviv --history [N] | --history-json [N]   [--history-file FILE]\n"
        "                                     the last N runs (10) from the run history\n"
        "       rovazaviv --reset-mark COMMANDFILE [PROJECT.ini]   [--history-file FILE]\n"
        "                                     forget the since-last-run marks of a command file\n"
        "       rovazaviv [--what-changed] [--changes-json FILE] COMMANDFILE\n"
        "                                     also compare each exported well with its images\n"
        "       rovazaviv --baseline PROJECT.ini   store the images of every well of a project\n"
        "       rovazaviv --help | --version\n"
        "\n"
        "A batch run saves its report in the command file's REPORTDIR and exits with\n"
        "0 when the report lists no errors, 1 when it lists errors or was aborted, and\n"
        "2 when the run could not happen or found no project to scan.\n"
        "--summary-json writes a JSON summary of the run to OUT.json when it is over.\n"
        "--check-database checks each project's database file (SQLite's quick check)\n"
        "before its scan and skips a damaged one, as the command file key CHECKDATABASE=1.\n"
        "--html writes the run's HTML report (charts, changed wells) to OUT.html; the\n"
        "command file key HTMLREPORT=1 writes it beside the report file instead.\n"
        "--what-changed (WHATCHANGED=1) keeps each project's well images and writes what\n"
        "changed, value by value, to RovazAvivChanges.diff.txt beside the .kov;\n"
        "--changes-json FILE writes the same as JSON.\n"
        "See rovazaviv(1) for the command file keys and the files written.\n");
}

QString VersionText() {
    return QStringLiteral("rovazaviv %1\n").arg(QLatin1String(ROVAZ_VERSION));
}

}  // namespace app
