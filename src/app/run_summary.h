// The machine-readable summary of a batch run (--summary-json): one JSON document a
// monitoring system reads instead of the text report.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <string>

#include "scan_context.h"

namespace app {

// One project of the run, from the scan context right after its ScanProject.
QJsonObject ProjectSummary(const std::string& projectIniFile, const scan::ScanContext& ctx,
                           const scan::ScanOptionSet& options);

struct RunSummary {
    QString commandFile;
    QDateTime started;
    QDateTime finished;
    QDate from;
    QDate thru;
    QJsonArray projects;
    // The failures of the run outside its projects (the command file, the report
    // folder, the default project list, the report file), as standard error tells them.
    QJsonArray errors;
    QString reportFile;  // the report as saved; empty when it was not
    int errorCount = 0;
    int exitStatus = 0;
};

// The whole document, UTF-8, with the program's name and version.
QByteArray RunSummaryJson(const RunSummary& run);

// A date and time in ISO 8601 with the local offset ("2026-12-14T02:30:05+01:00").
QString IsoWithOffset(const QDateTime& moment);

}  // namespace app
