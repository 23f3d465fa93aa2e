// The HTML report opened where users open it: headless Chromium from the system's
// packages takes a screenshot of a generated page, which must not be blank and must
// show the charts (their bar colours in the pixels). Skipped, saying so, only where
// Chromium is not installed.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>

#include "html_report.h"

namespace {

QString Chromium() {
    for (const char* name : {"chromium", "chromium-browser"}) {
        const QString path = QStandardPaths::findExecutable(QLatin1String(name));
        if (!path.isEmpty()) return path;
    }
    return {};
}

report::HtmlRun SampleRun() {
    report::HtmlRun run;
    run.commandFile = "/srv/kovra/nightly.ini";
    run.started = "2026-03-10 03:00";
    run.finished = "2026-03-10 03:04";
    run.from = "2026-03-09";
    run.thru = "2026-03-10";
    run.errorCount = 1;
    report::HtmlProject p;
    p.ini = "/srv/kovra/north.ini";
    p.opened = true;
    p.wellsScanned = 1200;
    const char* names[] = {"WELL HDRS", "LOCATIONS", "CASING", "FM TOPS", "LOGS"};
    for (int i = 0; i < 5; ++i)
        p.counts.push_back({10 + i, names[i], 10 + 7 * i, true});
    p.changeRecords = 120;
    p.changeFile = "/srv/kovra/north/RovazAvivChanges.txt";
    for (int i = 0; i < 30; ++i)
        p.history.push_back({QStringLiteral("2026-02-%1 03:00").arg(i % 28 + 1, 2, 10, QLatin1Char('0')).toStdString(),
                             40 + (i * 37) % 90, i % 9 == 4 ? 1 : 0});
    for (int wsn = 100; wsn < 110; ++wsn)
        p.wells.push_back({wsn, {"CASING", "FM TOPS"}});
    p.changedWellCount = 10;
    p.errors = {"Database Error: north is locked"};
    p.imagesOn = true;
    changes::WellChange w;
    w.wsn = 100;
    w.wellId = "42-001-00100";
    changes::SectionChange casing;
    casing.keyword = "CASING";
    changes::RowChange row;
    row.beforeRow = row.afterRow = 2;
    row.fields = {{"depth", "1500", "1520"}, {"grade", "J-55", "N-80"}};
    casing.rows.push_back(row);
    w.sections.push_back(casing);
    p.wellChanges.push_back(w);
    run.projects.push_back(p);
    return run;
}

// Pixels within a small distance of a colour (a browser may round a channel).
int PixelsNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qRed(line[x]) - colour.red()) <= 3 &&
                std::abs(qGreen(line[x]) - colour.green()) <= 3 &&
                std::abs(qBlue(line[x]) - colour.blue()) <= 3)
                ++n;
    }
    return n;
}

TEST(HtmlBrowser, HeadlessChromiumShowsThePageAndItsCharts) {
    const QString chromium = Chromium();
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it): the page "
                        "was not opened in a browser";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString page = tmp.filePath("report.html");
    const QString png = tmp.filePath("report.png");
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(report::HtmlReport(SampleRun())));
    }
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                             "--no-first-run", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync",
                             "--user-data-dir=" + tmp.filePath("profile"),
                             "--screenshot=" + png, "--window-size=1200,1600",
                             "file://" + page});
    ASSERT_TRUE(browser.waitForStarted(10000));
    if (!browser.waitForFinished(60000)) {
        browser.kill();
        browser.waitForFinished(5000);
        FAIL() << "chromium did not finish within 60 s";
    }
    const QByteArray output = browser.readAll();
    QImage image(png);
    ASSERT_FALSE(image.isNull()) << "no screenshot; chromium said:\n" << output.toStdString();
    image = image.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.width(), 1200);
    // not blank: many colours (text, rules, bars), not a page of one background
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20);
    // the charts: the bars of the per-type chart and the runs of the history chart
    EXPECT_GT(PixelsNear(image, QColor(QLatin1String(report::kBarColour))), 2000);
    EXPECT_GT(PixelsNear(image, QColor(QLatin1String(report::kHistoryColour))), 1000);
    EXPECT_GT(PixelsNear(image, QColor(QLatin1String(report::kHistoryErrorColour))), 50);
    // The screenshot for a person to look at, where one is asked for.
    if (const char* dir = std::getenv("ROVAZ_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
        const QString kept = QDir(QString::fromLocal8Bit(dir)).filePath("html-report-chromium.png");
        QFile::remove(kept);
        QFile::copy(png, kept);
    }
}

}  // namespace
