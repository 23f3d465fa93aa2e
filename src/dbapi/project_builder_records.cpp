// Writing side of the export-side records (see project_builder_records.h). The
// INSERT statements come from the same table descriptions the library reads
// with (kovradb_records_schema.h); each struct below turns into its values in
// the description's field order.
#include "project_builder_records.h"

#include <sqlite3.h>

#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "kovradb_internal.h"
#include "kovradb_records_schema.h"
#include "project_builder.h"

namespace kovra {

namespace {

using detail::rec::FieldDef;
using detail::rec::FieldType;
using detail::rec::FieldValue;
using detail::rec::FieldValues;
using detail::rec::TableDef;

// Gives a one-character string for a non-zero char and an empty string for '\0', so optional flag
// characters bind as text: 'N' gives "N", '\0' gives "".
std::string Ch(char c) {
    return c ? std::string(1, c) : std::string();
}

// ---- structs to field values, in the order of kovradb_records_schema.h ----

FieldValues Values(const LocationData& l) {
    // The values must follow the location table's field list position by position, because
    // BindFields pairs them by index and rejects a wrong count or type. The order is surface then
    // bottom coordinates, then the CONLOC, TEXLOC and OFFLOC blocks, with the char fields passed
    // through Ch.
    const ConlocBlock& c = l.con;
    const TexlocBlock& t = l.tex;
    const OfflocBlock& o = l.off;
    return {l.surfLat, l.surfLon, l.surfX, l.surfY, l.botLat, l.botLon, l.botX, l.botY,
            // CONLOC
            c.kind, c.l1f1, Ch(c.l1f2), c.l1f3, Ch(c.l1f4), c.l1f5, c.description, c.l2f1, c.ewFlag,
            c.l2f3, c.nsFlag, c.l2f5, c.l2f6, c.l2f7,
            // TEXLOC
            t.kind, t.l1f1, t.l1f2, t.l1f3, t.l1f4, t.l1f5, t.l1f6, t.l1f7, t.l1f8, t.l1f9,
            t.description, t.l2f1, t.ewFlag, t.l2f3, t.nsFlag, t.l2f5, t.l2f6,
            // OFFLOC
            o.kind, o.l1f1, o.l1f2, Ch(o.l1f3), Ch(o.l1f4), o.l1f5, Ch(o.l1f6), o.l1f7,
            o.description, o.l2f1, o.ewFlag, o.l2f3, o.nsFlag, o.l2f5, o.l2f6, Ch(o.l2f7),
            Ch(o.l2f8)};
}

FieldValues Values(const NELocationData& n) {
    return {n.f1, n.f2, n.f3, n.f4, n.f5, n.f6, n.f7, n.f8, n.f9};
}

FieldValues Values(const SurveyData& s) {
    return {s.field1, s.field2, s.flagWord, s.remarks};
}

FieldValues Values(const SurveyStation& s) {
    return {s.md, s.tvd, s.dx, s.dy, s.inclination, s.azimuth};
}

FieldValues Values(const CasingData& c) {
    return {c.depth, c.diameter, c.grade, c.weight, c.kind, c.remarks};
}

FieldValues Values(const LinerData& l) {
    return {l.top, l.bottom, l.date, l.diameter, l.kind, l.remarks};
}

FieldValues Values(const CementData& c) {
    return {c.top, c.bottom, c.date, c.remarks};
}

FieldValues Values(const PerfData& p) {
    return {p.statusWord, p.top,       p.bottom, p.date,    p.endDate, p.shots,
            p.density,    p.formation, p.kind,   p.remarks, p.comment};
}

// The eleven fixed fields come first, then every element of b is appended in order. The size of b
// therefore decides the value count, and BindFields throws if the total differs from the table's
// field count.
FieldValues Values(const PdTestData& p) {
    FieldValues v{p.name, p.top, p.bottom, p.date, p.formation, p.a6,
                  p.a7,   p.a8,  p.a9,     p.a10,  p.a11,       p.remarks};
    for (double b : p.b)
        v.emplace_back(b);
    return v;
}

FieldValues Values(const TreatmentData& t) {
    return {t.f1, t.f2, t.f3, t.f4, t.f5, t.f6, t.f7, t.f8, t.f9, t.f10, t.f11, t.f12, t.f13};
}

// The order is name through formation, then every element of a, then a12, b1 to b5 and remarks.
// Moving a12 to the end of the a block would shift every later value onto the wrong column.
FieldValues Values(const FmTestData& f) {
    FieldValues v{f.name, f.top, f.bottom, f.date, f.formation};
    for (double a : f.a)
        v.emplace_back(a);
    // A temporary FieldValues lets the tail be appended in one loop. Each element is taken by
    // value and moved into v.
    for (FieldValue x : FieldValues{f.a12, f.b1, f.b2, f.b3, f.b4, f.b5, f.remarks})
        v.push_back(std::move(x));
    return v;
}

FieldValues Values(const RecoveryData& r) {
    return {r.amount, r.unit, r.description};
}

FieldValues Values(const ShowData& s) {
    return {s.text, s.top, s.bottom, s.flagWord};
}

FieldValues Values(const CoreData& c) {
    return {c.name,      c.formation,   c.top,  c.bottom, c.date,
            c.recovered, c.description, c.kind, c.remarks};
}

FieldValues Values(const ProjectionData& p) {
    // The flags are written as explicit std::int32_t 1 or 0 so the variant holds the std::int32_t
    // alternative, which is the one BindFields binds for Int and Byte columns.
    return {std::int32_t{p.valid ? 1 : 0},
            std::int32_t{p.latLong ? 1 : 0},
            p.system,
            p.zone,
            p.datum,
            p.units,
            p.centralMeridian,
            p.originLatitude,
            p.falseEasting,
            p.falseNorthing,
            p.scaleFactor,
            p.standardParallel1,
            p.standardParallel2};
}

// Always throws. It appends the connection's latest SQLite message, or "no database" when db is
// null.
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// Binds the fields' values from parameter `first` on.
void BindFields(sqlite3_stmt* s, int first, const TableDef& t, const FieldValues& values) {
    // The count check guards the index pairing below. A struct converter that drifts from the
    // table description fails here as std::logic_error before anything is bound.
    if (values.size() != t.fields.size())
        throw std::logic_error(std::string("record values do not match table ") + t.name);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FieldDef& f = t.fields[i];
        int index = first + static_cast<int>(i);
        const FieldValue& v = values[i];
        // A value binds only when its alternative matches the column type; it then continues to
        // the next field. Any mismatch, such as an int32 in a Real column, breaks out of the
        // switch to the throw below instead of being converted. A field type not listed also
        // reaches the throw.
        switch (f.type) {
            case FieldType::Real:
                if (!std::holds_alternative<double>(v)) break;
                detail::BindNumber(s, index, std::get<double>(v));
                continue;
            case FieldType::Int:
            case FieldType::Byte:
                if (!std::holds_alternative<std::int32_t>(v)) break;
                sqlite3_bind_int(s, index, std::get<std::int32_t>(v));
                continue;
            case FieldType::Char:
            case FieldType::Text:
                if (!std::holds_alternative<std::string>(v)) break;
                detail::BindText(s, index, std::get<std::string>(v));
                continue;
        }
        throw std::logic_error(std::string("value of wrong type for ") + t.name + "." + f.column);
    }
}

// The SQL texts of a table, built once per process. Statements are cached by
// the address of their text, so a lookup never builds or hashes a string.
enum SqlOp { OpInsert, OpDelete, OpNextSeq, OpCount };

// The map is built on first call by a function-local static, so initialisation is thread-safe and
// happens once. The returned strings never move, which is why Impl::Stmt can key its cache by
// their addresses. at() throws std::out_of_range for a table that is not in kRecordTables. The
// next-seq text yields 1 for a well with no rows, because COALESCE turns the NULL MAX into 0.
const std::string& TableSql(const TableDef& t, SqlOp op) {
    // Built for every table at first use (thread-safe), read-only after.
    using Texts = std::unordered_map<const TableDef*, std::array<std::string, OpCount>>;
    static const Texts texts = [] {
        Texts m;
        for (const TableDef* d : detail::rec::kRecordTables) {
            auto& a = m[d];
            a[OpInsert] = detail::rec::InsertSql(*d);
            a[OpDelete] = std::string("DELETE FROM ") + d->name + " WHERE wsn = ?1";
            a[OpNextSeq] =
                std::string("SELECT COALESCE(MAX(seq), 0) + 1 FROM ") + d->name + " WHERE wsn = ?1";
        }
        return m;
    }();
    return texts.at(&t)[op];
}

// These texts live at namespace scope so their addresses stay fixed. That lets them serve as
// statement cache keys in the same way as the TableSql texts.
const std::string kWellExistsSql = "SELECT 1 FROM wells WHERE wsn = ?1";
const std::string kDeleteProjectionSql = "DELETE FROM projection";

// An edit that either completes or leaves the database as it was.
class Savepoint {
  public:
    // If no transaction is open, SAVEPOINT starts one; inside ProjectBuilder's Begin it nests, so
    // the outer transaction still decides the final commit.
    explicit Savepoint(sqlite3* db) : db_(db) { detail::Exec(db_, "SAVEPOINT record_edit"); }
    // done_ is set only after the RELEASE has run. If the release itself fails, the destructor
    // still rolls the edit back.
    void Release() {
        detail::Exec(db_, "RELEASE record_edit");
        done_ = true;
    }
    // When an exception leaves an edit before Release, this undoes every row written since the
    // savepoint and then drops it. The exec result is ignored because a destructor must not throw.
    ~Savepoint() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK TO record_edit; RELEASE record_edit", nullptr, nullptr,
                         nullptr);
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

