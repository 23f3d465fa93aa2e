#include "history_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "byte_names.h"
#include "history_run.h"
#include "ini_profile.h"

namespace app {
namespace {

QString Text(const std::string& bytes) {
    return TextFromBytes(bytes);
}

QJsonValue DayOrNull(double value) {
    return value == 0 ? QJsonValue() : QJsonValue(QString::fromLatin1(history::FormatDay(value).c_str()));
}

QString Absolute(const QString& path) {
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

}  // namespace

QByteArray HistoryJson(const std::vector<history::RunRow>& rows) {
    QJsonArray runs;
    for (const history::RunRow& r : rows) {
        QJsonObject run;
        run.insert(QStringLiteral("command_file"), Text(r.commandFile));
        run.insert(QStringLiteral("started"), QString::fromLatin1(history::FormatMoment(r.started).c_str()));
        run.insert(QStringLiteral("finished"), QString::fromLatin1(history::FormatMoment(r.finished).c_str()));
        run.insert(QStringLiteral("exit_status"), r.exitStatus);
        run.insert(QStringLiteral("since_last_run"), r.sinceLastRun);
        run.insert(QStringLiteral("from"), DayOrNull(r.requestedFrom));
        run.insert(QStringLiteral("thru"), DayOrNull(r.requestedThru));
        run.insert(QStringLiteral("options"), Text(r.options));
        run.insert(QStringLiteral("records"), r.Records());
        run.insert(QStringLiteral("errors"), r.Errors());
        QJsonArray projects;
        for (const history::ProjectRun& p : r.projects) {
            QJsonObject project;
            project.insert(QStringLiteral("ini"), Text(p.projectIni));
            project.insert(QStringLiteral("wsn_list"), p.wsnList.empty() ? QJsonValue() : QJsonValue(Text(p.wsnList)));
            project.insert(QStringLiteral("from"), DayOrNull(p.scanFrom));
            project.insert(QStringLiteral("thru"), DayOrNull(p.scanThru));
            project.insert(QStringLiteral("opened"), p.opened);
            project.insert(QStringLiteral("change_records"), p.changeRecords);
            project.insert(QStringLiteral("kov_wells"), p.kovWells);
            project.insert(QStringLiteral("snapshot_began"),
                           p.snapshotBegan == 0 ? QJsonValue()
                                                : QJsonValue(QString::fromLatin1(history::FormatMoment(p.snapshotBegan).c_str())));
            QJsonObject counts;
            for (const auto& [code, n] : p.counts)
                counts.insert(QString::number(code), n);
            project.insert(QStringLiteral("counts"), counts);
            QJsonArray good;
            for (std::int32_t code : p.goodTypes)
                good.append(code);
            project.insert(QStringLiteral("good_types"), good);
            QJsonArray errors;
            for (const std::string& e : p.errors)
                errors.append(Text(e));
            project.insert(QStringLiteral("errors"), errors);
            QJsonArray outputs;
            for (const std::string& o : p.outputs)
                outputs.append(Text(o));
            project.insert(QStringLiteral("outputs"), outputs);
            projects.append(project);
        }
        run.insert(QStringLiteral("projects"), projects);
        runs.append(run);
    }
    QJsonObject doc;
    doc.insert(QStringLiteral("runs"), runs);
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

int RunHistoryCommand(const CommandLine& line, const QString& programDir) {
    QString file = line.historyFile.isEmpty() ? QString() : Absolute(line.historyFile);
    QString commandFile;
    if (line.action == CommandLine::Action::ResetMark) {
        commandFile = Absolute(line.commandFile);
        if (file.isEmpty()) {
            // The command file's own HISTORYFILE, as its runs use it.
            const auto key = ini::ReadProfileString(FsPathFromText(commandFile), "SETTINGS", kKeyHistoryFile);
            file = HistoryFilePath(key ? TextFromBytes(*key) : QString(), programDir);
        }
    } else if (file.isEmpty()) {
        file = HistoryFilePath(QString(), programDir);
    }
    std::string error;
    if (line.action != CommandLine::Action::ResetMark && !QFileInfo::exists(file)) {
        std::fprintf(stderr, "rovazaviv: no run history at %s\n", BytesFromText(file).c_str());
        return 2;
    }
    auto store = history::Store::Open(BytesFromText(file), &error);
    if (!store) {
        std::fprintf(stderr, "rovazaviv: the run history %s cannot be read (%s)\n",
                     BytesFromText(file).c_str(), error.c_str());
        return 2;
    }
    if (line.action == CommandLine::Action::ResetMark) {
        const std::string project = line.resetProject.isEmpty() ? std::string() : BytesFromText(Absolute(line.resetProject));
        int removed = 0;
        if (!store->ResetMarks(BytesFromText(commandFile), project, &removed, &error)) {
            std::fprintf(stderr, "rovazaviv: the run history %s cannot be written (%s)\n",
                         BytesFromText(file).c_str(), error.c_str());
            return 2;
        }
        std::fprintf(stdout, "%d marks forgotten for %s%s%s\n", removed, BytesFromText(commandFile).c_str(),
                     project.empty() ? "" : ", project ", project.c_str());
        return 0;
    }
    std::vector<history::RunRow> rows;
    if (!store->LastRuns(line.historyCount, &rows, &error)) {
        std::fprintf(stderr, "rovazaviv: the run history %s cannot be read (%s)\n",
                     BytesFromText(file).c_str(), error.c_str());
        return 2;
    }
    if (line.action == CommandLine::Action::HistoryJson) {
        const QByteArray json = HistoryJson(rows);
        std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
    } else {
        std::fputs(history::HistoryTable(rows).c_str(), stdout);
    }
    return 0;
}

}  // namespace app
