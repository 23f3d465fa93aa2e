// A week of nights played with faketime on a small project whose database changes
// every day (early in the morning and in the afternoon): the real program runs each
// night from two command files on the same project, one over all wells and one over
// a WSN list, in "since the last good run" mode. Some nights fail (the project locked
// by another run, a run killed half-way, a history that cannot be written), one night
// the machine is off; the change files of the good nights must together hold every
// change of the week. The all-wells command file keeps well images (WHATCHANGED)
// from a baseline taken before the week: each of its good nights shows the value
// before and after of every change since its last good night in the diff file, the
// changes JSON and the HTML report; a failed night leaves the images as they were.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "casing_string.h"
#include "dates.h"
#include "file_text.h"
#include "html_check.h"
#include "project_builder.h"
#include "project_builder_records.h"

namespace {

namespace fs = std::filesystem;

using rovaz_test::Quote;
using rovaz_test::ReadAll;
using rovaz_test::WriteAll;

using rovaz_test::CasingString;

// One value shown before and after: the well, the .kov section and row, the record
// field's name, and its texts as the .kov writes them (quotes removed).
struct ValueChange {
    int wsn;
    std::string section;
    int row;
    std::string field;
    std::string before, after;
    bool operator<(const ValueChange& o) const {
        return std::tie(wsn, section, row, field, before, after) <
               std::tie(o.wsn, o.section, o.row, o.field, o.before, o.after);
    }
    bool operator==(const ValueChange& o) const { return !(*this < o) && !(o < *this); }
};

std::ostream& operator<<(std::ostream& os, const ValueChange& v) {
    return os << "WSN " << v.wsn << " " << v.section << " row " << v.row << ": " << v.field << " "
              << v.before << " -> " << v.after;
}


class WeekTest : public ::testing::Test {
  protected:
    fs::path dir, prog, exe, data, history, reports, jsonDir;
    // A header change (code 10) renames the well (WELLNAME name1); a casing change
    // (code 40) moves the depth of its second casing string. The value before is the
    // well's value when the change is applied.
    struct Change {
        int wsn;
        int code;
        double when;
        std::string after;
        std::string before = {};
    };
    std::vector<Change> changes;  // every change of the week, in time order
    std::size_t applied = 0;
    std::size_t shown = 0;  // the changes before it showed on a good all-wells night
    // The value of each (wsn, code) in the project now.
    std::map<std::pair<int, int>, std::string> current;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("rovaz_week_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        prog = dir / "prog";
        reports = dir / "reports";
        jsonDir = dir / "json";
        for (const fs::path& p : {prog, reports, jsonDir}) fs::create_directories(p);
        exe = prog / "rovazaviv";
        fs::copy_file(ROVAZAVIV_EXE, exe);
        history = dir / "hist.db";
        auto pb = kovra::ProjectBuilder::Create(dir / "p.ini", dir / "data");
        data = pb.DataDir();
        // 20 wells, their headers last changed long ago; wells 11..18 with two casing
        // strings.
        const double longAgo = scan::EncodeDate(2026, 1, 5) + 0.5;
        kovra::RecordBuilder rb(pb);
        for (int wsn = 1; wsn <= 20; ++wsn) {
            pb.AddWell(Header(wsn, "Well " + std::to_string(wsn)), longAgo);
            current[{wsn, 10}] = "Well " + std::to_string(wsn);
            if (wsn >= 11 && wsn <= 18) {
                rb.SetCasing(wsn, {CasingString(500, "H-40"), CasingString(1500, "J-55")}, longAgo);
                current[{wsn, 40}] = "1500.00";
            }
        }
        // Each day of Dec 1..8: a header change at 01:30 (before the night's run) on
        // well D, and a casing change at 15:00 on well 10 + D.
        for (int d = 1; d <= 8; ++d) {
            const double day = scan::EncodeDate(2026, 12, d);
            changes.push_back({d, 10, day + 1.5 / 24, "North " + std::to_string(d)});
            char depth[16];
            std::snprintf(depth, sizeof depth, "%.2f", 1500.0 + 10 * d);
            changes.push_back({10 + d, 40, day + 15.0 / 24, depth});
            // Well 7 is renamed again after Dec 7's failed night: the next good
            // night shows the name of the last good one before the latest.
            if (d == 7) changes.push_back({7, 10, day + 12.0 / 24, "South 7"});
        }
        WriteAll(dir / "wells.wsn", "1\n2\n3\n4\n5\n11\n12\n13\n14\n15\n");
        for (const char* name : {"all.ini", "list.ini"}) {
            std::string text = "[SETTINGS]\r\nREPORTDIR=" + reports.string() +
                               "\r\nSINGLEPROJECTMODE=1\r\nSINGLEPROJECT=" + (dir / "p.ini").string() +
                               "\r\nAUTODAYSMODE=1\r\nAUTODAYS=1\r\nSINCELASTRUN=1\r\nHISTORYFILE=" +
                               history.string() + "\r\nWRITEKWDFILE=1\r\nSORTRECS=1\r\n";
            // the all-wells command file keeps well images (an addition, by its key)
            if (std::string(name) == "all.ini") text += "WHATCHANGED=1\r\n";
            for (const char* key : {"SCANLOC", "SCANSURVEY", "SCANTOPS", "SCANZDATA", "SCANLOGS",
                                    "SCANMOPROD", "SCANLINER", "SCANCEMENT", "SCANPERFS",
                                    "SCANPDTEST", "SCANFMTEST", "SCANSHOWS", "SCANCORES"})
                text += std::string(key) + "=0\r\n";
            if (std::string(name) == "list.ini") text += "SINGLEWSNLIST=" + (dir / "wells.wsn").string() + "\r\n";
            WriteAll(dir / name, text);
        }
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir);
    }

