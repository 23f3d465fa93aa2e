// The HTML report's page from a described run: well-formed, nothing fetched or run,
// every text escaped (hostile markup, quotes, bytes that are not UTF-8), the tables
// and charts holding what they were fed, the cut after 2,000 wells; and the program's
// side that feeds it: the changed wells read back from a change file, each project's
// last runs from a real run history, a change file that is not this run's.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "html_check.h"
#include "html_report.h"
#include "html_run.h"
#include "run_history.h"

namespace {

using htmltest::Page;
using htmltest::ReadPage;

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

Page Parse(const std::string& html) {
    return ReadPage(QByteArray::fromStdString(html));
}

report::HtmlProject Project(const std::string& ini,
                            std::vector<std::pair<std::string, std::int32_t>> counts) {
    report::HtmlProject p;
    p.ini = ini;
    p.opened = true;
    p.from = "2026-03-03";
    p.thru = "2026-03-10";
    std::int32_t code = 10;
    for (const auto& [name, count] : counts) {
        p.counts.push_back({code++, name, count, true});
        p.changeRecords += count;
    }
    p.changeFile = "/p/" + ini + "/RovazAvivChanges.txt";
    return p;
}

TEST(HtmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;"},
        {"plain", "plain"},
        {"\xff", fffd},                        // a byte that starts nothing
        {"x\xc0\xafy", "x" + fffd + fffd + "y"},  // overlong "/"
        {"\xed\xa0\x80", fffd + fffd + fffd},  // a surrogate
        {"\xe2\x82", fffd + fffd},             // a cut sequence
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\x01" "a\x1f", fffd + "a" + fffd},   // controls XML cannot hold
        {"\t\n\r", "\t\n\r"},
        {"\xef\xbf\xbe", fffd},                // U+FFFE
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {std::string("a\0b", 3), "a" + fffd + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report::HtmlText(c.in), c.out) << c.in;
        EXPECT_TRUE(report::IsValidUtf8(c.out));
    }
    EXPECT_FALSE(report::IsValidUtf8("\xc0\xaf"));
    EXPECT_FALSE(report::IsValidUtf8("\xed\xa0\x80"));
    EXPECT_TRUE(report::IsValidUtf8("\xf0\x9f\x98\x80"));
}

TEST(HtmlNameBeside, ReplacesTheExtensionOfTheFileName) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/r/RovazAvivChanges_20261215014704-2.TXT", "/r/RovazAvivChanges_20261215014704-2.html"},
        {"/r/RovazAvivChanges.TXT", "/r/RovazAvivChanges.html"},
        {"/r.d/report", "/r.d/report.html"},
        {"/r/.hidden", "/r/.hidden.html"},
        {"report.txt", "report.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(report::HtmlNameBeside(c.in), c.out) << c.in;
}