  private:
    sqlite3* db_;
    bool done_ = false;
};

}  // namespace

// Impl holds prepared statements for a single connection, keyed by the address of their SQL text;
// db records which connection they belong to.
struct RecordBuilder::Impl {
    sqlite3* db = nullptr;
    std::unordered_map<const std::string*, sqlite3_stmt*> stmts;

    ~Impl() { Finalize(); }
    void Finalize() {
        for (auto& [sql, s] : stmts)
            sqlite3_finalize(s);
        stmts.clear();
    }

    // The statement of `sql` (a text that lives as long as the process), prepared
    // once on this connection and reset for use.
    sqlite3_stmt* Stmt(sqlite3* conn, const std::string& sql) {
        if (!conn) throw std::runtime_error("the project database is not open");
        // Prepared statements belong to one connection. When the project's handle differs from the
        // cached one, every cached statement is finalized before new ones are prepared.
        if (conn != db) {
            Finalize();
            db = conn;
        }
        auto it = stmts.find(&sql);
        if (it != stmts.end()) {
            // A cached statement is reset and its bindings cleared, so no value from the previous
            // use carries over.
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt* s = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused. A
        // statement is added to the cache only after it prepares successfully.
        if (sqlite3_prepare_v3(conn, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK)
            Fail(conn, "cannot prepare \"" + sql + "\"");
        stmts.emplace(&sql, s);
        return s;
    }

    // The statement is reset right after stepping, whatever the result, so it holds no lock
    // between edits. SQLITE_ROW is accepted as well as SQLITE_DONE.
    void Run(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db, "record edit failed");
    }

    // Probes for the well row: SQLITE_DONE means there is no such WSN and throws a runtime_error
    // naming it; any result other than a row is a read failure.
    void RequireWell(sqlite3* conn, std::int32_t wsn) {
        sqlite3_stmt* s = Stmt(conn, kWellExistsSql);
        sqlite3_bind_int(s, 1, wsn);
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        if (rc == SQLITE_DONE) throw std::runtime_error("no well with WSN " + std::to_string(wsn));
        if (rc != SQLITE_ROW) Fail(conn, "cannot read well " + std::to_string(wsn));
    }

    void DeleteWellRows(sqlite3* conn, const TableDef& t, std::int32_t wsn) {
        sqlite3_stmt* s = Stmt(conn, TableSql(t, OpDelete));
        sqlite3_bind_int(s, 1, wsn);
        Run(s);
    }

    // Returns one past the highest seq among the well's rows, for example 6 for rows numbered 1, 2
    // and 5. Gaps in the numbering are never reused.
    std::int64_t NextSeq(sqlite3* conn, const TableDef& t, std::int32_t wsn) {
        sqlite3_stmt* s = Stmt(conn, TableSql(t, OpNextSeq));
        sqlite3_bind_int(s, 1, wsn);
        std::int64_t seq = 1;
        int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) seq = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        if (rc != SQLITE_ROW) Fail(conn, std::string("cannot read ") + t.name);
        return seq;
    }

