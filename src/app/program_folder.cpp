#include "program_folder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace app {

QString PerUserFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is invalid by the base directory rules and is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir(qEnvironmentVariable("HOME", QDir::homePath())).filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("rovazaviv"));
}

namespace {

bool Writable(const QString& folder) {
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

}  // namespace

QString ProgramFolderHint(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const QString perUser = QDir::cleanPath(PerUserFolder());
    const bool executableDir =
        clean == QDir::cleanPath(QCoreApplication::applicationDirPath());
    if (clean != perUser && !(executableDir && !Writable(clean))) return {};
    return QStringLiteral("; set XDG_CONFIG_HOME to a folder this user may write "
                          "(the program then keeps its files in $XDG_CONFIG_HOME/rovazaviv, "
                          "now %1)")
        .arg(perUser);
}

QString ProgramFolder(const QString& executableDir) {
    if (Writable(executableDir)) return executableDir;
    const QString perUser = PerUserFolder();
    if (!QDir().mkpath(perUser)) return executableDir;
    return perUser;
}

}  // namespace app