// Hostile texts in every place a text goes: the page still parses, holds nothing that
// loads or runs, and shows each text as text.
TEST(HtmlReport, HostileTextsStayText) {
    const std::string script = "<script>alert(1)</script>";
    const std::string quotes = "\"'><img src=x onerror=alert(2)>";
    const std::string link = "<link rel=stylesheet href=http://evil.example/a.css>";
    const std::string bad = "N\xff\xfe-80";
    const std::string cdata = "]]><!-- --><?php ?>";
    report::HtmlRun run;
    run.commandFile = "/c/" + script + ".ini";
    run.errors = {"Command " + quotes, "bytes " + bad};
    report::HtmlProject p = Project("/p/" + link + ".ini", {{"CASING", 2}, {script, 1}});
    p.errors = {"####ERROR#### " + cdata};
    p.wells = {{7, {"CASING", quotes}}};
    p.changedWellCount = 1;
    p.imagesOn = true;
    changes::WellChange w;
    w.wsn = 7;
    w.wellId = "UWI " + script;
    changes::SectionChange s;
    s.keyword = "CASING";
    s.item = quotes;
    changes::RowChange r;
    r.kind = changes::RowChange::Kind::Changed;
    r.beforeRow = r.afterRow = 2;
    r.fields = {{"grade", "J\xff", "J\xfe"}, {"depth", cdata, script}};
    s.rows.push_back(r);
    changes::RowChange added;
    added.kind = changes::RowChange::Kind::Added;
    added.afterRow = 3;
    added.after = "CASING,3," + bad;
    s.rows.push_back(added);
    w.sections.push_back(s);
    p.wellChanges.push_back(w);
    p.history = {{"2026-03-09 03:00 " + script, 4, 1}};
    run.projects.push_back(p);

    const std::string html = report::HtmlReport(run);
    EXPECT_TRUE(report::IsValidUtf8(html));
    const Page page = Parse(html);
    ASSERT_TRUE(page.wellFormed) << page.error.toStdString();
    EXPECT_TRUE(page.unexpected.isEmpty()) << page.unexpected.join(", ").toStdString();
    EXPECT_EQ(page.elements.value("script"), 0);
    EXPECT_EQ(page.elements.value("img"), 0);
    EXPECT_EQ(page.elements.value("link"), 0);
    // each text reads back as itself
    for (const std::string& t : {script, quotes, link, cdata})
        EXPECT_TRUE(page.text.contains(Q(t))) << t;
    // bytes that are not UTF-8: replaced, and values also shown as their bytes, so
    // that J\xff and J\xfe do not look alike
    EXPECT_TRUE(page.text.contains(QString::fromUtf8("N\xEF\xBF\xBD\xEF\xBF\xBD-80")));
    EXPECT_TRUE(page.text.contains("[bytes 4a ff]"));
    EXPECT_TRUE(page.text.contains("[bytes 4a fe]"));
    // the style sheet fetches nothing
    for (const char* s : {"url(", "@import", "http", "//"})
        EXPECT_FALSE(page.style.contains(QLatin1String(s))) << s;
    // the values are collapsed at first
    EXPECT_EQ(page.elements.value("details"), 1);
    EXPECT_EQ(page.detailsOpen, 0);
}

TEST(HtmlReport, TablesAndChartsHoldWhatTheyWereFed) {
    report::HtmlRun run;
    run.errorCount = 3;
    run.errors = {"Report Directory Does Not Exist: /nowhere"};
    run.projects.push_back(Project("north", {{"WELL HDRS", 5}, {"CASING", 12}, {"FM TOPS", 0}}));
    run.projects.push_back(Project("south", {{"WELL HDRS", 1}, {"LOGS", 40}}));
    run.projects[1].counts[1].finished = false;
    run.projects[1].errors = {"Database Error"};
    for (int i = 0; i < 4; ++i)
        run.projects[0].history.push_back({"2026-03-0" + std::to_string(i + 1) + " 03:00", i * 10, i == 2});
    run.projects[1].historyNote = "The run history cannot be read: locked";
    run.projects[0].wells = {{3, {"WELL HDRS"}}, {9, {"WELL HDRS", "CASING"}}};
    run.projects[0].changedWellCount = 2;

    const Page page = Parse(report::HtmlReport(run));
    ASSERT_TRUE(page.wellFormed) << page.error.toStdString();
    // the run and its errors before the first project
    const QString text = page.text;
    const qsizetype firstProject = text.indexOf("Project: north");
    ASSERT_GE(firstProject, 0);
    EXPECT_LT(text.indexOf("Report Directory Does Not Exist: /nowhere"), firstProject);
    EXPECT_LT(text.indexOf("south: Database Error"), firstProject);
    EXPECT_TRUE(text.contains("3 ERRORS Listed"));
    // each project's counts, in order, in its table
    for (int i = 0; i < 2; ++i) {
        const htmltest::Table* counts = htmltest::FindTable(page, "counts", i);
        ASSERT_NE(counts, nullptr);
        const auto& fed = run.projects[static_cast<std::size_t>(i)].counts;
        ASSERT_EQ(counts->rows.size(), fed.size() + 1);
        for (std::size_t k = 0; k < fed.size(); ++k)
            EXPECT_EQ(counts->rows[k + 1],
                      QStringList({Q(fed[k].name) + (fed[k].finished ? "" : " *"),
                                   QString::number(fed[k].count)}));
    }
    // one bar per type, one column per run; the second project has no history chart
    EXPECT_EQ(page.classes.value("chart types"), 2);
    EXPECT_EQ(page.classes.value("chart history"), 1);
    EXPECT_EQ(page.elements.value("rect"), 3 + 2 + 4);
    EXPECT_TRUE(text.contains("The run history cannot be read: locked"));
    const htmltest::Table* wells = htmltest::FindTable(page, "wells");
    ASSERT_NE(wells, nullptr);
    ASSERT_EQ(wells->rows.size(), 3u);
    EXPECT_EQ(wells->rows[2], QStringList({"9", "WELL HDRS, CASING"}));
    EXPECT_FALSE(text.contains("Values before and after"));  // images off
}

