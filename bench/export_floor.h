// The floor of the well data file export, shared by bench_export and the whole
// batch's floor (bench_batch_floor): the rows the export reads, read set-based
// (FloorRead), and the numbers of a written file taken back as the line writer's
// steps (RebuildOps), so that formatting the same numbers can be timed.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "export_internal.h"
#include "field_forms.h"
#include "floor_common.h"
#include "kovradb.h"
#include "scan_context.h"
#include "svcutil.h"

namespace bench {

namespace fs = std::filesystem;

inline std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields of a data line (quoted fields without their quotes, marked).
struct Field {
    std::string_view text;
    bool quoted;
};

// Writes the floor's files the way the program writes its own: the .kov lines
// (each with its CR LF) through the well data file's output, and the sorted change
// records through the text-file calls of the change file.
inline void WriteFloorFiles(const fs::path& kov, const std::vector<std::string_view>& lines,
                            const fs::path& changes, const std::vector<std::string>& changeLines) {
    std::string error;
    auto out = scan::wdf::OpenFileOutput(kov.string(), &error);
    if (!out) Fail("cannot create " + kov.string() + ": " + error);
    for (std::string_view l : lines)
        out->Write(l.data(), l.size());
    if (!out->Close()) Fail("cannot write " + kov.string());
    const std::int32_t h = svc::COPENASCIIFILE(changes.c_str(), 1);
    if (h == 0) Fail("cannot create " + changes.string());
    for (const std::string& l : changeLines)
        svc::CWRITEASCIIFILE(h, l.c_str());
    if (svc::CCLOSEASCIIFILE(h) != 0) Fail("cannot write " + changes.string());
}

inline std::vector<Field> SplitFields(std::string_view line) {
    std::vector<Field> fields;
    std::size_t p = line.find(',');
    while (p != std::string_view::npos && p < line.size()) {
        ++p;
        if (p < line.size() && line[p] == '"') {
            // a quoted field ends at a quote followed by a comma or the end
            std::size_t q = p + 1;
            while (q < line.size() &&
                   !(line[q] == '"' && (q + 1 == line.size() || line[q + 1] == ',')))
                ++q;
            fields.push_back({line.substr(p + 1, q - p - 1), true});
            p = q + 1 < line.size() ? q + 1 : std::string_view::npos;
        } else {
            const std::size_t e = line.find(',', p);
            fields.push_back({line.substr(p, e == std::string_view::npos ? e : e - p), false});
            p = e;
        }
    }
    return fields;
}

// [-]digits[.digits][E[-]digits]: the shape of the number forms (a date text such
// as 2024-01-15 is not one).
inline bool IsNumberText(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (!digits()) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < t.size() && t[i] == 'E') {
        ++i;
        if (i < t.size() && t[i] == '-') ++i;
        if (!digits()) return false;
    }
    return i == t.size();
}

// Reads a number written by the field forms back (exponent "E030" included).
inline double ReadNumber(std::string_view t) {
    std::string s(t);
    return std::strtod(s.c_str(), nullptr);
}

// One step of rebuilding a line of the file through the line writer.
struct Op {
    enum Kind { WholeLine, Key, Fixed, General, Integer, Quoted, Raw, End } kind;
    std::string_view text;
    double value = 0;
    int decimals = 0;
    std::int32_t integer = 0;
};

// The number field as its form, or false when the text is not one the forms make.
inline bool NumberOp(const Field& f, Op* op) {
    if (!IsNumberText(f.text)) return false;
    if (f.quoted) {
        *op = {Op::General, {}, ReadNumber(f.text), 0, 0};
        return true;
    }
    const std::size_t dot = f.text.find('.');
    const std::size_t exp = f.text.find('E');
    if (exp != std::string_view::npos) {
        // exponent form: the padding of the exponent tells 3 (E030) or 4 (E0030)
        // decimals; 1E30 is the same for 2 and 5 or more
        const std::size_t digits = f.text.size() - exp - 1;
        *op = {Op::Fixed, {}, ReadNumber(f.text), digits == 3 ? 3 : digits == 4 ? 4 : 2, 0};
    } else if (dot != std::string_view::npos) {
        *op = {Op::Fixed, {}, ReadNumber(f.text), static_cast<int>(f.text.size() - dot - 1), 0};
    } else {
        std::int32_t v = 0;
        std::from_chars(f.text.data(), f.text.data() + f.text.size(), v);
        *op = {Op::Integer, {}, 0, 0, v};
    }
    return true;
}

