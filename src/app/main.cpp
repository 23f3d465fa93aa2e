// Program entry: starts the toolkit, creates the main window and runs the event loop
// until the window closes. With a command file as first argument the window runs it
// unattended (batch mode) and the exit status tells how the run went.
#include <QApplication>
#include <QDir>
#include <cstdlib>

#include "confirm_boxes.h"
#include "main_window.h"

int main(int argc, char** argv) {
    // A batch run on a machine without a display (a scheduler on a server) needs no
    // screen: it runs on the offscreen platform unless a platform was chosen.
    const bool batch = argc > 1;
    if (batch && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    // No display name: the window system would add it to every caption, and the
    // captions of the window, its dialogs and its boxes are exactly their own texts.
    QApplication::setApplicationName(QStringLiteral("RovazAviv"));

    app::AppEnvironment env;
    env.programDir = QCoreApplication::applicationDirPath();
    env.startDir = QDir::currentPath();
    env.arguments = QCoreApplication::arguments().mid(1);

    app::TMainForm1 window(env);
    app::InstallMessageBoxConfirmHandler(&window);
    window.show();
    const int rc = application.exec();
    return window.BatchMode() ? window.BatchExitCode() : rc;
}