class HtmlRunFiles : public ::testing::Test {
  protected:
    QTemporaryDir tmp;
    std::string Path(const char* name) { return tmp.filePath(name).toStdString(); }
};

// A change file of 2,500 wells in shuffled order: the page lists the first 2,000 by
// WSN with their types, counts them all and says where the others are.
TEST_F(HtmlRunFiles, MoreThan2000WellsAreCutAndThePageSaysWhereTheRestIs) {
    const int wells = 2500;
    std::vector<std::pair<int, int>> records;  // wsn, code
    for (int wsn = 1; wsn <= wells; ++wsn) {
        records.emplace_back(wsn * 10, 40);                   // CASING
        if (wsn % 3 == 0) records.emplace_back(wsn * 10, 60);  // FM TOPS
    }
    std::shuffle(records.begin(), records.end(), std::mt19937(5));
    const std::string changeFile = Path("RovazAvivChanges.txt");
    {
        std::ofstream out(changeFile);
        for (const auto& [wsn, code] : records)
            out << wsn << ',' << code << ",0,0,20260310\r\n";
        out << "not a record\r\n";
    }
    report::HtmlProject p = Project("big", {{"CASING", wells}, {"FM TOPS", wells / 3}});
    std::int64_t read = 0;
    std::string error;
    ASSERT_TRUE(app::ReadChangedWells(changeFile, report::kHtmlWellLimit, &p.wells,
                                      &p.changedWellCount, &read, &error))
        << error;
    EXPECT_EQ(read, static_cast<std::int64_t>(records.size()));
    EXPECT_EQ(p.changedWellCount, wells);
    ASSERT_EQ(p.wells.size(), 2000u);
    for (std::size_t i = 0; i < p.wells.size(); ++i) {
        const int wsn = static_cast<int>(i + 1) * 10;
        ASSERT_EQ(p.wells[i].wsn, wsn);
        const std::vector<std::string> expected =
            (wsn / 10) % 3 == 0 ? std::vector<std::string>{"CASING", "FM TOPS"}
                                : std::vector<std::string>{"CASING"};
        EXPECT_EQ(p.wells[i].types, expected) << wsn;
    }
    p.diffFile = "/p/big/RovazAvivChanges.diff.txt";
    p.imagesOn = true;
    for (int wsn = 1; wsn <= wells; ++wsn) {
        changes::WellChange w;
        w.wsn = wsn * 10;
        w.removed = true;
        p.wellChanges.push_back(w);
    }
    report::HtmlRun run;
    run.changesJson = "/r/changes.json";
    run.projects.push_back(p);
    const Page page = Parse(report::HtmlReport(run));
    ASSERT_TRUE(page.wellFormed) << page.error.toStdString();
    const htmltest::Table* listed = htmltest::FindTable(page, "wells");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->rows.size(), 2001u);
    EXPECT_EQ(page.elements.value("details"), 2000);
    EXPECT_EQ(page.classes.value("note cut"), 1);
    EXPECT_TRUE(page.text.contains("The first 2000 of 2500 changed wells are listed here; the "
                                   "other 500 are in the JSON /r/changes.json and the diff file "
                                   "/p/big/RovazAvivChanges.diff.txt"))
        << page.text.toStdString().substr(0, 2000);

    // a project at the limit is not cut
    report::HtmlRun small;
    small.projects.push_back(p);
    small.projects[0].changedWellCount = 2000;
    EXPECT_EQ(Parse(report::HtmlReport(small)).classes.value("note cut"), 0);
}

