#include "run_summary.h"

#include <QJsonDocument>
#include <cstdlib>

#include "version.h"

namespace app {
namespace {

// Names are bytes; a byte that is not part of valid UTF-8 becomes U+FFFD.
QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QJsonValue TextOrNull(const std::string& bytes) {
    return bytes.empty() ? QJsonValue() : QJsonValue(Text(bytes));
}

}  // namespace

QJsonObject ProjectSummary(const std::string& projectIniFile, const scan::ScanContext& ctx,
                           const scan::ScanOptionSet& options) {
    QJsonObject counts;
    for (const auto& [name, count] : scan::SummaryCounts(ctx, options))
        counts.insert(QString::fromLatin1(name.c_str()), count);
    QJsonArray errors;
    for (const std::string& e : ctx.ProjectErrors)
        errors.append(Text(e));
    // The selected data types whose scan did not run or did not run to its end (a
    // database error, ABORT, a project that did not open): their counts are short.
    QJsonArray incomplete;
    for (const auto& [code, name] : scan::SummaryNames(options))
        if (!ctx.TypesFinished[static_cast<std::size_t>(code)])
            incomplete.append(QString::fromLatin1(name.c_str()));
    QJsonObject project;
    project.insert(QStringLiteral("ini"), Text(projectIniFile));
    project.insert(QStringLiteral("opened"), ctx.ProjectOpened);
    project.insert(QStringLiteral("wells_scanned"), ctx.WellsScanned);
    project.insert(QStringLiteral("counts"), counts);
    project.insert(QStringLiteral("incomplete"), incomplete);
    project.insert(QStringLiteral("errors"), errors);
    project.insert(QStringLiteral("change_file"),
                   ctx.ProjectOpened ? TextOrNull(ctx.ChangeFileName) : QJsonValue());
    project.insert(QStringLiteral("change_records"), ctx.ChangeCount);
    project.insert(QStringLiteral("kov_file"), TextOrNull(ctx.WellDataFile));
    project.insert(QStringLiteral("kov_wells"), ctx.WellDataFileWells);
    return project;
}

QString IsoWithOffset(const QDateTime& moment) {
    // The offset is always written out, "+00:00" included, never as "Z".
    const int offset = moment.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) +
           QLatin1Char(offset < 0 ? '-' : '+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray RunSummaryJson(const RunSummary& run) {
    QJsonObject doc;
    doc.insert(QStringLiteral("program"), QStringLiteral("rovazaviv"));
    doc.insert(QStringLiteral("version"), QStringLiteral(ROVAZ_VERSION));
    doc.insert(QStringLiteral("command_file"), run.commandFile);
    doc.insert(QStringLiteral("started"), IsoWithOffset(run.started));
    doc.insert(QStringLiteral("finished"), IsoWithOffset(run.finished));
    doc.insert(QStringLiteral("from"),
               run.from.isValid() ? QJsonValue(run.from.toString(Qt::ISODate)) : QJsonValue());
    doc.insert(QStringLiteral("thru"),
               run.thru.isValid() ? QJsonValue(run.thru.toString(Qt::ISODate)) : QJsonValue());
    doc.insert(QStringLiteral("projects"), run.projects);
    doc.insert(QStringLiteral("errors"), run.errors);
    doc.insert(QStringLiteral("report_file"),
               run.reportFile.isEmpty() ? QJsonValue() : QJsonValue(run.reportFile));
    doc.insert(QStringLiteral("error_count"), run.errorCount);
    doc.insert(QStringLiteral("exit_status"), run.exitStatus);
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

}  // namespace app
