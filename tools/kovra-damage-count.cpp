// kovra-damage-count: damages many copies of a sample project database, scans
// each with every data type and the well data file, and counts per kind of
// damage how many copies were tried, how many runs reported an error line, and
// how many were lost: SQLite reported an error while the run read the database,
// yet the run listed no error (a batch run would have exited 0). It also counts
// runs that listed no error yet gave another answer than the clean copy (damage
// that SQLite itself cannot see while reading, such as a changed date inside a
// row), and how many of those a full PRAGMA integrity_check would have found and
// how many the quick check (CHECKDATABASE) finds.
//
//   kovra-damage-count [--copies N] [--wells W] [--seed S] [--keep DIR] [--show-lost]
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data_types.h"
#include "db_damage.h"
#include "kovradb.h"
#include "kovradb_internal.h"
#include "plain_runlog.h"
#include "sample_project.h"
#include "scan_context.h"

namespace fs = std::filesystem;

namespace {

// Errors SQLite reports through its log while a run reads the database.
std::atomic<int> g_sqliteErrors{0};
std::string g_firstSqliteError;  // the first message of the current run

void OnSqliteLog(void* arg, int code, const char* message) {
    kovra::detail::OnSqliteLog(arg, code, message);  // the library listens too
    switch (code & 0xff) {
        case SQLITE_OK:
        case SQLITE_NOTICE:
        case SQLITE_WARNING:
        case SQLITE_SCHEMA:  // a statement prepared again after a schema change
            return;
        default:
            if (g_sqliteErrors++ == 0)
                g_firstSqliteError = std::to_string(code) + " " + (message ? message : "");
    }
}

struct Run {
    int errorLines = 0;
    int records = 0;
    std::vector<std::string> changes;
    int sqliteErrors = 0;
};

std::vector<std::string> SortedLines(const fs::path& file) {
    std::vector<std::string> lines;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return lines;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(f);
    std::sort(lines.begin(), lines.end());
    return lines;
}

Run Scan(const damage::ProjectCopy& c, const sample::Summary& s) {
    const fs::path cwd = fs::current_path();
    scan::PlainRunLog log;
    scan::ScanContext ctx;
    std::int32_t runErrors = 0;
    ctx.Log = &log;
    ctx.RunErrorCount = &runErrors;
    const scan::ScanOptionSet options = scan::EveryDataType();
    g_sqliteErrors = 0;
    g_firstSqliteError.clear();
    kovra::KOVRA_Init(nullptr, "");
    scan::ScanProject(ctx, c.ini.string(), options, s.firstWindowDay, s.today + 0.75, true, true,
                      "");
    kovra::KOVRA_Term();
    Run r;
    r.sqliteErrors = g_sqliteErrors;
    r.errorLines = runErrors;
    r.records = ctx.ChangeCount;
    r.changes = SortedLines(c.db.parent_path() / "RovazAvivChanges.txt");
    fs::current_path(cwd);
    return r;
}

// PRAGMA integrity_check or quick_check of the whole file: "ok" or not.
bool CheckOk(const fs::path& db, const char* pragma) {
    sqlite3* h = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, pragma, -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            ok = t && std::strcmp(reinterpret_cast<const char*>(t), "ok") == 0;
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return ok;
}

struct Kind {
    const char* name;
    std::function<void(const damage::ProjectCopy&, std::mt19937&)> apply;
};

struct Tally {
    int tried = 0, sqliteFound = 0, reported = 0, lost = 0, silentlyDifferent = 0;
    int differentAndIntegrityFails = 0;  // of silentlyDifferent
    int differentAndQuickFails = 0;      // of silentlyDifferent
};

}  // namespace