inline void Render(scan::wdf::LineWriter& w, const Op* begin, const Op* end) {
    for (const Op* op = begin; op != end; ++op) {
        switch (op->kind) {
            case Op::WholeLine:
                w.Line(op->text);
                break;
            case Op::Key:
                w.Key(op->text);
                break;
            case Op::Fixed:
                w.Fixed(op->value, op->decimals);
                break;
            case Op::General:
                w.General(op->value);
                break;
            case Op::Integer:
                w.Int(op->integer);
                break;
            case Op::Quoted:
                w.Quoted(op->text);
                break;
            case Op::Raw:
                w.Put(',').Put(op->text);
                break;
            case Op::End:
                w.End();
                break;
        }
    }
}

// Collects what it is given in memory.
class MemoryOutput : public scan::wdf::OutputStream {
  public:
    bool Write(const char* data, std::size_t size) override {
        text.append(data, size);
        return true;
    }
    bool Close() override { return true; }
    std::string text;
};

// The file's lines as steps that rebuild them: data lines field by field in their
// forms, comment lines whole. A line whose rebuilt text differs (a text field that
// holds a quote and a comma, which the split cannot tell) is taken whole.
inline std::vector<Op> RebuildOps(const std::string& kov, std::int64_t* wholeDataLines) {
    std::vector<Op> ops;
    std::vector<Op> lineOps;
    scan::wdf::TextBuffers buffers{};
    MemoryOutput check;
    scan::wdf::LineWriter w(&check, &buffers);
    *wholeDataLines = 0;
    for (std::size_t pos = 0; pos < kov.size();) {
        std::size_t end = kov.find("\r\n", pos);
        if (end == std::string::npos) end = kov.size();
        const std::string_view line(kov.data() + pos, end - pos);
        pos = end + 2;
        if (line.empty() || line[0] == '!') {
            ops.push_back({Op::WholeLine, line, 0, 0, 0});
            continue;
        }
        lineOps.clear();
        lineOps.push_back({Op::Key, line.substr(0, line.find(',')), 0, 0, 0});
        for (const Field& f : SplitFields(line)) {
            Op op{};
            if (NumberOp(f, &op)) {
                lineOps.push_back(op);
            } else {
                lineOps.push_back({f.quoted ? Op::Quoted : Op::Raw, f.text, 0, 0, 0});
            }
        }
        lineOps.push_back({Op::End, {}, 0, 0, 0});
        check.text.clear();
        Render(w, lineOps.data(), lineOps.data() + lineOps.size());
        if (check.text.size() == line.size() + 2 && check.text.compare(0, line.size(), line) == 0) {
            ops.insert(ops.end(), lineOps.begin(), lineOps.end());
        } else {
            ops.push_back({Op::WholeLine, line, 0, 0, 0});
            ++*wholeDataLines;
        }
    }
    return ops;
}

// ---- the floor of the whole export: the same rows read in bulk ----

// Location columns (locations), in their table's order.
inline constexpr const char* kLocationColumns =
    "surf_lat, surf_lon, surf_x, surf_y, bot_lat, bot_lon, bot_x, bot_y, con_kind, con1_f1,"
    " con1_f2, con1_f3, con1_f4, con1_f5, con_description, con2_f1, con_ew_flag, con2_f3,"
    " con_ns_flag, con2_f5, con2_f6, con2_f7, tex_kind, tex1_f1, tex1_f2, tex1_f3, tex1_f4,"
    " tex1_f5, tex1_f6, tex1_f7, tex1_f8, tex1_f9, tex_description, tex2_f1, tex_ew_flag,"
    " tex2_f3, tex_ns_flag, tex2_f5, tex2_f6, off_kind, off1_f1, off1_f2, off1_f3, off1_f4,"
    " off1_f5, off1_f6, off1_f7, off_description, off2_f1, off_ew_flag, off2_f3, off_ns_flag,"
    " off2_f5, off2_f6, off2_f7, off2_f8";
