// The HTML report and the Changes page over real scans: the batch program's page
// beside its text report holds every count the text report gives, the project's runs
// from the run history and the changed wells of its change file; without the key the
// run writes no page and its other outputs are the same. The window's Changes page
// after a scan: its place after the Report page, the counts, a selected well's values
// before and after, and its button that saves the page.
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTreeWidget>

#include <filesystem>
#include <map>

#include "changes_page.h"
#include "gui_fixture.h"
#include "program_copy.h"
#include "html_check.h"
#include "html_report.h"
#include "html_run.h"
#include "sample_project.h"

namespace guitest {
namespace {

// Each project's closing summary in a text report: "PROJECT: <ini>" then, after the
// scans, the lines "   CASING     = 12" (name padded to 10, then "= ").
std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> ReportCounts(
    const QStringList& lines) {
    static const QRegularExpression summary(QStringLiteral("^   (.{10}) = (\\d+)$"));
    std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>> projects;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("PROJECT: "))) {
            projects.push_back({line.mid(9), {}});
            continue;
        }
        const QRegularExpressionMatch m = summary.match(line);
        if (m.hasMatch() && !projects.empty())
            projects.back().second.emplace_back(m.captured(1).trimmed(), m.captured(2));
    }
    return projects;
}

// The counts tables of a page, one per project: name -> count.
std::vector<std::vector<std::pair<QString, QString>>> PageCounts(const htmltest::Page& page) {
    std::vector<std::vector<std::pair<QString, QString>>> projects;
    for (const htmltest::Table& t : page.tables) {
        if (t.cls != QLatin1String("counts")) continue;
        projects.emplace_back();
        for (std::size_t i = 1; i < t.rows.size(); ++i)
            projects.back().emplace_back(t.rows[i].value(0), t.rows[i].value(1));
    }
    return projects;
}

std::string SampleProject(const QString& dir, const char* name, int wells, std::uint64_t seed) {
    sample::Options o;
    o.dir = std::filesystem::path(dir.toStdString());
    o.name = name;
    o.wells = wells;
    o.seed = seed;
    o.days = 7;
    o.changedShare = 0.4;
    o.today = sample::SerialDay(2026, 3, 10);
    return sample::BuildSampleProject(o).iniPath.string();
}

class HtmlBatch : public guitest::ProgramCopy {
  protected:
    QString errText;
    int Run(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "en_US");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tmp.path());
        process.start(exe, arguments);
        EXPECT_TRUE(process.waitForStarted(20000));
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the batch run did not end";
            return -1;
        }
        errText = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitCode();
    }
    QString CommandFile(const QString& name, const QString& reportDir, const QByteArray& extra) {
        QDir().mkpath(reportDir);
        const QString file = Path(name);
        WriteFile(file, "[SETTINGS]\r\nREPORTDIR=" + reportDir.toUtf8() +
                            "\r\nPROJLIST=" + Path("projects.lst").toUtf8() +
                            "\r\nFROMDATE=3/3/2026\r\nTHRUDATE=3/10/2026\r\nSORTRECS=1\r\n"
                            "TIMESTAMP=0\r\nWRITEKWDFILE=1\r\nHISTORYFILE=" +
                            Path("history.db").toUtf8() + "\r\n" + extra);
        return file;
    }
};