    // Inserts one row: keys (up to three) then the fields.
    void Insert(sqlite3* conn, const TableDef& t, std::initializer_list<std::int64_t> keys,
                const FieldValues& values) {
        sqlite3_stmt* s = Stmt(conn, TableSql(t, OpInsert));
        // Keys take parameters 1 to n and the fields start at n+1. For example, a child row with
        // keys {wsn, seq, k} binds its fields from parameter 4.
        int i = 1;
        for (std::int64_t k : keys)
            sqlite3_bind_int64(s, i++, k);
        BindFields(s, i, t, values);
        Run(s);
    }
};

// Only a reference to the project is kept, so the ProjectBuilder must outlive this builder. Each
// edit asks it for Db() again and so always uses its current connection.
RecordBuilder::RecordBuilder(ProjectBuilder& project)
    : project_(project), impl_(std::make_unique<Impl>()) {}

RecordBuilder::~RecordBuilder() = default;

namespace {

// Replace (or append) the rows of a one-level table for a well and set the
// well's datechgd entry, all in one savepoint.
template <typename Row>
void EditRows(ProjectBuilder& project, RecordBuilder::Impl& impl, const TableDef& t,
              std::int32_t tableId, std::int32_t wsn, const std::vector<Row>& rows, bool replace,
              double editDate) {
    // The well check runs before the savepoint, so an unknown WSN throws without opening one.
    sqlite3* db = project.Db();
    impl.RequireWell(db, wsn);
    Savepoint sp(db);
    // Replacing deletes all of the well's rows and numbers the new ones from 1. Appending
    // continues after the highest seq, so adding one row to rows 1 to 3 gives seq 4. Replacing
    // with an empty vector clears the table for the well and still sets the date.
    std::int64_t seq = 1;
    if (replace)
        impl.DeleteWellRows(db, t, wsn);
    else
        seq = impl.NextSeq(db, t, wsn);
    for (const Row& r : rows)
        impl.Insert(db, t, {wsn, seq++}, Values(r));
    // The per-well datechgd entry uses sub-key 0 and is written inside the savepoint, so the rows
    // and their date are kept or undone together.
    project.SetDateChanged(wsn, tableId, 0, editDate);
    sp.Release();
    // Cached reads are invalidated only after the release succeeds, so a failed edit leaves them
    // as they were.
    detail::InvalidateCaches();
}

}  // namespace