    static kovra::WellHeader Header(int wsn, const std::string& name) {
        kovra::WellHeader h;
        h.wsn = wsn;
        h.wellId = "W" + std::to_string(wsn);
        h.name1 = name;
        return h;
    }

    // Writes into the project every change made before the moment; each change
    // records the value it replaced.
    void ApplyChangesBefore(double moment) {
        auto pb = kovra::ProjectBuilder::OpenExisting(data);
        kovra::RecordBuilder rb(pb);
        for (; applied < changes.size() && changes[applied].when < moment; ++applied) {
            Change& c = changes[applied];
            std::string& value = current.at({c.wsn, c.code});
            c.before = value;
            value = c.after;
            if (c.code == 10)
                pb.UpdateWell(Header(c.wsn, c.after), c.when);
            else
                rb.SetCasing(c.wsn, {CasingString(500, "H-40"), CasingString(std::stod(c.after), "J-55")}, c.when);
        }
    }

    // What a good night of the all-wells command file shows: each value changed since
    // its last good night, from before its first change to after its last (the
    // images of the nights between, which failed, must not have moved).
    std::set<ValueChange> ExpectedValues() {
        std::map<std::pair<int, int>, std::pair<std::string, std::string>> values;
        for (; shown < applied; ++shown) {
            const Change& c = changes[shown];
            auto [it, first] = values.try_emplace({c.wsn, c.code}, c.before, c.after);
            if (!first) it->second.second = c.after;
        }
        std::set<ValueChange> out;
        for (const auto& [key, value] : values) {
            if (key.second == 10)
                out.insert({key.first, "WELLNAME", 1, "name1", value.first, value.second});
            else
                out.insert({key.first, "CASING", 2, "depth", value.first, value.second});
        }
        return out;
    }