TEST_F(HtmlBatch, PageBesideTheReportHoldsEveryCountOfTheTextReport) {
    const std::string north = SampleProject(Path("p"), "north", 60, 3);
    const std::string south = SampleProject(Path("p"), "south", 40, 4);
    WriteFile(Path("projects.lst"), QByteArray::fromStdString(north + "\r\n" + south + "\r\n"));
    const QString on = CommandFile("on.ini", Path("rep-on"), "HTMLREPORT=1\r\n");
    // two nights, so that the history chart has two runs of each project
    ASSERT_EQ(Run({"on.ini"}), 0) << errText.toStdString();
    QFile::remove(Path("rep-on/RovazAvivChanges.TXT"));
    ASSERT_EQ(Run({"--html", "named.html", "on.ini"}), 0) << errText.toStdString();

    const QStringList text =
        QString::fromUtf8(ReadFile(Path("rep-on/RovazAvivChanges.TXT"))).split("\r\n");
    const QByteArray html = ReadFile(Path("rep-on/RovazAvivChanges.html"));
    ASSERT_FALSE(html.isEmpty()) << "no page beside the report";
    EXPECT_EQ(ReadFile(Path("named.html")), html);  // --html: the same page where it names
    const htmltest::Page page = htmltest::ReadPage(html);
    ASSERT_TRUE(page.wellFormed) << page.error.toStdString();
    EXPECT_TRUE(page.unexpected.isEmpty()) << page.unexpected.join(", ").toStdString();

    const auto reportCounts = ReportCounts(text);
    const auto pageCounts = PageCounts(page);
    ASSERT_EQ(reportCounts.size(), 2u);
    ASSERT_EQ(pageCounts.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(page.text.contains("Project: " + reportCounts[i].first));
        ASSERT_EQ(reportCounts[i].second.size(), 15u);
        EXPECT_EQ(pageCounts[i], reportCounts[i].second) << reportCounts[i].first.toStdString();
    }
    EXPECT_TRUE(page.text.contains("Text report " + Path("rep-on/RovazAvivChanges.TXT")));
    // the history chart of each project: two runs
    EXPECT_EQ(page.classes.value("chart history"), 2);
    EXPECT_TRUE(page.text.contains("2 runs, "));
    // the changed wells of each project: those of its change file
    for (const auto& [ini, skip] : {std::pair{north, 0}, std::pair{south, 1}}) {
        const std::string changeFile =
            (std::filesystem::path(ini).parent_path() /
             std::filesystem::path(ini).stem() / "RovazAvivChanges.txt").string();
        std::vector<report::HtmlWell> wells;
        std::int64_t count = 0, records = 0;
        std::string error;
        ASSERT_TRUE(app::ReadChangedWells(changeFile, 100000, &wells, &count, &records, &error))
            << error;
        ASSERT_GT(count, 0);
        const htmltest::Table* listed = htmltest::FindTable(page, "wells", skip);
        ASSERT_NE(listed, nullptr);
        ASSERT_EQ(listed->rows.size(), wells.size() + 1);
        EXPECT_EQ(listed->rows[1].value(0), QString::number(wells[0].wsn));
        EXPECT_TRUE(page.text.contains(QStringLiteral("Changed wells (%1)").arg(count)));
    }

    // Without the key: no page, and the change files and well data files are the same.
    std::map<std::string, QByteArray> withPage;
    for (const std::string& ini : {north, south})
        for (const char* f : {"RovazAvivChanges.txt", "RovazAvivChanges.kov"}) {
            const auto path = std::filesystem::path(ini).parent_path() /
                              std::filesystem::path(ini).stem() / f;
            withPage[path.string()] = ReadFile(QString::fromStdString(path.string()));
        }
    CommandFile("off.ini", Path("rep-off"), "");
    ASSERT_EQ(Run({"off.ini"}), 0) << errText.toStdString();
    EXPECT_EQ(QDir(Path("rep-off")).entryList(QDir::Files), QStringList{"RovazAvivChanges.TXT"});
    for (const auto& [path, bytes] : withPage) {
        QByteArray now = ReadFile(QString::fromStdString(path));
        if (path.ends_with(".kov")) {  // the header names the moment it was written
            now = now.mid(now.indexOf("\nVERSION,"));
            EXPECT_EQ(now, bytes.mid(bytes.indexOf("\nVERSION,"))) << path;
        } else {
            EXPECT_EQ(now, bytes) << path;
        }
    }
}

// A page that cannot be written: the report is still saved, standard error names the
// page and the run ends with status 2.
TEST_F(HtmlBatch, PageThatCannotBeWrittenFailsTheRun) {
    const std::string north = SampleProject(Path("p"), "north", 10, 3);
    WriteFile(Path("projects.lst"), QByteArray::fromStdString(north + "\r\n"));
    CommandFile("on.ini", Path("rep"), "");
    EXPECT_EQ(Run({"--html", "missing/dir/out.html", "on.ini"}), 2);
    EXPECT_TRUE(QFile::exists(Path("rep/RovazAvivChanges.TXT")));
    EXPECT_TRUE(errText.contains("Unable to write the HTML report " + Path("missing/dir/out.html")))
        << errText.toStdString();
}

// A run that could not happen: the page --html names holds the run's failure.
TEST_F(HtmlBatch, RunThatCouldNotHappenStillGivesItsPage) {
    EXPECT_EQ(Run({"--html", "out.html", "missing.ini"}), 2);
    const htmltest::Page page = htmltest::ReadPage(ReadFile(Path("out.html")));
    ASSERT_TRUE(page.wellFormed) << page.error.toStdString();
    EXPECT_TRUE(page.text.contains("Command File NOT FOUND")) << page.text.toStdString();
    EXPECT_TRUE(page.text.contains("Command file " + Path("missing.ini")));
    EXPECT_EQ(page.classes.value("project"), 0);
}