inline constexpr int kLocationColumnCount = 56;
// The kind columns' places in kLocationColumns and the values that mean "present".
inline constexpr int kConKindCol = 8, kTexKindCol = 22, kOffKindCol = 39;

// "a.x, a.y" from "x, y".
inline std::string Qualified(const char* alias, const char* columns) {
    std::string out;
    std::string_view c(columns);
    while (!c.empty()) {
        const std::size_t comma = c.find(',');
        std::string_view name = c.substr(0, comma);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        if (!out.empty()) out += ", ";
        out.append(alias).append(".").append(name);
        c = comma == std::string_view::npos ? std::string_view() : c.substr(comma + 1);
    }
    return out;
}

// A statement of the floor, finalized when it goes out of scope.
class Stmt {
  public:
    Stmt(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK)
            Fail(std::string("floor statement: ") + sqlite3_errmsg(db) + " in " + sql);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    operator sqlite3_stmt*() const { return s_; }
    bool Step() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail(std::string("floor read: ") + sqlite3_errstr(rc));
        return false;
    }

  private:
    sqlite3_stmt* s_ = nullptr;
};

inline void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string msg = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        Fail(std::string("floor: ") + msg + " in " + sql);
    }
}

// What the floor's reads touched: a sum over every value, so no read is dropped.
struct Touch {
    std::uint64_t sum = 0;
    std::vector<unsigned char> blob;  // the last blob, copied out as a reader delivers it

    // Every column from..to-1 of the current row, each read in its own type, as a
    // reader filling a record reads it.
    void Columns(sqlite3_stmt* s, int from, int to) {
        for (int c = from; c < to; ++c) {
            switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER:
                    sum += static_cast<std::uint64_t>(sqlite3_column_int(s, c));
                    break;
                case SQLITE_FLOAT: {
                    const double d = sqlite3_column_double(s, c);
                    std::uint64_t w;
                    std::memcpy(&w, &d, 8);
                    sum += w;
                    break;
                }
                case SQLITE_TEXT: {
                    const unsigned char* t = sqlite3_column_text(s, c);
                    const int n = sqlite3_column_bytes(s, c);
                    sum += static_cast<std::uint64_t>(n) + (n > 0 ? t[0] : 0u);
                    break;
                }
                case SQLITE_BLOB: {
                    const void* b = sqlite3_column_blob(s, c);
                    const int n = sqlite3_column_bytes(s, c);
                    blob.resize(static_cast<std::size_t>(n));
                    if (n > 0) std::memcpy(blob.data(), b, static_cast<std::size_t>(n));
                    sum += static_cast<std::uint64_t>(n);
                    break;
                }
                default:
                    break;
            }
        }
    }
};

// One change record of the change file.
struct FloorChange {
    std::int32_t wsn, type, sub1, sub2;
};

// The change file's records ("WSN,type,sub-key 1,sub-key 2,YYYYMMDD" lines); fails on
// any other line.
inline std::vector<FloorChange> ParseChanges(const std::string& text) {
    std::vector<FloorChange> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::int32_t v[5] = {};
        const char* p = line.data();
        const char* e = line.data() + line.size();
        for (int i = 0; i < 5; ++i) {
            const auto r = std::from_chars(p, e, v[i]);
            if (r.ec != std::errc() || (i < 4 && (r.ptr == e || *r.ptr != ',')) ||
                (i == 4 && r.ptr != e))
                Fail("the change file holds a line the floor does not read: " + std::string(line));
            p = r.ptr + 1;
        }
        out.push_back({v[0], v[1], v[2], v[3]});
    }
    return out;
}

// Lines per keyword that the rows read give (the export writes one line, or a known
// number of lines, per row of each kind).
using Counts = std::map<std::string, std::int64_t>;