// The page lists a project's wells only from this run's change file: a project whose
// database failed keeps an earlier file, and a file that does not hold this run's
// records is not read as this run's.
TEST_F(HtmlRunFiles, OnlyThisRunsChangeFileListsWells) {
    const std::string changeFile = Path("RovazAvivChanges.txt");
    {
        std::ofstream out(changeFile);
        out << "5,40,0,0,20260310\r\n6,10,0,0,20260310\r\n5,60,1,0,20260310\r\n";
    }
    scan::ScanOptionSet options{};
    options[scan::kWellHeader] = options[scan::kCasing] = options[scan::kFmTop] = true;
    const struct {
        const char* name;
        bool opened, dbFailed;
        std::int32_t count;
        std::size_t wells;
        bool note;
    } cases[] = {
        {"this run's file", true, false, 3, 2, false},
        {"an earlier file (count differs)", true, false, 5, 0, true},
        {"database failed", true, true, 3, 0, true},
        {"not opened", false, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        scan::ScanContext ctx;
        ctx.ProjectOpened = c.opened;
        ctx.DatabaseFailed = c.dbFailed;
        ctx.ChangeFileName = changeFile;
        ctx.ChangeCount = c.count;
        ctx.TypeCounts[scan::kCasing] = 1;
        const report::HtmlProject p = app::HtmlProjectOf("/p.ini", ctx, options, 46000, 46007);
        EXPECT_EQ(p.wells.size(), c.wells) << c.name;
        EXPECT_EQ(!p.wellsNote.empty(), c.note) << c.name << ": " << p.wellsNote;
        ASSERT_EQ(p.counts.size(), 3u) << c.name;
        EXPECT_EQ(p.counts[1].name, "CASING");
        EXPECT_EQ(p.counts[1].count, 1);
        if (c.wells == 2) {
            EXPECT_EQ(p.wells[0].wsn, 5);
            EXPECT_EQ(p.wells[0].types, (std::vector<std::string>{"CASING", "FM TOPS"}));
            EXPECT_EQ(p.wells[1].types, (std::vector<std::string>{"WELL HDRS"}));
        }
    }
}

// Each project's last 30 runs from a real run history, oldest first; a history that
// cannot be read is said so.
TEST_F(HtmlRunFiles, ProjectHistoryFromTheRunHistory) {
    const std::string path = Path("history.db");
    std::string error;
    {
        auto store = history::Store::Open(path, &error);
        ASSERT_TRUE(store) << error;
        for (int i = 1; i <= 35; ++i) {
            history::Run run;
            run.commandFile = "/c/nightly.ini";
            run.started = 46000 + i + 0.125;
            run.finished = run.started + 0.01;
            history::ProjectRun a;
            a.projectIni = "/p/a.ini";
            a.changeRecords = i;
            if (i % 7 == 0) a.errors = {"Database Error"};
            run.projects.push_back(a);
            if (i % 2 == 0) {
                history::ProjectRun b;
                b.projectIni = "/p/b.ini";
                b.changeRecords = 100 + i;
                run.projects.push_back(b);
            }
            ASSERT_TRUE(store->Record(run, 400, &error)) << error;
        }
    }
    report::HtmlRun run;
    run.projects = {Project("/p/a.ini", {}), Project("/p/b.ini", {}), Project("/p/c.ini", {})};
    app::AddProjectHistory(&run, path, {"/p/a.ini", "/p/b.ini", "/p/c.ini"});
    const auto& a = run.projects[0].history;
    ASSERT_EQ(a.size(), 30u);
    EXPECT_EQ(a.front().records, 6);
    EXPECT_EQ(a.back().records, 35);
    EXPECT_EQ(a.back().errors, 1);
    EXPECT_EQ(a.front().when, history::FormatMoment(46006.125));
    const auto& b = run.projects[1].history;
    ASSERT_EQ(b.size(), 17u);
    EXPECT_EQ(b.front().records, 102);
    EXPECT_TRUE(run.projects[2].history.empty());

    app::AddProjectHistory(&run, tmp.path().toStdString(), {"/p/a.ini"});  // a folder
    EXPECT_TRUE(run.projects[0].history.empty());
    EXPECT_NE(run.projects[0].historyNote.find("cannot be read"), std::string::npos);
}

}  // namespace
