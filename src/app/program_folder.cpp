#include "program_folder.h"

#include <unistd.h>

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

QString ProgramFolder(const QString& executableDir) {
    if (!executableDir.isEmpty() &&
        ::access(QFile::encodeName(executableDir).constData(), W_OK | X_OK) == 0)
        return executableDir;
    const QString perUser = PerUserFolder();
    if (!QDir().mkpath(perUser)) return executableDir;
    return perUser;
}

}  // namespace app