// Location data is a single row keyed by the WSN alone, replaced by delete then insert. It sets
// the well's location change date rather than a datechgd entry.
void RecordBuilder::SetLocation(std::int32_t wsn, const LocationData& loc, double editDate) {
    sqlite3* db = project_.Db();
    impl_->RequireWell(db, wsn);
    Savepoint sp(db);
    impl_->DeleteWellRows(db, detail::rec::kLocationTable, wsn);
    impl_->Insert(db, detail::rec::kLocationTable, {wsn}, Values(loc));
    project_.SetLocationChangeDate(wsn, editDate);
    sp.Release();
    detail::InvalidateCaches();
}

void RecordBuilder::SetNELocation(std::int32_t wsn, const NELocationData& ne, double editDate) {
    sqlite3* db = project_.Db();
    impl_->RequireWell(db, wsn);
    Savepoint sp(db);
    impl_->DeleteWellRows(db, detail::rec::kNELocationTable, wsn);
    impl_->Insert(db, detail::rec::kNELocationTable, {wsn}, Values(ne));
    project_.SetLocationChangeDate(wsn, editDate);
    sp.Release();
    detail::InvalidateCaches();
}

// Removing the NE location row still counts as a location edit and moves the location change date.
void RecordBuilder::DeleteNELocation(std::int32_t wsn, double editDate) {
    sqlite3* db = project_.Db();
    impl_->RequireWell(db, wsn);
    Savepoint sp(db);
    impl_->DeleteWellRows(db, detail::rec::kNELocationTable, wsn);
    project_.SetLocationChangeDate(wsn, editDate);
    sp.Release();
    detail::InvalidateCaches();
}

