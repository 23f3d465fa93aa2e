// The program's folder: where the default command file, the default project list,
// the default report folder and a run's current folder live. That is the folder of
// the executable, as long as the user may write there; an installed program (in
// /usr/bin) keeps them in the per-user folder $XDG_CONFIG_HOME/rovazaviv instead
// (~/.config/rovazaviv when XDG_CONFIG_HOME is not set).
#pragma once

#include <QString>

namespace app {

// executableDir when writable; otherwise the per-user folder, created when missing.
// Empty when neither can be used.
QString ProgramFolder(const QString& executableDir);

// The per-user folder (not created).
QString PerUserFolder();

// What to add to the message of a file that could not be written in folder: when the
// folder is the per-user folder, or the executable's folder that this user may not
// write (the per-user folder could not be made), "; set XDG_CONFIG_HOME to a folder
// this user may write" and where the program would then keep its files (a service
// account without a writable home needs it). Empty for any other folder.
QString ProgramFolderHint(const QString& folder);

}  // namespace app
