#include "report_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace app {

bool HasEqualAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal first = metrics.horizontalAdvance(QLatin1Char(' '));
    if (first <= 0) return false;
    for (char c = '!'; c <= '~'; ++c)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(c)), first)) return false;
    return true;
}

QFont ReportFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (HasEqualAdvances(system)) return system;
    // Families that say they are fixed pitch first, then those whose names say
    // monospace; the advances decide.
    QStringList candidates;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families)
        if (QFontDatabase::isFixedPitch(family)) candidates << family;
    for (const QString& family : families)
        if (!candidates.contains(family) &&
            (family.contains(QLatin1String("Mono"), Qt::CaseInsensitive) ||
             family.contains(QLatin1String("Courier"), Qt::CaseInsensitive) ||
             family.contains(QLatin1String("Console"), Qt::CaseInsensitive)))
            candidates << family;
    for (const QString& family : candidates) {
        QFont font(family, system.pointSize());
        font.setStyleHint(QFont::TypeWriter);
        if (HasEqualAdvances(font)) return font;
    }
    return system;
}

}  // namespace app
