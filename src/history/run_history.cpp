#include "run_history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dates.h"

namespace history {
namespace {

// The history's own version, in PRAGMA user_version; another value is not ours.
constexpr int kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS run(
  id INTEGER PRIMARY KEY,
  command_file TEXT NOT NULL,
  started REAL NOT NULL,
  finished REAL NOT NULL,
  exit_status INTEGER NOT NULL,
  requested_from REAL NOT NULL,
  requested_thru REAL NOT NULL,
  since_last_run INTEGER NOT NULL,
  options TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS run_finished ON run(finished);
CREATE TABLE IF NOT EXISTS project(
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  project_ini TEXT NOT NULL,
  wsn_list TEXT NOT NULL,
  scan_from REAL NOT NULL,
  scan_thru REAL NOT NULL,
  opened INTEGER NOT NULL,
  change_records INTEGER NOT NULL,
  kov_wells INTEGER NOT NULL,
  snapshot_began REAL NOT NULL);
CREATE INDEX IF NOT EXISTS project_run ON project(run_id);
CREATE TABLE IF NOT EXISTS project_type(
  project_id INTEGER NOT NULL,
  data_type INTEGER NOT NULL,
  records INTEGER NOT NULL,
  good INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS project_type_project ON project_type(project_id);
CREATE TABLE IF NOT EXISTS project_error(
  project_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  message TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS project_error_project ON project_error(project_id);
CREATE TABLE IF NOT EXISTS project_output(
  project_id INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  path TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS project_output_project ON project_output(project_id);
CREATE TABLE IF NOT EXISTS mark(
  command_file TEXT NOT NULL,
  project_ini TEXT NOT NULL,
  wsn_list TEXT NOT NULL,
  data_type INTEGER NOT NULL,
  snapshot_began REAL NOT NULL,
  run_id INTEGER NOT NULL,
  PRIMARY KEY(command_file, project_ini, wsn_list, data_type));
)sql";

// A prepared statement, finalized when it goes out of scope.
class Stmt {
  public:
    Stmt(sqlite3* db, const char* sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) == SQLITE_OK; }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool Ok() const { return ok_; }
    Stmt& Text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& Int(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& Real(int i, double v) {
        sqlite3_bind_double(s_, i, v);
        return *this;
    }
    int Step() { return sqlite3_step(s_); }
    void Reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    // Runs a statement that returns no row; true when it is done.
    bool Run() {
        const int rc = sqlite3_step(s_);
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        return rc == SQLITE_DONE;
    }
    std::string ColText(int i) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string();
    }
    std::int64_t ColInt(int i) const { return sqlite3_column_int64(s_, i); }
    double ColReal(int i) const { return sqlite3_column_double(s_, i); }

  private:
    sqlite3_stmt* s_ = nullptr;
    bool ok_ = false;
};

void Civil(double value, int* y, int* mo, int* d, int* h, int* mi) {
    const scan::DateParts p = scan::DecodeDateTime(value);
    *y = p.Year;
    *mo = p.Month;
    *d = p.Day;
    *h = p.Hour;
    *mi = p.Minute;
}

}  // namespace

std::int32_t RunRow::Records() const {
    std::int32_t total = 0;
    for (const ProjectRun& p : projects)
        total += p.changeRecords;
    return total;
}

std::int32_t RunRow::Errors() const {
    std::int32_t total = 0;
    for (const ProjectRun& p : projects)
        total += static_cast<std::int32_t>(p.errors.size());
    return total;
}

Store::~Store() {
    sqlite3_close_v2(db_);
}

std::string Store::Message() const {
    return sqlite3_errmsg(db_);
}

bool Store::Exec(const char* sql, std::string* error) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (error) *error = msg ? msg : Message();
    sqlite3_free(msg);
    return false;
}

std::unique_ptr<Store> Store::Open(const std::string& path, std::string* error, int waitMsec) {
    sqlite3* db = nullptr;
    // NOFOLLOW: the history is never written through a link.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        if (error) *error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        return nullptr;
    }
    std::unique_ptr<Store> store(new Store(db));
    sqlite3_busy_timeout(db, waitMsec);
    int version = -1;
    {
        Stmt s(db, "PRAGMA user_version");
        if (s.Ok() && s.Step() == SQLITE_ROW) version = static_cast<int>(s.ColInt(0));
    }
    if (version < 0) {
        if (error) *error = store->Message();
        return nullptr;
    }
    if (version != 0 && version != kSchemaVersion) {
        if (error) *error = "not a run history of this program (user_version " + std::to_string(version) + ")";
        return nullptr;
    }
    if (version == 0) {
        // A new file, or one that holds something else: only an empty one becomes ours.
        std::int64_t objects = -1;
        {
            Stmt s(db, "SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
            if (s.Ok() && s.Step() == SQLITE_ROW) objects = s.ColInt(0);
        }
        if (objects < 0) {
            if (error) *error = store->Message();
            return nullptr;
        }
        if (objects != 0) {
            if (error) *error = "not a run history of this program";
            return nullptr;
        }
        if (!store->Exec("PRAGMA journal_mode=WAL", error)) return nullptr;
        if (!store->Exec("BEGIN IMMEDIATE", error)) return nullptr;
        const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
        if (!store->Exec(kSchema, error) || !store->Exec(setVersion.c_str(), error) ||
            !store->Exec("COMMIT", error)) {
            store->Exec("ROLLBACK", nullptr);
            return nullptr;
        }
    }
    return store;
}

bool Store::Record(const Run& run, int keepDays, std::string* error) {
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    auto fail = [&]() {
        if (error && error->empty()) *error = Message();
        Exec("ROLLBACK", nullptr);
        return false;
    };
    if (error) error->clear();
    Stmt insRun(db_,
                "INSERT INTO run(command_file, started, finished, exit_status, requested_from, "
                "requested_thru, since_last_run, options) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
    Stmt insProject(db_,
                    "INSERT INTO project(run_id, seq, project_ini, wsn_list, scan_from, scan_thru, "
                    "opened, change_records, kov_wells, snapshot_began) "
                    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    Stmt insType(db_, "INSERT INTO project_type(project_id, data_type, records, good) VALUES(?1,?2,?3,?4)");
    Stmt insError(db_, "INSERT INTO project_error(project_id, seq, message) VALUES(?1,?2,?3)");
    Stmt insOutput(db_, "INSERT INTO project_output(project_id, seq, path) VALUES(?1,?2,?3)");
    // A mark moves forward only: a run that began earlier but finished later does not
    // take it back.
    Stmt setMark(db_,
                 "INSERT INTO mark(command_file, project_ini, wsn_list, data_type, snapshot_began, run_id) "
                 "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(command_file, project_ini, wsn_list, data_type) "
                 "DO UPDATE SET snapshot_began = excluded.snapshot_began, run_id = excluded.run_id "
                 "WHERE excluded.snapshot_began >= mark.snapshot_began");
    if (!insRun.Ok() || !insProject.Ok() || !insType.Ok() || !insError.Ok() || !insOutput.Ok() ||
        !setMark.Ok())
        return fail();
    if (!insRun.Text(1, run.commandFile)
             .Real(2, run.started)
             .Real(3, run.finished)
             .Int(4, run.exitStatus)
             .Real(5, run.requestedFrom)
             .Real(6, run.requestedThru)
             .Int(7, run.sinceLastRun ? 1 : 0)
             .Text(8, run.options)
             .Run())
        return fail();
    const std::int64_t runId = sqlite3_last_insert_rowid(db_);
    int seq = 0;
    for (const ProjectRun& p : run.projects) {
        if (!insProject.Int(1, runId)
                 .Int(2, seq++)
                 .Text(3, p.projectIni)
                 .Text(4, p.wsnList)
                 .Real(5, p.scanFrom)
                 .Real(6, p.scanThru)
                 .Int(7, p.opened ? 1 : 0)
                 .Int(8, p.changeRecords)
                 .Int(9, p.kovWells)
                 .Real(10, p.snapshotBegan)
                 .Run())
            return fail();
        const std::int64_t projectId = sqlite3_last_insert_rowid(db_);
        for (const auto& [code, records] : p.counts) {
            const bool good =
                std::find(p.goodTypes.begin(), p.goodTypes.end(), code) != p.goodTypes.end();
            if (!insType.Int(1, projectId).Int(2, code).Int(3, records).Int(4, good ? 1 : 0).Run())
                return fail();
        }
        for (std::size_t i = 0; i < p.errors.size(); ++i)
            if (!insError.Int(1, projectId).Int(2, static_cast<std::int64_t>(i)).Text(3, p.errors[i]).Run())
                return fail();
        for (std::size_t i = 0; i < p.outputs.size(); ++i)
            if (!insOutput.Int(1, projectId).Int(2, static_cast<std::int64_t>(i)).Text(3, p.outputs[i]).Run())
                return fail();
        if (p.snapshotBegan == 0) continue;
        for (std::int32_t code : p.goodTypes)
            if (!setMark.Text(1, run.commandFile)
                     .Text(2, p.projectIni)
                     .Text(3, p.wsnList)
                     .Int(4, code)
                     .Real(5, p.snapshotBegan)
                     .Int(6, runId)
                     .Run())
                return fail();
    }
    // Pruning: old runs go, with their projects; a run that holds a mark stays.
    if (keepDays > 0) {
        const char* const prune[] = {
            "CREATE TEMP TABLE IF NOT EXISTS pruned(id INTEGER PRIMARY KEY)",
            "DELETE FROM temp.pruned",
            "INSERT INTO temp.pruned SELECT id FROM run WHERE finished < ?1 "
            "AND id NOT IN (SELECT run_id FROM mark)",
            "DELETE FROM project_type WHERE project_id IN "
            "(SELECT id FROM project WHERE run_id IN (SELECT id FROM temp.pruned))",
            "DELETE FROM project_error WHERE project_id IN "
            "(SELECT id FROM project WHERE run_id IN (SELECT id FROM temp.pruned))",
            "DELETE FROM project_output WHERE project_id IN "
            "(SELECT id FROM project WHERE run_id IN (SELECT id FROM temp.pruned))",
            "DELETE FROM project WHERE run_id IN (SELECT id FROM temp.pruned)",
            "DELETE FROM run WHERE id IN (SELECT id FROM temp.pruned)",
        };
        for (const char* sql : prune) {
            Stmt s(db_, sql);
            if (!s.Ok()) return fail();
            if (std::string(sql).find("?1") != std::string::npos)
                s.Real(1, run.finished - keepDays);
            if (!s.Run()) return fail();
        }
    }
    if (!Exec("COMMIT", error)) return fail();
    return true;
}

bool Store::ReadMarks(const std::string& commandFile, const std::string& projectIni,
                      const std::string& wsnList, Marks* marks, std::string* error) {
    marks->clear();
    Stmt s(db_,
           "SELECT data_type, snapshot_began FROM mark WHERE command_file = ?1 AND project_ini = ?2 "
           "AND wsn_list = ?3");
    if (!s.Ok()) {
        if (error) *error = Message();
        return false;
    }
    s.Text(1, commandFile).Text(2, projectIni).Text(3, wsnList);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW)
        (*marks)[static_cast<std::int32_t>(s.ColInt(0))] = s.ColReal(1);
    if (rc != SQLITE_DONE) {
        if (error) *error = Message();
        return false;
    }
    return true;
}

bool Store::ResetMarks(const std::string& commandFile, const std::string& projectIni, int* removed,
                       std::string* error) {
    Stmt s(db_, projectIni.empty()
                    ? "DELETE FROM mark WHERE command_file = ?1"
                    : "DELETE FROM mark WHERE command_file = ?1 AND project_ini = ?2");
    if (!s.Ok()) {
        if (error) *error = Message();
        return false;
    }
    s.Text(1, commandFile);
    if (!projectIni.empty()) s.Text(2, projectIni);
    if (!s.Run()) {
        if (error) *error = Message();
        return false;
    }
    if (removed) *removed = sqlite3_changes(db_);
    return true;
}

bool Store::LastRuns(int n, std::vector<RunRow>* rows, std::string* error) {
    rows->clear();
    auto fail = [&]() {
        if (error) *error = Message();
        return false;
    };
    // One read transaction: the runs and their projects as one state.
    if (!Exec("BEGIN", error)) return false;
    struct End {
        Store* s;
        ~End() { s->Exec("COMMIT", nullptr); }
    } end{this};
    Stmt runs(db_,
              "SELECT id, command_file, started, finished, exit_status, since_last_run, "
              "requested_from, requested_thru, options FROM run ORDER BY finished DESC, id DESC "
              "LIMIT ?1");
    Stmt projects(db_,
                  "SELECT id, project_ini, wsn_list, scan_from, scan_thru, opened, change_records, "
                  "kov_wells, snapshot_began FROM project WHERE run_id = ?1 ORDER BY seq");
    Stmt types(db_, "SELECT data_type, records, good FROM project_type WHERE project_id = ?1");
    Stmt errors(db_, "SELECT message FROM project_error WHERE project_id = ?1 ORDER BY seq");
    Stmt outputs(db_, "SELECT path FROM project_output WHERE project_id = ?1 ORDER BY seq");
    if (!runs.Ok() || !projects.Ok() || !types.Ok() || !errors.Ok() || !outputs.Ok()) return fail();
    runs.Int(1, n > 0 ? n : -1);
    int rc;
    while ((rc = runs.Step()) == SQLITE_ROW) {
        RunRow row;
        row.id = runs.ColInt(0);
        row.commandFile = runs.ColText(1);
        row.started = runs.ColReal(2);
        row.finished = runs.ColReal(3);
        row.exitStatus = static_cast<int>(runs.ColInt(4));
        row.sinceLastRun = runs.ColInt(5) != 0;
        row.requestedFrom = runs.ColReal(6);
        row.requestedThru = runs.ColReal(7);
        row.options = runs.ColText(8);
        rows->push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return fail();
    for (RunRow& row : *rows) {
        projects.Int(1, row.id);
        std::vector<std::int64_t> ids;
        while ((rc = projects.Step()) == SQLITE_ROW) {
            ProjectRun p;
            ids.push_back(projects.ColInt(0));
            p.projectIni = projects.ColText(1);
            p.wsnList = projects.ColText(2);
            p.scanFrom = projects.ColReal(3);
            p.scanThru = projects.ColReal(4);
            p.opened = projects.ColInt(5) != 0;
            p.changeRecords = static_cast<std::int32_t>(projects.ColInt(6));
            p.kovWells = static_cast<std::int32_t>(projects.ColInt(7));
            p.snapshotBegan = projects.ColReal(8);
            row.projects.push_back(std::move(p));
        }
        if (rc != SQLITE_DONE) return fail();
        projects.Reset();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ProjectRun& p = row.projects[i];
            types.Int(1, ids[i]);
            while ((rc = types.Step()) == SQLITE_ROW) {
                const auto code = static_cast<std::int32_t>(types.ColInt(0));
                p.counts.emplace_back(code, static_cast<std::int32_t>(types.ColInt(1)));
                if (types.ColInt(2) != 0) p.goodTypes.push_back(code);
            }
            if (rc != SQLITE_DONE) return fail();
            types.Reset();
            errors.Int(1, ids[i]);
            while ((rc = errors.Step()) == SQLITE_ROW)
                p.errors.push_back(errors.ColText(0));
            if (rc != SQLITE_DONE) return fail();
            errors.Reset();
            outputs.Int(1, ids[i]);
            while ((rc = outputs.Step()) == SQLITE_ROW)
                p.outputs.push_back(outputs.ColText(0));
            if (rc != SQLITE_DONE) return fail();
            outputs.Reset();
        }
    }
    return true;
}

double SinceLastRunFrom(const Marks& marks, const std::vector<std::int32_t>& selectedTypes,
                        double fallbackFrom) {
    const double fallbackDay = scan::WholeDays(fallbackFrom);
    bool any = false;
    double from = 0;
    for (std::int32_t code : selectedTypes) {
        const auto it = marks.find(code);
        const double day = it == marks.end() ? fallbackDay : scan::WholeDays(it->second);
        if (!any || day < from) from = day;
        any = true;
    }
    return any ? from : fallbackDay;
}

std::string FormatMoment(double value) {
    int y, mo, d, h, mi;
    Civil(value, &y, &mo, &d, &h, &mi);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", y, mo, d, h, mi);
    return buf;
}

std::string FormatDay(double value) {
    return FormatMoment(value).substr(0, 10);
}

std::string HistoryTable(const std::vector<RunRow>& rows) {
    std::string out = "WHEN              COMMAND FILE                              PROJECTS  RECORDS  ERRORS  EXIT\n";
    for (const RunRow& r : rows) {
        char buf[64];
        std::string cmd = r.commandFile;
        out += FormatMoment(r.started) + "  ";
        out += cmd;
        out += std::string(cmd.size() < 42 ? 42 - cmd.size() : 1, ' ');
        std::snprintf(buf, sizeof buf, "%8zu %8d %7d %5d\n", r.projects.size(), r.Records(),
                      r.Errors(), r.exitStatus);
        out += buf;
    }
    return out;
}

}  // namespace history
