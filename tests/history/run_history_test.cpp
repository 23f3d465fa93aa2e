// The run history store: records, the marks of "since the last good run", pruning,
// two runs writing together, files that are not a history.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>
#include <unistd.h>

#include "dates.h"
#include "run_history.h"

namespace {

namespace fs = std::filesystem;
using history::Marks;
using history::ProjectRun;

using history::Store;

class RunHistoryTest : public ::testing::Test {
  protected:
    fs::path dir;
    std::string file;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("rovaz_history_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = (dir / history::kHistoryFileName).string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<Store> OpenStore() {
        std::string error;
        auto store = Store::Open(file, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    static double Day(int y, int m, int d, int h = 0) {
        return scan::EncodeDate(y, m, d) + h / 24.0;
    }
    static ProjectRun Project(const std::string& ini, const std::string& wsn, double snapshot,
                              std::vector<std::int32_t> good) {
        ProjectRun p;
        p.projectIni = ini;
        p.wsnList = wsn;
        p.opened = true;
        p.snapshotBegan = snapshot;
        p.goodTypes = good;
        for (std::int32_t code : {10, 40, 60})
            p.counts.emplace_back(code, 1);
        p.changeRecords = 3;
        return p;
    }
    static history::Run MakeRun(const std::string& cmd, double finished, std::vector<ProjectRun> projects) {
        history::Run r;
        r.commandFile = cmd;
        r.started = finished - 0.01;
        r.finished = finished;
        r.projects = std::move(projects);
        return r;
    }
};

TEST_F(RunHistoryTest, MarksMoveForGoodTypesOnlyAndAreKeptPerCommandFileProjectAndList) {
    auto store = OpenStore();
    std::string error;
    // Night 1: all good for a.ini; night 2: only casing good, later snapshot.
    ASSERT_TRUE(store->Record(MakeRun("/c/nightly.ini", Day(2026, 12, 1, 3),
                                      {Project("/p/a.ini", "", Day(2026, 12, 1, 2), {10, 40, 60})}),
                              400, &error))
        << error;
    ASSERT_TRUE(store->Record(MakeRun("/c/nightly.ini", Day(2026, 12, 2, 3),
                                      {Project("/p/a.ini", "", Day(2026, 12, 2, 2), {40})}),
                              400, &error))
        << error;
    // A run that began earlier but finished last never takes a mark back.
    ASSERT_TRUE(store->Record(MakeRun("/c/nightly.ini", Day(2026, 12, 2, 5),
                                      {Project("/p/a.ini", "", Day(2026, 11, 30, 2), {10, 40})}),
                              400, &error))
        << error;

    struct Case {
        const char* cmd;
        const char* ini;
        const char* wsn;
        Marks expected;
    };
    const Case cases[] = {
        {"/c/nightly.ini", "/p/a.ini", "",
         {{10, Day(2026, 12, 1, 2)}, {40, Day(2026, 12, 2, 2)}, {60, Day(2026, 12, 1, 2)}}},
        {"/c/other.ini", "/p/a.ini", "", {}},      // another command file
        {"/c/nightly.ini", "/p/b.ini", "", {}},    // another project
        {"/c/nightly.ini", "/p/a.ini", "/w.wsn", {}},  // a WSN list of the project
    };
    for (const Case& c : cases) {
        Marks marks;
        ASSERT_TRUE(store->ReadMarks(c.cmd, c.ini, c.wsn, &marks, &error)) << error;
        EXPECT_EQ(marks, c.expected) << c.cmd << " " << c.ini << " " << c.wsn;
    }
}

TEST_F(RunHistoryTest, RangeStartsOnTheEarliestMarkOrTheFallbackDay) {
    const double fallback = Day(2026, 12, 6) + 0.48338778936;  // a picker's time of day
    const Marks marks = {{10, Day(2026, 12, 3, 2)}, {40, Day(2026, 12, 1, 23)}};
    struct Case {
        std::vector<std::int32_t> types;
        double expected;
    };
    const Case cases[] = {
        {{10}, Day(2026, 12, 3)},             // the mark's day at 00:00
        {{10, 40}, Day(2026, 12, 1)},          // the earliest type
        {{10, 60}, Day(2026, 12, 3)},          // a type never scanned starts at the fallback day
        {{60}, Day(2026, 12, 6)},              // only never-scanned types: the fallback's day
        {{}, Day(2026, 12, 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(history::SinceLastRunFrom(marks, c.types, fallback), c.expected)
            << c.types.size();
    // A fallback earlier than every mark wins for a never-scanned type.
    EXPECT_EQ(history::SinceLastRunFrom(marks, {10, 60}, Day(2026, 11, 20, 11)), Day(2026, 11, 20));
}

TEST_F(RunHistoryTest, PruningKeepsRecentRunsAndTheRunsHoldingAMark) {
    auto store = OpenStore();
    std::string error;
    // An old run that holds the only mark of b.ini, an old run without a mark, and one
    // whose mark a later run took over.
    ASSERT_TRUE(store->Record(MakeRun("/c/n.ini", Day(2025, 1, 1), {Project("/p/b.ini", "", Day(2025, 1, 1), {10})}), 400, &error));
    ASSERT_TRUE(store->Record(MakeRun("/c/n.ini", Day(2025, 1, 2), {Project("/p/a.ini", "", Day(2025, 1, 2), {})}), 400, &error));
    ASSERT_TRUE(store->Record(MakeRun("/c/n.ini", Day(2025, 1, 3), {Project("/p/a.ini", "", Day(2025, 1, 3), {10})}), 400, &error));
    ASSERT_TRUE(store->Record(MakeRun("/c/n.ini", Day(2026, 12, 1), {Project("/p/a.ini", "", Day(2026, 12, 1), {10})}), 400, &error));
    std::vector<history::RunRow> rows;
    ASSERT_TRUE(store->LastRuns(0, &rows, &error)) << error;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].finished, Day(2026, 12, 1));
    EXPECT_EQ(rows[1].finished, Day(2025, 1, 1));  // holds b.ini's mark
    ASSERT_EQ(rows[1].projects.size(), 1u);
    EXPECT_EQ(rows[1].projects[0].projectIni, "/p/b.ini");
    EXPECT_EQ(rows[1].projects[0].counts.size(), 3u);
    // Nothing of the pruned runs is left behind.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    for (const char* sql : {"SELECT count(*) FROM project", "SELECT count(*) FROM project_type"}) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), std::string(sql).find("type") == std::string::npos ? 2 : 6) << sql;
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

TEST_F(RunHistoryTest, TwoRunsFinishingTogetherAreBothRecorded) {
    OpenStore();  // created
    // The first writer holds its write a while; the second waits for it.
    std::atomic<int> recorded{0};
    auto writer = [&](const std::string& cmd, int hold) {
        std::string error;
        auto store = Store::Open(file, &error);
        ASSERT_TRUE(store) << error;
        history::Run run = MakeRun(cmd, Day(2026, 12, 1, 3), {});
        for (int i = 0; i < 200; ++i)
            run.projects.push_back(Project("/p/" + std::to_string(i) + ".ini", "", Day(2026, 12, 1, 2), {10, 40, 60}));
        std::this_thread::sleep_for(std::chrono::milliseconds(hold));
        if (store->Record(run, 400, &error)) ++recorded;
        else ADD_FAILURE() << error;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back(writer, "/c/" + std::to_string(i) + ".ini", 0);
    for (auto& t : threads) t.join();
    EXPECT_EQ(recorded.load(), 4);
    auto store = OpenStore();
    std::vector<history::RunRow> rows;
    std::string error;
    ASSERT_TRUE(store->LastRuns(10, &rows, &error)) << error;
    EXPECT_EQ(rows.size(), 4u);
}

TEST_F(RunHistoryTest, ResetForgetsTheMarksOfACommandFileOrOfOneOfItsProjects) {
    auto store = OpenStore();
    std::string error;
    ASSERT_TRUE(store->Record(MakeRun("/c/n.ini", Day(2026, 12, 1),
                                      {Project("/p/a.ini", "", Day(2026, 12, 1), {10, 40}),
                                       Project("/p/a.ini", "/w.wsn", Day(2026, 12, 1), {10}),
                                       Project("/p/b.ini", "", Day(2026, 12, 1), {10})}),
                              400, &error));
    ASSERT_TRUE(store->Record(MakeRun("/c/m.ini", Day(2026, 12, 1), {Project("/p/a.ini", "", Day(2026, 12, 1), {10})}), 400, &error));
    int removed = 0;
    ASSERT_TRUE(store->ResetMarks("/c/n.ini", "/p/a.ini", &removed, &error)) << error;
    EXPECT_EQ(removed, 3);  // both of the project's lists
    Marks marks;
    ASSERT_TRUE(store->ReadMarks("/c/n.ini", "/p/b.ini", "", &marks, &error));
    EXPECT_EQ(marks.size(), 1u);
    ASSERT_TRUE(store->ReadMarks("/c/m.ini", "/p/a.ini", "", &marks, &error));
    EXPECT_EQ(marks.size(), 1u);  // another command file's marks stay
    ASSERT_TRUE(store->ResetMarks("/c/n.ini", "", &removed, &error));
    EXPECT_EQ(removed, 1);
    ASSERT_TRUE(store->ReadMarks("/c/n.ini", "/p/b.ini", "", &marks, &error));
    EXPECT_TRUE(marks.empty());
}

TEST_F(RunHistoryTest, AFileThatIsNotAHistoryIsRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Another program's SQLite database.
    const std::string other = (dir / "other.db").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE wells(x)", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::ifstream in(other, std::ios::binary);
    const std::string otherBytes((std::istreambuf_iterator<char>(in)), {});
    const Case cases[] = {
        {"text.db", "this is not a database, just some text of a few lines\n"},
        {"other.db", otherBytes},
    };
    for (const Case& c : cases) {
        const fs::path path = dir / (std::string("t_") + c.name);
        std::ofstream(path, std::ios::binary) << c.content;
        std::string error;
        EXPECT_FALSE(Store::Open(path.string(), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        std::ifstream back(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(back)), {}), c.content) << c.name;
    }
    // A folder that does not exist.
    std::string error;
    EXPECT_FALSE(Store::Open((dir / "no" / "h.db").string(), &error));
}

TEST_F(RunHistoryTest, TableListsWhenCommandFileProjectsRecordsErrorsAndExit) {
    auto store = OpenStore();
    std::string error;
    history::Run run = MakeRun("/c/nightly.ini", Day(2026, 12, 2, 2), {Project("/p/a.ini", "", Day(2026, 12, 2, 2), {})});
    run.started = Day(2026, 12, 2, 2);
    run.exitStatus = 1;
    run.projects[0].errors = {"Project In Use By Another Run: /p/a"};
    ASSERT_TRUE(store->Record(run, 400, &error));
    std::vector<history::RunRow> rows;
    ASSERT_TRUE(store->LastRuns(5, &rows, &error));
    const std::string table = history::HistoryTable(rows);
    EXPECT_EQ(table,
              "WHEN              COMMAND FILE                              PROJECTS  RECORDS  ERRORS  EXIT\n"
              "2026-12-02 02:00  /c/nightly.ini                                   1        3       1     1\n");
}

}  // namespace