    // The shell command of one run at the fake moment "2026-12-DD HH:MM:SS".
    std::string Command(const std::string& moment, const std::vector<std::string>& args,
                        const std::string& tag, const std::string& speed = "") {
        std::string cmd = "cd " + Quote(dir.string()) +
                          " && exec setsid env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "
                          // faketime preloads its library ahead of a sanitizer build's runtime
                          "\"ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
                          "faketime -f " + Quote("@" + moment + speed) + " " + Quote(exe.string());
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " >" + Quote((dir / (tag + ".out")).string()) + " 2>" + Quote((dir / (tag + ".err")).string());
        return cmd;
    }
    int Run(const std::string& moment, const std::vector<std::string>& args, const std::string& tag,
            const std::string& speed = "") {
        const int rc = std::system(Command(moment, args, tag, speed).c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string Err(const std::string& tag) { return ReadAll(dir / (tag + ".err")); }
    std::string Out(const std::string& tag) { return ReadAll(dir / (tag + ".out")); }

    // One night's batch run of a command file; keeps its change file and JSON.
    int Night(int day, const std::string& cmd, const std::string& speed = "") {
        const std::string tag = "d" + std::to_string(day) + "_" + cmd;
        char moment[32];
        std::snprintf(moment, sizeof moment, "2026-12-%02d 02:00:00", day);
        const auto t0 = std::chrono::steady_clock::now();
        fs::remove(data / "RovazAvivChanges.diff.txt");
        const int rc = Run(moment, NightArguments(day, cmd), tag, speed);
        std::fprintf(stderr, "%s: exit %d in %.1f s\n", tag.c_str(), rc,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        KeepNightFiles(tag);
        return rc;
    }
    // The program's arguments of a night: the run summary; with images on also the
    // changes JSON and the HTML report.
    std::vector<std::string> NightArguments(int day, const std::string& cmd) {
        const std::string tag = "d" + std::to_string(day) + "_" + cmd;
        std::vector<std::string> args = {"--summary-json", (jsonDir / (tag + ".json")).string()};
        if (cmd == "all.ini")
            args.insert(args.end(), {"--changes-json", (jsonDir / (tag + ".changes.json")).string(),
                                     "--html", (dir / (tag + ".html")).string()});
        args.push_back(cmd);
        return args;
    }
    // Keeps the night's change file and diff file as "<tag>.txt" and "<tag>.diff.txt".
    void KeepNightFiles(const std::string& tag) {
        for (const auto& [name, kept] : {std::pair{"RovazAvivChanges.txt", ".txt"},
                                         std::pair{"RovazAvivChanges.diff.txt", ".diff.txt"}})
            if (fs::exists(data / name))
                fs::copy_file(data / name, dir / (tag + kept), fs::copy_options::overwrite_existing);
    }

    // The values before and after that one night of the all-wells command file shows
    // in its diff file (after the project's line): each indented line of a well's
    // block, in the form
    // "  SECTION row N: field BEFORE -> AFTER" (texts in quotes). A line of another form
    // (a row added or removed, a section without image) is kept whole as the field so
    // that it fails the comparison.
    std::set<ValueChange> DiffValues(int day) {
        static const QRegularExpression well(QStringLiteral("^WELL (\\d+) "));
        static const QRegularExpression row(
            QStringLiteral("^  ([A-Z]+) row (\\d+): (\\w+) (\"[^\"]*\"|\\S+) -> (\"[^\"]*\"|\\S+)$"));
        const auto unquoted = [](const QString& t) {
            return (t.startsWith('"') ? t.mid(1, t.size() - 2) : t).toStdString();
        };
        std::set<ValueChange> out;
        std::istringstream in(ReadAll(dir / ("d" + std::to_string(day) + "_all.ini.diff.txt")));
        std::string line;
        int wsn = 0;
        while (std::getline(in, line)) {
            const QString l = QString::fromStdString(line);
            if (const auto m = well.match(l); m.hasMatch()) {
                wsn = m.captured(1).toInt();
            } else if (const auto m = row.match(l); m.hasMatch()) {
                out.insert({wsn, m.captured(1).toStdString(), m.captured(2).toInt(),
                            m.captured(3).toStdString(), unquoted(m.captured(4)),
                            unquoted(m.captured(5))});
            } else if (!line.empty() && line != "  no value differs from the stored image" &&
                       line != "PROJECT: " + data.string()) {
                out.insert({wsn, "?", 0, line, "", ""});
            }
        }
        return out;
    }
    // The same from the night's changes JSON: every field of every changed row; a row
    // added or removed counts with its kind as the field.
    std::set<ValueChange> JsonValues(int day) {
        const QByteArray text = QByteArray::fromStdString(
            ReadAll(jsonDir / ("d" + std::to_string(day) + "_all.ini.changes.json")));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        std::set<ValueChange> out;
        const QJsonArray projects = doc.object().value("projects").toArray();
        EXPECT_EQ(projects.size(), 1) << text.toStdString();
        for (const QJsonValue& p : projects) {
            EXPECT_EQ(p.toObject().value("diffFile").toString().toStdString(),
                      (data / "RovazAvivChanges.diff.txt").string());
            for (const QJsonValue& w : p.toObject().value("wells").toArray()) {
                const int wsn = w.toObject().value("wsn").toInt();
                for (const QJsonValue& sv : w.toObject().value("sections").toArray()) {
                    const QJsonObject section = sv.toObject();
                    const std::string keyword = section.value("keyword").toString().toStdString();
                    for (const QJsonValue& rv : section.value("rows").toArray()) {
                        const QJsonObject r = rv.toObject();
                        if (r.value("kind").toString() != "changed") {
                            out.insert({wsn, keyword, r.value("afterRow").toInt(),
                                        r.value("kind").toString().toStdString(), "", ""});
                            continue;
                        }
                        for (const QJsonValue& fv : r.value("fields").toArray()) {
                            const QJsonObject f = fv.toObject();
                            out.insert({wsn, keyword, r.value("afterRow").toInt(),
                                        f.value("name").toString().toStdString(),
                                        f.value("before").toString().toStdString(),
                                        f.value("after").toString().toStdString()});
                        }
                    }
                }
            }
        }
        return out;
    }
    // The same from the night's HTML report: the rows of each well's table of values
    // (Section, Row, Field, Before, After), the well named by the summary it is under.
    std::set<ValueChange> HtmlValues(int day) {
        const htmltest::Page page = htmltest::ReadPage(QByteArray::fromStdString(
            ReadAll(dir / ("d" + std::to_string(day) + "_all.ini.html"))));
        EXPECT_TRUE(page.wellFormed) << page.error.toStdString();
        EXPECT_TRUE(page.unexpected.isEmpty()) << page.unexpected.join(", ").toStdString();
        static const QRegularExpression wsnOf(QStringLiteral("^WSN (\\d+)\\b"));
        std::set<ValueChange> out;
        for (const htmltest::Table& t : page.tables) {
            if (t.cls != QLatin1String("values")) continue;
            const auto m = wsnOf.match(t.summary);
            EXPECT_TRUE(m.hasMatch()) << t.summary.toStdString();
            for (std::size_t i = 1; i < t.rows.size(); ++i) {
                const QStringList& cells = t.rows[i];
                EXPECT_EQ(cells.size(), 5) << cells.join("|").toStdString();
                out.insert({m.captured(1).toInt(), cells.value(0).toStdString(),
                            cells.value(1).toInt(), cells.value(2).toStdString(),
                            cells.value(3).toStdString(), cells.value(4).toStdString()});
            }
        }
        return out;
    }
    // A good night of the all-wells command file shows exactly the values that
    // changed since its last good night, in all three.
    void ExpectValuesShown(int day) {
        SCOPED_TRACE("night of Dec " + std::to_string(day));
        const std::set<ValueChange> expected = ExpectedValues();
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(DiffValues(day), expected)
            << ReadAll(dir / ("d" + std::to_string(day) + "_all.ini.diff.txt"));
        EXPECT_EQ(JsonValues(day), expected);
        EXPECT_EQ(HtmlValues(day), expected);
    }
    std::string Json(int day, const std::string& cmd) {
        return ReadAll(jsonDir / ("d" + std::to_string(day) + "_" + cmd + ".json"));
    }
    static bool From(const std::string& json, const std::string& day) {
        return json.find("\"from\": \"" + day + "\"") != std::string::npos;
    }
    // The change lines of the nights' kept change files.
    std::set<std::string> Union(const std::string& cmd, const std::vector<int>& days) {
        std::set<std::string> lines;
        for (int d : days) {
            std::istringstream in(ReadAll(dir / ("d" + std::to_string(d) + "_" + cmd + ".txt")));
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (!line.empty()) lines.insert(line);
            }
        }
        return lines;
    }
    std::vector<std::string> Expected(const std::set<int>& wells, double before) {
        std::vector<std::string> out;
        for (const Change& c : changes) {
            if (c.when >= before || !wells.count(c.wsn)) continue;
            const scan::DateParts p = scan::DecodeDateTime(c.when);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d,%d,0,0,%04d%02d%02d", c.wsn, c.code, p.Year, p.Month, p.Day);
            out.push_back(buf);
        }
        return out;
    }
};

// Holds another run's lock on the project for its lifetime.
class HeldProjectLock {
  public:
    explicit HeldProjectLock(const fs::path& dataDir) {
        fd_ = ::open((dataDir / "RovazAviv.lock").c_str(), O_RDWR | O_CREAT, 0644);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
    ~HeldProjectLock() { ::close(fd_); }

  private:
    int fd_ = -1;
};

TEST_F(WeekTest, TheGoodNightsTogetherHoldEveryChangeOfTheWeek) {
    const auto at = [](int d, double hour) { return scan::EncodeDate(2026, 12, d) + hour / 24; };
    std::vector<int> goodAll, goodList;

    // Before the week: the baseline of the well images.
    ASSERT_EQ(Run("2026-11-30 12:00:00", {"--baseline", (dir / "p.ini").string()}, "baseline"), 0)
        << Err("baseline");
    ASSERT_TRUE(fs::exists(data / "RovazAvivImages.db"));

    // Dec 2: the first night; each type starts where AUTODAYS=1 would (Dec 1).
    ApplyChangesBefore(at(2, 2));
    ASSERT_EQ(Night(2, "all.ini"), 0) << Err("d2_all.ini");
    ExpectValuesShown(2);
    EXPECT_TRUE(From(Json(2, "all.ini"), "2026-12-01")) << Json(2, "all.ini");
    goodAll.push_back(2);
    goodList.push_back(2);
    {
        // The report says so in its header and gives the project's own range.
        const fs::path report = *fs::directory_iterator(reports);
        const std::string text = ReadAll(report);
        EXPECT_NE(text.find("KOVRA PROJECT SCAN - "), std::string::npos);
        EXPECT_NE(text.find("\r\nSINCE LAST GOOD RUN: ON\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("SCAN OPTIONS: FROM 01-Dec-2026  THRU 02-Dec-2026"), std::string::npos) << text;
        EXPECT_NE(text.find("Scan for Data Changed Between Dec 01, 2026 and Dec 02, 2026"), std::string::npos);
        // and the .kov header too
        EXPECT_NE(ReadAll(data / "RovazAvivChanges.kov").find("!Data Modified From: 2026/12/01   Thru: 2026/12/02"),
                  std::string::npos);
    }
    ASSERT_EQ(Night(2, "list.ini"), 0) << Err("d2_list.ini");
    EXPECT_TRUE(From(Json(2, "list.ini"), "2026-12-01")) << Json(2, "list.ini");

    // Dec 3: another run holds the project past the wait (the lock wait runs on the
    // fast fake clock).
    ApplyChangesBefore(at(3, 2));
    {
        HeldProjectLock lock(data);
        EXPECT_EQ(Night(3, "all.ini", " x100"), 1);
        EXPECT_EQ(Night(3, "list.ini", " x100"), 1);
    }
    EXPECT_NE(ReadAll(dir / "d3_all.ini.txt").size(), 0u);

    // Dec 4: the machine is off.
    // Dec 5: the all-wells run is killed half-way (while it waits for the project);
    // the list run is good.
    ApplyChangesBefore(at(5, 2));
    {
        HeldProjectLock lock(data);
        const std::string cmd = Command("2026-12-05 02:00:00", {"all.ini"}, "d5_all.ini") + " & echo $! >" +
                                Quote((dir / "pid").string());
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const pid_t pid = std::stoi(ReadAll(dir / "pid"));
        ASSERT_EQ(::kill(-pid, SIGKILL), 0);  // the program and faketime
        for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The killed faketime leaves its semaphore and shared memory, named by its
        // pid: a later faketime given the same pid would refuse to start ("sem_open:
        // File exists") and a good night would fail.
        std::error_code ec;
        for (const std::string name : {"sem.faketime_sem_", "faketime_shm_"})
            fs::remove(fs::path("/dev/shm") / (name + std::to_string(pid)), ec);
    }
    ASSERT_EQ(Night(5, "list.ini"), 0) << Err("d5_list.ini");
    EXPECT_TRUE(From(Json(5, "list.ini"), "2026-12-02")) << Json(5, "list.ini");
    goodList.push_back(5);

    // Dec 6: the all-wells command file keeps its own mark: it starts on Dec 2.
    ApplyChangesBefore(at(6, 2));
    ASSERT_EQ(Night(6, "all.ini"), 0) << Err("d6_all.ini");
    ASSERT_EQ(Night(6, "list.ini"), 0) << Err("d6_list.ini");
    // the changes since Dec 2: the nights that failed on Dec 3 and 5 kept nothing
    ExpectValuesShown(6);
    EXPECT_TRUE(From(Json(6, "all.ini"), "2026-12-02")) << Json(6, "all.ini");
    EXPECT_TRUE(From(Json(6, "list.ini"), "2026-12-05")) << Json(6, "list.ini");
    goodAll.push_back(6);
    goodList.push_back(6);

    // Dec 7: the history cannot be written (another writer holds it past the wait):
    // an error line, a line on standard error, exit 1.
    ApplyChangesBefore(at(7, 2));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(history.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(Night(7, "all.ini", " x100"), 1);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    EXPECT_NE(Err("d7_all.ini").find(": Run History Not Written: " + history.string() + " ("), std::string::npos)
        << Err("d7_all.ini");

    // Dec 8: both command files finish together (and both are recorded); the
    // all-wells run covers the gap from Dec 6.
    ApplyChangesBefore(at(8, 2));
    {
        fs::remove(data / "RovazAvivChanges.diff.txt");
        const std::string both = "(" + Command("2026-12-08 02:00:00", NightArguments(8, "all.ini"), "d8_all.ini") +
                                 ") & (" + Command("2026-12-08 02:00:00", NightArguments(8, "list.ini"), "d8_list.ini") +
                                 ") & wait";
        ASSERT_EQ(std::system(both.c_str()), 0);
        KeepNightFiles("d8_all.ini");
    }
    // Dec 7's night failed after its export: the values before are Dec 6's (well 7
    // shows its name of Dec 6 before its latest one).
    ExpectValuesShown(8);
    EXPECT_TRUE(From(Json(8, "all.ini"), "2026-12-06")) << Json(8, "all.ini");
    EXPECT_TRUE(From(Json(8, "list.ini"), "2026-12-06")) << Json(8, "list.ini");
    // Both wrote the same change file; each JSON names what it published.
    goodAll.push_back(8);
    goodList.push_back(8);

    // Every change before the last night, none missed. (Dec 8's two runs share the
    // change file, so the all-wells one is checked by its count.)
    fs::copy_file(data / "RovazAvivChanges.txt", dir / "d8_last.txt", fs::copy_options::overwrite_existing);
    std::set<std::string> all = Union("all.ini", {2, 6});
    std::set<std::string> list = Union("list.ini", {2, 5, 6});
    // The last night of each: the records of the survivor's change file are the same
    // for both runs on the list's wells; the all-wells run's Dec 6..8 changes are
    // checked through its JSON count instead.
    const std::set<int> everyWell = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    const std::set<int> listWells = {1, 2, 3, 4, 5, 11, 12, 13, 14, 15};
    for (const std::string& line : Expected(everyWell, at(6, 2)))
        EXPECT_TRUE(all.count(line)) << "missed by the all-wells nights: " << line;
    for (const std::string& line : Expected(listWells, at(6, 2)))
        EXPECT_TRUE(list.count(line)) << "missed by the list nights: " << line;
    // Dec 8 from Dec 6: the changes of Dec 6 (afternoon), 7 and 8 (early).
    EXPECT_NE(Json(8, "all.ini").find("\"change_records\": 5"), std::string::npos) << Json(8, "all.ini");
    EXPECT_NE(Json(8, "list.ini").find("\"change_records\": 0"), std::string::npos) << Json(8, "list.ini");

    // --history shows the week, newest first.
    ASSERT_EQ(Run("2026-12-08 09:00:00", {"--history", "20", "--history-file", history.string()}, "hist"), 0)
        << Err("hist");
    const std::string table = Out("hist");
    std::istringstream rows(table);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(rows, line)) lines.push_back(line);
    // Dec 2 x2, Dec 3 x2, Dec 5 list, Dec 6 x2, Dec 8 x2 (Dec 5's killed run and
    // Dec 7's unwritten one left nothing).
    ASSERT_EQ(lines.size(), 10u) << table;
    EXPECT_EQ(table.find("2026-12-07"), std::string::npos) << table;
    EXPECT_EQ(lines[0].substr(0, 4), "WHEN");
    EXPECT_EQ(lines[1].substr(0, 10), "2026-12-08");
    EXPECT_EQ(lines[9].substr(0, 10), "2026-12-02");
    int exitOnes = 0;
    for (const std::string& l : lines)
        if (l.substr(0, 10) == "2026-12-03" || l.substr(0, 10) == "2026-12-05") exitOnes += l.back() == '1';
    EXPECT_EQ(exitOnes, 2) << table;
    std::fprintf(stderr, "%s", table.c_str());
    // --history-json: the same runs with their projects' ranges and good types.
    ASSERT_EQ(Run("2026-12-08 09:00:00", {"--history-json", "2", "--history-file", history.string()}, "histjson"), 0)
        << Err("histjson");
    const std::string json = Out("histjson");
    EXPECT_EQ(json.substr(0, 1), "{");
    EXPECT_NE(json.find("\"from\": \"2026-12-06\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"good_types\": [\n                        10,\n                        40\n"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"2026-12-06 02:00\""), std::string::npos) << "only the last 2 runs";

    // --reset-mark: the all-wells command file starts again from its own range (and
    // shows the casing change of Dec 8's afternoon).
    ApplyChangesBefore(at(9, 1));
    ASSERT_EQ(Run("2026-12-09 01:00:00", {"--reset-mark", (dir / "all.ini").string(), "--history-file", history.string()}, "reset"), 0)
        << Err("reset");
    ASSERT_EQ(Night(9, "all.ini"), 0) << Err("d9_all.ini");
    ASSERT_EQ(Night(9, "list.ini"), 0) << Err("d9_list.ini");
    ExpectValuesShown(9);
    EXPECT_TRUE(From(Json(9, "all.ini"), "2026-12-08")) << Json(9, "all.ini");
    EXPECT_TRUE(From(Json(9, "list.ini"), "2026-12-08")) << Json(9, "list.ini");

    // A type switched on later starts where the command file's own range would
    // (AUTODAYS=5: Dec 5), the other types at their marks (Dec 9).
    std::string text = ReadAll(dir / "list.ini");
    text.replace(text.find("SCANLOC=0"), 9, "SCANLOC=1");
    text.replace(text.find("AUTODAYS=1\r\n"), 10, "AUTODAYS=5");
    WriteAll(dir / "list.ini", text);
    ASSERT_EQ(Night(10, "list.ini"), 0) << Err("d10_list.ini");
    EXPECT_TRUE(From(Json(10, "list.ini"), "2026-12-05")) << Json(10, "list.ini");
    ASSERT_EQ(Night(11, "list.ini"), 0) << Err("d11_list.ini");
    EXPECT_TRUE(From(Json(11, "list.ini"), "2026-12-10")) << Json(11, "list.ini");
    // A warning for a range longer than SINCELASTRUNWARN: the reset all-wells file
    // has not run since Dec 9.
    ASSERT_EQ(Night(20, "all.ini"), 0) << Err("d20_all.ini");
    EXPECT_NE(Err("d20_all.ini").find("has had no good run since 2026-12-09 (11 days)"), std::string::npos)
        << Err("d20_all.ini");
}

TEST_F(WeekTest, AHistoryThatCannotBeReadScansNothingAndExitsOne) {
    WriteAll(history, "not a history at all, just text that is long enough to be a header.....\n");
    EXPECT_EQ(Night(2, "all.ini"), 1);
    EXPECT_NE(Err("d2_all.ini").find("Run History Cannot Be Read: " + history.string()), std::string::npos)
        << Err("d2_all.ini");
    EXPECT_FALSE(fs::exists(data / "RovazAvivChanges.txt"));
    // Without the mode the same history is a warning only and the run is as specified.
    std::string text = ReadAll(dir / "all.ini");
    text.replace(text.find("SINCELASTRUN=1"), 14, "SINCELASTRUN=0");
    WriteAll(dir / "all.ini", text);
    EXPECT_EQ(Night(3, "all.ini"), 0);
    EXPECT_NE(Err("d3_all.ini").find("Warning: the run history " + history.string() + " was not written"),
              std::string::npos)
        << Err("d3_all.ini");
}

}  // namespace