// ---------------------------------------------------------------------------
// The Changes page

class ChangesPageTest : public WindowTest {
  protected:
    // The window's settings from a command file: one project, the last week, well
    // images kept (WHATCHANGED), the well data file as asked.
    void LoadSettings(const std::string& ini, bool wellDataFile) {
        WriteFile(Path("changes.ini"),
                  "[SETTINGS]\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" +
                      QByteArray::fromStdString(ini) +
                      "\r\nFROMDATE=2026-03-03\r\nTHRUDATE=2026-03-10\r\nSORTRECS=1\r\n"
                      "WHATCHANGED=1\r\nWRITEKWDFILE=" + (wellDataFile ? "1" : "0") + "\r\n");
        ASSERT_EQ(window->LoadINI(Path("changes.ini")), app::TMainForm1::LoadOutcome::Loaded);
        ASSERT_EQ(W<QCheckBox>("ckKwdFile")->isChecked(), wellDataFile);
    }
    // Well images as the image store would give them: each well of the change file
    // beside the store, with a changed casing depth and a top with no stored image.
    static bool FakeImages(const std::string& imagesFile,
                           const std::function<bool(const changes::WellChange&)>& fn,
                           std::string* error) {
        const std::string changeFile =
            (std::filesystem::path(imagesFile).parent_path() / "RovazAvivChanges.txt").string();
        std::vector<report::HtmlWell> wells;
        std::int64_t count = 0, records = 0;
        if (!app::ReadChangedWells(changeFile, 1000000, &wells, &count, &records, error))
            return false;
        for (const report::HtmlWell& w : wells) {
            changes::WellChange c;
            c.wsn = w.wsn;
            c.wellId = "UWI-" + std::to_string(w.wsn);
            changes::SectionChange casing;
            casing.keyword = "CASING";
            changes::RowChange row;
            row.beforeRow = row.afterRow = 2;
            row.fields = {{"depth", "1500", std::to_string(1500 + w.wsn)}, {"grade", "J-55", "N\xff"}};
            casing.rows.push_back(row);
            changes::SectionChange top;
            top.keyword = "FMTOP";
            top.item = "TOP A";
            top.kind = changes::SectionChange::Kind::NoImage;
            changes::RowChange added;
            added.kind = changes::RowChange::Kind::Added;
            added.afterRow = 1;
            added.after = "FMTOP,\"TOP A\",1234";
            top.rows.push_back(added);
            c.sections = {casing, top};
            if (!fn(c)) break;
        }
        return true;
    }
};