// The survey header and all its stations are replaced together. Stations are renumbered from 1 in
// vector order, and the well's survey change date and deviated flag are set in the same savepoint.
void RecordBuilder::SetSurvey(std::int32_t wsn, const SurveyData& survey, double editDate) {
    sqlite3* db = project_.Db();
    impl_->RequireWell(db, wsn);
    Savepoint sp(db);
    impl_->DeleteWellRows(db, detail::rec::kSurveyHeaderTable, wsn);
    impl_->DeleteWellRows(db, detail::rec::kSurveyStationTable, wsn);
    impl_->Insert(db, detail::rec::kSurveyHeaderTable, {wsn}, Values(survey));
    std::int64_t seq = 1;
    for (const SurveyStation& st : survey.stations)
        impl_->Insert(db, detail::rec::kSurveyStationTable, {wsn, seq++}, Values(st));
    project_.SetSurveyChangeDate(wsn, editDate);
    project_.SetDeviated(wsn, survey.deviated);
    sp.Release();
    detail::InvalidateCaches();
}

// Each Set call replaces all of the well's rows of its kind. The matching Add call appends one row
// by passing a one-element std::vector deduced from the row.
void RecordBuilder::SetCasing(std::int32_t wsn, const std::vector<CasingData>& rows,
                              double editDate) {
    EditRows(project_, *impl_, detail::rec::kCasingTable, TableId::Casing, wsn, rows, true,
             editDate);
}
void RecordBuilder::AddCasing(std::int32_t wsn, const CasingData& row, double editDate) {
    EditRows(project_, *impl_, detail::rec::kCasingTable, TableId::Casing, wsn, std::vector{row},
             false, editDate);
}
void RecordBuilder::SetLiners(std::int32_t wsn, const std::vector<LinerData>& rows,
                              double editDate) {
    EditRows(project_, *impl_, detail::rec::kLinerTable, TableId::Liners, wsn, rows, true,
             editDate);
}
void RecordBuilder::AddLiner(std::int32_t wsn, const LinerData& row, double editDate) {
    EditRows(project_, *impl_, detail::rec::kLinerTable, TableId::Liners, wsn, std::vector{row},
             false, editDate);
}
void RecordBuilder::SetCement(std::int32_t wsn, const std::vector<CementData>& rows,
                              double editDate) {
    EditRows(project_, *impl_, detail::rec::kCementTable, TableId::Cement, wsn, rows, true,
             editDate);
}
void RecordBuilder::AddCement(std::int32_t wsn, const CementData& row, double editDate) {
    EditRows(project_, *impl_, detail::rec::kCementTable, TableId::Cement, wsn, std::vector{row},
             false, editDate);
}
void RecordBuilder::SetPerforations(std::int32_t wsn, const std::vector<PerfData>& rows,
                                    double editDate) {
    EditRows(project_, *impl_, detail::rec::kPerfTable, TableId::Perfs, wsn, rows, true, editDate);
}
void RecordBuilder::AddPerforation(std::int32_t wsn, const PerfData& row, double editDate) {
    EditRows(project_, *impl_, detail::rec::kPerfTable, TableId::Perfs, wsn, std::vector{row},
             false, editDate);
}
void RecordBuilder::SetShows(std::int32_t wsn, const std::vector<ShowData>& rows, double editDate) {
    EditRows(project_, *impl_, detail::rec::kShowTable, TableId::Shows, wsn, rows, true, editDate);
}
void RecordBuilder::AddShow(std::int32_t wsn, const ShowData& row, double editDate) {
    EditRows(project_, *impl_, detail::rec::kShowTable, TableId::Shows, wsn, std::vector{row},
             false, editDate);
}
void RecordBuilder::SetCores(std::int32_t wsn, const std::vector<CoreData>& rows, double editDate) {
    EditRows(project_, *impl_, detail::rec::kCoreTable, TableId::Cores, wsn, rows, true, editDate);
}
void RecordBuilder::AddCore(std::int32_t wsn, const CoreData& row, double editDate) {
    EditRows(project_, *impl_, detail::rec::kCoreTable, TableId::Cores, wsn, std::vector{row},
             false, editDate);
}

