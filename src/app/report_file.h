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
// counts) is taken, "-2", "-3", ... goes before the extension. *saved receives the name
// used. False when no file could be created or written.
bool CreateReportFile(const QString& name, const QStringList& lines, QString* saved);

// Writes the lines to path, replacing any file of that name. False on failure.
bool WriteReportLines(const QString& path, const QStringList& lines);

}  // namespace app
