#include "report_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool CreateReportFile(const QString& name, const QStringList& lines, QString* saved) {
    const QFileInfo info(name);
    const QDir dir = info.absoluteDir();
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QByteArray bytes = ReportBytes(lines);
    for (int n = 1; n < 10000; ++n) {
        const QString fileName =
            n == 1 ? base + suffix : QStringLiteral("%1-%2%3").arg(base).arg(n).arg(suffix);
        if (NameTaken(dir, fileName)) continue;
        QFile file(dir.filePath(fileName));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists()) continue;  // taken in the meantime
            return false;
        }
        const bool ok = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        if (!ok) {
            file.remove();
            return false;
        }
        if (saved) *saved = file.fileName();
        return true;
    }
    return false;
}

bool WriteReportLines(const QString& path, const QStringList& lines) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = ReportBytes(lines);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace app