int main(int argc, char** argv) {
    int copies = 100;
    int wells = 300;
    unsigned seed = 1;
    fs::path keep;
    bool showLost = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--copies") copies = std::stoi(next());
        else if (a == "--wells") wells = std::stoi(next());
        else if (a == "--seed") seed = static_cast<unsigned>(std::stoul(next()));
        else if (a == "--keep") keep = next();
        else if (a == "--show-lost") showLost = true;
        else {
            std::fprintf(stderr, "usage: kovra-damage-count [--copies N] [--wells W] [--seed S] [--keep DIR] [--show-lost]\n");
            return 2;
        }
    }
    sqlite3_config(SQLITE_CONFIG_LOG, OnSqliteLog, nullptr);

    std::string tmpl = (fs::temp_directory_path() / "kovra-damage-XXXXXX").string();
    if (!keep.empty()) {
        fs::create_directories(keep);
        tmpl = keep.string();
    } else if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    const fs::path work = tmpl;

    sample::Options o;
    o.dir = work / "source";
    o.name = "sample";
    o.wells = wells;
    o.today = sample::SerialDay(2026, 3, 9);
    o.changedShare = 0.3;
    o.logShare = 0.2;
    o.replace = true;
    const sample::Summary s = sample::BuildSampleProject(o);
    const damage::ProjectCopy clean = damage::CopyProject(s.iniPath, s.databasePath, work / "clean");
    const Run cleanRun = Scan(clean, s);
    if (cleanRun.errorLines != 0 || cleanRun.sqliteErrors != 0) {
        std::fprintf(stderr, "the clean copy does not scan cleanly\n");
        return 1;
    }
    const std::uint32_t pages = damage::PageCount(clean.db);
    const auto tables = damage::Tables(clean.db);
    std::printf("sample: %d wells, %u pages of %u bytes, %d change records\n", wells, pages,
                damage::PageSize(clean.db), cleanRun.records);

    auto randomPage = [pages](std::mt19937& rng) { return 2 + rng() % (pages - 1); };
    const Kind kinds[] = {
        {"page of random bytes",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             damage::OverwritePage(c.db, randomPage(rng), damage::Fill::Random, rng);
         }},
        {"page of zeros",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             damage::OverwritePage(c.db, randomPage(rng), damage::Fill::Zeros, rng);
         }},
        {"40 scattered bytes",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             // after the 100-byte header the open checks
             const std::uint64_t size = fs::file_size(c.db);
             std::fstream f(c.db, std::ios::in | std::ios::out | std::ios::binary);
             for (int k = 0; k < 40; ++k) {
                 f.seekp(static_cast<std::streamoff>(100 + rng() % (size - 100)));
                 const char b = static_cast<char>(rng());
                 f.write(&b, 1);
             }
         }},
        {"two pages swapped",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             const std::uint32_t a = randomPage(rng), b = randomPage(rng);
             damage::SwapPages(c.db, a, b);
         }},
        {"file cut at a page",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             damage::Truncate(c.db, 1 + rng() % (pages - 1));
         }},
        {"table dropped",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             const auto& t = tables[rng() % tables.size()];
             damage::Exec(c.db, "DROP TABLE \"" + t.first + "\"");
         }},
        {"column renamed",
         [&](const damage::ProjectCopy& c, std::mt19937& rng) {
             const auto& t = tables[rng() % tables.size()];
             const std::string& col = t.second[rng() % t.second.size()];
             damage::Exec(c.db, "ALTER TABLE \"" + t.first + "\" RENAME COLUMN \"" + col +
                                    "\" TO \"" + col + "_old\"");
         }},
    };

    std::mt19937 rng(seed);
    std::printf("%-22s %6s %13s %9s %5s %18s %17s %13s\n", "damage", "tried", "sqlite-error",
                "reported", "lost", "no-error-differs", "of-them-integrity", "of-them-quick");
    Tally total;
    for (const Kind& k : kinds) {
        Tally t;
        for (int i = 0; i < copies; ++i) {
            const fs::path dir = work / "copy";
            fs::remove_all(dir);
            damage::ProjectCopy c;
            c.ini = dir / clean.ini.filename();
            c.db = dir / clean.db.parent_path().filename() / clean.db.filename();
            fs::create_directories(c.db.parent_path());
            fs::copy_file(clean.ini, c.ini);
            damage::CopyFile(clean.db, c.db);
            try {
                k.apply(c, rng);
            } catch (const std::exception& e) {
                continue;  // SQLite refused the change (a column a view or index needs)
            }
            const Run r = Scan(c, s);
            ++t.tried;
            if (r.sqliteErrors > 0) ++t.sqliteFound;
            if (r.errorLines > 0) ++t.reported;
            if (r.sqliteErrors > 0 && r.errorLines == 0) {
                ++t.lost;
                if (showLost) std::printf("  lost: %s\n", g_firstSqliteError.c_str());
                if (!keep.empty()) {
                    const fs::path lost = work / ("lost-" + std::to_string(total.lost + t.lost));
                    fs::remove_all(lost);
                    fs::copy(dir, lost, fs::copy_options::recursive);
                }
            }
            if (r.errorLines == 0 && r.changes != cleanRun.changes) {
                ++t.silentlyDifferent;
                if (!CheckOk(c.db, "PRAGMA integrity_check(1)")) ++t.differentAndIntegrityFails;
                if (!CheckOk(c.db, "PRAGMA quick_check(1)")) ++t.differentAndQuickFails;
            }
        }
        std::printf("%-22s %6d %13d %9d %5d %18d %17d %13d\n", k.name, t.tried, t.sqliteFound,
                    t.reported, t.lost, t.silentlyDifferent, t.differentAndIntegrityFails,
                    t.differentAndQuickFails);
        total.tried += t.tried;
        total.sqliteFound += t.sqliteFound;
        total.reported += t.reported;
        total.lost += t.lost;
        total.silentlyDifferent += t.silentlyDifferent;
        total.differentAndIntegrityFails += t.differentAndIntegrityFails;
        total.differentAndQuickFails += t.differentAndQuickFails;
    }
    std::printf("%-22s %6d %13d %9d %5d %18d %17d %13d\n", "all", total.tried, total.sqliteFound,
                total.reported, total.lost, total.silentlyDifferent,
                total.differentAndIntegrityFails, total.differentAndQuickFails);
    if (keep.empty()) fs::remove_all(work);
    return total.lost == 0 ? 0 : 1;
}