// The floor's read: the change file, then every row the export reads for its change
// records, set-based: the changes go into temporary tables keyed by type and WSN,
// and one statement per kind of data joins them to the project's tables.
inline Counts FloorRead(sqlite3* db, const fs::path& changeFile, Touch& touch) {
    std::string text;
    {
        std::FILE* f = std::fopen(changeFile.c_str(), "rb");
        if (!f) Fail("cannot read " + changeFile.string());
        char buf[1 << 16];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    std::vector<FloorChange> changes = ParseChanges(text);
    std::sort(changes.begin(), changes.end(), [](const FloorChange& a, const FloorChange& b) {
        return std::tie(a.type, a.wsn, a.sub1, a.sub2) < std::tie(b.type, b.wsn, b.sub1, b.sub2);
    });
    // the changed wells and whether their header changed
    std::vector<std::pair<std::int32_t, int>> wells;
    for (const FloorChange& c : changes) {
        if (c.wsn <= 0)
            Fail("the change file holds WSN " + std::to_string(c.wsn) +
                 ", which this floor does not model");
        wells.emplace_back(c.wsn, c.type == scan::kWellHeader ? 1 : 0);
    }
    std::sort(wells.begin(), wells.end());
    std::vector<std::pair<std::int32_t, int>> distinct;
    for (const auto& w : wells) {
        if (!distinct.empty() && distinct.back().first == w.first)
            distinct.back().second |= w.second;
        else
            distinct.push_back(w);
    }

    Exec(db,
         "CREATE TEMP TABLE chg(type INTEGER, wsn INTEGER, sub1 INTEGER, sub2 INTEGER,"
         " PRIMARY KEY(type, wsn, sub1, sub2)) WITHOUT ROWID;"
         "CREATE TEMP TABLE cw(wsn INTEGER PRIMARY KEY, hdr INTEGER) WITHOUT ROWID;");
    {
        Stmt ins(db, "INSERT INTO chg(type, wsn, sub1, sub2) VALUES (?1, ?2, ?3, ?4)");
        for (const FloorChange& c : changes) {
            sqlite3_bind_int(ins, 1, c.type);
            sqlite3_bind_int(ins, 2, c.wsn);
            sqlite3_bind_int(ins, 3, c.sub1);
            sqlite3_bind_int(ins, 4, c.sub2);
            if (sqlite3_step(ins) != SQLITE_DONE)
                Fail("the change file holds a record twice (or the temporary table failed): " +
                     std::string(sqlite3_errmsg(db)));
            sqlite3_reset(ins);
        }
        Stmt insw(db, "INSERT INTO cw(wsn, hdr) VALUES (?1, ?2)");
        for (const auto& [wsn, hdr] : distinct) {
            sqlite3_bind_int(insw, 1, wsn);
            sqlite3_bind_int(insw, 2, hdr);
            if (sqlite3_step(insw) != SQLITE_DONE) Fail("the temporary well table failed");
            sqlite3_reset(insw);
        }
    }

    Counts k;
    auto add = [&](const char* key, std::int64_t n = 1) { k[key] += n; };

    // the projection: decides SURFLL/BOTLL or SURFXY/BOTXY
    bool latLong = false;
    {
        Stmt s(db,
               "SELECT valid, lat_long, system, zone, datum, units, central_meridian,"
               " origin_latitude, false_easting, false_northing, scale_factor,"
               " standard_parallel1, standard_parallel2 FROM projection WHERE id = 1");
        if (s.Step()) {
            touch.Columns(s, 0, 13);
            latLong = sqlite3_column_int(s, 0) == 1 && sqlite3_column_int(s, 1) != 0;
        }
    }
    // well records of every changed well; for a changed header also the datum
    // elevation (the well's datum zone and item) and the total depth (zone 2, item 5)
    {
        Stmt s(db,
               "SELECT w.well_id, w.name3, w.name2, w.name1, w.symbol, w.operator1, w.operator2,"
               " w.lease1, w.lease2, w.field, w.fm_at_td, w.prod_fm, w.datum_zone_id,"
               " w.datum_item_id, w.hdr_chgd, w.remarks, cw.hdr,"
               " zd.value, zd.text, zd.chgd, zd.remarks, td.value, td.text, td.chgd, td.remarks"
               " FROM cw JOIN wells w ON w.wsn = cw.wsn"
               " LEFT JOIN zdata zd ON cw.hdr = 1 AND zd.zone_id = w.datum_zone_id"
               " AND zd.item_id = w.datum_item_id AND zd.wsn = cw.wsn"
               " LEFT JOIN zdata td ON cw.hdr = 1 AND td.zone_id = 2 AND td.item_id = 5"
               " AND td.wsn = cw.wsn ORDER BY cw.wsn");
        while (s.Step()) {
            touch.Columns(s, 0, 16);
            add("WELL");
            if (sqlite3_column_int(s, 16) != 1) continue;
            touch.Columns(s, 17, 25);
            for (const char* key : {"WELLNAME", "OPERATOR", "LEASE", "SYMBOL", "FIELD", "FMATTD",
                                    "PRODFM", "REMARKS"})
                add(key);
            if (sqlite3_column_type(s, 17) != SQLITE_NULL) add("DATUM");
            if (sqlite3_column_type(s, 21) != SQLITE_NULL) add("TD");
        }
    }
    // locations and NE locations
    {
        Stmt s(db, "SELECT " + Qualified("l", kLocationColumns) +
                       ", ne.f1, ne.f2, ne.f3, ne.f4, ne.f5, ne.f6, ne.f7, ne.f8, ne.f9,"
                       " ne.wsn IS NOT NULL FROM chg c LEFT JOIN locations l ON l.wsn = c.wsn"
                       " LEFT JOIN ne_locations ne ON ne.wsn = c.wsn WHERE c.type = 20"
                       " ORDER BY c.wsn, c.sub1, c.sub2");
        const int ne = kLocationColumnCount;
        while (s.Step()) {
            touch.Columns(s, 0, ne);
            add(latLong ? "SURFLL" : "SURFXY");
            add(latLong ? "BOTLL" : "BOTXY");
            if (sqlite3_column_int(s, kTexKindCol) == kovra::LocRec::TexKindPresent) {
                add("TEXLOC1");
                add("TEXLOC2");
            }
            if (sqlite3_column_int(s, kOffKindCol) == kovra::LocRec::OffKindPresent) {
                add("OFFLOC1");
                add("OFFLOC2");
            }
            if (sqlite3_column_int(s, kConKindCol) == kovra::LocRec::ConKindPresent) {
                add("CONLOC1");
                add("CONLOC2");
            }
            if (sqlite3_column_int(s, ne + 9) != 0) {
                touch.Columns(s, ne, ne + 9);
                add("NELOC");
            }
        }
    }
    // directional surveys: headers, then stations in order
    {
        Stmt h(db,
               "SELECT h.field1, h.field2, h.flag_word, h.remarks FROM chg c"
               " LEFT JOIN survey_headers h ON h.wsn = c.wsn WHERE c.type = 21"
               " ORDER BY c.wsn, c.sub1, c.sub2");
        while (h.Step()) {
            touch.Columns(h, 0, 4);
            add("SURVEY");
            add("SURVEND");
        }
        Stmt s(db,
               "SELECT s.md, s.tvd, s.dx, s.dy, s.inclination, s.azimuth FROM chg c"
               " JOIN survey_stations s ON s.wsn = c.wsn WHERE c.type = 21"
               " ORDER BY c.wsn, c.sub1, c.sub2, s.seq");
        while (s.Step()) {
            touch.Columns(s, 0, 6);
            add("SURVREC");
        }
    }
    // the one-line-per-row tables, each in its rows' order
    struct Simple {
        int type;
        const char* table;
        const char* columns;
        int count;
        const char* key;
    };
    static constexpr Simple kSimple[] = {
        {scan::kCasing, "casings", "depth, diameter, grade, weight, kind, remarks", 6, "CASING"},
        {scan::kLiner, "liners", "top, bottom, date, diameter, kind, remarks", 6, "LINER"},
        {scan::kCement, "cements", "top, bottom, date, remarks", 4, "CEMENT"},
        {scan::kPerf, "perforations",
         "status_word, top, bottom, date, end_date, shots, density, formation, kind, remarks,"
         " comment",
         11, "PERF"},
        {scan::kShow, "shows", "text, top, bottom, flag_word", 4, "SHOW"},
        {scan::kCore, "cores",
         "name, formation, top, bottom, date, recovered, description, kind, remarks", 9, "CORE"},
    };
    for (const Simple& t : kSimple) {
        Stmt s(db, "SELECT " + Qualified("t", t.columns) + " FROM chg c JOIN " + t.table +
                       " t ON t.wsn = c.wsn WHERE c.type = " + std::to_string(t.type) +
                       " ORDER BY c.wsn, c.sub1, c.sub2, t.seq");
        while (s.Step()) {
            touch.Columns(s, 0, t.count);
            add(t.key);
        }
    }
    // tests with their entries: two lines per test, one per entry the record holds
    struct Nested {
        int type;
        const char* table;
        const char* columns;
        int count;
        const char* child;
        const char* childColumns;
        int childCount;
        int maxEntries;
        const char* keyA;
        const char* keyB;
        const char* childKey;
    };
    static constexpr Nested kNested[] = {
        {scan::kPdTest, "pd_tests",
         "name, top, bottom, date, formation, a6, a7, a8, a9, a10, a11, remarks, b1, b2, b3, b4,"
         " b5, b6, b7, b8, b9, b10, b11, b12",
         24, "pd_treatments", "f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13", 13,
         kovra::PdTestRec::MaxTreat, "PDTESTA", "PDTESTB", "TREAT"},
        {scan::kFmTest, "fm_tests",
         "name, top, bottom, date, formation, a6, a7, a8, a9, a10, a11, a12, b1, b2, b3, b4, b5,"
         " remarks",
         18, "fm_recoveries", "amount, unit, description", 3, kovra::FmTestRec::MaxRecov, "FMTESTA",
         "FMTESTB", "RECOV"},
    };
    for (const Nested& t : kNested) {
        Stmt s(db, "SELECT t.seq, " + Qualified("t", t.columns) + " FROM chg c JOIN " + t.table +
                       " t ON t.wsn = c.wsn WHERE c.type = " + std::to_string(t.type) +
                       " ORDER BY c.wsn, c.sub1, c.sub2, t.seq");
        while (s.Step()) {
            touch.Columns(s, 0, t.count + 1);
            add(t.keyA);
            add(t.keyB);
        }
        Stmt e(db, "SELECT c.wsn, e.test_seq, " + Qualified("e", t.childColumns) +
                       " FROM chg c JOIN " + t.table + " t ON t.wsn = c.wsn JOIN " + t.child +
                       " e ON e.wsn = c.wsn AND e.test_seq = t.seq WHERE c.type = " +
                       std::to_string(t.type) +
                       " ORDER BY c.wsn, c.sub1, c.sub2, e.test_seq, e.seq");
        std::int64_t lastWsn = -1, lastTest = -1;
        int inTest = 0;
        while (e.Step()) {
            touch.Columns(e, 0, t.childCount + 2);
            const std::int64_t wsn = sqlite3_column_int(e, 0);
            const std::int64_t test = sqlite3_column_int64(e, 1);
            if (wsn != lastWsn || test != lastTest) inTest = 0;
            lastWsn = wsn;
            lastTest = test;
            if (++inTest <= t.maxEntries) add(t.childKey);
        }
    }
    // formation tops (zone 1, item = sub-key 2) and zone items (zone = sub-key 1,
    // item = sub-key 2): the item's definition and the well's value; a value with
    // nothing in it writes no line
    {
        Stmt s(db,
               "SELECT c.type, zn.name, f.kind, f.name, f.short_text, z.value, z.text, z.chgd,"
               " z.remarks FROM chg c"
               " LEFT JOIN zones zn ON c.type = 65 AND zn.zone_id = c.sub1"
               " LEFT JOIN zone_fields f ON f.zone_id = iif(c.type = 60, 1, c.sub1)"
               " AND f.item_id = c.sub2"
               " LEFT JOIN zdata z ON z.zone_id = iif(c.type = 60, 1, c.sub1)"
               " AND z.item_id = c.sub2 AND z.wsn = c.wsn"
               " WHERE c.type IN (60, 65) ORDER BY c.type, c.wsn, c.sub1, c.sub2");
        while (s.Step()) {
            touch.Columns(s, 0, 9);
            const bool empty = sqlite3_column_type(s, 5) == SQLITE_NULL &&
                               sqlite3_column_bytes(s, 6) == 0 && sqlite3_column_bytes(s, 8) == 0;
            if (!empty) add(sqlite3_column_int(s, 0) == 60 ? "TOP" : "ZONEITEM");
        }
    }
    // monthly production: every year of the well's stream
    {
        Stmt s(db,
               "SELECT c.wsn, c.sub1, ps.name, y.year, y.m1, y.m2, y.m3, y.m4, y.m5, y.m6, y.m7,"
               " y.m8, y.m9, y.m10, y.m11, y.m12 FROM chg c"
               " JOIN prod_years y ON y.wsn = c.wsn AND y.stream_id = c.sub1"
               " LEFT JOIN prod_streams ps ON ps.stream_id = c.sub1"
               " WHERE c.type = 70 ORDER BY c.wsn, c.sub1, c.sub2, y.year");
        std::int64_t lastWsn = -1, lastStream = -1;
        int years = 0;
        while (s.Step()) {
            touch.Columns(s, 0, 16);
            const std::int64_t wsn = sqlite3_column_int(s, 0);
            const std::int64_t stream = sqlite3_column_int(s, 1);
            if (wsn != lastWsn || stream != lastStream) years = 0;
            lastWsn = wsn;
            lastStream = stream;
            if (++years <= kovra::ProdYearRec::MaxYears) add("PROD");
        }
    }
    // logs: the log's name, the header numbers and the samples
    {
        Stmt s(db,
               "SELECT d.name, l.field6, l.top, l.base, l.step, l.absent, l.samples FROM chg c"
               " JOIN log_data l ON l.lsn = c.sub1 AND l.wsn = c.wsn"
               " LEFT JOIN log_defs d ON d.lsn = c.sub1"
               " WHERE c.type = 75 ORDER BY c.wsn, c.sub1, c.sub2");
        while (s.Step()) {
            touch.Columns(s, 0, 7);
            const std::int64_t samples = sqlite3_column_bytes(s, 6) / 8;
            add("LOGHDR");
            add("LOGDATA", (samples + 9) / 10);
            add("LOGEND");
        }
    }
    Exec(db, "DROP TABLE temp.chg; DROP TABLE temp.cw;");
    return k;
}

// The time of formatting the numbers `reps` times with the field forms (fixed with
// n decimals, general, integer); returns a sum of the lengths so nothing is dropped.
inline std::size_t FormatWithFieldForms(const std::vector<Op>& numbers, int reps) {
    std::size_t sink = 0;
    char buf[128];
    for (int r = 0; r < reps; ++r) {
        for (const Op& n : numbers) {
            char* e = n.kind == Op::Fixed     ? scan::wdf::FormatFixed(buf, n.value, n.decimals)
                      : n.kind == Op::General ? scan::wdf::FormatGeneral(buf, n.value)
                                              : scan::wdf::FormatInteger(buf, n.integer);
            sink += static_cast<std::size_t>(e - buf);
        }
    }
    return sink;
}

// The same numbers through std::to_chars (fixed with n decimals, general with 15
// digits, integer).
inline std::size_t FormatWithToChars(const std::vector<Op>& numbers, int reps) {
    std::size_t sink = 0;
    char buf[128];
    for (int r = 0; r < reps; ++r) {
        for (const Op& n : numbers) {
            std::to_chars_result e{};
            if (n.kind == Op::Fixed) {
                e = std::to_chars(buf, buf + sizeof buf, n.value, std::chars_format::fixed,
                                  n.decimals);
            } else if (n.kind == Op::General) {
                e = std::to_chars(buf, buf + sizeof buf, n.value, std::chars_format::general, 15);
            } else {
                e = std::to_chars(buf, buf + sizeof buf, n.integer);
            }
            sink += static_cast<std::size_t>(e.ptr - buf);
        }
    }
    return sink;
}

// The number steps of the steps of a file.
inline std::vector<Op> NumbersOf(const std::vector<Op>& ops) {
    std::vector<Op> numbers;
    for (const Op& op : ops)
        if (op.kind == Op::Fixed || op.kind == Op::General || op.kind == Op::Integer)
            numbers.push_back(op);
    return numbers;
}

}  // namespace bench
