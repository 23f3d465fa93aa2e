#include "command_line.h"

#include "version.h"

namespace app {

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
            } else if (a.startsWith(QLatin1String("--summary-json="))) {
                line.summaryJson = a.mid(15);
                if (line.summaryJson.isEmpty()) {
                    line.action = CommandLine::Action::Error;
                    line.error = QStringLiteral("--summary-json needs a file name");
                    return line;
                }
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
    if (!line.summaryJson.isEmpty()) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("--summary-json needs a command file");
    } else if (line.checkDatabase) {
        line.action = CommandLine::Action::Error;
        line.error = QStringLiteral("--check-database needs a command file");
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "usage: rovazaviv                     open the window\n"
        "       rovazaviv [--summary-json OUT.json] [--check-database] [--] COMMANDFILE\n"
        "                                     run the command file's scan unattended\n"
        "       rovazaviv --help | --version\n"
        "\n"
        "A batch run saves its report in the command file's REPORTDIR and exits with\n"
        "0 when the report lists no errors, 1 when it lists errors or was aborted, and\n"
        "2 when the run could not happen or found no project to scan.\n"
        "--summary-json writes a JSON summary of the run to OUT.json when it is over.\n"
        "--check-database checks each project's database file (SQLite's quick check)\n"
        "before its scan and skips a damaged one, as the command file key CHECKDATABASE=1.\n"
        "See rovazaviv(1) for the command file keys and the files written.\n");
}

QString VersionText() {
    return QStringLiteral("rovazaviv %1\n").arg(QLatin1String(ROVAZ_VERSION));
}

}  // namespace app