namespace {

// Tests with their ordered entries (treatments or recoveries).
template <typename Test, typename Entries>
void EditTests(ProjectBuilder& project, RecordBuilder::Impl& impl, const TableDef& parent,
               const TableDef& child, std::int32_t tableId, std::int32_t wsn,
               const std::vector<Test>& tests, Entries entriesOf, bool replace, double editDate) {
    // Tests are parent rows keyed (wsn, seq). Their entries are child rows keyed (wsn, test seq,
    // entry index from 1), where entriesOf returns a test's entries.
    sqlite3* db = project.Db();
    impl.RequireWell(db, wsn);
    Savepoint sp(db);
    std::int64_t seq = 1;
    // Child rows are deleted before their parents, so no entry is left without its test.
    if (replace) {
        impl.DeleteWellRows(db, child, wsn);
        impl.DeleteWellRows(db, parent, wsn);
    } else {
        seq = impl.NextSeq(db, parent, wsn);
    }
    // Appending two tests to a well with tests 1 and 2 gives them seq 3 and 4. The first test's
    // entries are keyed (wsn, 3, 1), (wsn, 3, 2) and so on, and the entry index restarts at 1 for
    // each test.
    for (const Test& t : tests) {
        impl.Insert(db, parent, {wsn, seq}, Values(t));
        std::int64_t k = 1;
        for (const auto& e : entriesOf(t))
            impl.Insert(db, child, {wsn, seq, k++}, Values(e));
        ++seq;
    }
    project.SetDateChanged(wsn, tableId, 0, editDate);
    sp.Release();
    detail::InvalidateCaches();
}

const std::vector<TreatmentData>& Treatments(const PdTestData& t) {
    return t.treatments;
}
const std::vector<RecoveryData>& Recoveries(const FmTestData& t) {
    return t.recoveries;
}

}  // namespace

void RecordBuilder::SetPdTests(std::int32_t wsn, const std::vector<PdTestData>& rows,
                               double editDate) {
    EditTests(project_, *impl_, detail::rec::kPdTestTable, detail::rec::kTreatmentTable,
              TableId::PdTests, wsn, rows, Treatments, true, editDate);
}
void RecordBuilder::AddPdTest(std::int32_t wsn, const PdTestData& row, double editDate) {
    EditTests(project_, *impl_, detail::rec::kPdTestTable, detail::rec::kTreatmentTable,
              TableId::PdTests, wsn, std::vector{row}, Treatments, false, editDate);
}
void RecordBuilder::SetFmTests(std::int32_t wsn, const std::vector<FmTestData>& rows,
                               double editDate) {
    EditTests(project_, *impl_, detail::rec::kFmTestTable, detail::rec::kRecoveryTable,
              TableId::FmTests, wsn, rows, Recoveries, true, editDate);
}
void RecordBuilder::AddFmTest(std::int32_t wsn, const FmTestData& row, double editDate) {
    EditTests(project_, *impl_, detail::rec::kFmTestTable, detail::rec::kRecoveryTable,
              TableId::FmTests, wsn, std::vector{row}, Recoveries, false, editDate);
}

// The projection is project-wide and has no WSN, so no well check and no datechgd entry are made.
// Every existing projection row is deleted and one row with key 1 is inserted.
void RecordBuilder::SetProjection(const ProjectionData& projection) {
    sqlite3* db = project_.Db();
    if (!db) throw std::runtime_error("the project database is not open");
    Savepoint sp(db);
    impl_->Run(impl_->Stmt(db, kDeleteProjectionSql));
    impl_->Insert(db, detail::rec::kProjectionTable, {1}, Values(projection));
    sp.Release();
    detail::InvalidateCaches();
}

// This removes every projection row inside a savepoint and then invalidates cached reads, the same
// as the edits above.
void RecordBuilder::DeleteProjection() {
    sqlite3* db = project_.Db();
    if (!db) throw std::runtime_error("the project database is not open");
    Savepoint sp(db);
    impl_->Run(impl_->Stmt(db, kDeleteProjectionSql));
    sp.Release();
    detail::InvalidateCaches();
}

}  // namespace kovra
