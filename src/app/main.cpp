// Program entry: reads the command line, starts the toolkit, creates the main window
// and runs the event loop until the window closes. With a command file the window
// runs it unattended (batch mode) and the exit status tells how the run went.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "byte_names.h"
#include "command_line.h"
#include "confirm_boxes.h"
#include "baseline.h"
#include "history_commands.h"
#include "main_window.h"
#include "program_folder.h"

namespace {

// A batch run's standard error is mailed by schedulers: it carries what needs a
// person, not the toolkit's own notes (a missing runtime folder, what a headless
// platform cannot do). Critical and fatal messages still go through.
void QuietToolkitMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg) return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// The font library the toolkit loads, even headless, complains on standard error at
// every start when it has no cache folder it may write (a service account without a
// home): that would be mailed every night although nothing is wrong. Such a run gets
// a private cache folder of its own user under the temporary folder instead.
void GiveFontCacheAFolder() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path cache;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0')
        cache = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        cache = fs::path(home) / ".cache";
    if (!cache.empty()) {
        fs::create_directories(cache, ec);
        if (::access(cache.c_str(), W_OK | X_OK) == 0) return;
    }
    const fs::path own = fs::temp_directory_path(ec) / ("rovazaviv-cache-" + std::to_string(::getuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return;
    struct stat st {};
    // only a real folder of this user, never one another user planted or a link
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return;
    ::setenv("XDG_CACHE_HOME", own.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << app::TextFromBytes(argv[i]);  // names keep every byte (byte_names.h)
    const app::CommandLine line = app::ParseCommandLine(arguments);
    switch (line.action) {
        case app::CommandLine::Action::Help:
            std::fputs(app::UsageText().toLocal8Bit().constData(), stdout);
            return 0;
        case app::CommandLine::Action::Version:
            std::fputs(app::VersionText().toLocal8Bit().constData(), stdout);
            return 0;
        case app::CommandLine::Action::Error:
            std::fprintf(stderr, "rovazaviv: %s\n%s", line.error.toLocal8Bit().constData(),
                         app::UsageText().toLocal8Bit().constData());
            return app::kBatchFailed;
        case app::CommandLine::Action::History:
        case app::CommandLine::Action::HistoryJson:
        case app::CommandLine::Action::ResetMark: {
            const QCoreApplication core(argc, argv);
            return app::RunHistoryCommand(line, app::ProgramFolder(QCoreApplication::applicationDirPath()));
        }
        case app::CommandLine::Action::Baseline: {
            const QCoreApplication core(argc, argv);
            return changes::RunBaseline(app::BytesFromText(line.commandFile), stdout, nullptr);
        }
        case app::CommandLine::Action::Window:
        case app::CommandLine::Action::Batch:
            break;
    }

    // A batch run on a machine without a display (a scheduler on a server) needs no
    // screen: it runs on the offscreen platform unless a platform was chosen.
    const bool batch = line.action == app::CommandLine::Action::Batch;
    if (batch) {
        qInstallMessageHandler(QuietToolkitMessages);
        GiveFontCacheAFolder();
        if (qEnvironmentVariableIsEmpty("DISPLAY") &&
            qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication application(argc, argv);
    // No display name: the window system would add it to every caption, and the
    // captions of the window, its dialogs and its boxes are exactly their own texts.
    QApplication::setApplicationName(QStringLiteral("RovazAviv"));
    // The installed icon (share/icons/hicolor), where the system has it.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("rovazaviv")));

    app::AppEnvironment env;
    env.programDir = app::ProgramFolder(QCoreApplication::applicationDirPath());
    // the working directory keeps every byte of its name
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    env.startDir = ec ? QDir::currentPath() : app::TextFromBytes(cwd.string());
    if (batch) env.arguments = QStringList{line.commandFile};
    env.summaryJson = line.summaryJson;
    env.checkDatabase = line.checkDatabase;
    env.htmlReport = line.htmlReport;
    env.whatChanged = line.whatChanged || !line.changesJson.isEmpty();
    env.changesJson = line.changesJson;

    app::TMainForm1 window(env);
    app::InstallMessageBoxConfirmHandler(&window);
    window.show();
    const int rc = application.exec();
    return window.BatchMode() ? window.BatchExitCode() : rc;
}
