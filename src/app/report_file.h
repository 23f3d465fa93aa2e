// Report files: the run log's lines written as text with CR LF line ends.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace app {

// dir + "/RovazAvivChanges.TXT", or with the time stamp "_YYYYMMDDHHNNSS" before
// the extension.
QString MakeReportFileName(const QString& dir, bool timeStamp, const QDateTime& when);

// Writes a new report file under name. It never takes the place of another file: when
// the name (compared without regard to case, so a change file "RovazAvivChanges.txt"
// counts) is taken, "-2", "-3", ... goes before the extension. The file is written
// whole before it appears under its name (output_file.h). *saved receives the name
// used. False when no file could be created or written; *reason then says why.
bool CreateReportFile(const QString& name, const QStringList& lines, QString* saved,
                      QString* reason = nullptr);

// Writes the lines to path as a new file that replaces any file of that name only
// when it was written whole. False on failure, with the reason in *reason.
bool WriteReportLines(const QString& path, const QStringList& lines, QString* reason = nullptr);

}  // namespace app
