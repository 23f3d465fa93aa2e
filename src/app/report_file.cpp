#include "report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>

#include "output_file.h"

#include "byte_names.h"
#include "scan_context.h"

namespace app {
namespace {

QByteArray ReportBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        // file names in the lines go back to their own bytes (byte_names.h)
        const std::string lineBytes = BytesFromText(line);
        bytes.append(lineBytes.data(), static_cast<qsizetype>(lineBytes.size()));
        bytes.append("\r\n");
    }
    return bytes;
}

bool NameTaken(const QDir& dir, const QString& fileName) {
    if (QFileInfo::exists(dir.filePath(fileName))) return true;
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

QString MakeReportFileName(const QString& dir, bool timeStamp, const QDateTime& when) {
    QString name = QString::fromLatin1(scan::kChangesBaseName);
    if (timeStamp) name += QLatin1Char('_') + when.toString(QStringLiteral("yyyyMMddHHmmss"));
    return QDir(dir).filePath(name + QStringLiteral(".TXT"));
}

bool CreateReportFile(const QString& name, const QStringList& lines, QString* saved,
                      QString* reason) {
    const QFileInfo info(name);
    const QDir dir = info.absoluteDir();
    files::OutputOptions options;
    options.publish = files::Publish::NewName;
    files::OutputFile out;
    std::filesystem::path published;
    const QByteArray bytes = ReportBytes(lines);
    const bool ok =
        out.Open(BytesFromText(dir.filePath(info.fileName())), options) &&
        out.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) &&
        out.Commit(&published, [&](const std::string& fileName) {
            return NameTaken(dir, TextFromBytes(fileName));
        });
    if (!ok) {
        if (reason) *reason = QString::fromLocal8Bit(out.ErrorText());
        return false;
    }
    if (saved) *saved = TextFromBytes(published.native());
    return true;
}

bool WriteReportLines(const QString& path, const QStringList& lines, QString* reason) {
    const QByteArray bytes = ReportBytes(lines);
    std::string why;
    if (files::WriteWholeFile(BytesFromText(path),
                              std::string_view(bytes.constData(), bytes.size()), {}, &why))
        return true;
    if (reason) *reason = QString::fromLocal8Bit(why);
    return false;
}

}  // namespace app