TEST_F(ChangesPageTest, ShowsTheLastScanAndTheSelectedWellsValuesAndSavesThePage) {
    const std::string ini = SampleProject(tmp.path(), "west", 30, 9);
    app::AppEnvironment env = Env();
    env.lastChanges = &ChangesPageTest::FakeImages;
    window = std::make_unique<app::TMainForm1>(env);
    window->RunLog().SetEventInterval(0);
    auto* pages = W<QTabWidget>("PageControl1");
    auto* page = W<app::ChangesPage>("TabChanges");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(pages->indexOf(page), pages->indexOf(W<QWidget>("TabSheet3")) + 1);
    EXPECT_EQ(pages->tabText(pages->indexOf(page)), "Changes");
    auto* save = W<QPushButton>("btnSaveHtml");
    EXPECT_FALSE(save->isEnabled());  // nothing scanned yet

    LoadSettings(ini, true);
    confirm->answers = {1};
    W<QPushButton>("btnScan")->click();
    ASSERT_FALSE(window->IsRunning());

    // the counts the report's summary gives
    const auto reportCounts = ReportCounts(window->ReportLines());
    ASSERT_EQ(reportCounts.size(), 1u);
    const report::HtmlRun& run = page->Run();
    ASSERT_EQ(run.projects.size(), 1u);
    std::vector<std::pair<QString, QString>> shown;
    for (const report::HtmlTypeCount& c : run.projects[0].counts)
        shown.emplace_back(QString::fromStdString(c.name), QString::number(c.count));
    EXPECT_EQ(shown, reportCounts[0].second);
    EXPECT_TRUE(save->isEnabled());
    // the chart is drawn with the counts' bars
    pages->setCurrentWidget(page);
    window->resize(900, 700);
    window->show();
    QApplication::processEvents();
    const QImage chart = W<QWidget>("changesChart")->grab().toImage();
    int barPixels = 0;
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x)
            barPixels += chart.pixelColor(x, y) == QColor(QLatin1String(report::kBarColour));
    EXPECT_GT(barPixels, 200);

    // the changed wells: those of the change file
    auto* wells = W<QTreeWidget>("changedWells");
    const auto& listed = run.projects[0].wells;
    ASSERT_GT(listed.size(), 1u);
    ASSERT_EQ(wells->topLevelItemCount(), static_cast<int>(listed.size()));
    EXPECT_TRUE(W<QLabel>("changesSummary")->text().startsWith(
        QStringLiteral("%1 changed wells").arg(listed.size())));

    // selecting a well shows its values before and after
    QTreeWidgetItem* second = wells->topLevelItem(1);
    EXPECT_EQ(second->text(1), QString::number(listed[1].wsn));
    EXPECT_EQ(second->text(2), QStringLiteral("UWI-%1").arg(listed[1].wsn));
    wells->setCurrentItem(second);
    auto* values = W<QTreeWidget>("wellValues");
    ASSERT_EQ(values->topLevelItemCount(), 4);  // two fields, the top's note and its row
    const QStringList depth = {values->topLevelItem(0)->text(0), values->topLevelItem(0)->text(1),
                               values->topLevelItem(0)->text(2), values->topLevelItem(0)->text(3),
                               values->topLevelItem(0)->text(4)};
    EXPECT_EQ(depth, QStringList({"CASING", "2", "depth", "1500",
                                  QString::number(1500 + listed[1].wsn)}));
    EXPECT_EQ(values->topLevelItem(1)->text(4), QString::fromUtf8("N\xEF\xBF\xBD [bytes 4e ff]"));
    EXPECT_EQ(values->topLevelItem(3)->text(2), "added");
    EXPECT_EQ(values->topLevelItem(3)->text(4), "FMTOP,\"TOP A\",1234");
    if (const char* dir = std::getenv("ROVAZ_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0')
        page->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath("changes-page.png"));

    // the button saves the page
    const QString saved = Path("saved.html");
    dialogs->nextFiles = {{saved}};
    save->click();
    ASSERT_FALSE(dialogs->requests.empty()) << "the button asked for no file";
    ASSERT_EQ(dialogs->requests.back().title, "Save HTML Report");
    const htmltest::Page html = htmltest::ReadPage(ReadFile(saved));
    ASSERT_TRUE(html.wellFormed) << html.error.toStdString();
    const auto pageCounts = PageCounts(html);
    ASSERT_EQ(pageCounts.size(), 1u);
    EXPECT_EQ(pageCounts[0], reportCounts[0].second);
    EXPECT_EQ(html.elements.value("details"), static_cast<int>(listed.size()));
    EXPECT_TRUE(html.text.contains(QStringLiteral("UWI-%1").arg(listed[1].wsn)));

    // HTMLREPORT on: the report save button also saves the page beside the report
    W<QCheckBox>("ckHtmlReport")->setChecked(true);
    dialogs->nextFiles = {{Path("night.txt")}};
    W<QAbstractButton>("sbSaveRpt")->click();
    EXPECT_TRUE(QFile::exists(Path("night.txt")));
    EXPECT_TRUE(htmltest::ReadPage(ReadFile(Path("night.html"))).text.contains(
        "Text report " + Path("night.txt")));
}

// Without a well data file tonight the images hold an earlier run's changes: the page
// lists the wells and says the values are off.
TEST_F(ChangesPageTest, NoWellDataFileNoValues) {
    const std::string ini = SampleProject(tmp.path(), "east", 20, 2);
    app::AppEnvironment env = Env();
    env.lastChanges = &ChangesPageTest::FakeImages;
    window = std::make_unique<app::TMainForm1>(env);
    window->RunLog().SetEventInterval(0);
    LoadSettings(ini, false);
    confirm->answers = {1};
    W<QPushButton>("btnScan")->click();
    auto* wells = W<QTreeWidget>("changedWells");
    ASSERT_GT(wells->topLevelItemCount(), 0);
    wells->setCurrentItem(wells->topLevelItem(0));
    EXPECT_EQ(W<QTreeWidget>("wellValues")->topLevelItemCount(), 0);
    EXPECT_TRUE(W<QLabel>("wellValuesNote")->text().startsWith("Well images are off"));
}

}  // namespace
}  // namespace guitest
