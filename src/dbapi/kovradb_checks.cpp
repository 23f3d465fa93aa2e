// Checks of the open project's database that the scans do not make themselves:
// change dates that are not numbers, and SQLite's own check of its file.
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "kovradb.h"
#include "kovradb_internal.h"
#include "store.h"

namespace kovra {

namespace {

// A change-date column and the columns before it in its change-date index: the
// values of one group (one datechgd table id and sub-key, one zone item, one log,
// one stream) lie together in the index, ordered by date.
struct DateColumn {
    const char* table;
    const char* column;
    // SQL of the first group key after ?1 (and ?2), or null when the date column
    // leads its index (one group: the whole table). With two keys it is the next
    // second key under the same first key, and nextFirst the first group of the
    // next first key: each is one seek in the index, where a row-value comparison
    // "(a, b) > (?1, ?2)" would step through every row of the group it starts in.
    const char* nextGroup;
    const char* nextFirst;
    // SQL counting the group's rows whose date is not a number. SQLite orders every
    // text and blob after every number, and '' keeps its text type against a REAL
    // column, so "date >= ''" is one seek in the index to the end of the numbers.
    const char* count;
    int keys;  // columns before the date in the index: 0, 1 or 2
};

constexpr DateColumn kDateColumns[] = {
    {"wells", "hdr_chgd", nullptr, nullptr, "SELECT count(*) FROM wells WHERE hdr_chgd >= ''",
     0},
    {"wells", "loc_chgd", nullptr, nullptr, "SELECT count(*) FROM wells WHERE loc_chgd >= ''",
     0},
    {"wells", "survey_chgd", nullptr, nullptr,
     "SELECT count(*) FROM wells WHERE survey_chgd >= ''", 0},
    {"datechgd", "date",
     "SELECT table_id, sub_key FROM datechgd WHERE table_id = ?1 AND sub_key > ?2"
     " ORDER BY sub_key LIMIT 1",
     "SELECT table_id, sub_key FROM datechgd WHERE table_id > ?1"
     " ORDER BY table_id, sub_key LIMIT 1",
     "SELECT count(*) FROM datechgd WHERE table_id = ?1 AND sub_key = ?2 AND date >= ''", 2},
    {"zdata", "chgd",
     "SELECT zone_id, item_id FROM zdata WHERE zone_id = ?1 AND item_id > ?2"
     " ORDER BY item_id LIMIT 1",
     "SELECT zone_id, item_id FROM zdata WHERE zone_id > ?1 ORDER BY zone_id, item_id LIMIT 1",
     "SELECT count(*) FROM zdata WHERE zone_id = ?1 AND item_id = ?2 AND chgd >= ''", 2},
    {"log_data", "chgd", "SELECT lsn FROM log_data WHERE lsn > ?1 ORDER BY lsn LIMIT 1",
     nullptr, "SELECT count(*) FROM log_data WHERE lsn = ?1 AND chgd >= ''", 1},
    {"prod_chgd", "chgd",
     "SELECT stream_id FROM prod_chgd WHERE stream_id > ?1 ORDER BY stream_id LIMIT 1", nullptr,
     "SELECT count(*) FROM prod_chgd WHERE stream_id = ?1 AND chgd >= ''", 1},
};

// The smallest group key: every key of these tables is a 32-bit integer.
constexpr std::int64_t kBeforeAnyKey = -(std::int64_t{1} << 40);

// Rows of one column's dates that are not numbers; -1 when a read failed.
std::int64_t CountColumn(store::Connection& conn, const DateColumn& c) {
    std::unique_ptr<store::Statement> count = conn.Prepare(c.count);
    if (!count) return -1;
    if (c.keys == 0) {
        if (count->Step() != store::kRow) return -1;
        return count->Int64(0);
    }
    std::unique_ptr<store::Statement> next = conn.Prepare(c.nextGroup);
    if (!next) return -1;
    std::unique_ptr<store::Statement> nextFirst;
    if (c.nextFirst) {
        nextFirst = conn.Prepare(c.nextFirst);
        if (!nextFirst) return -1;
    }
    std::int64_t key[2] = {kBeforeAnyKey, kBeforeAnyKey};
    std::int64_t rows = 0;
    // The group after key: the next second key under the same first key, else the
    // first group of the next first key (which also finds the first group of all,
    // before any key has been found).
    const auto seek = [&](store::Statement* s, int keys) {
        s->Reset();
        for (int k = 0; k < keys; ++k)
            s->BindInt64(k + 1, key[k]);
        return s->Step();
    };
    for (bool first = true;; first = false) {
        store::Statement* found = next.get();
        int rc = first && nextFirst ? store::kDone : seek(found, c.keys);
        if (rc == store::kDone && nextFirst) {
            found = nextFirst.get();
            rc = seek(found, 1);
        }
        if (rc == store::kDone) break;
        if (rc != store::kRow) return -1;
        for (int k = 0; k < c.keys; ++k)
            key[k] = found->Int64(k);
        count->Reset();
        for (int k = 0; k < c.keys; ++k)
            count->BindInt64(k + 1, key[k]);
        if (count->Step() != store::kRow) return -1;
        rows += count->Int64(0);
    }
    return rows;
}

// The first problem of a quick check's answer on one line: SQLite heads it with
// the database's name and may put several findings on lines of their own.
std::string FirstFinding(const char* text) {
    std::string s = text ? text : "";
    const std::string head = "*** in database main ***\n";
    if (s.rfind(head, 0) == 0) s.erase(0, head.size());
    const std::size_t end = s.find('\n');
    if (end != std::string::npos) s.erase(end);
    return s;
}

void CopyOut(const std::string& text, char* out, std::int32_t size) {
    if (!out || size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

std::int32_t KOVRA_FindNonNumericDates(std::vector<NonNumericDates>* out) {
    if (out) out->clear();
    store::Connection* conn = detail::Conn();
    if (!conn) return -1;
    // A server keeps change dates as double precision: nothing else can be stored.
    if (conn->IsServer()) return 0;
    std::int32_t found = 0;
    for (const DateColumn& c : kDateColumns) {
        const std::int64_t rows = CountColumn(*conn, c);
        if (rows < 0) return -1;
        if (rows == 0) continue;
        ++found;
        if (out) out->push_back({c.table, c.column, rows});
    }
    return found;
}

std::int32_t KOVRA_CheckDatabase(char* message, std::int32_t messageSize) {
    CopyOut("", message, messageSize);
    store::Connection* conn = detail::Conn();
    if (!conn) return KOVRA_CHECK_NOT_OPEN;
    if (conn->IsServer()) return KOVRA_CHECK_NOTHING_TO_CHECK;
    sqlite3* db = conn->Lite();
    sqlite3_stmt* s = nullptr;
    // quick_check(1): the b-trees' structure and every record's format, up to the
    // first problem; it does not compare the indexes with their tables.
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &s, nullptr);
    std::string finding;
    if (rc == SQLITE_OK) rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        if (!text || std::strcmp(text, "ok") != 0) finding = FirstFinding(text);
    } else {
        // a file too damaged to be checked, or one that could not be read
        finding = sqlite3_errmsg(db);
    }
    sqlite3_finalize(s);
    if (finding.empty()) return KOVRA_CHECK_OK;
    CopyOut(finding, message, messageSize);
    return KOVRA_CHECK_FAILED;
}

}  // namespace kovra
